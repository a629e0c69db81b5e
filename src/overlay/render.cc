#include "overlay/render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/utf.h"

extern const unsigned char kHudFontRegular[];
extern const size_t kHudFontRegularSize;
extern const unsigned char kHudFontBold[];
extern const size_t kHudFontBoldSize;

namespace vantor::overlay {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

Error FtError(const char* what, FT_Error code) {
  return Errorf("%s: FreeType error %d", what, static_cast<int>(code));
}

// One rendered glyph: coverage rows, placement from the pen and advance.
struct GlyphImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  FT_Pos advance = 0;  // 26.6
  std::vector<uint8_t> coverage;
};

struct LibraryDeleter {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// A face at one size with the glyphs drawn so far. Rendering a glyph is the
// expensive part of a frame, and a panel shows the same few characters.
class Face {
 public:
  explicit Face(FacePtr f) : f_(std::move(f)) {}

  const GlyphImage& Glyph(char32_t c) {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    GlyphImage g;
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
  int Width(std::string_view text) {
    FT_Pos pen = 0;
    for (size_t i = 0; i < text.size();) {
      auto [c, n] = DecodeRune(text.substr(i));
      i += n;
      pen += Glyph(c).advance;
    }
    return static_cast<int>((pen + 32) >> 6);
  }

  int Ascent() const { return static_cast<int>((f_->size->metrics.ascender + 32) >> 6); }

  // Composites the text's coverage in `colour` (straight alpha) over the
  // premultiplied image, pen starting at x on the baseline.
  void Draw(Image& img, std::string_view text, Pixel colour, int x, int baseline) {
    FT_Pos pen = static_cast<FT_Pos>(x) * 64;
    for (size_t i = 0; i < text.size();) {
      auto [c, n] = DecodeRune(text.substr(i));
      i += n;
      const GlyphImage& g = Glyph(c);
      int gx = static_cast<int>((pen + 32) >> 6) + g.left;
      int gy = baseline - g.top;
      pen += g.advance;
      if (colour.a == 0) continue;
      for (int row = 0; row < g.rows; ++row) {
        int y = gy + row;
        if (y < 0 || y >= img.Height()) continue;
        uint8_t* line = img.Row(y);
        const uint8_t* cov = g.coverage.data() + static_cast<size_t>(row) * g.width;
        for (int col = 0; col < g.width; ++col) {
          int px = gx + col;
          if (px < 0 || px >= img.Width() || cov[col] == 0) continue;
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
  FacePtr f_;
  std::unordered_map<char32_t, GlyphImage> glyphs_;
};

// The regular and bold faces at one scale. A face keeps buffers of its own,
// so one drawing at a time holds `drawing`.
struct Faces {
  std::mutex drawing;
  LibraryPtr library;
  std::unique_ptr<Face> regular;
  std::unique_ptr<Face> bold;
};

Result<FacePtr> OpenFace(FT_Library lib, const unsigned char* data, size_t size, double scale) {
  FT_Face f = nullptr;
  if (FT_Error e = FT_New_Memory_Face(lib, data, static_cast<FT_Long>(size), 0, &f)) {
    return FtError("loading the HUD font", e);
  }
  FacePtr owned(f);
  // 12.5 x scale pixels: that many points at 72 dots per inch.
  auto height = static_cast<FT_F26Dot6>(std::lround(kFacePixels * scale * 64));
  if (FT_Error e = FT_Set_Char_Size(f, 0, height, 72, 72)) {
    return FtError("sizing the HUD font", e);
  }
  return owned;
}

Result<std::shared_ptr<Faces>> BuildFaces(double scale) {
  FT_Library lib = nullptr;
  if (FT_Error e = FT_Init_FreeType(&lib)) return FtError("starting FreeType", e);
  auto out = std::make_shared<Faces>();
  out->library.reset(lib);
  ASSIGN_OR_RETURN(FacePtr regular, OpenFace(lib, kHudFontRegular, kHudFontRegularSize, scale));
  ASSIGN_OR_RETURN(FacePtr bold, OpenFace(lib, kHudFontBold, kHudFontBoldSize, scale));
  out->regular = std::make_unique<Face>(std::move(regular));
  out->bold = std::make_unique<Face>(std::move(bold));
  return out;
}

std::mutex faces_mu;
// Faces per scale for the life of the process (a display has one or two
// scales); a failure is not kept, so the next frame tries again.
std::map<double, std::shared_ptr<Faces>>& FacesCache() {
  static auto* cache = new std::map<double, std::shared_ptr<Faces>>();
  return *cache;
}

Result<std::shared_ptr<Faces>> FacesFor(double scale) {
  std::lock_guard lock(faces_mu);
  auto& cache = FacesCache();
  if (auto it = cache.find(scale); it != cache.end()) return it->second;
  ASSIGN_OR_RETURN(auto built, BuildFaces(scale));
  cache.emplace(scale, built);
  return built;
}

Result<double> EffectiveScale(double scale) {
  if (!(scale > 0)) return 1.0;
  if (scale > 64) return Errorf("HUD scale %g out of range", scale);
  return scale;
}

Pixel Premultiplied(Pixel p) {
  return {static_cast<uint8_t>(p.r * p.a / 255), static_cast<uint8_t>(p.g * p.a / 255),
          static_cast<uint8_t>(p.b * p.a / 255), p.a};
}

Pixel ToneColor(Tone t) {
  switch (t) {
    case Tone::kNeutral:
      return kParchment;
    case Tone::kGood:
      return kMoss;
    case Tone::kBad:
      return kBlood;
  }
  return Pixel{};  // an unknown tone does not show
}

void RoundedPanel(Image& img, int r, int b) {
  const int w = img.Width(), h = img.Height();
  const Pixel fill = Premultiplied(kPanelFill);
  for (int y = 0; y < h; ++y) {
    int cy = std::clamp(y, r, h - 1 - r);
    for (int x = 0; x < w; ++x) {
      int cx = std::clamp(x, r, w - 1 - r);
      int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      bool inside = x >= b && x <= w - 1 - b && y >= b && y <= h - 1 - b;
      if (inside && d2 <= (r - b) * (r - b)) {
        img.Set(x, y, fill);
      } else if (d2 <= r * r) {
        img.Set(x, y, kPanelEdge);
      }
    }
  }
}

std::string Ellipsize(Face& f, std::string_view text, int width) {
  if (f.Width(text) <= width) return std::string(text);
  std::vector<std::string_view> chars = SplitCharacters(text);
  for (size_t n = chars.size(); n >= 1; --n) {
    std::string candidate;
    for (size_t i = 0; i < n; ++i) candidate += chars[i];
    candidate += kEllipsis;
    if (f.Width(candidate) <= width) return candidate;
  }
  return std::string(kEllipsis);
}

std::vector<std::string> Wrap(Face& f, std::string_view text, int width, int limit) {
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
    if (f.Width(candidate) > width && !line.empty()) {
      out.push_back(line);
      if (static_cast<int>(out.size()) == limit - 1) {
        std::string rest(words[w]);
        for (size_t k = w + 1; k < words.size(); ++k) rest += " " + std::string(words[k]);
        out.push_back(Ellipsize(f, rest, width));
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

int Scaled(int v, double scale) { return static_cast<int>(v * scale + 0.5); }

}  // namespace

Result<Image> Render(const HUD& hud, double scale_in) {
  ASSIGN_OR_RETURN(double scale, EffectiveScale(scale_in));
  ASSIGN_OR_RETURN(auto fs, FacesFor(scale));
  const int w = Scaled(kBaseWidth, scale), p = Scaled(kPad, scale), g = Scaled(kTitleHeight, scale),
            h = Scaled(kLineHeight, scale), r = Scaled(kCornerRadius, scale),
            b = Scaled(kBorderWidth, scale), v = Scaled(kValueColumn, scale),
            q = Scaled(kRecentRight, scale);

  std::lock_guard drawing(fs->drawing);
  Face& regular = *fs->regular;
  Face& bold = *fs->bold;
  std::vector<std::string> tip = Wrap(regular, hud.tip, w - 2 * p, kTipLines);
  const int height = g + h * static_cast<int>(hud.rows.size() + tip.size()) + 2 * p;
  Image img(w, height);
  RoundedPanel(img, r, b);

  const int a = regular.Ascent();
  bold.Draw(img, hud.title, kBrass, p, p + a);
  bold.Draw(img, hud.clock, kParchment, w - p - bold.Width(hud.clock), p + a);
  int y = p + g;
  for (const HudRow& row : hud.rows) {
    regular.Draw(img, row.label, kFaded, p, y + a);
    bold.Draw(img, row.value, ToneColor(row.tone), v, y + a);
    regular.Draw(img, row.recent, kFaded, w - q - regular.Width(row.recent), y + a);
    y += h;
  }
  for (const std::string& line : tip) {
    regular.Draw(img, line, ToneColor(hud.tip_tone), p, y + a);
    y += h;
  }
  return img;
}

Point Place(const Rect& client, int width, int height, const Rect& avoid, std::string_view corner,
            int margin) {
  auto corner_point = [&](std::string_view c) {
    Point p{client.x + margin, client.y + margin};
    if (c == kCornerTopRight || c == kCornerBottomRight) {
      p.x = client.x + client.width - margin - width;
    }
    if (c == kCornerBottomLeft || c == kCornerBottomRight) {
      p.y = client.y + client.height - margin - height;
    }
    return p;
  };
  auto overlaps = [&](Point p) {
    Rect panel{p.x, p.y, width, height};
    return !panel.Empty() && !avoid.Empty() && !panel.Intersect(avoid).Empty();
  };
  for (std::string_view c :
       {corner, kCornerTopLeft, kCornerTopRight, kCornerBottomLeft, kCornerBottomRight}) {
    Point p = corner_point(c);
    if (!overlaps(p)) return p;
  }
  return corner_point(corner);
}

std::vector<uint8_t> BGRA(const Image& image) {
  std::vector<uint8_t> out(static_cast<size_t>(image.Width()) * image.Height() * 4);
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
  ASSIGN_OR_RETURN(double scale, EffectiveScale(scale_in));
  ASSIGN_OR_RETURN(auto fs, FacesFor(scale));
  std::lock_guard drawing(fs->drawing);
  return (weight == Weight::kBold ? fs->bold : fs->regular)->Width(text);
}

Result<std::vector<std::string>> TipLines(double scale_in, std::string_view tip) {
  ASSIGN_OR_RETURN(double scale, EffectiveScale(scale_in));
  ASSIGN_OR_RETURN(auto fs, FacesFor(scale));
  std::lock_guard drawing(fs->drawing);
  return Wrap(*fs->regular, tip, Scaled(kBaseWidth, scale) - 2 * Scaled(kPad, scale), kTipLines);
}

}  // namespace vantor::overlay
