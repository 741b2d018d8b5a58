// The cells of the triangle locator's map for four or eight directions at once.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include "search/triangle_locator.h"

namespace kavolta {

// For directions (x, y, z): s = |x| + |y| + |z|, and the cell that
// TriangleLocator::cell_of gives, except kOutside also where s is below
// `small` (which is at least TriangleLocator::kSmall).
struct MapCells4 {
    __m256d size;
    __m128i cell;
};
__attribute__((target("avx2"), always_inline)) inline MapCells4 map_cells(__m256d x, __m256d y, __m256d z,
                                                                          double small) {
    using L = TriangleLocator;
    const __m256d half = _mm256_set1_pd(L::kHalfRes), top = _mm256_set1_pd(L::kRes - 0.5);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256i low_words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256d s = _mm256_add_pd(_mm256_add_pd(_mm256_and_pd(x, magnitude), _mm256_and_pd(y, magnitude)),
                                    _mm256_and_pd(z, magnitude));
    const __m256d scale = _mm256_div_pd(half, s);
    const __m256d u = _mm256_min_pd(_mm256_add_pd(_mm256_mul_pd(x, scale), half), top);
    const __m256d v = _mm256_min_pd(_mm256_add_pd(_mm256_mul_pd(y, scale), half), top);
    __m128i cell = _mm_add_epi32(_mm_slli_epi32(_mm256_cvttpd_epi32(u), L::kResBits), _mm256_cvttpd_epi32(v));
    // The 64-bit lane masks, narrowed to four 32-bit words.
    const __m128i below = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_cmp_pd(z, zero, _CMP_LT_OQ)), low_words));
    const __m128i in_range = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_castpd_si256(_mm256_and_pd(_mm256_cmp_pd(s, _mm256_set1_pd(L::kLarge), _CMP_LE_OQ),
                                          _mm256_cmp_pd(s, _mm256_set1_pd(small), _CMP_GE_OQ))),
        low_words));
    cell = _mm_add_epi32(cell, _mm_and_si128(below, _mm_set1_epi32(static_cast<int>(L::kRes * L::kRes))));
    cell = _mm_or_si128(_mm_and_si128(in_range, cell),
                        _mm_andnot_si128(in_range, _mm_set1_epi32(static_cast<int>(L::kOutside))));
    return {s, cell};
}

struct MapCells8 {
    __m512d size;
    __m256i cell;
};
__attribute__((target("avx512f,avx512vl,avx512dq,avx2"), always_inline)) inline MapCells8 map_cells(__m512d x,
                                                                                                    __m512d y,
                                                                                                    __m512d z,
                                                                                                    double small) {
    using L = TriangleLocator;
    const __m512d half = _mm512_set1_pd(L::kHalfRes), top = _mm512_set1_pd(L::kRes - 0.5);
    const __m512d s = _mm512_add_pd(_mm512_add_pd(_mm512_abs_pd(x), _mm512_abs_pd(y)), _mm512_abs_pd(z));
    const __m512d scale = _mm512_div_pd(half, s);
    const __m512d u = _mm512_min_pd(_mm512_add_pd(_mm512_mul_pd(x, scale), half), top);
    const __m512d v = _mm512_min_pd(_mm512_add_pd(_mm512_mul_pd(y, scale), half), top);
    __m256i cell = _mm256_add_epi32(_mm256_slli_epi32(_mm512_cvttpd_epi32(u), L::kResBits), _mm512_cvttpd_epi32(v));
    cell = _mm256_mask_add_epi32(cell, _mm512_cmp_pd_mask(z, _mm512_setzero_pd(), _CMP_LT_OQ), cell,
                                 _mm256_set1_epi32(static_cast<int>(L::kRes * L::kRes)));
    const __mmask8 in_range = _mm512_cmp_pd_mask(s, _mm512_set1_pd(L::kLarge), _CMP_LE_OQ) &
                              _mm512_cmp_pd_mask(s, _mm512_set1_pd(small), _CMP_GE_OQ);
    cell = _mm256_mask_blend_epi32(in_range, _mm256_set1_epi32(static_cast<int>(L::kOutside)), cell);
    return {s, cell};
}

}  // namespace kavolta
#endif
