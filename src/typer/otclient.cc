#include "typer/otclient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantor::typer {
namespace {

// Rounds half away from zero, as every point of this module is rounded.
int Round(double v) { return static_cast<int>(std::lround(v)); }

int PlaceAxis(int v, int before, int now, clients::Edge edge, double k) {
  switch (edge) {
    case clients::kEdgeMiddle:
      return Round(now * 0.5 + (v - before * 0.5) * k);
    case clients::kEdgeEnd:
      return Round(now + static_cast<double>(v - before) * k);
    default:
      return Round(v * k);
  }
}

// How many of `n` pixels differ between a and b by more than kPixelDelta,
// summed over red, green and blue. A login compares two captures on every
// field and probe: four pixels at a time where the processor has SSE2 (every
// x86-64 one).
int ChangedPixels(const uint8_t* a, const uint8_t* b, int n) {
  int count = 0, x = 0;
#if defined(__SSE2__)
  const __m128i low16 = _mm_set1_epi32(0xffff), byte0 = _mm_set1_epi32(0xff),
                bytes02 = _mm_set1_epi32(0x00ff00ff), delta = _mm_set1_epi32(kPixelDelta);
  __m128i counts = _mm_setzero_si128();
  for (; x + 4 <= n; x += 4, a += 16, b += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    // |a - b| per byte, then per pixel: byte 0 + byte 1 + byte 2.
    __m128i d = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
    __m128i outer = _mm_and_si128(d, bytes02);
    __m128i sum = _mm_add_epi32(_mm_and_si128(outer, low16), _mm_srli_epi32(outer, 16));
    sum = _mm_add_epi32(sum, _mm_and_si128(_mm_srli_epi32(d, 8), byte0));
    // A lane over the limit is all ones (-1): subtracting counts it.
    counts = _mm_sub_epi32(counts, _mm_cmpgt_epi32(sum, delta));
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
  count = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
  for (; x < n; ++x, a += 4, b += 4) {
    int d = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    count += d > kPixelDelta;
  }
  return count;
}

bool Inside(Point p, int width, int height) {
  return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
}

}  // namespace

double LayoutScaleOf(const Parts& parts, Window w) {
  if (parts.layout) {
    double v = parts.layout->LayoutScale(w);
    if (v > 0) return v;
  }
  return 1;
}

Point Place(Point p, const Spots& from, clients::Anchor anchor, int width, int height,
            double scale) {
  double k = scale / (from.scale > 0 ? from.scale : 1);
  return {PlaceAxis(p.x, from.width, width, anchor.x, k),
          PlaceAxis(p.y, from.height, height, anchor.y, k)};
}

Band ChangedBand(const ImageView& before, const ImageView& after, int x0, int x1, double scale) {
  const int width = std::min(before.Width(), after.Width());
  const int height = std::min(before.Height(), after.Height());
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width);
  if (x0 >= x1 || height <= 0) return {0, 0, false, false};

  struct RowSpan {
    int y0, y1;
    long weight;
  };
  std::vector<RowSpan> bands;
  int touched = 0;
  for (int y = 0; y < height; ++y) {
    const int count = ChangedPixels(before.Row(y) + static_cast<size_t>(x0) * 4,
                                    after.Row(y) + static_cast<size_t>(x0) * 4, x1 - x0);
    if (count < kMinTouched) continue;
    ++touched;
    // Up to two quiet rows inside a line of text (between its letters'
    // parts) do not split it.
    if (!bands.empty() && y - bands.back().y1 <= 3) {
      bands.back().y1 = y;
      bands.back().weight += count;
    } else {
      bands.push_back({y, y, count});
    }
  }
  if (bands.empty()) return {0, 0, false, true};

  const RowSpan* best = &bands.front();
  long total = 0;
  for (const RowSpan& r : bands) {
    total += r.weight;
    if (r.weight > best->weight) best = &r;
  }
  const int line = static_cast<int>(std::ceil(kMaxLine * std::max(1.0, scale)));
  const bool sure = best->y1 - best->y0 < line && best->weight / 2 >= total - best->weight &&
                    5L * touched <= 2L * height;
  return {best->y0, best->y1, true, sure};
}

std::vector<int> PasswordSearch(int a1, int tried, int height, double scale) {
  const int step = std::max(Round(10 * scale), 6);
  const int limit = a1 + Round(120 * scale);
  std::vector<int> rows;
  for (int y = a1 + step; y <= limit && y < height; y += step) {
    if (std::abs(y - tried) >= step / 2) rows.push_back(y);
  }
  return rows;
}

namespace {

// One OTClient login, step by step: where the fields are, the e-mail typed
// and seen to land, the password field checked (and looked for further down
// when it is not where it should be), the password typed, and the points
// that worked reported. Every input goes through the guard and stops on
// cancellation; captures, where the desktop can take them, only ever make
// the login surer, and one that fails switches the checks off.
class OTClientLogin {
 public:
  OTClientLogin(const Context& ctx, const Parts& parts, const Guard& in, const Request& request,
                Window w)
      : ctx_(ctx),
        parts_(parts),
        desktop_(*parts.desktop),
        ot_(*parts.pointer),
        looker_(parts.looker.get()),
        in_(in),
        request_(request),
        profile_(request.profile),
        w_(w) {}

  Result<void> Run() {
    RETURN_IF_ERROR(Locate());
    RETURN_IF_ERROR(TypeEmail());
    // Without a sure reading of the e-mail's captures nothing can be judged:
    // the password field is just clicked.
    if (judged_) {
      RETURN_IF_ERROR(CheckPassword());
    } else {
      RETURN_IF_ERROR(Click(password_));
    }
    RETURN_IF_ERROR(TypePassword());
    Remember();
    return Ok();
  }

 private:
  // What a probe saw: a hit is a sure change wholly below the e-mail's band.
  struct Probed {
    bool hit = false;
    bool sure = false;
  };

  // The client area now, and where its fields should be in it: the stored
  // calibration's points when there is one, else the profile's.
  Result<void> Locate() {
    ASSIGN_OR_RETURN(area_, ot_.ClientRect(w_));
    scale_ = LayoutScaleOf(parts_, w_);
    const int cw = area_.width, ch = area_.height;
    if (request_.spots) {
      const Spots& s = *request_.spots;
      email_ = Place(s.email, s, profile_.login_anchor, cw, ch, scale_);
      password_ = Place(s.password, s, profile_.login_anchor, cw, ch, scale_);
    } else {
      email_ = {Round(profile_.email_field.x * cw), Round(profile_.email_field.y * ch)};
      password_ = {Round(profile_.password_field.x * cw), Round(profile_.password_field.y * ch)};
    }
    if (!Inside(email_, cw, ch) || !Inside(password_, cw, ch)) {
      return ForClient(ErrFieldsNotFound, profile_);
    }
    return Ok();
  }

  // The e-mail field emptied and the e-mail typed between two captures; when
  // they show surely that nothing changed near the point clicked, the field
  // is not there.
  Result<void> TypeEmail() {
    RETURN_IF_ERROR(Click(email_));
    RETURN_IF_ERROR(Clear());
    ASSIGN_OR_RETURN(std::optional<Image> before, Snapshot());
    RETURN_IF_ERROR(Type(request_.email.str()));
    ASSIGN_OR_RETURN(std::optional<Image> after, Snapshot());
    email_band_ = BandAround(before, after, email_.x);
    judged_ = email_band_.sure;
    if (judged_ && !email_band_.ok) return ForClient(ErrFieldsNotFound, profile_);
    return Ok();
  }

  // The password field probed where it should be; when the probe is sure it
  // missed, looked for row by row further down.
  Result<void> CheckPassword() {
    ASSIGN_OR_RETURN(Probed first, Probe(password_));
    found_ = first.hit;
    if (first.hit || !first.sure) return Ok();
    for (int y : PasswordSearch(email_band_.y1, password_.y, area_.height, scale_)) {
      ASSIGN_OR_RETURN(Probed next, Probe({password_.x, y}));
      if (next.hit) {
        password_.y = y;
        found_ = searched_ = true;
        return Ok();
      }
      if (!next.sure) return ForClient(ErrFieldsNotFound, profile_);
    }
    return ForClient(ErrFieldsNotFound, profile_);
  }

  // The password, into the field the last click focused, and submitted.
  Result<void> TypePassword() {
    RETURN_IF_ERROR(Clear());
    RETURN_IF_ERROR(Type(request_.password.str()));
    return Press(kKeyEnter);
  }

  // Points seen to work are kept, unless they are the stored ones.
  void Remember() {
    if (found_ && (!request_.spots || searched_) && request_.learned) {
      request_.learned(Spots{email_, password_, area_.width, area_.height, scale_});
    }
  }

  // Clicks a point and types one letter there, then erases it.
  Result<Probed> Probe(Point at) {
    RETURN_IF_ERROR(Click(at));
    ASSIGN_OR_RETURN(std::optional<Image> before, Snapshot());
    RETURN_IF_ERROR(Send([&] { return desktop_.TypeText(kProbeLetter); }));
    ASSIGN_OR_RETURN(std::optional<Image> after, Snapshot());
    RETURN_IF_ERROR(Press(kKeyBackspace));
    const Band b = BandAround(before, after, at.x);
    const Band& e = email_band_;
    const bool apart = b.y0 > e.y1 || b.y1 < e.y0;
    const bool lower = b.y0 + b.y1 > e.y0 + e.y1;
    return Probed{b.ok && b.sure && apart && lower, b.sure};
  }

  Result<void> Send(const Step& s) {
    if (auto err = ctx_.Err()) return *err;
    return in_(s);
  }
  Result<void> Click(Point at) {
    return Send([&] { return ot_.Click(area_.x + at.x, area_.y + at.y); });
  }
  Result<void> Press(Key k) {
    return Send([&] { return desktop_.Press(k); });
  }
  Result<void> Type(std::string_view text) {
    for (const Step& s : TypeSteps(desktop_, text)) RETURN_IF_ERROR(Send(s));
    return Ok();
  }
  // End, then enough Backspaces for anything a user could have left there.
  Result<void> Clear() {
    RETURN_IF_ERROR(Press(kKeyEnd));
    for (int i = 0; i < kOTClientClear; ++i) RETURN_IF_ERROR(Press(kKeyBackspace));
    return Ok();
  }

  // The client's picture once it has drawn what it was sent; nothing when
  // the desktop cannot look or the capture fails.
  Result<std::optional<Image>> Snapshot() {
    if (looker_ == nullptr) return std::optional<Image>();
    RETURN_IF_ERROR(desktop_.Sleep(ctx_, kLookSettle));
    auto img = looker_->Look(w_);
    if (!img) return std::optional<Image>();
    return std::optional<Image>(std::move(*img));
  }

  // The rows that changed within a quarter of the client's width either side
  // of column x.
  Band BandAround(const std::optional<Image>& before, const std::optional<Image>& after,
                  int x) const {
    if (!before || !after) return Band{};
    const int quarter = area_.width / 4;
    return ChangedBand(before->View(), after->View(), x - quarter, x + quarter, scale_);
  }

  const Context& ctx_;
  const Parts& parts_;
  Desktop& desktop_;
  desktop::Pointer& ot_;
  desktop::Looker* looker_;  // empty: the desktop cannot look, nothing is checked
  const Guard& in_;
  const Request& request_;
  const clients::Profile& profile_;
  const Window w_;

  Rect area_;
  double scale_ = 1;
  Point email_, password_;
  Band email_band_;
  bool judged_ = false;    // the e-mail's captures could be relied on
  bool found_ = false;     // a probe hit the password field
  bool searched_ = false;  // ... below where it was expected
};

}  // namespace

Result<void> FillLoginOTClient(const Context& ctx, const Parts& parts, const Guard& in,
                               const Request& request, Window w) {
  if (!parts.pointer) return Errorf("OTClient profile needs a click-capable desktop");
  return OTClientLogin(ctx, parts, in, request, w).Run();
}

Result<Spots> Calibrate(const Context& ctx, const Parts& parts, const clients::Profile& profile,
                        std::chrono::milliseconds timeout,
                        const std::function<void(const std::string& field)>& step) {
  if (!parts.pointer || !parts.watcher) return Errorf("calibration needs a click-watching desktop");
  Desktop& desktop = *parts.desktop;
  auto found = desktop.FindWindow(profile);
  if (!found) {
    if (Is(found.error(), ErrNoClient) || Is(found.error(), ErrWaylandClient)) {
      return ForClient(found.error(), profile);
    }
    return found.error();
  }
  const Window w = *found;
  (void)desktop.Focus(w);  // the user can still bring it up and click

  Spots out;
  for (const char* field : {"email", "password"}) {
    if (step) step(field);
    ASSIGN_OR_RETURN(Point at, parts.watcher->WaitClick(ctx, timeout));
    ASSIGN_OR_RETURN(Rect area, parts.pointer->ClientRect(w));
    const bool inside = !area.Empty() && at.x >= area.x && at.x < area.x + area.width &&
                        at.y >= area.y && at.y < area.y + area.height;
    if (!inside) return ForClient(ErrClickOutside, profile);
    Point rel{at.x - area.x, at.y - area.y};
    (std::string_view(field) == "email" ? out.email : out.password) = rel;
    out.width = area.width;
    out.height = area.height;
  }
  out.scale = LayoutScaleOf(parts, w);
  if (kMinFieldGap * out.scale > out.password.y - out.email.y) {
    return ForClient(ErrClickOrder, profile);
  }
  return out;
}

}  // namespace vantor::typer
