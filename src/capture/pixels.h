// The pixel conversion both systems' captures end with: 32-bit pixels stored
// blue, green, red and an unused byte (a Windows DIB; the usual 24-bit X
// visual on a little-endian host) into RGBA with alpha 255.
#ifndef VANTOR_CAPTURE_PIXELS_H_
#define VANTOR_CAPTURE_PIXELS_H_

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantor::capture {

// `pixels` pixels from `src` to `dst` (4 bytes each; the two do not overlap).
// A full-HD frame is two million pixels, converted on every capture, so the
// loop is kept short and wide where the processor has SSE2 (every x86-64
// one): sixteen pixels a turn in four independent lanes of four. A narrow
// loop of a dozen instructions ran a third slower or faster depending only on
// where the linker happened to place it.
inline void BgrxToRgba(const uint8_t* src, uint8_t* dst, size_t pixels) {
  size_t i = 0;
#if defined(__SSE2__)
  // Per pixel (little-endian, as every SSE2 processor is): red and blue are
  // the two 16-bit halves of `v & 0x00ff00ff`, so swapping the halves swaps
  // them; green stays where it is, and alpha is set.
  const __m128i red_blue = _mm_set1_epi32(0x00ff00ff);
  const __m128i green_alpha = _mm_set1_epi32(static_cast<int>(0xff00ff00u));
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
  auto convert = [&](__m128i v) {
    __m128i rb = _mm_and_si128(v, red_blue);
    rb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rb, 0xb1), 0xb1);
    return _mm_or_si128(rb, _mm_and_si128(_mm_or_si128(v, alpha), green_alpha));
  };
  auto load = [&](size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * at));
  };
  auto store = [&](size_t at, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * at), v);
  };
  for (; i + 16 <= pixels; i += 16) {
    __m128i a = load(i), b = load(i + 4), c = load(i + 8), d = load(i + 12);
    store(i, convert(a));
    store(i + 4, convert(b));
    store(i + 8, convert(c));
    store(i + 12, convert(d));
  }
  for (; i + 4 <= pixels; i += 4) store(i, convert(load(i)));
#endif
  for (; i < pixels; ++i) {
    dst[4 * i] = src[4 * i + 2];
    dst[4 * i + 1] = src[4 * i + 1];
    dst[4 * i + 2] = src[4 * i];
    dst[4 * i + 3] = 255;
  }
}

}  // namespace vantor::capture

#endif  // VANTOR_CAPTURE_PIXELS_H_
