#include "ui/key_pixels.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace ovik::keypix {

namespace {

// The glow is stretched to the picture in two steps. Once per frame each
// bitmap row is stretched across the device columns (`stretchRow`); then
// each device row mixes the two stretched rows above and below it and lays
// the result over the plate (`blendGlow`). Both steps work in 16-bit lanes
// and round alike whichever way a pixel is reached (wide lanes, two pixels,
// or one), so a part of the picture redrawn alone matches the whole picture
// drawn at once.

inline uint32_t div255r(uint32_t t) {
    t += 128;
    return (t + (t >> 8)) >> 8;
}

// The face's tint over the cap's at the face's coverage f, per channel
// face * f / 255 + cap * (255 - f) / 255, each part rounded as byteMul
// rounds (so f = 255 gives the face's tint and f = 0 the cap's).
inline uint32_t capTint(uint32_t cap, uint32_t face, uint32_t f) {
    return byteMul(face, f) + byteMul(cap, 255 - f);
}

#if defined(__x86_64__) && defined(__GNUC__)
// byteMul's rounding of a product in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i mulRound4(__m256i t) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(128)), 8);
}

// capTints four pixels at a time; returns how many it did.
__attribute__((target("avx2"))) int capTints4(const uint8_t* f, int n, uint32_t cap, uint32_t face,
                                              uint32_t* out) {
    const __m256i c = _mm256_cvtepu8_epi16(_mm_set1_epi32(int32_t(cap)));
    const __m256i fc = _mm256_cvtepu8_epi16(_mm_set1_epi32(int32_t(face)));
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        int32_t v;
        std::memcpy(&v, f + x, 4);
        const __m256i a = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(v), spread));
        const __m256i r =
            _mm256_add_epi16(mulRound4(_mm256_mullo_epi16(fc, a)),
                             mulRound4(_mm256_mullo_epi16(c, _mm256_sub_epi16(c255, a))));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
    }
    return x;
}
#endif

bool hasAvx2();

}  // namespace

// capTint for each of n coverages.
void capTints(const uint8_t* f, int n, uint32_t cap, uint32_t face, uint32_t* out) {
    int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) x = capTints4(f, n, cap, face, out);
#endif
    for (; x < n; ++x) out[x] = capTint(cap, face, f[x]);
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline __m256i div255x4(__m256i v) {
    v = _mm256_add_epi16(v, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
}

inline __m128i load8(const uint16_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// stretchRow four pixels at a time; returns how many it did.
__attribute__((target("avx2"))) int stretchRow4(const uint16_t* wide, const uint32_t* col,
                                                const uint16_t* weights, uint16_t* out, int n) {
    const __m256i c256 = _mm256_set1_epi16(256);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const uint16_t* l0 = wide + (col[x] >> 16) * 4;
        const uint16_t* l1 = wide + (col[x + 1] >> 16) * 4;
        const uint16_t* l2 = wide + (col[x + 2] >> 16) * 4;
        const uint16_t* l3 = wide + (col[x + 3] >> 16) * 4;
        const __m256i a = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(load8(l0), load8(l1))),
            _mm_unpacklo_epi64(load8(l2), load8(l3)), 1);
        const __m256i b = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(load8(l0 + 4), load8(l1 + 4))),
            _mm_unpacklo_epi64(load8(l2 + 4), load8(l3 + 4)), 1);
        const __m256i wt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 4 * x));
        const __m256i g =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(c256, wt)),
                                               _mm256_mullo_epi16(b, wt)),
                              8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), g);
    }
    return x;
}

// blendGlow four pixels at a time; returns how many it did. Flat: one
// plate pixel and one share for the whole run.
template <bool Flat>
__attribute__((target("avx2"))) inline int blendGlow4(uint8_t* out, const uint8_t* under,
                                                      const uint8_t* share, const uint16_t* h0,
                                                      const uint16_t* h1, unsigned wy, int n) {
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m256i w0 = _mm256_set1_epi16(int16_t(256 - wy));
    const __m256i w1 = _mm256_set1_epi16(int16_t(wy));
    // Each of the four share bytes spread over its pixel's four channels.
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    __m256i flatShare = _mm256_setzero_si256(), flatUnder = _mm256_setzero_si256();
    if constexpr (Flat) {
        flatShare = _mm256_set1_epi16(share[0]);
        int32_t px;
        std::memcpy(&px, under, 4);
        flatUnder = _mm256_cvtepu8_epi16(_mm_set1_epi32(px));
    }
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + 4 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + 4 * x));
        const __m256i g = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)), 8);
        __m256i sh = flatShare, u = flatUnder;
        if constexpr (!Flat) {
            int32_t shares;
            std::memcpy(&shares, share + x, 4);
            sh = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(shares), spread));
            u = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + 4 * x)));
        }
        const __m256i sg = div255x4(_mm256_mullo_epi16(g, sh));
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sg, 0xff), 0xff);
        const __m256i r =
            _mm256_add_epi16(sg, div255x4(_mm256_mullo_epi16(u, _mm256_sub_epi16(c255, alpha))));
        // Packed per 128-bit half: the first eight bytes of each half.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm256_castsi256_si128(packed));
    }
    return x;
}

bool g_narrowLanes = false;

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && !g_narrowLanes;
}
#endif

}  // namespace

void stretchRow(const uint16_t* wide, const uint32_t* col, const uint16_t* weights, uint16_t* out,
                int n) {
    int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) x = stretchRow4(wide, col, weights, out, n);
#endif
    for (; x < n; ++x) {
        const uint16_t* l0 = wide + (col[x] >> 16) * 4;
        const uint32_t wx = col[x] & 0x1ff;
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] = uint16_t((l0[c] * (256 - wx) + l0[4 + c] * wx) >> 8);
    }
}

namespace {

// The glow over the plate along a run of n pixels: per pixel the stretched
// rows above (h0) and below (h1) mixed at the row's weight wy (0..256),
// scaled by the pixel's share, laid over the plate pixel. Flat: `under` and
// `share` hold one plate pixel and one share for the whole run.
template <bool Flat>
__attribute__((always_inline)) inline void blendGlow(uint8_t* out, const uint8_t* under,
                                                     const uint8_t* share, const uint16_t* h0,
                                                     const uint16_t* h1, unsigned wy, int n) {
    int x = 0;
#if defined(__SSE2__)
    // Two pixels at a time in 16-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i w0 = _mm_set1_epi16(int16_t(256 - wy));
    const __m128i w1 = _mm_set1_epi16(int16_t(wy));
    const auto div255x = [&](__m128i v) {
        v = _mm_add_epi16(v, c128);
        return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    __m128i flatShare = zero, flatUnder = zero;
    if constexpr (Flat) {
        flatShare = _mm_set1_epi16(share[0]);
        int32_t px;
        std::memcpy(&px, under, 4);
        flatUnder = _mm_unpacklo_epi8(_mm_set1_epi32(px), zero);
    }
    for (; x + 2 <= n; x += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + 4 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + 4 * x));
        const __m128i g =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, w0), _mm_mullo_epi16(b, w1)), 8);
        __m128i sh = flatShare, u = flatUnder;
        if constexpr (!Flat) {
            sh = _mm_unpacklo_epi8(_mm_cvtsi32_si128(share[x] | share[x + 1] << 8), zero);
            sh = _mm_unpacklo_epi16(sh, sh);
            sh = _mm_unpacklo_epi32(sh, sh);
            u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(under + 4 * x)),
                                  zero);
        }
        const __m128i sg = div255x(_mm_mullo_epi16(g, sh));
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sg, 0xff), 0xff);
        const __m128i r =
            _mm_add_epi16(sg, div255x(_mm_mullo_epi16(u, _mm_sub_epi16(c255, alpha))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(r, r));
    }
#endif
    for (; x < n; ++x) {
        const uint8_t* u = Flat ? under : under + 4 * x;
        const uint32_t sh = Flat ? share[0] : share[x];
        uint32_t sg[4];
        for (int c = 0; c < 4; ++c) {
            const uint32_t g = (h0[4 * x + c] * (256 - wy) + h1[4 * x + c] * wy) >> 8;
            sg[c] = div255r(g * sh);
        }
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] =
                uint8_t(std::min<uint32_t>(255, sg[c] + div255r(u[c] * (255 - sg[3]))));
    }
}

// The background of a row from x0 to x1: each piece's glow over the plate,
// in the wide lanes first when `Wide`, the rest two pixels or one at a
// time. `room`: in a whole picture every pixel after a piece is drawn again
// (by a later piece of its row, or wholly by the cap that covers it), so a
// piece may end on a whole step of the wide lanes, as long as it stays in
// the row. Inlined whole into each caller, so the wide build's narrow steps
// are in the same instructions as its wide ones.
template <bool Wide>
__attribute__((always_inline)) inline void eachPiece(uint8_t* d, const uint8_t* plate,
                                                     const uint8_t* share, const GlowPiece* pieces,
                                                     size_t count, int x0, int x1,
                                                     const uint16_t* h0, const uint16_t* h1,
                                                     unsigned wy, bool room, int w) {
    for (size_t i = 0; i < count; ++i) {
        const GlowPiece& p = pieces[i];
        const int from = std::max(int(p.from), x0);
        const int to = std::min(int(p.to), x1);
        if (from >= to) continue;
        const int n = to - from;
        uint8_t* out = d + 4 * from;
        uint8_t under[4];
        std::memcpy(under, &p.plate, 4);
        int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        if constexpr (Wide) {
            const int whole = (n + 3) / 4 * 4;
            const int step = room && from + whole <= w ? whole : n;
            x = p.flat
                    ? blendGlow4<true>(out, under, &p.share, h0 + 4 * from, h1 + 4 * from, wy, step)
                    : blendGlow4<false>(out, plate + 4 * from, share + from, h0 + 4 * from,
                                        h1 + 4 * from, wy, step);
        }
#endif
        if (x >= n) continue;
        const int at = from + x;
        if (p.flat) {
            blendGlow<true>(out + 4 * x, under, &p.share, h0 + 4 * at, h1 + 4 * at, wy, n - x);
        } else {
            blendGlow<false>(out + 4 * x, plate + 4 * at, share + at, h0 + 4 * at, h1 + 4 * at, wy,
                             n - x);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void glowRow4(uint8_t* d, const uint8_t* plate,
                                              const uint8_t* share, const GlowPiece* pieces,
                                              size_t count, int x0, int x1, const uint16_t* h0,
                                              const uint16_t* h1, unsigned wy, bool room, int w) {
    eachPiece<true>(d, plate, share, pieces, count, x0, x1, h0, h1, wy, room, w);
}
#endif

}  // namespace

void glowRow(uint8_t* d, const uint8_t* plate, const uint8_t* share, const GlowPiece* pieces,
             size_t count, int x0, int x1, const uint16_t* h0, const uint16_t* h1, unsigned wy,
             bool room, int w) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) {
        glowRow4(d, plate, share, pieces, count, x0, x1, h0, h1, wy, room, w);
        return;
    }
#endif
    eachPiece<false>(d, plate, share, pieces, count, x0, x1, h0, h1, wy, room, w);
}

void setWideLanes(bool on) {
#if defined(__x86_64__) && defined(__GNUC__)
    g_narrowLanes = !on;
#else
    (void)on;
#endif
}

}  // namespace ovik::keypix
