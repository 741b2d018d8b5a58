#include "search/anchor_placement.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>

#include "search/map_cells.h"
#endif

namespace kavolta {

namespace {

using Layout = TriangleMapLayout;

// Finds the triangles of the first `drop.anchors` anchors of `w`, whose
// cells are known, four at a time, and tests the drop bound after each four
// from the first test that can succeed on. Unless the position is dropped,
// every anchor has its triangle in w.triangle.
__attribute__((always_inline)) inline Screened count_row(const TriangleLocator& locator, const AnchorLanes& w,
                                                         const DropTest& drop) {
    const std::uint8_t* const codes = locator.cell_codes();
    const TriangleBit* const bits = kTriangleBits.of.data();
    const std::uint32_t* const cells = w.cell;
    const double *const xs = w.x, *const ys = w.y, *const zs = w.z, *const sizes = w.size;
    int* const triangles = w.triangle;
    const std::size_t n = drop.anchors;
    std::uint64_t low = drop.known_low, high = drop.known_high;
    Screened result;
    auto place = [&](std::size_t j) __attribute__((always_inline)) {
        const std::uint32_t cell = cells[j];
        int t = codes[cell];
        if (t >= static_cast<int>(Layout::kFirstEdgeCode)) [[unlikely]] {
            const Point p{xs[j], ys[j], zs[j]};
            const int side = t == static_cast<int>(Layout::kNearVertex)
                                 ? -1
                                 : locator.split_side(p, static_cast<unsigned>(t), sizes[j]);
            if (side >= 0) {
                t = side;
            } else {
                t = locator.locate_uncertain(p, cell, static_cast<unsigned>(t), sizes[j]);
                result.fragile = true;
            }
        }
        triangles[j] = t;
        const TriangleBit& b = bits[t + 1];
        low |= b.low;
        high |= b.high;
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        place(i);
        place(i + 1);
        place(i + 2);
        place(i + 3);
        if (i + 4 >= drop.first_test && drop(low, high, i + 4)) {
            result.dropped = true;
            return result;
        }
    }
    for (; i < n; ++i) place(i);
    result.dropped = n >= drop.first_test && drop(low, high, n);
    result.low = low, result.high = high;
    return result;
}

// Moves anchors [0, end) (end even) and finds their cells: two at a time
// where SSE2 is available, one at a time otherwise.
template <bool Turn>
void place_row(const AnchorMove& c, std::size_t end, const AnchorLanes& w, bool sse2) {
    using L = TriangleLocator;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (sse2) {
        const __m128d vcg = _mm_set1_pd(c.cg), vsg = _mm_set1_pd(c.sg);
        const __m128d vtx = _mm_set1_pd(c.tx), vty = _mm_set1_pd(c.ty), vtz = _mm_set1_pd(c.tz);
        const __m128d half = _mm_set1_pd(L::kHalfRes), top = _mm_set1_pd(L::kRes - 0.5);
        const __m128d large = _mm_set1_pd(L::kLarge), small = _mm_set1_pd(c.small), zero = _mm_setzero_pd();
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
        const __m128i lower_half = _mm_set1_epi32(static_cast<int>(L::kRes * L::kRes));
        const __m128i outside = _mm_set1_epi32(static_cast<int>(L::kOutside));
        for (; i < end; i += 2) {
            const __m128d qxv = _mm_loadu_pd(c.qx + i), qyv = _mm_loadu_pd(c.qy + i), qzv = _mm_loadu_pd(c.qz + i);
            __m128d x3 = qxv, y3 = qyv;
            if constexpr (Turn) {
                x3 = _mm_add_pd(_mm_mul_pd(qxv, vcg), _mm_mul_pd(qyv, vsg));
                y3 = _mm_sub_pd(_mm_mul_pd(qyv, vcg), _mm_mul_pd(qxv, vsg));
            }
            const __m128d px = _mm_add_pd(x3, vtx), py = _mm_add_pd(y3, vty), pz = _mm_add_pd(qzv, vtz);
            _mm_storeu_pd(w.x + i, px);
            _mm_storeu_pd(w.y + i, py);
            _mm_storeu_pd(w.z + i, pz);
            const __m128d s =
                _mm_add_pd(_mm_add_pd(_mm_and_pd(px, magnitude), _mm_and_pd(py, magnitude)), _mm_and_pd(pz, magnitude));
            _mm_storeu_pd(w.size + i, s);
            const __m128d scale = _mm_div_pd(half, s);
            const __m128d u = _mm_min_pd(_mm_add_pd(_mm_mul_pd(px, scale), half), top);
            const __m128d v = _mm_min_pd(_mm_add_pd(_mm_mul_pd(py, scale), half), top);
            __m128i cell = _mm_add_epi32(_mm_slli_epi32(_mm_cvttpd_epi32(u), L::kResBits), _mm_cvttpd_epi32(v));
            const __m128i below = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(pz, zero)), _MM_SHUFFLE(2, 0, 2, 0));
            const __m128i in_range = _mm_shuffle_epi32(
                _mm_castpd_si128(_mm_and_pd(_mm_cmple_pd(s, large), _mm_cmpge_pd(s, small))), _MM_SHUFFLE(2, 0, 2, 0));
            cell = _mm_add_epi32(cell, _mm_and_si128(below, lower_half));
            cell = _mm_or_si128(_mm_and_si128(in_range, cell), _mm_andnot_si128(in_range, outside));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(w.cell + i), cell);
        }
    }
#else
    (void)sse2;
#endif
    for (; i < end; ++i) {
        double x3 = c.qx[i], y3 = c.qy[i];
        if constexpr (Turn) {
            x3 = c.qx[i] * c.cg + c.qy[i] * c.sg;
            y3 = c.qy[i] * c.cg - c.qx[i] * c.sg;
        }
        const double px = x3 + c.tx, py = y3 + c.ty, pz = c.qz[i] + c.tz;
        w.x[i] = px, w.y[i] = py, w.z[i] = pz;
        const double s = std::fabs(px) + std::fabs(py) + std::fabs(pz);
        w.size[i] = s;
        w.cell[i] = s >= c.small ? L::cell_of(Point{px, py, pz}, s) : L::kOutside;
    }
}

// Places a position's anchors and counts their triangles (see count_row).
// Widths 1 and 2.
template <bool Turn>
Screened screen_narrow(const AnchorMove& c, const AnchorLanes& w, const TriangleLocator& locator, const DropTest& drop,
                       bool sse2) {
    place_row<Turn>(c, (drop.anchors + 1) / 2 * 2, w, sse2);
    return count_row(locator, w, drop);
}

#if defined(__x86_64__)
// screen_narrow with four anchors placed at once.
template <bool Turn>
__attribute__((target("avx2,popcnt"))) Screened screen_avx2(const AnchorMove& c, const AnchorLanes& w,
                                                            const TriangleLocator& locator, const DropTest& drop) {
    const __m256d vcg = _mm256_set1_pd(c.cg), vsg = _mm256_set1_pd(c.sg);
    const __m256d vtx = _mm256_set1_pd(c.tx), vty = _mm256_set1_pd(c.ty), vtz = _mm256_set1_pd(c.tz);
    const std::size_t n = drop.anchors;
    for (std::size_t i = 0; i < n; i += 4) {
        const __m256d qxv = _mm256_loadu_pd(c.qx + i), qyv = _mm256_loadu_pd(c.qy + i), qzv = _mm256_loadu_pd(c.qz + i);
        __m256d x3 = qxv, y3 = qyv;
        if constexpr (Turn) {
            x3 = _mm256_add_pd(_mm256_mul_pd(qxv, vcg), _mm256_mul_pd(qyv, vsg));
            y3 = _mm256_sub_pd(_mm256_mul_pd(qyv, vcg), _mm256_mul_pd(qxv, vsg));
        }
        const __m256d px = _mm256_add_pd(x3, vtx), py = _mm256_add_pd(y3, vty), pz = _mm256_add_pd(qzv, vtz);
        _mm256_storeu_pd(w.x + i, px);
        _mm256_storeu_pd(w.y + i, py);
        _mm256_storeu_pd(w.z + i, pz);
        const MapCells4 cells = map_cells(px, py, pz, c.small);
        _mm256_storeu_pd(w.size + i, cells.size);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w.cell + i), cells.cell);
    }
    return count_row(locator, w, drop);
}

// GCC 12 reports the deliberately undefined source vectors inside its
// AVX-512 intrinsics as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// screen_narrow with eight anchors placed at once.
template <bool Turn>
__attribute__((target("avx512f,avx512vl,avx512dq,avx2,popcnt"))) Screened screen_avx512(const AnchorMove& c,
                                                                                        const AnchorLanes& w,
                                                                                        const TriangleLocator& locator,
                                                                                        const DropTest& drop) {
    const __m512d vcg = _mm512_set1_pd(c.cg), vsg = _mm512_set1_pd(c.sg);
    const __m512d vtx = _mm512_set1_pd(c.tx), vty = _mm512_set1_pd(c.ty), vtz = _mm512_set1_pd(c.tz);
    const std::size_t n = drop.anchors;
    for (std::size_t i = 0; i < n; i += 8) {
        const __m512d qxv = _mm512_loadu_pd(c.qx + i), qyv = _mm512_loadu_pd(c.qy + i), qzv = _mm512_loadu_pd(c.qz + i);
        __m512d x3 = qxv, y3 = qyv;
        if constexpr (Turn) {
            x3 = _mm512_add_pd(_mm512_mul_pd(qxv, vcg), _mm512_mul_pd(qyv, vsg));
            y3 = _mm512_sub_pd(_mm512_mul_pd(qyv, vcg), _mm512_mul_pd(qxv, vsg));
        }
        const __m512d px = _mm512_add_pd(x3, vtx), py = _mm512_add_pd(y3, vty), pz = _mm512_add_pd(qzv, vtz);
        _mm512_storeu_pd(w.x + i, px);
        _mm512_storeu_pd(w.y + i, py);
        _mm512_storeu_pd(w.z + i, pz);
        const MapCells8 cells = map_cells(px, py, pz, c.small);
        _mm512_storeu_pd(w.size + i, cells.size);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w.cell + i), cells.cell);
    }
    return count_row(locator, w, drop);
}
#pragma GCC diagnostic pop
#endif

}  // namespace

template <bool Turn>
AnchorPlacer anchor_placer(int width) {
#if defined(__x86_64__)
    if (width >= 8) return &screen_avx512<Turn>;
    if (width >= 4) return &screen_avx2<Turn>;
#endif
    if (width >= 2)
        return [](const AnchorMove& c, const AnchorLanes& w, const TriangleLocator& locator, const DropTest& drop) {
            return screen_narrow<Turn>(c, w, locator, drop, true);
        };
    return [](const AnchorMove& c, const AnchorLanes& w, const TriangleLocator& locator, const DropTest& drop) {
        return screen_narrow<Turn>(c, w, locator, drop, false);
    };
}
template AnchorPlacer anchor_placer<true>(int);
template AnchorPlacer anchor_placer<false>(int);

// The widest vector width this processor can use, at most `wanted` (0: any).
int usable_vector_width(int wanted) {
    int best = 1;
#if defined(__SSE2__)
    best = 2;
#endif
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    if (avx2) best = 4;
    if (avx512) best = 8;
#endif
    return wanted <= 0 ? best : std::min(wanted, best);
}

}  // namespace kavolta
