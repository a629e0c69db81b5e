#include "overlay/render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/utf.h"

extern const unsigned char hudFont_regular[];
extern const size_t hudFont_regular_size;
extern const unsigned char hudFont_bold[];
extern const size_t hudFont_bold_size;

namespace vantor::overlay {
namespace {

constexpr std::string_view ellipsis = "\u2026";

Error ftError(const char* what, FT_Error code) {
  return Errorf("%s: FreeType error %d", what, static_cast<int>(code));
}

// One rendered glyph: coverage rows, placement from the pen and advance.
struct glyphImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  FT_Pos advance = 0;  // 26.6
  std::vector<uint8_t> coverage;
};

struct libraryDeleter {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct faceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using libraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, libraryDeleter>;
using facePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, faceDeleter>;

// A face at one size with the glyphs drawn so far. Rendering a glyph is the
// expensive part of a frame, and a panel shows the same few characters.
class face {
 public:
  explicit face(facePtr f) : f_(std::move(f)) {}

  const glyphImage& glyph(char32_t c) {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    glyphImage g;
    // Full hinting with the font's own instructions, grey-level coverage. A
    // character the font lacks draws its missing-glyph box; a glyph that
    // fails to load draws nothing and takes no room.
    if (FT_Load_Char(f_.get(), c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0 &&
        FT_Render_Glyph(f_->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      FT_GlyphSlot slot = f_->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = static_cast<int>(bm.width);
      g.rows = static_cast<int>(bm.rows);
      g.advance = slot->advance.x;
      g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
      for (int y = 0; y < g.rows; ++y) {
        const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        std::copy(src, src + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.width);
      }
    }
    return glyphs_.emplace(c, std::move(g)).first->second;
  }

  // The summed advances in whole pixels.
  int width(std::string_view text) {
    FT_Pos pen = 0;
    for (size_t i = 0; i < text.size();) {
      auto [c, n] = DecodeRune(text.substr(i));
      i += n;
      pen += glyph(c).advance;
    }
    return static_cast<int>((pen + 32) >> 6);
  }

  int ascent() const { return static_cast<int>((f_->size->metrics.ascender + 32) >> 6); }

  // Composites the text's coverage in `colour` (straight alpha) over the
  // premultiplied image, pen starting at x on the baseline.
  void draw(Image& img, std::string_view text, Pixel colour, int x, int baseline) {
    FT_Pos pen = static_cast<FT_Pos>(x) * 64;
    for (size_t i = 0; i < text.size();) {
      auto [c, n] = DecodeRune(text.substr(i));
      i += n;
      const glyphImage& g = glyph(c);
      int gx = static_cast<int>((pen + 32) >> 6) + g.left;
      int gy = baseline - g.top;
      pen += g.advance;
      if (colour.a == 0) continue;
      for (int row = 0; row < g.rows; ++row) {
        int y = gy + row;
        if (y < 0 || y >= img.height()) continue;
        uint8_t* line = img.Row(y);
        const uint8_t* cov = g.coverage.data() + static_cast<size_t>(row) * g.width;
        for (int col = 0; col < g.width; ++col) {
          int px = gx + col;
          if (px < 0 || px >= img.width() || cov[col] == 0) continue;
          unsigned sa = colour.a * cov[col] / 255;
          unsigned keep = 255 - sa;
          uint8_t* p = line + static_cast<size_t>(px) * 4;
          p[0] = static_cast<uint8_t>(colour.r * sa / 255 + p[0] * keep / 255);
          p[1] = static_cast<uint8_t>(colour.g * sa / 255 + p[1] * keep / 255);
          p[2] = static_cast<uint8_t>(colour.b * sa / 255 + p[2] * keep / 255);
          p[3] = static_cast<uint8_t>(sa + p[3] * keep / 255);
        }
      }
    }
  }

 private:
  facePtr f_;
  std::unordered_map<char32_t, glyphImage> glyphs_;
};

// The regular and bold faces at one scale. A face keeps buffers of its own,
// so one drawing at a time holds `drawing`.
struct faces {
  std::mutex drawing;
  libraryPtr library;
  std::unique_ptr<face> regular;
  std::unique_ptr<face> bold;
};

Result<facePtr> openFace(FT_Library lib, const unsigned char* data, size_t size, double scale) {
  FT_Face f = nullptr;
  if (FT_Error e = FT_New_Memory_Face(lib, data, static_cast<FT_Long>(size), 0, &f)) {
    return ftError("loading the HUD font", e);
  }
  facePtr owned(f);
  // 12.5 x scale pixels: that many points at 72 dots per inch.
  auto height = static_cast<FT_F26Dot6>(std::lround(facePixels * scale * 64));
  if (FT_Error e = FT_Set_Char_Size(f, 0, height, 72, 72)) {
    return ftError("sizing the HUD font", e);
  }
  return owned;
}

Result<std::shared_ptr<faces>> buildFaces(double scale) {
  FT_Library lib = nullptr;
  if (FT_Error e = FT_Init_FreeType(&lib)) return ftError("starting FreeType", e);
  auto out = std::make_shared<faces>();
  out->library.reset(lib);
  ASSIGN_OR_RETURN(facePtr regular, openFace(lib, hudFont_regular, hudFont_regular_size, scale));
  ASSIGN_OR_RETURN(facePtr bold, openFace(lib, hudFont_bold, hudFont_bold_size, scale));
  out->regular = std::make_unique<face>(std::move(regular));
  out->bold = std::make_unique<face>(std::move(bold));
  return out;
}

std::mutex facesMu;
// Faces per scale for the life of the process (a display has one or two
// scales); a failure is not kept, so the next frame tries again.
std::map<double, std::shared_ptr<faces>>& facesCache() {
  static auto* cache = new std::map<double, std::shared_ptr<faces>>();
  return *cache;
}

Result<std::shared_ptr<faces>> facesFor(double scale) {
  std::lock_guard lock(facesMu);
  auto& cache = facesCache();
  if (auto it = cache.find(scale); it != cache.end()) return it->second;
  ASSIGN_OR_RETURN(auto built, buildFaces(scale));
  cache.emplace(scale, built);
  return built;
}

Result<double> effectiveScale(double scale) {
  if (!(scale > 0)) return 1.0;
  if (scale > 64) return Errorf("HUD scale %g out of range", scale);
  return scale;
}

Pixel premultiplied(Pixel p) {
  return {static_cast<uint8_t>(p.r * p.a / 255), static_cast<uint8_t>(p.g * p.a / 255),
          static_cast<uint8_t>(p.b * p.a / 255), p.a};
}

Pixel toneColor(Tone t) {
  switch (t) {
    case Tone::Neutral:
      return parchment;
    case Tone::Good:
      return moss;
    case Tone::Bad:
      return blood;
  }
  return Pixel{};  // an unknown tone does not show
}

void roundedPanel(Image& img, int r, int b) {
  const int w = img.width(), h = img.height();
  const Pixel fill = premultiplied(panelFill);
  for (int y = 0; y < h; ++y) {
    int cy = std::clamp(y, r, h - 1 - r);
    for (int x = 0; x < w; ++x) {
      int cx = std::clamp(x, r, w - 1 - r);
      int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      bool inside = x >= b && x <= w - 1 - b && y >= b && y <= h - 1 - b;
      if (inside && d2 <= (r - b) * (r - b)) {
        img.Set(x, y, fill);
      } else if (d2 <= r * r) {
        img.Set(x, y, panelEdge);
      }
    }
  }
}

std::string ellipsize(face& f, std::string_view text, int width) {
  if (f.width(text) <= width) return std::string(text);
  std::vector<std::string_view> chars = SplitCharacters(text);
  for (size_t n = chars.size(); n >= 1; --n) {
    std::string candidate;
    for (size_t i = 0; i < n; ++i) candidate += chars[i];
    candidate += ellipsis;
    if (f.width(candidate) <= width) return candidate;
  }
  return std::string(ellipsis);
}

std::vector<std::string> wrap(face& f, std::string_view text, int width, int limit) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::vector<std::string_view> words;
  for (size_t i = 0; i < text.size();) {
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    if (end > i) words.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  std::string line;
  for (size_t w = 0; w < words.size(); ++w) {
    std::string candidate =
        line.empty() ? std::string(words[w]) : line + " " + std::string(words[w]);
    if (f.width(candidate) > width && !line.empty()) {
      out.push_back(line);
      if (static_cast<int>(out.size()) == limit - 1) {
        std::string rest(words[w]);
        for (size_t k = w + 1; k < words.size(); ++k) rest += " " + std::string(words[k]);
        out.push_back(ellipsize(f, rest, width));
        return out;
      }
      line = std::string(words[w]);
    } else {
      line = std::move(candidate);
    }
  }
  out.push_back(line);
  return out;
}

int scaled(int v, double scale) { return static_cast<int>(v * scale + 0.5); }

}  // namespace

Result<Image> Render(const HUD& hud, double scale_in) {
  ASSIGN_OR_RETURN(double scale, effectiveScale(scale_in));
  ASSIGN_OR_RETURN(auto fs, facesFor(scale));
  const int W = scaled(baseWidth, scale), P = scaled(pad, scale), G = scaled(titleHeight, scale),
            H = scaled(lineHeight, scale), R = scaled(cornerRadius, scale),
            B = scaled(borderWidth, scale), V = scaled(valueColumn, scale),
            Q = scaled(recentRight, scale);

  std::lock_guard drawing(fs->drawing);
  face& regular = *fs->regular;
  face& bold = *fs->bold;
  std::vector<std::string> tip = wrap(regular, hud.Tip, W - 2 * P, tipLines);
  const int height = G + H * static_cast<int>(hud.Rows.size() + tip.size()) + 2 * P;
  Image img(W, height);
  roundedPanel(img, R, B);

  const int A = regular.ascent();
  bold.draw(img, hud.Title, brass, P, P + A);
  bold.draw(img, hud.Clock, parchment, W - P - bold.width(hud.Clock), P + A);
  int y = P + G;
  for (const Row& row : hud.Rows) {
    regular.draw(img, row.Label, faded, P, y + A);
    bold.draw(img, row.Value, toneColor(row.Tone), V, y + A);
    regular.draw(img, row.Recent, faded, W - Q - regular.width(row.Recent), y + A);
    y += H;
  }
  for (const std::string& line : tip) {
    regular.draw(img, line, toneColor(hud.TipTone), P, y + A);
    y += H;
  }
  return img;
}

Point Place(const Rect& client, int width, int height, const Rect& avoid, std::string_view corner,
            int margin) {
  auto cornerPoint = [&](std::string_view c) {
    Point p{client.x + margin, client.y + margin};
    if (c == CornerTopRight || c == CornerBottomRight) {
      p.x = client.x + client.width - margin - width;
    }
    if (c == CornerBottomLeft || c == CornerBottomRight) {
      p.y = client.y + client.height - margin - height;
    }
    return p;
  };
  auto overlaps = [&](Point p) {
    Rect panel{p.x, p.y, width, height};
    return !panel.Empty() && !avoid.Empty() && !panel.Intersect(avoid).Empty();
  };
  for (std::string_view c :
       {corner, CornerTopLeft, CornerTopRight, CornerBottomLeft, CornerBottomRight}) {
    Point p = cornerPoint(c);
    if (!overlaps(p)) return p;
  }
  return cornerPoint(corner);
}

std::vector<uint8_t> BGRA(const Image& image) {
  std::vector<uint8_t> out(static_cast<size_t>(image.width()) * image.height() * 4);
  const uint8_t* src = image.Pixels().data();
  for (size_t i = 0; i < out.size(); i += 4) {
    out[i] = src[i + 2];
    out[i + 1] = src[i + 1];
    out[i + 2] = src[i];
    out[i + 3] = src[i + 3];
  }
  return out;
}

Result<int> TextWidth(double scale_in, Weight weight, std::string_view text) {
  ASSIGN_OR_RETURN(double scale, effectiveScale(scale_in));
  ASSIGN_OR_RETURN(auto fs, facesFor(scale));
  std::lock_guard drawing(fs->drawing);
  return (weight == Weight::Bold ? fs->bold : fs->regular)->width(text);
}

Result<std::vector<std::string>> TipLines(double scale_in, std::string_view tip) {
  ASSIGN_OR_RETURN(double scale, effectiveScale(scale_in));
  ASSIGN_OR_RETURN(auto fs, facesFor(scale));
  std::lock_guard drawing(fs->drawing);
  return wrap(*fs->regular, tip, scaled(baseWidth, scale) - 2 * scaled(pad, scale), tipLines);
}

}  // namespace vantor::overlay
