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
// A full-HD frame is two million pixels, converted on every capture: four at
// a time where the processor has SSE2 (every x86-64 one).
inline void BgrxToRgba(const uint8_t* src, uint8_t* dst, size_t pixels) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi32(0xff), green = _mm_set1_epi32(0xff00),
                alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
  for (; i + 4 <= pixels; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    __m128i r = _mm_and_si128(_mm_srli_epi32(v, 16), low);
    __m128i g = _mm_and_si128(v, green);
    __m128i b = _mm_slli_epi32(_mm_and_si128(v, low), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                     _mm_or_si128(_mm_or_si128(r, g), _mm_or_si128(b, alpha)));
  }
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
