/*
 * Sorts the anchors of one rotation into those whose triangle holds for a whole box of
 * translations and those that must still be placed position by position. Each anchor is turned by
 * gamma, shifted to the box's centre and looked up in the cell table; the cell's clearance is then
 * weighed against the box's reach. Three kernels carry out the same test one, four or eight
 * anchors at a time, and decide_box picks one by width. Undecided anchors go into two lists, which
 * join() makes into one after the last anchor. Counters and bit words are added to, never reset,
 * so a caller passes a fresh BoxDecision.
 */
#include "search/box_decision.h"

#include <bit>
#include <cmath>

#include "search/anchor_placement.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "search/map_cells.h"
#endif

namespace kavolta {

namespace {

using Layout = TriangleMapLayout;

// The square of the sine that a cell's clearance level guarantees.
inline double clearance_square(int level) {
    // Level 0 gives a sine of -1e-8, which has to become 0 before squaring: its square would be a
    // small positive number and could pass for real clearance.
    const double sine = static_cast<double>(level) * Layout::kClearanceStep - kClearanceRounding;
    return sine > 0.0 ? sine * sine : 0.0;
}

// Records one anchor's decision: its triangle `t`, or for an anchor the box
// leaves to each position the complement (~) of its cell code, and whether
// it is likely outside.
__attribute__((always_inline)) inline void record_anchor(BoxDecision& out, std::size_t i, int t, bool outside) {
    out.triangle[i] = t;
    // Slot 0 stands for no triangle, so every negative t goes there and triangle t uses slot t +
    // 1.
    const TriangleBit& b = kTriangleBits.of[t < 0 ? 0 : static_cast<std::size_t>(t) + 1];
    out.low |= b.low;
    out.high |= b.high;
    // Written always, kept only where it belongs.
    out.ox[out.others] = out.qx[i], out.oy[out.others] = out.qy[i], out.oz[out.others] = out.qz[i];
    out.other[out.others] = static_cast<std::int32_t>(i);
    out.rest_x[out.rests] = out.qx[i], out.rest_y[out.rests] = out.qy[i], out.rest_z[out.rests] = out.qz[i];
    out.rest[out.rests] = static_cast<std::int32_t>(i);
    // At most one counter moves, and neither does for a decided anchor, so the next anchor
    // overwrites whatever was written in vain. This avoids a branch on the outcome.
    out.others += t < 0 && outside;
    out.rests += t < 0 && !outside;
}

void decide_box_scalar(const BoxAnchors& in, const TriangleLocator& locator, BoxDecision& out) {
    const std::uint8_t *const codes = locator.cell_codes(), *const clearance = locator.cell_clearance();
    for (std::size_t i = 0; i < in.count; ++i) {
        // The stored q leaves out the centre, because the caller adds each translation of the box
        // to it later; only c, used for the decision, includes it.
        out.qx[i] = in.rx[i] * in.cg + in.ry[i] * in.sg;
        out.qy[i] = in.ry[i] * in.cg - in.rx[i] * in.sg;
        out.qz[i] = in.rz[i];
        const Point c{out.qx[i] + in.centre.x, out.qy[i] + in.centre.y, out.qz[i] + in.centre.z};
        const double s = std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z);
        const std::uint32_t cell = TriangleLocator::cell_of(c, s);
        const unsigned code = codes[cell];
        const double reach2 = in.reach2[code];
        // Comparing squares saves the square root of |c|. With a sine of 0.1 and |c| = 20 the left
        // side is 0.01 * 400 = 4, which beats a reach of 1.5 (2.25) but not one of 2.5 (6.25). An
        // infinite reach2 can never be beaten, so codes that are no triangle stay undecided.
        const bool known = clearance_square(clearance[cell]) * (c.x * c.x + c.y * c.y + c.z * c.z) > std::fabs(reach2);
        // Code 5 is recorded as 5 when known and as -6 otherwise; the complement keeps code 0
        // distinguishable too, as -1. The sign of reach2 carries only the outside flag, hence the
        // fabs above.
        record_anchor(out, i, known ? static_cast<int>(code) : ~static_cast<int>(code), std::signbit(reach2));
    }
    out.join();
}

#if defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Loads and stores go four at a time even at the end, so the input rows and qx, qy, qz need room
// up to a multiple of four. Lanes past count are computed but not recorded.
__attribute__((target("avx2,popcnt"))) void decide_box_avx2(const BoxAnchors& in, const TriangleLocator& locator,
                                                            BoxDecision& out) {
    using L = TriangleLocator;
    // The tables hold bytes but the gathers read 32-bit words at byte offsets, so the wanted entry
    // is the lowest byte and the mask drops the other three. Reading the last cell therefore
    // touches three bytes beyond it.
    const int* const codes = reinterpret_cast<const int*>(locator.cell_codes());
    const int* const clearance = reinterpret_cast<const int*>(locator.cell_clearance());
    const __m256d vcg = _mm256_set1_pd(in.cg), vsg = _mm256_set1_pd(in.sg);
    const __m256d vcx = _mm256_set1_pd(in.centre.x), vcy = _mm256_set1_pd(in.centre.y),
                  vcz = _mm256_set1_pd(in.centre.z);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256d step = _mm256_set1_pd(Layout::kClearanceStep), rounding = _mm256_set1_pd(kClearanceRounding);
    // Picks the low half of each 64-bit comparison mask, narrowing four of them to the 32-bit
    // lanes that the codes use.
    const __m256i low_words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i byte = _mm_set1_epi32(0xFF), all = _mm_set1_epi32(-1);
    alignas(16) std::int32_t decided[4];
    for (std::size_t i = 0; i < in.count; i += 4) {
        const __m256d rxv = _mm256_loadu_pd(in.rx + i), ryv = _mm256_loadu_pd(in.ry + i);
        const __m256d qx = _mm256_add_pd(_mm256_mul_pd(rxv, vcg), _mm256_mul_pd(ryv, vsg));
        const __m256d qy = _mm256_sub_pd(_mm256_mul_pd(ryv, vcg), _mm256_mul_pd(rxv, vsg));
        const __m256d qz = _mm256_loadu_pd(in.rz + i);
        _mm256_storeu_pd(out.qx + i, qx);
        _mm256_storeu_pd(out.qy + i, qy);
        _mm256_storeu_pd(out.qz + i, qz);
        const __m256d cx = _mm256_add_pd(qx, vcx), cy = _mm256_add_pd(qy, vcy), cz = _mm256_add_pd(qz, vcz);
        const __m128i cell = map_cells(cx, cy, cz, L::kSmall).cell;
        const __m128i code = _mm_and_si128(_mm_mask_i32gather_epi32(_mm_setzero_si128(), codes, cell, all, 1), byte);
        const __m128i level =
            _mm_and_si128(_mm_mask_i32gather_epi32(_mm_setzero_si128(), clearance, cell, all, 1), byte);
        __m256d sine = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(level), step), rounding);
        // The same clamp as in clearance_square, so that level 0 decides nothing here either.
        sine = _mm256_max_pd(sine, zero);
        const __m256d r2 =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(cx, cx), _mm256_mul_pd(cy, cy)), _mm256_mul_pd(cz, cz));
        const __m256d reach2 =
            _mm256_mask_i32gather_pd(zero, in.reach2, code, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
        const __m256d known =
            _mm256_cmp_pd(_mm256_mul_pd(_mm256_mul_pd(sine, sine), r2), _mm256_and_pd(reach2, magnitude), _CMP_GT_OQ);
        const __m128i known32 =
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(known), low_words));
        // Known lanes are XORed with 0 and keep their code; the others are XORed with -1, which
        // gives the complement.
        _mm_store_si128(reinterpret_cast<__m128i*>(decided), _mm_xor_si128(code, _mm_andnot_si128(known32, all)));
        // Collects the sign bits of reach2, one per lane, matching the signbit test of the scalar
        // loop.
        const int likely_outside = _mm256_movemask_pd(reach2);
        // With 10 anchors the block at i = 8 records only two lanes.
        const std::size_t lanes = std::min<std::size_t>(4, in.count - i);
        for (std::size_t l = 0; l < lanes; ++l) record_anchor(out, i + l, decided[l], likely_outside >> l & 1);
    }
    out.join();
}

// Does the work of record_anchor with lane masks instead of a loop. Whole blocks of eight are
// stored, so the rows, the triangles and the lists all need room up to a multiple of eight.
__attribute__((target("avx512f,avx512vl,avx512dq,avx2,popcnt"))) void decide_box_avx512(const BoxAnchors& in,
                                                                                        const TriangleLocator& locator,
                                                                                        BoxDecision& out) {
    using L = TriangleLocator;
    const int* const codes = reinterpret_cast<const int*>(locator.cell_codes());
    const int* const clearance = reinterpret_cast<const int*>(locator.cell_clearance());
    const __m512d vcg = _mm512_set1_pd(in.cg), vsg = _mm512_set1_pd(in.sg);
    const __m512d vcx = _mm512_set1_pd(in.centre.x), vcy = _mm512_set1_pd(in.centre.y),
                  vcz = _mm512_set1_pd(in.centre.z);
    const __m512d zero = _mm512_setzero_pd();
    const __m512d step = _mm512_set1_pd(Layout::kClearanceStep), rounding = _mm512_set1_pd(kClearanceRounding);
    const __m256i byte = _mm256_set1_epi32(0xFF), all = _mm256_set1_epi32(-1);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i one = _mm512_set1_epi64(1);
    const __m256i sixty_four = _mm256_set1_epi32(64);
    __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();
    std::size_t others = out.others, rests = out.rests;
    for (std::size_t i = 0; i < in.count; i += 8) {
        // With 13 anchors the second block has five left, and the mask is (1 << 5) - 1 = 31. It
        // keeps padding lanes out of the bits, the lists and the counts.
        const __mmask8 valid = static_cast<__mmask8>(in.count - i >= 8 ? 0xFF : (1u << (in.count - i)) - 1);
        const __m512d rxv = _mm512_loadu_pd(in.rx + i), ryv = _mm512_loadu_pd(in.ry + i);
        const __m512d qx = _mm512_add_pd(_mm512_mul_pd(rxv, vcg), _mm512_mul_pd(ryv, vsg));
        const __m512d qy = _mm512_sub_pd(_mm512_mul_pd(ryv, vcg), _mm512_mul_pd(rxv, vsg));
        const __m512d qz = _mm512_loadu_pd(in.rz + i);
        _mm512_storeu_pd(out.qx + i, qx);
        _mm512_storeu_pd(out.qy + i, qy);
        _mm512_storeu_pd(out.qz + i, qz);
        const __m512d cx = _mm512_add_pd(qx, vcx), cy = _mm512_add_pd(qy, vcy), cz = _mm512_add_pd(qz, vcz);
        const __m256i cell = map_cells(cx, cy, cz, L::kSmall).cell;
        const __m256i code =
            _mm256_and_si256(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), codes, cell, all, 1), byte);
        const __m256i level =
            _mm256_and_si256(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), clearance, cell, all, 1), byte);
        __m512d sine = _mm512_sub_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(level), step), rounding);
        sine = _mm512_max_pd(sine, zero);
        const __m512d r2 =
            _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(cx, cx), _mm512_mul_pd(cy, cy)), _mm512_mul_pd(cz, cz));
        const __m512d reach2 = _mm512_mask_i32gather_pd(zero, 0xFF, code, in.reach2, 8);
        const __mmask8 known =
            valid & _mm512_cmp_pd_mask(_mm512_mul_pd(_mm512_mul_pd(sine, sine), r2), _mm512_abs_pd(reach2), _CMP_GT_OQ);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.triangle + i),
                            _mm256_mask_blend_epi32(known, _mm256_xor_si256(code, all), code));
        // The triangles' bits, and the other anchors packed in order.
        const __m512i code64 = _mm512_cvtepi32_epi64(code);
        const __mmask8 below_64 = _mm256_cmplt_epi32_mask(code, sixty_four);
        // Each lane gathers its own bits, to be merged after the loop. Triangle 70 sets bit 6 of
        // the high word; the masks zero the lanes whose code belongs to the other word.
        low = _mm512_or_si512(low, _mm512_maskz_sllv_epi64(known & below_64, one, code64));
        high = _mm512_or_si512(high, _mm512_maskz_sllv_epi64(known & static_cast<__mmask8>(~below_64), one,
                                                             _mm512_sub_epi64(code64, _mm512_set1_epi64(64))));
        const __mmask8 likely_outside = _mm512_movepi64_mask(_mm512_castpd_si512(reach2));
        // Together with known, first and later split the valid lanes without overlap, so an anchor
        // ends up in exactly one place.
        const __mmask8 first = valid & static_cast<__mmask8>(~known) & likely_outside;
        const __mmask8 later = valid & static_cast<__mmask8>(~known) & static_cast<__mmask8>(~likely_outside);
        const __m256i number = _mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(i)));
        // Compressing moves the chosen lanes to the front in anchor order: a mask of lanes 2 and 5
        // puts them at others and others + 1. All eight lanes are stored, and the zeros behind are
        // overwritten by the next block or lie past the final count. Since others starts at 0 and
        // never exceeds i, the store stays within i + 8.
        _mm512_storeu_pd(out.ox + others, _mm512_maskz_compress_pd(first, qx));
        _mm512_storeu_pd(out.oy + others, _mm512_maskz_compress_pd(first, qy));
        _mm512_storeu_pd(out.oz + others, _mm512_maskz_compress_pd(first, qz));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.other + others), _mm256_maskz_compress_epi32(first, number));
        _mm512_storeu_pd(out.rest_x + rests, _mm512_maskz_compress_pd(later, qx));
        _mm512_storeu_pd(out.rest_y + rests, _mm512_maskz_compress_pd(later, qy));
        _mm512_storeu_pd(out.rest_z + rests, _mm512_maskz_compress_pd(later, qz));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.rest + rests), _mm256_maskz_compress_epi32(later, number));
        others += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(first)));
        rests += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(later)));
    }
    // The local counts must be back in out before join(), which uses them to find where the rest
    // goes and how much to copy.
    out.others = others;
    out.rests = rests;
    alignas(64) std::uint64_t words[16];
    _mm512_store_si512(words, low);
    _mm512_store_si512(words + 8, high);
    for (int w = 0; w < 8; ++w) out.low |= words[w], out.high |= words[8 + w];
    out.join();
}
#pragma GCC diagnostic pop
#endif

}  // namespace

// Widths 1 and 2 both take the scalar loop. The processor is not checked here: the caller must
// pass a width that it supports.
void decide_box(int width, const BoxAnchors& in, const TriangleLocator& locator, BoxDecision& out) {
#if defined(__x86_64__)
    if (width >= 8) return decide_box_avx512(in, locator, out);
    if (width >= 4) return decide_box_avx2(in, locator, out);
#endif
    decide_box_scalar(in, locator, out);
}

}  // namespace kavolta
