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
    case clients::EdgeMiddle:
      return Round(now * 0.5 + (v - before * 0.5) * k);
    case clients::EdgeEnd:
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

double LayoutScaleOf(Desktop& desktop, Window w) {
  if (auto* s = dynamic_cast<LayoutScaler*>(&desktop)) {
    double v = s->LayoutScale(w);
    if (v > 0) return v;
  }
  return 1;
}

Point Place(Point p, const Spots& from, clients::Anchor anchor, int width, int height,
            double scale) {
  double k = scale / (from.Scale > 0 ? from.Scale : 1);
  return {PlaceAxis(p.x, from.Width, width, anchor.X, k),
          PlaceAxis(p.y, from.Height, height, anchor.Y, k)};
}

Band ChangedBand(const ImageView& before, const ImageView& after, int x0, int x1, double scale) {
  const int width = std::min(before.width(), after.width());
  const int height = std::min(before.height(), after.height());
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width);
  if (x0 >= x1 || height <= 0) return {0, 0, false, false};

  struct Run {
    int y0, y1;
    long weight;
  };
  std::vector<Run> bands;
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

  const Run* best = &bands.front();
  long total = 0;
  for (const Run& r : bands) {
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

Result<void> FillLoginOTClient(const Context& ctx, Desktop& desktop, const Guard& in,
                               const Request& request, Window w) {
  const clients::Profile& p = request.Profile;
  auto* ot = dynamic_cast<OTDesktop*>(&desktop);
  if (ot == nullptr) return Errorf("OTClient profile needs a click-capable desktop");
  auto* looker = dynamic_cast<Looker*>(&desktop);

  // 1. The client area now.
  ASSIGN_OR_RETURN(Rect area, ot->ClientRect(w));
  const int cw = area.width, ch = area.height;
  const double scale = LayoutScaleOf(desktop, w);

  // 2-3. Where the fields should be.
  Point email, password;
  if (request.Spots) {
    const Spots& s = *request.Spots;
    email = Place(s.Email, s, p.LoginAnchor, cw, ch, scale);
    password = Place(s.Password, s, p.LoginAnchor, cw, ch, scale);
  } else {
    email = {Round(p.EmailField.X * cw), Round(p.EmailField.Y * ch)};
    password = {Round(p.PasswordField.X * cw), Round(p.PasswordField.Y * ch)};
  }
  if (!Inside(email, cw, ch) || !Inside(password, cw, ch)) {
    return ForClient(ErrFieldsNotFound, p);
  }

  // 4. The input steps, each through the guard and stopped by cancellation.
  auto send = [&](const Step& s) -> Result<void> {
    if (auto err = ctx.Err()) return *err;
    return in(s);
  };
  auto click = [&](Point at) {
    return send([&] { return ot->Click(area.x + at.x, area.y + at.y); });
  };
  auto press = [&](Key k) { return send([&] { return desktop.Press(k); }); };
  auto type = [&](std::string_view text) -> Result<void> {
    for (const Step& s : TypeSteps(desktop, text)) RETURN_IF_ERROR(send(s));
    return Ok();
  };
  auto clear = [&]() -> Result<void> {
    RETURN_IF_ERROR(press(KeyEnd));
    for (int i = 0; i < kOTClientClear; ++i) RETURN_IF_ERROR(press(KeyBackspace));
    return Ok();
  };
  // A capture that cannot be taken only switches the check off.
  auto snapshot = [&]() -> Result<std::optional<Image>> {
    if (looker == nullptr) return std::optional<Image>();
    RETURN_IF_ERROR(desktop.Sleep(ctx, kLookSettle));
    auto img = looker->Look(w);
    if (!img) return std::optional<Image>();
    return std::optional<Image>(std::move(*img));
  };
  auto band = [&](const std::optional<Image>& before, const std::optional<Image>& after, int x) {
    if (!before || !after) return Band{};
    return ChangedBand(before->View(), after->View(), x - cw / 4, x + cw / 4, scale);
  };

  // 5-6. The e-mail, emptied first, typed between two captures.
  RETURN_IF_ERROR(click(email));
  RETURN_IF_ERROR(clear());
  ASSIGN_OR_RETURN(std::optional<Image> before, snapshot());
  RETURN_IF_ERROR(type(request.Email.str()));
  ASSIGN_OR_RETURN(std::optional<Image> after, snapshot());

  // 7-8. Did the e-mail show up near the point clicked?
  const Band e = band(before, after, email.x);
  const bool judged = e.sure;
  if (judged && !e.ok) return ForClient(ErrFieldsNotFound, p);

  // A probe clicks a point and types one letter there, then erases it: a hit
  // is a sure change wholly below the e-mail's band.
  struct Probe {
    bool hit = false;
    bool sure = false;
  };
  auto probe = [&](Point at) -> Result<Probe> {
    RETURN_IF_ERROR(click(at));
    ASSIGN_OR_RETURN(std::optional<Image> b, snapshot());
    RETURN_IF_ERROR(send([&] { return desktop.TypeText(kProbeLetter); }));
    ASSIGN_OR_RETURN(std::optional<Image> a, snapshot());
    RETURN_IF_ERROR(press(KeyBackspace));
    const Band pb = band(b, a, at.x);
    const bool apart = pb.y0 > e.y1 || pb.y1 < e.y0;
    const bool lower = pb.y0 + pb.y1 > e.y0 + e.y1;
    return Probe{pb.ok && pb.sure && apart && lower, pb.sure};
  };

  // 9-10. The password field: verified by a probe, searched further down
  // when the probe is sure it missed, or just clicked when nothing can be
  // judged.
  bool hit = false, searched = false;
  if (judged) {
    ASSIGN_OR_RETURN(Probe first, probe(password));
    hit = first.hit;
    if (!first.hit && first.sure) {
      for (int y : PasswordSearch(e.y1, password.y, ch, scale)) {
        ASSIGN_OR_RETURN(Probe next, probe({password.x, y}));
        if (next.hit) {
          password.y = y;
          hit = searched = true;
          break;
        }
        if (!next.sure) return ForClient(ErrFieldsNotFound, p);
      }
      if (!hit) return ForClient(ErrFieldsNotFound, p);
    }
  } else {
    RETURN_IF_ERROR(click(password));
  }

  // 11. The password, into the field the last click focused.
  RETURN_IF_ERROR(clear());
  RETURN_IF_ERROR(type(request.Password.str()));
  RETURN_IF_ERROR(press(KeyEnter));

  // 12. Points seen to work are kept, unless they are the stored ones.
  if (hit && (!request.Spots || searched) && request.Learned) {
    request.Learned(Spots{email, password, cw, ch, scale});
  }
  return Ok();
}

Result<Spots> Calibrate(const Context& ctx, Desktop& desktop, const clients::Profile& profile,
                        std::chrono::milliseconds timeout,
                        const std::function<void(const std::string& field)>& step) {
  auto* watcher = dynamic_cast<ClickWatcher*>(&desktop);
  if (watcher == nullptr) return Errorf("calibration needs a click-watching desktop");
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
    ASSIGN_OR_RETURN(Point at, watcher->WaitClick(ctx, timeout));
    ASSIGN_OR_RETURN(Rect area, watcher->ClientRect(w));
    const bool inside = !area.Empty() && at.x >= area.x && at.x < area.x + area.width &&
                        at.y >= area.y && at.y < area.y + area.height;
    if (!inside) return ForClient(ErrClickOutside, profile);
    Point rel{at.x - area.x, at.y - area.y};
    (std::string_view(field) == "email" ? out.Email : out.Password) = rel;
    out.Width = area.width;
    out.Height = area.height;
  }
  out.Scale = LayoutScaleOf(desktop, w);
  if (kMinFieldGap * out.Scale > out.Password.y - out.Email.y) {
    return ForClient(ErrClickOrder, profile);
  }
  return out;
}

}  // namespace vantor::typer
