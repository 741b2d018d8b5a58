#include "search/candidate_evaluator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/error.h"
#include "core/thread_group.h"
#include "search/triangle_locator.h"
#include "site/score.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kavolta {

namespace {

// The six axis positions of grid position `index` (gamma varies fastest).
struct GridIndex {
    std::size_t ix, iy, iz, ia, ib, ig;
};
GridIndex split_grid_index(const Grid& grid, long long index) {
    auto take = [&index](std::size_t size) {
        const std::size_t i = static_cast<std::size_t>(index % static_cast<long long>(size));
        index /= static_cast<long long>(size);
        return i;
    };
    GridIndex g;
    g.ig = take(grid.gamma.size());
    g.ib = take(grid.beta.size());
    g.ia = take(grid.alpha.size());
    g.iz = take(grid.tz.size());
    g.iy = take(grid.ty.size());
    g.ix = static_cast<std::size_t>(index);
    return g;
}

// Inserts before the first entry with a strictly greater d1 (earlier stays ahead).
void insert_ranked(std::vector<RankedCandidate>& list, const RankedCandidate& c) {
    const std::size_t k = list.size();
    std::size_t i = 0;
    while (i < k && !(list[i].d1 > c.d1)) ++i;
    if (i == k) return;
    for (std::size_t j = k - 1; j > i; --j) list[j] = list[j - 1];
    list[i] = c;
}

// Where the kernels below write: per anchor its moved position, its
// |x| + |y| + |z|, its cell in the triangle table and its triangle.
struct AnchorLanes {
    double *x, *y, *z, *size;
    std::uint32_t* cell;
    int* triangle;
};

// The anchors of one candidate, turned by its alpha and beta, and the rest
// of its move: the gamma turn and the translation.
struct CandidateMove {
    const double *qx, *qy, *qz;
    double cg, sg, tx, ty, tz;
};

// Bits of the 80 triangles in two words: triangle t is bit t of `low`
// (t < 64) or bit t - 64 of `high`.
struct TriangleBit {
    std::uint64_t low = 0, high = 0;
};
struct TriangleBits {
    std::array<TriangleBit, kTriangleCount + 1> of{};  // slot t + 1; slot 0 (no triangle): none
    TriangleBits() {
        for (int t = 0; t < kTriangleCount; ++t) {
            if (t < 64)
                of[static_cast<std::size_t>(t + 1)].low = std::uint64_t{1} << t;
            else
                of[static_cast<std::size_t>(t + 1)].high = std::uint64_t{1} << (t - 64);
        }
    }
};
const TriangleBits kTriangleBits;

// The drop test of a candidate part placed: with the triangles its first
// `placed` anchors occupy, N and N2 are counted as if every anchor left
// landed on a fresh triangle of the reference (N only grows, N2 grows by at
// most one per anchor), and the candidate is dropped when even that cannot
// beat the kept positions.
struct DropTest {
    const int* most_shared;         // the largest N2 still dropped, per N
    std::uint64_t in_low, in_high;  // the triangles of the reference
    std::size_t anchors;
    std::size_t first_test = 0;  // anchors placed before the first test that can drop

    __attribute__((always_inline)) bool operator()(std::uint64_t low, std::uint64_t high, std::size_t placed) const {
        const int both = std::popcount(low & in_low) + std::popcount(high & in_high);
        const int either = std::popcount(low | in_low) + std::popcount(high | in_high);
        return both + static_cast<int>(anchors - placed) <= most_shared[either];
    }
};

// Finds the triangles of the first `drop.anchors` anchors of `w`, whose
// cells are known, four at a time, and tests the drop bound after each four
// from the first test that can succeed on. True when the candidate is
// dropped; otherwise every anchor has its triangle in w.triangle.
__attribute__((always_inline)) inline bool count_row(const TriangleLocator& locator, const AnchorLanes& w,
                                                     const DropTest& drop) {
    const std::uint8_t* const codes = locator.cell_codes();
    const TriangleBit* const bits = kTriangleBits.of.data();
    const std::uint32_t* const cells = w.cell;
    const double *const xs = w.x, *const ys = w.y, *const zs = w.z, *const sizes = w.size;
    int* const triangles = w.triangle;
    const std::size_t n = drop.anchors;
    std::uint64_t low = 0, high = 0;
    auto place = [&](std::size_t j) __attribute__((always_inline)) {
        const std::uint32_t cell = cells[j];
        int t = codes[cell];
        if (t >= static_cast<int>(TriangleLocator::kFirstEdgeCode)) [[unlikely]]
            t = locator.locate_split(Point{xs[j], ys[j], zs[j]}, cell, static_cast<unsigned>(t), sizes[j]);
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
        if (i + 4 >= drop.first_test && drop(low, high, i + 4)) return true;
    }
    if (i == n) return false;
    for (; i < n; ++i) place(i);
    return n >= drop.first_test && drop(low, high, n);
}

// Moves anchors [0, end) (end even) with exactly the operations of
// transfo_apply and finds their cells: two at a time where SSE2 is
// available, one at a time otherwise.
void place_row(const CandidateMove& c, std::size_t end, const AnchorLanes& w, bool sse2) {
    using L = TriangleLocator;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (sse2) {
        const __m128d vcg = _mm_set1_pd(c.cg), vsg = _mm_set1_pd(c.sg);
        const __m128d vtx = _mm_set1_pd(c.tx), vty = _mm_set1_pd(c.ty), vtz = _mm_set1_pd(c.tz);
        const __m128d half = _mm_set1_pd(L::kHalfRes), top = _mm_set1_pd(L::kRes - 0.5);
        const __m128d large = _mm_set1_pd(L::kLarge), small = _mm_set1_pd(L::kSmall), zero = _mm_setzero_pd();
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
        const __m128i lower_half = _mm_set1_epi32(static_cast<int>(L::kRes * L::kRes));
        const __m128i outside = _mm_set1_epi32(static_cast<int>(L::kOutside));
        for (; i < end; i += 2) {
            const __m128d qxv = _mm_loadu_pd(c.qx + i), qyv = _mm_loadu_pd(c.qy + i), qzv = _mm_loadu_pd(c.qz + i);
            const __m128d x3 = _mm_add_pd(_mm_mul_pd(qxv, vcg), _mm_mul_pd(qyv, vsg));
            const __m128d y3 = _mm_sub_pd(_mm_mul_pd(qyv, vcg), _mm_mul_pd(qxv, vsg));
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
        const double x3 = c.qx[i] * c.cg + c.qy[i] * c.sg;
        const double y3 = c.qy[i] * c.cg - c.qx[i] * c.sg;
        const double px = x3 + c.tx, py = y3 + c.ty, pz = c.qz[i] + c.tz;
        w.x[i] = px, w.y[i] = py, w.z[i] = pz;
        const double s = std::fabs(px) + std::fabs(py) + std::fabs(pz);
        w.size[i] = s;
        w.cell[i] = L::cell_of(Point{px, py, pz}, s);
    }
}

// Places a candidate's anchors and counts their triangles (see count_row);
// true when the candidate is dropped. Widths 1 and 2.
bool screen_narrow(const CandidateMove& c, const AnchorLanes& w, const TriangleLocator& locator, const DropTest& drop,
                   bool sse2) {
    place_row(c, (drop.anchors + 1) / 2 * 2, w, sse2);
    return count_row(locator, w, drop);
}

#if defined(__x86_64__)
// screen_narrow with four anchors placed at once.
__attribute__((target("avx2,popcnt"))) bool screen_avx2(const CandidateMove& c, const AnchorLanes& w,
                                                        const TriangleLocator& locator, const DropTest& drop) {
    using L = TriangleLocator;
    const __m256d vcg = _mm256_set1_pd(c.cg), vsg = _mm256_set1_pd(c.sg);
    const __m256d vtx = _mm256_set1_pd(c.tx), vty = _mm256_set1_pd(c.ty), vtz = _mm256_set1_pd(c.tz);
    const __m256d half = _mm256_set1_pd(L::kHalfRes), top = _mm256_set1_pd(L::kRes - 0.5);
    const __m256d large = _mm256_set1_pd(L::kLarge), small = _mm256_set1_pd(L::kSmall), zero = _mm256_setzero_pd();
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256i low_words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i lower_half = _mm_set1_epi32(static_cast<int>(L::kRes * L::kRes));
    const __m128i outside = _mm_set1_epi32(static_cast<int>(L::kOutside));
    const std::size_t n = drop.anchors;
    for (std::size_t i = 0; i < n; i += 4) {
        const __m256d qxv = _mm256_loadu_pd(c.qx + i), qyv = _mm256_loadu_pd(c.qy + i), qzv = _mm256_loadu_pd(c.qz + i);
        const __m256d x3 = _mm256_add_pd(_mm256_mul_pd(qxv, vcg), _mm256_mul_pd(qyv, vsg));
        const __m256d y3 = _mm256_sub_pd(_mm256_mul_pd(qyv, vcg), _mm256_mul_pd(qxv, vsg));
        const __m256d px = _mm256_add_pd(x3, vtx), py = _mm256_add_pd(y3, vty), pz = _mm256_add_pd(qzv, vtz);
        _mm256_storeu_pd(w.x + i, px);
        _mm256_storeu_pd(w.y + i, py);
        _mm256_storeu_pd(w.z + i, pz);
        const __m256d s = _mm256_add_pd(_mm256_add_pd(_mm256_and_pd(px, magnitude), _mm256_and_pd(py, magnitude)),
                                        _mm256_and_pd(pz, magnitude));
        _mm256_storeu_pd(w.size + i, s);
        const __m256d scale = _mm256_div_pd(half, s);
        const __m256d u = _mm256_min_pd(_mm256_add_pd(_mm256_mul_pd(px, scale), half), top);
        const __m256d v = _mm256_min_pd(_mm256_add_pd(_mm256_mul_pd(py, scale), half), top);
        __m128i cell = _mm_add_epi32(_mm_slli_epi32(_mm256_cvttpd_epi32(u), L::kResBits), _mm256_cvttpd_epi32(v));
        // The 64-bit lane masks, narrowed to four 32-bit words.
        const __m128i below = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_cmp_pd(pz, zero, _CMP_LT_OQ)), low_words));
        const __m128i in_range = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_and_pd(_mm256_cmp_pd(s, large, _CMP_LE_OQ),
                                                                          _mm256_cmp_pd(s, small, _CMP_GE_OQ))),
                                        low_words));
        cell = _mm_add_epi32(cell, _mm_and_si128(below, lower_half));
        cell = _mm_or_si128(_mm_and_si128(in_range, cell), _mm_andnot_si128(in_range, outside));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w.cell + i), cell);
    }
    return count_row(locator, w, drop);
}

// GCC 12 reports the deliberately undefined source vectors inside its
// AVX-512 intrinsics as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// screen_narrow with eight anchors placed at once.
__attribute__((target("avx512f,avx512vl,avx512dq,avx2,popcnt"))) bool screen_avx512(const CandidateMove& c,
                                                                                    const AnchorLanes& w,
                                                                                    const TriangleLocator& locator,
                                                                                    const DropTest& drop) {
    using L = TriangleLocator;
    const __m512d vcg = _mm512_set1_pd(c.cg), vsg = _mm512_set1_pd(c.sg);
    const __m512d vtx = _mm512_set1_pd(c.tx), vty = _mm512_set1_pd(c.ty), vtz = _mm512_set1_pd(c.tz);
    const __m512d half = _mm512_set1_pd(L::kHalfRes), top = _mm512_set1_pd(L::kRes - 0.5);
    const __m512d large = _mm512_set1_pd(L::kLarge), small = _mm512_set1_pd(L::kSmall), zero = _mm512_setzero_pd();
    const __m256i lower_half = _mm256_set1_epi32(static_cast<int>(L::kRes * L::kRes));
    const __m256i outside = _mm256_set1_epi32(static_cast<int>(L::kOutside));
    const std::size_t n = drop.anchors;
    for (std::size_t i = 0; i < n; i += 8) {
        const __m512d qxv = _mm512_loadu_pd(c.qx + i), qyv = _mm512_loadu_pd(c.qy + i), qzv = _mm512_loadu_pd(c.qz + i);
        const __m512d x3 = _mm512_add_pd(_mm512_mul_pd(qxv, vcg), _mm512_mul_pd(qyv, vsg));
        const __m512d y3 = _mm512_sub_pd(_mm512_mul_pd(qyv, vcg), _mm512_mul_pd(qxv, vsg));
        const __m512d px = _mm512_add_pd(x3, vtx), py = _mm512_add_pd(y3, vty), pz = _mm512_add_pd(qzv, vtz);
        _mm512_storeu_pd(w.x + i, px);
        _mm512_storeu_pd(w.y + i, py);
        _mm512_storeu_pd(w.z + i, pz);
        const __m512d s = _mm512_add_pd(_mm512_add_pd(_mm512_abs_pd(px), _mm512_abs_pd(py)), _mm512_abs_pd(pz));
        _mm512_storeu_pd(w.size + i, s);
        const __m512d scale = _mm512_div_pd(half, s);
        const __m512d u = _mm512_min_pd(_mm512_add_pd(_mm512_mul_pd(px, scale), half), top);
        const __m512d v = _mm512_min_pd(_mm512_add_pd(_mm512_mul_pd(py, scale), half), top);
        __m256i cell = _mm256_add_epi32(_mm256_slli_epi32(_mm512_cvttpd_epi32(u), L::kResBits), _mm512_cvttpd_epi32(v));
        cell = _mm256_mask_add_epi32(cell, _mm512_cmp_pd_mask(pz, zero, _CMP_LT_OQ), cell, lower_half);
        const __mmask8 in_range = _mm512_cmp_pd_mask(s, large, _CMP_LE_OQ) & _mm512_cmp_pd_mask(s, small, _CMP_GE_OQ);
        cell = _mm256_mask_blend_epi32(in_range, outside, cell);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w.cell + i), cell);
    }
    return count_row(locator, w, drop);
}
#pragma GCC diagnostic pop
#endif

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

// For each possible N, the largest N2 whose bound 1 - N2 / N (computed as
// d1 is) is still at least the threshold: such candidates cannot beat it.
class PruneTable {
public:
    explicit PruneTable(int max_either) : most_(static_cast<std::size_t>(max_either) + 1, -1) {}

    void update(double threshold) {
        if (threshold == threshold_) return;
        threshold_ = threshold;
        for (std::size_t n = 0; n < most_.size(); ++n) {
            if (n == 0) {
                // No triangle occupied yet: at best N2 stays 0 and d1 is 1.0.
                most_[0] = 1.0 >= threshold ? INT_MAX : -1;
                continue;
            }
            // The bound falls as N2 grows: find the last N2 that still prunes.
            int lo = -1, hi = static_cast<int>(n);
            while (lo < hi) {
                const int mid = lo + (hi - lo + 1) / 2;
                if (mid < 0 || 1.0 - static_cast<double>(mid) / static_cast<double>(n) >= threshold)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            most_[n] = lo;
        }
    }
    int most_shared(int either) const { return most_[static_cast<std::size_t>(either)]; }
    const int* data() const { return most_.data(); }

private:
    std::vector<int> most_;
    double threshold_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace

TargetPoints::TargetPoints(const Protein& target) {
    for (int i = 0; i < target.residue_count(); ++i) {
        const Residue& r = target.residues[static_cast<std::size_t>(i)];
        if (r.type == '?') continue;
        residue_index.push_back(i);
        ca.push_back(r.atoms[static_cast<std::size_t>(r.index_ca)].coord);
        cb.push_back(r.atoms[static_cast<std::size_t>(r.index_cb)].coord);
        cm.push_back(r.center_of_mass);
        properties.push_back(residue_properties(r.type));
    }
}

struct CandidateEvaluator::Workspace {
    std::vector<double> x, y, z;      // moved anchor atoms
    std::vector<double> size;         // |x| + |y| + |z| of each
    std::vector<std::uint32_t> cell;  // their cells in the triangle table
    std::vector<int> triangle;        // their triangles (-1: none)
    std::array<int, kTriangleCount> winner{};
    Transfo transfo;

    explicit Workspace(std::size_t n) : x(n), y(n), z(n), size(n), cell(n), triangle(n) {}
    Point anchor(std::size_t i) const { return Point{x[i], y[i], z[i]}; }
    void set_anchor(std::size_t i, const Point& p) { x[i] = p.x, y[i] = p.y, z[i] = p.z; }
    AnchorLanes lanes() { return AnchorLanes{x.data(), y.data(), z.data(), size.data(), cell.data(), triangle.data()}; }
};

CandidateEvaluator::CandidateEvaluator(const Map& reference_map, const Protein& target)
    : reference_(reference_map), points_(target) {
    for (int t = 0; t < kTriangleCount; ++t)
        if (reference_map.entries[static_cast<std::size_t>(t)].occupied == 1) {
            ++reference_count_;
            in_reference_[static_cast<std::size_t>(t + 1)] = 1;
        }
}

void CandidateEvaluator::finish(Workspace& ws, Alignment& a) const {
    const std::size_t n = points_.size();
    ws.winner.fill(-1);
    // Each triangle keeps the residue nearest the origin; the later one wins ties.
    for (std::size_t i = 0; i < n; ++i) {
        const int t = ws.triangle[i];
        if (t < 0) continue;
        int& w = ws.winner[static_cast<std::size_t>(t)];
        if (w >= 0 &&
            !(point_distance_origin(ws.anchor(static_cast<std::size_t>(w))) >= point_distance_origin(ws.anchor(i))))
            continue;
        w = static_cast<int>(i);
    }
    a.map = Map{};
    for (int t = 0; t < kTriangleCount; ++t) {
        const int w = ws.winner[static_cast<std::size_t>(t)];
        if (w < 0) continue;
        const std::size_t i = static_cast<std::size_t>(w);
        MapEntry& e = a.map.entries[static_cast<std::size_t>(t)];
        e.occupied = 1;
        e.residue_index = points_.residue_index[i];
        const ResidueProperties* p = points_.properties[i];
        if (p == nullptr) continue;  // a type without properties keeps zero values
        fp_set_values(e, *p, point_distance_origin(ws.anchor(i)),
                      point_distance_origin(transfo_apply(ws.transfo, points_.ca[i])),
                      point_distance_origin(transfo_apply(ws.transfo, points_.cm[i])));
    }
    a.score = Score{};
    map_compare(a.score, reference_, a.map, CompareMode::Global);
}

std::optional<double> CandidateEvaluator::shared_d1(Workspace& ws, double threshold) const {
    const std::size_t n = points_.size();
    ws.winner.fill(-1);
    std::uint64_t low = 0, high = 0;
    // The winners of the shared triangles, by the rule of finish().
    for (std::size_t i = 0; i < n; ++i) {
        const int t = ws.triangle[i];
        if (t < 0) continue;
        low |= kTriangleBits.of[static_cast<std::size_t>(t + 1)].low;
        high |= kTriangleBits.of[static_cast<std::size_t>(t + 1)].high;
        if (!in_reference_[static_cast<std::size_t>(t + 1)]) continue;
        int& w = ws.winner[static_cast<std::size_t>(t)];
        if (w >= 0 &&
            !(point_distance_origin(ws.anchor(static_cast<std::size_t>(w))) >= point_distance_origin(ws.anchor(i))))
            continue;
        w = static_cast<int>(i);
    }
    int either = 0, shared = 0;
    for (int t = 0; t < kTriangleCount; ++t) {
        const bool in_reference = in_reference_[static_cast<std::size_t>(t + 1)] != 0;
        const bool in_target = ((t < 64 ? low >> t : high >> (t - 64)) & 1) != 0;
        either += in_reference || in_target;
        shared += in_reference && in_target;
    }
    if (either == 0) return 1.0;
    // map_compare's sum, over the shared triangles in the same order. Every
    // similarity is at most 1 and rounding is monotonic, so adding 1 for
    // each triangle left bounds the sum, and 1 - bound / N bounds d1 from
    // below in the same arithmetic: every eighth triangle, a candidate
    // whose bound cannot beat the threshold is dropped.
    double sum = 0.0;
    int done = 0;
    for (int t = 0; t < kTriangleCount; ++t) {
        const int w = ws.winner[static_cast<std::size_t>(t)];
        if (w < 0) continue;
        if (done > 0 && done % 8 == 0) {
            double most = sum;
            for (int left = shared - done; left > 0; --left) most += 1.0;
            if (1.0 - most / either >= threshold) return std::nullopt;
        }
        const std::size_t i = static_cast<std::size_t>(w);
        MapEntry e;
        e.occupied = 1;
        e.residue_index = points_.residue_index[i];
        if (const ResidueProperties* p = points_.properties[i])
            fp_set_values(e, *p, point_distance_origin(ws.anchor(i)),
                          point_distance_origin(transfo_apply(ws.transfo, points_.ca[i])),
                          point_distance_origin(transfo_apply(ws.transfo, points_.cm[i])));
        sum += local_similarity(reference_.entries[static_cast<std::size_t>(t)], e);
        ++done;
    }
    return 1.0 - sum / either;
}

CandidateEvaluator::~CandidateEvaluator() = default;

void CandidateEvaluator::evaluate(Alignment& a) {
    const TriangleLocator& locator = TriangleLocator::instance();
    if (!scratch_) scratch_ = std::make_unique<Workspace>(points_.size());
    Workspace& ws = *scratch_;
    ws.transfo = a.transfo;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        ws.set_anchor(i, transfo_apply(a.transfo, points_.cb[i]));
        ws.triangle[i] = locator.locate(ws.anchor(i));
    }
    finish(ws, a);
}

// The grid of one search with what every candidate shares: the cosines and
// sines of every angle value and the anchors turned by every (alpha, beta).
class CandidateEvaluator::GridScan {
public:
    GridScan(const CandidateEvaluator& evaluator, const Grid& grid, int vector_width = 1)
        : ev_(evaluator),
          grid_(grid),
          n_(evaluator.points_.size()),
          padded_((n_ + 7) / 8 * 8),
          vector_width_(vector_width) {
        auto trig = [](const std::vector<double>& values, std::vector<double>& c, std::vector<double>& s) {
            for (double v : values) {
                c.push_back(std::cos(v));
                s.push_back(std::sin(v));
            }
        };
        trig(grid.alpha, cos_a_, sin_a_);
        trig(grid.beta, cos_b_, sin_b_);
        trig(grid.gamma, cos_g_, sin_g_);
        const std::size_t na = grid.alpha.size(), nb = grid.beta.size();
        // Rows padded to a multiple of eight anchors, so that the vector loops
        // need no tail; the padding lanes are computed and never counted.
        turned_x_.assign(na * nb * padded_, 0.0);
        turned_y_.assign(na * nb * padded_, 0.0);
        turned_z_.assign(na * nb * padded_, 0.0);
        for (std::size_t ia = 0; ia < na; ++ia)
            for (std::size_t ib = 0; ib < nb; ++ib)
                for (std::size_t i = 0; i < n_; ++i) {
                    const Point& p = ev_.points_.cb[i];
                    const double ca = cos_a_[ia], sa = sin_a_[ia], cb = cos_b_[ib], sb = sin_b_[ib];
                    const double y1 = p.y * ca + p.z * sa;
                    const double z1 = p.z * ca - p.y * sa;
                    const double x1 = p.x;
                    const double x2 = x1 * cb - z1 * sb;
                    const double z2 = z1 * cb + x1 * sb;
                    const std::size_t at = (ia * nb + ib) * padded_ + i;
                    turned_x_[at] = x2;
                    turned_y_[at] = y1;
                    turned_z_[at] = z2;
                }
        chunk_size_ = static_cast<long long>(grid.beta.size() * grid.gamma.size());
        chunks_ = static_cast<long long>(grid.tx.size() * grid.ty.size() * grid.tz.size() * grid.alpha.size());
    }

    std::vector<RankedCandidate> best(int k, double limit, int threads, const std::stop_token& stop_asked) const {
        std::vector<RankedCandidate> chunk_results;
        long long stop = LLONG_MAX;
        // Workers share the best bound seen by any of them. Dropping a
        // position whose bound is strictly above another worker's k-th best
        // is exact unless the search stops at a perfect match, where those k
        // may lie beyond the stop: then the grid is searched again with each
        // worker dropping only against its own, earlier, positions.
        for (bool share : {threads > 1, false}) {
            chunk_results.assign(static_cast<std::size_t>(chunks_ * per_chunk(k)), RankedCandidate{limit, -1});
            std::atomic<long long> next_chunk{0};
            std::atomic<long long> first_zero{LLONG_MAX};
            std::atomic<double> shared_bound{share ? limit : std::numeric_limits<double>::quiet_NaN()};
            // A worker that fails (out of memory, say) makes the others stop
            // taking chunks; its failure reaches the caller.
            const int workers = static_cast<int>(std::min<long long>(threads < 1 ? 1 : threads, chunks_));
            run_on_threads(
                workers < 1 ? 1 : workers,
                [&](int) { scan(k, limit, chunk_results, next_chunk, first_zero, shared_bound, stop_asked); },
                [&] { next_chunk.store(chunks_); });
            stop = first_zero.load();
            if (!share || stop == LLONG_MAX) break;
        }

        std::vector<RankedCandidate> found;
        for (const RankedCandidate& c : chunk_results)
            if (c.index >= 0 && c.index <= stop) found.push_back(c);
        std::sort(found.begin(), found.end(), [](const RankedCandidate& a, const RankedCandidate& b) {
            return a.d1 < b.d1 || (a.d1 == b.d1 && a.index < b.index);
        });
        if (found.size() > static_cast<std::size_t>(k)) found.resize(static_cast<std::size_t>(k));
        return found;
    }

private:
    // Entries kept per chunk: a chunk cannot place more than its own positions.
    long long per_chunk(int k) const { return std::min<long long>(k, chunk_size_); }

    // Places a candidate's anchors with the vector width of this scan; true
    // when the drop test rules it out before its last anchor is counted.
    bool screen(const CandidateMove& move, const AnchorLanes& lanes, const TriangleLocator& locator,
                const DropTest& drop) const {
#if defined(__x86_64__)
        if (vector_width_ >= 8) return screen_avx512(move, lanes, locator, drop);
        if (vector_width_ >= 4) return screen_avx2(move, lanes, locator, drop);
#endif
        return screen_narrow(move, lanes, locator, drop, vector_width_ >= 2);
    }

    // One worker: takes chunks (one translation and one alpha each) in
    // increasing order and keeps, per chunk, its best k candidates. Pruning
    // uses the worker's own best k so far, all earlier in grid order.
    // `shared_bound` (not a number: unused) holds the smallest k-th best d1
    // of all workers; a position whose bound is strictly above it is dropped.
    // A stop asked for is looked at once per chunk.
    void scan(int k, double limit, std::vector<RankedCandidate>& chunk_results, std::atomic<long long>& next_chunk,
              std::atomic<long long>& first_zero, std::atomic<double>& shared_bound,
              const std::stop_token& stop_asked) const {
        const TriangleLocator& locator = TriangleLocator::instance();
        Workspace ws(padded_);
        std::vector<RankedCandidate> mine(static_cast<std::size_t>(k), RankedCandidate{limit, -1});
        std::vector<RankedCandidate> chunk_best(static_cast<std::size_t>(per_chunk(k)));
        PruneTable prune(static_cast<int>(n_) + ev_.reference_count_);
        const bool sharing = !std::isnan(shared_bound.load());
        // The threshold of the drop table: a bound at or above it is dropped.
        auto threshold = [&] {
            double t = mine.back().d1;
            if (sharing) {
                const double g = std::nextafter(shared_bound.load(std::memory_order_relaxed),
                                                std::numeric_limits<double>::infinity());
                if (g < t) t = g;
            }
            return t;
        };
        const std::size_t nb = grid_.beta.size(), ng = grid_.gamma.size();
        std::uint64_t in_low = 0, in_high = 0;
        for (int t = 0; t < kTriangleCount; ++t)
            if (ev_.in_reference_[static_cast<std::size_t>(t + 1)]) {
                in_low |= kTriangleBits.of[static_cast<std::size_t>(t + 1)].low;
                in_high |= kTriangleBits.of[static_cast<std::size_t>(t + 1)].high;
            }
        DropTest drop{prune.data(), in_low, in_high, n_};
        // Updates the drop table to the kept positions, and the first test
        // that can drop: with p anchors placed, the test can succeed only if
        // it does when none of them landed on the reference's triangles and
        // all on distinct others (N2 = 0, N largest), N only growing.
        auto update_drop = [&] {
            prune.update(threshold());
            const int r = ev_.reference_count_;
            drop.first_test = r == 0 ? 1 : n_ + 1;
            for (std::size_t p = 1; p <= n_ && drop.first_test > p; ++p)
                if (static_cast<int>(n_ - p) <=
                    prune.most_shared(r + std::min(static_cast<int>(p), kTriangleCount - r)))
                    drop.first_test = p;
        };
        update_drop();
        const AnchorLanes lanes = ws.lanes();
        for (;;) {
            const long long chunk = next_chunk.fetch_add(1);
            if (chunk >= chunks_) break;
            if (stop_asked.stop_requested()) throw Cancelled();
            const long long first = chunk * chunk_size_;
            if (first > first_zero.load(std::memory_order_relaxed)) break;
            std::fill(chunk_best.begin(), chunk_best.end(), RankedCandidate{limit, -1});
            if (sharing) update_drop();
            const GridIndex at = split_grid_index(grid_, first);
            const std::size_t ia = at.ia;
            const double tx = grid_.tx[at.ix], ty = grid_.ty[at.iy], tz = grid_.tz[at.iz];
            bool stop = false;
            for (std::size_t ib = 0; ib < nb && !stop; ++ib) {
                const std::size_t turned = (ia * nb + ib) * padded_;
                for (std::size_t ig = 0; ig < ng; ++ig) {
                    const long long index = first + static_cast<long long>(ib * ng + ig);
                    const double cg = cos_g_[ig], sg = sin_g_[ig];
                    const CandidateMove move{turned_x_.data() + turned,
                                             turned_y_.data() + turned,
                                             turned_z_.data() + turned,
                                             cg,
                                             sg,
                                             tx,
                                             ty,
                                             tz};
                    if (screen(move, lanes, locator, drop)) continue;
                    ws.transfo.translation = Point{tx, ty, tz};
                    ws.transfo.rotation = Angle{grid_.alpha[ia], grid_.beta[ib], grid_.gamma[ig]};
                    ws.transfo.cos_alpha = cos_a_[ia], ws.transfo.sin_alpha = sin_a_[ia];
                    ws.transfo.cos_beta = cos_b_[ib], ws.transfo.sin_beta = sin_b_[ib];
                    ws.transfo.cos_gamma = cg, ws.transfo.sin_gamma = sg;
                    const std::optional<double> d1 = ev_.shared_d1(ws, threshold());
                    if (!d1) continue;
                    const RankedCandidate c{*d1, index};
                    insert_ranked(mine, c);
                    insert_ranked(chunk_best, c);
                    if (sharing) {
                        double seen = shared_bound.load();
                        while (mine.back().d1 < seen && !shared_bound.compare_exchange_weak(seen, mine.back().d1)) {
                        }
                    }
                    update_drop();
                    if (c.d1 == 0.0) {
                        long long seen = first_zero.load();
                        while (index < seen && !first_zero.compare_exchange_weak(seen, index)) {
                        }
                        stop = true;
                        break;
                    }
                }
            }
            std::copy(chunk_best.begin(), chunk_best.end(),
                      chunk_results.begin() + static_cast<std::ptrdiff_t>(chunk * per_chunk(k)));
        }
    }

    const CandidateEvaluator& ev_;
    const Grid& grid_;
    const std::size_t n_;       // anchors
    const std::size_t padded_;  // anchors and padding: a multiple of eight
    const int vector_width_;
    std::vector<double> cos_a_, sin_a_, cos_b_, sin_b_, cos_g_, sin_g_;
    std::vector<double> turned_x_, turned_y_, turned_z_;  // anchors after the alpha and beta turns
    long long chunk_size_ = 0, chunks_ = 0;
};

std::vector<RankedCandidate> CandidateEvaluator::best(const Grid& grid, int k, double limit,
                                                      const SearchOptions& options) const {
    if (k < 1 || grid.size() == 0) return {};
    GridScan scan(*this, grid, usable_vector_width(static_cast<int>(options.vector_width)));
    return scan.best(k, limit, options.threads_now(), options.stop);
}

void CandidateEvaluator::evaluate_grid_position(const Grid& grid, long long index, Alignment& a) {
    const GridIndex g = split_grid_index(grid, index);
    a.transfo.translation = Point{grid.tx[g.ix], grid.ty[g.iy], grid.tz[g.iz]};
    a.transfo.rotation = Angle{grid.alpha[g.ia], grid.beta[g.ib], grid.gamma[g.ig]};
    transfo_cos_sin(a.transfo);
    evaluate(a);
}

}  // namespace kavolta
