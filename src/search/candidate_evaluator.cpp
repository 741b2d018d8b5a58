#include "search/candidate_evaluator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <stop_token>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/error.h"
#include "core/thread_group.h"
#include "search/anchor_placement.h"
#include "search/box_decision.h"
#include "search/grid_blocks.h"
#include "search/triangle_locator.h"
#include "site/polyhedron.h"
#include "site/score.h"

namespace kavolta {

namespace {

using Layout = TriangleMapLayout;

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

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The order of the kept positions: by d1, then by grid order. An entry of
// index -1 stands for the limit of a search, which a position must beat
// strictly.
bool ranks_before(const RankedCandidate& a, const RankedCandidate& b) {
    return a.d1 < b.d1 || (a.d1 == b.d1 && a.index < b.index);
}
// Inserts `c` into the ranked list, whose last entry drops out.
void insert_ranked(std::vector<RankedCandidate>& list, const RankedCandidate& c) {
    const std::size_t k = list.size();
    std::size_t i = 0;
    while (i < k && !ranks_before(c, list[i])) ++i;
    if (i == k) return;
    for (std::size_t j = k - 1; j > i; --j) list[j] = list[j - 1];
    list[i] = c;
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
    std::array<std::pair<int, int>, kTriangleCount> shared{};  // shared triangles and their winners, in order
    // Per shared triangle: the winner's entry, its anchor's distance from the
    // origin, and the ceiling of its similarity with the distance known.
    std::array<MapEntry, kTriangleCount> entry{};
    std::array<double, kTriangleCount> distance{}, bound{};
    Transfo transfo;

    explicit Workspace(std::size_t n) : x(n), y(n), z(n), size(n), cell(n), triangle(n) {}
    Point anchor(std::size_t i) const { return Point{x[i], y[i], z[i]}; }
    void set_anchor(std::size_t i, const Point& p) { x[i] = p.x, y[i] = p.y, z[i] = p.z; }
    AnchorLanes lanes() { return AnchorLanes{x.data(), y.data(), z.data(), size.data(), cell.data(), triangle.data()}; }
};

CandidateEvaluator::CandidateEvaluator(const Map& reference_map, const Protein& target)
    : reference_(reference_map), points_(target) {
    const std::size_t n = points_.size();
    ceiling_.assign(static_cast<std::size_t>(kTriangleCount + 1) * n, 1.0);
    std::fill_n(ceiling_.begin(), n, 0.0);
    for (int t = 0; t < kTriangleCount; ++t) {
        const MapEntry& r = reference_map.entries[static_cast<std::size_t>(t)];
        if (r.occupied != 1) continue;
        ++reference_count_;
        in_reference_[static_cast<std::size_t>(t + 1)] = 1;
        reference_low_ |= kTriangleBits.of[static_cast<std::size_t>(t + 1)].low;
        reference_high_ |= kTriangleBits.of[static_cast<std::size_t>(t + 1)].high;
        for (std::size_t i = 0; i < n; ++i) {
            MapEntry e;  // the residue's type values (distances do not matter to the ceiling)
            if (const ResidueProperties* p = points_.properties[i]) fp_set_values(e, *p, 0.0, 0.0, 0.0);
            ceiling_[static_cast<std::size_t>(t + 1) * n + i] = local_similarity_ceiling(r, e, false);
        }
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

namespace {

// Whether a triangle is on the reference decides nothing here, and a branch
// on it, or on which of two ceilings is larger, is mispredicted about as
// often as not: these two are written to compile without one.
// The slot of triangle t: t + 1, and 0 for any negative t (no triangle).
inline std::size_t triangle_slot(int t) { return static_cast<std::size_t>((t | (t >> 31)) + 1); }
// The larger of two ceilings (never not a number).
inline double larger(double a, double b) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
#else
    return a < b ? b : a;
#endif
}

}  // namespace

void CandidateEvaluator::raise_ceilings(TriangleCeilings& here, const int* triangle, const std::int32_t* anchor,
                                        std::size_t count) const {
    const std::size_t n = points_.size();
    double* const slots = here.data();
    if (anchor == nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t slot = triangle_slot(triangle[i]);
            slots[slot] = larger(slots[slot], ceiling_[slot * n + i]);
        }
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t slot = triangle_slot(triangle[k]);
        slots[slot] = larger(slots[slot], ceiling_[slot * n + static_cast<std::size_t>(anchor[k])]);
    }
}

bool CandidateEvaluator::ceilings_rule_out(const TriangleCeilings& here, std::uint64_t low, std::uint64_t high,
                                           double threshold) const {
    const int either = count_bits(low | reference_low_) + count_bits(high | reference_high_);
    if (either == 0) return false;
    // The same sum as shared_d1's first bound, over the same triangles in
    // the same order, with each winner's ceiling replaced by the largest of
    // its triangle: a bound of that bound.
    double most = 0.0;
    const std::uint64_t words[2] = {low & reference_low_, high & reference_high_};
    for (int word = 0; word < 2; ++word)
        for (std::uint64_t bits = words[word]; bits != 0; bits &= bits - 1)
            most += here[static_cast<std::size_t>(word * 64 + std::countr_zero(bits) + 1)];
    return 1.0 - most / either >= threshold;
}

std::optional<double> CandidateEvaluator::shared_d1(Workspace& ws, std::uint64_t low, std::uint64_t high,
                                                    double threshold) const {
    const std::size_t n = points_.size();
    const int either = count_bits(low | reference_low_) + count_bits(high | reference_high_);
    if (either == 0) return 1.0;
    // map_compare's sum runs over the shared triangles in order. No
    // similarity exceeds the ceiling its residue types allow, nor the
    // ceiling of its types and distance bin, and rounding is monotonic, so
    // a sum of ceilings bounds the sum and 1 - bound / N bounds d1 from below
    // in the same arithmetic (see also ceilings_rule_out). The bound is
    // tested with the winner's types' ceiling, then with its distance bin's
    // (a square root per triangle), then every eighth triangle with the
    // similarities summed so far (the orientation costs two moved points per
    // triangle). The shared triangles are the set bits of both words, visited
    // in ascending order (the order of the sum).
    const std::uint64_t words[2] = {low & reference_low_, high & reference_high_};
    ws.winner.fill(-1);
    // The winners of the shared triangles, by the rule of finish().
    for (std::size_t i = 0; i < n; ++i) {
        const int t = ws.triangle[i];
        if (!in_reference_[static_cast<std::size_t>(t + 1)]) continue;  // slot 0 (no triangle): never
        int& w = ws.winner[static_cast<std::size_t>(t)];
        if (w >= 0 &&
            !(point_distance_origin(ws.anchor(static_cast<std::size_t>(w))) >= point_distance_origin(ws.anchor(i))))
            continue;
        w = static_cast<int>(i);
    }
    std::size_t shared = 0;
    double most = 0.0;
    for (int word = 0; word < 2; ++word)
        for (std::uint64_t bits = words[word]; bits != 0; bits &= bits - 1) {
            const int t = word * 64 + std::countr_zero(bits);
            const int w = ws.winner[static_cast<std::size_t>(t)];
            ws.shared[shared++] = {t, w};
            most += ceiling_[static_cast<std::size_t>(t + 1) * n + static_cast<std::size_t>(w)];
        }
    if (1.0 - most / either >= threshold) return std::nullopt;
    most = 0.0;
    for (std::size_t k = 0; k < shared; ++k) {
        const auto [t, w] = ws.shared[k];
        const std::size_t i = static_cast<std::size_t>(w);
        MapEntry& e = ws.entry[k];
        e = MapEntry{};
        e.occupied = 1;
        e.residue_index = points_.residue_index[i];
        ws.distance[k] = point_distance_origin(ws.anchor(i));
        if (const ResidueProperties* p = points_.properties[i]) fp_set_values(e, *p, ws.distance[k], 0.0, 0.0);
        ws.bound[k] = local_similarity_ceiling(reference_.entries[static_cast<std::size_t>(t)], e, true);
        most += ws.bound[k];
    }
    if (1.0 - most / either >= threshold) return std::nullopt;
    double sum = 0.0;
    for (std::size_t k = 0; k < shared; ++k) {
        if (k > 0 && k % 8 == 0) {
            double bound = sum;
            for (std::size_t l = k; l < shared; ++l) bound += ws.bound[l];
            if (1.0 - bound / either >= threshold) return std::nullopt;
        }
        const auto [t, w] = ws.shared[k];
        const std::size_t i = static_cast<std::size_t>(w);
        MapEntry& e = ws.entry[k];
        if (const ResidueProperties* p = points_.properties[i])
            fp_set_values(e, *p, ws.distance[k], point_distance_origin(transfo_apply(ws.transfo, points_.ca[i])),
                          point_distance_origin(transfo_apply(ws.transfo, points_.cm[i])));
        sum += local_similarity(reference_.entries[static_cast<std::size_t>(t)], e);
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

// The grid of one search, cut into blocks that are ruled out together.
//
// With boxes (box_width 2: translation_boxes), a block is one rotation with
// the translations of one box. An anchor that the box decides (see
// BoxAnchors) has the same triangle at every position of the block: those
// triangles are counted once, and when even one more shared triangle per
// other anchor could not beat the kept positions, the whole block is
// dropped; otherwise each position places only the other anchors. Without
// boxes (box_width 1) every position places all its anchors.
//
// A rotation of the grid equal to an earlier one (rotation_classes) lands
// every anchor where that rotation does, give or take rounding, so it takes
// over that rotation's dropped positions of the box, when every triangle
// that decided the drop cleared its edges by a margin far above the
// difference.
class CandidateEvaluator::GridScan {
public:
    GridScan(const CandidateEvaluator& evaluator, const Grid& grid, const SearchOptions& options, std::size_t box_width)
        : ev_(evaluator),
          grid_(grid),
          n_(evaluator.points_.size()),
          padded_((n_ + 7) / 8 * 8),
          vector_width_(usable_vector_width(static_cast<int>(options.vector_width))),
          rotations_(grid.alpha.size() * grid.beta.size() * grid.gamma.size()),
          boxes_(translation_boxes(grid, box_width)),
          classes_(rotation_classes(grid)),
          decide_(box_width > 1),
          counters_(options.counters),
          ruled_out_(options.ruled_out),
          stop_(options.stop),
          trig_(grid) {
        const std::size_t na = grid.alpha.size(), nb = grid.beta.size();
        // Rows padded to a multiple of eight anchors, so that the vector loops
        // need no tail; the padding lanes are computed and never counted.
        turned_x_.assign(na * nb * padded_, 0.0);
        turned_y_.assign(na * nb * padded_, 0.0);
        turned_z_.assign(na * nb * padded_, 0.0);
        double anchor_reach = 0.0;
        for (std::size_t i = 0; i < n_; ++i)
            anchor_reach = std::max(anchor_reach, point_distance_origin(ev_.points_.cb[i]));
        for (std::size_t ia = 0; ia < na; ++ia)
            for (std::size_t ib = 0; ib < nb; ++ib)
                for (std::size_t i = 0; i < n_; ++i) {
                    const Point& p = ev_.points_.cb[i];
                    const double ca = trig_.alpha.cosine[ia], sa = trig_.alpha.sine[ia],
                                 cb = trig_.beta.cosine[ib], sb = trig_.beta.sine[ib];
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
        auto largest = [](const std::vector<double>& values) {
            double m = 0.0;
            for (double v : values) m = std::max(m, std::fabs(v));
            return m;
        };
        const double translation_reach =
            std::sqrt(square(largest(grid.tx)) + square(largest(grid.ty)) + square(largest(grid.tz)));
        // How far a moved anchor can be from the exact point (the rounding of
        // the turns and sums), and how far apart two equal rotations of the
        // grid can put it.
        const double rounding = 1e-14 * (anchor_reach + translation_reach);
        // Bounds hold for two rotations a chain of two equal ones apart (a
        // rotation equal to the first of its class in this grid, which is
        // equal to one of another grid).
        const double twins = 3.0 * (2.0 * kEqualRotations) * anchor_reach + 2.0 * rounding;
        // Coordinates too large for these bounds share nothing between
        // rotations, and a box decides nothing for them (a slack that is not
        // a number fails every comparison).
        if (!std::isfinite(twins)) classes_.first.clear();
        slack_ = 2.0 * rounding + twins;
        // The locator decides a triangle by a margin of 1e-9 of |x| + |y| +
        // |z|: anchors so near the origin that two equal rotations could put
        // them on either side of it go to the literal tests, which mark
        // their position as decided for itself only.
        small_ = std::max(TriangleLocator::kSmall, 1e10 * twins);
        // Per triangle and edge, the components of the unit normal, taken
        // without sign: a box moves a point towards the plane by at most the
        // box's half extents weighted by them.
        const auto& normals = triangle_edge_normals();
        for (std::size_t t = 0; t < static_cast<std::size_t>(kTriangleCount); ++t)
            for (std::size_t e = 0; e < 3; ++e) {
                const Point& n = normals[t][e];
                const double length = point_distance_origin(n);
                unit_normals_[t][e] = Point{std::fabs(n.x) / length, std::fabs(n.y) / length, std::fabs(n.z) / length};
            }
        const TriangleLocator& locator = TriangleLocator::instance();
        auto outside = [&](int t) { return t >= 0 && !ev_.in_reference_[static_cast<std::size_t>(t + 1)]; };
        for (unsigned code = 0; code < Layout::kFirstEdgeCode; ++code)
            outside_reference_[code] = outside(static_cast<int>(code));
        for (unsigned e = 0; e < Layout::kEdges; ++e) {
            const auto [positive, negative] = locator.edge_triangles(e);
            outside_reference_[Layout::kFirstEdgeCode + e] = outside(positive) && outside(negative);
        }
    }

    std::vector<RankedCandidate> best(int k, double limit, int threads) const {
        // Positions are not searched in grid order, so the kept ones are those
        // of the best (d1, index) and a bound prunes only when strictly above
        // them. The stop at a perfect match is the one exception: positions
        // kept before the first perfect one was found may lie after it. Then
        // the grid before it is searched again, which holds no perfect match.
        Pass pass{k, limit, LLONG_MAX};
        PassResult first = run(pass, threads);
        if (first.first_zero == LLONG_MAX) return first.found;
        // One worker over single translations searches in grid order: what
        // it kept comes before its first perfect position, and is exact.
        if (threads == 1 && !decide_) return first.found;
        const RankedCandidate zero{0.0, first.first_zero};
        if (k == 1) return {zero};
        pass = Pass{k - 1, limit, first.first_zero - 1};
        std::vector<RankedCandidate> found = run(pass, threads).found;
        found.insert(found.begin(), zero);
        return found;
    }

    // The best position, with what an equal grid's search left, and leaving the same.
    std::vector<RankedCandidate> best(double limit, int threads, const GridRecord* recall, GridRecord* record) const {
        std::vector<std::int32_t> recall_map;
        if (recall && !same_bits(recall->limit, limit)) recall = nullptr;
        if (recall && (recall->grid.tx != grid_.tx || recall->grid.ty != grid_.ty || recall->grid.tz != grid_.tz))
            recall = nullptr;
        if (recall) recall_map = equal_rotations(recall->grid, grid_);
        if (recall_map.empty()) recall = nullptr;
        for (int attempt = 0; attempt < 2; ++attempt) {
            Pass pass{1, limit, LLONG_MAX};
            if (record) {
                *record = GridRecord{};
                record->grid = grid_;
                record->limit = limit;
                record->dropped.assign((static_cast<std::size_t>(grid_.size()) + 63) / 64, 0);
                pass.record = record;
            }
            if (recall) {
                pass.recall = recall;
                pass.recall_map = &recall_map;
                // Its positions dropped at or above the best it kept: the best
                // here is the same, unless rounding makes the two grids differ.
                if (recall->best && *recall->best < limit) pass.hint = *recall->best;
            }
            const PassResult result = run(pass, threads);
            std::vector<RankedCandidate> found = result.found;
            if (result.first_zero != LLONG_MAX) found = {RankedCandidate{0.0, result.first_zero}};
            // Nothing as good as the equal grid's best: search without it.
            if (recall && !std::isnan(pass.hint) && found.empty()) {
                recall = nullptr;
                continue;
            }
            if (record && !found.empty()) record->best = found[0].d1;
            return found;
        }
        return {};
    }

private:
    // One search of the grid: the best `k` positions below `limit` up to
    // grid position `last`.
    struct Pass {
        int k;
        double limit;
        long long last;
        // With an equal grid's record: its dropped positions are skipped, and
        // only positions at most as good as `hint` (when a number) are sought.
        const GridRecord* recall = nullptr;
        const std::vector<std::int32_t>* recall_map = nullptr;  // per rotation here, the equal one there (-1: none)
        double hint = std::numeric_limits<double>::quiet_NaN();
        GridRecord* record = nullptr;  // where this pass notes the positions it drops
    };
    struct PassResult {
        std::vector<RankedCandidate> found;
        long long first_zero = LLONG_MAX;  // the first perfect position found (LLONG_MAX: none)
    };

    PassResult run(const Pass& pass, int threads) const {
        PassResult result;
        if (boxes_.empty() || rotations_ == 0) return result;
        const int workers =
            static_cast<int>(std::min<long long>(threads < 1 ? 1 : threads, static_cast<long long>(boxes_.size())));
        std::vector<std::vector<RankedCandidate>> kept(static_cast<std::size_t>(workers));
        std::atomic<long long> next_box{0};
        std::atomic<long long> first_zero{LLONG_MAX};
        // Workers share the best bound seen by any of them (not a number: one worker).
        std::atomic<double> shared_bound{workers > 1 ? pass.limit : std::numeric_limits<double>::quiet_NaN()};
        // A worker that fails (out of memory, say) makes the others stop
        // taking boxes; its failure reaches the caller.
        run_on_threads(
            workers,
            [&](int worker) {
                std::vector<RankedCandidate>& mine = kept[static_cast<std::size_t>(worker)];
                scan(pass, mine, next_box, first_zero, shared_bound);
            },
            [&] { next_box.store(static_cast<long long>(boxes_.size())); });
        result.first_zero = first_zero.load();
        for (const std::vector<RankedCandidate>& list : kept)
            for (const RankedCandidate& c : list)
                if (c.index >= 0) result.found.push_back(c);
        std::sort(result.found.begin(), result.found.end(), ranks_before);
        if (result.found.size() > static_cast<std::size_t>(pass.k))
            result.found.resize(static_cast<std::size_t>(pass.k));
        return result;
    }

    // One worker: takes boxes in turn and keeps in `mine` its best k
    // positions. `shared_bound` (not a number: unused) holds the smallest
    // k-th best d1 of all workers.
    void scan(const Pass& pass, std::vector<RankedCandidate>& mine, std::atomic<long long>& next_box,
              std::atomic<long long>& first_zero, std::atomic<double>& shared_bound) const {
        const TriangleLocator& locator = TriangleLocator::instance();
        mine.assign(static_cast<std::size_t>(pass.k), RankedCandidate{pass.limit, -1});
        // What became of the positions, added to the caller's counters at the end.
        struct Tally {
            long long equal_rotation = 0, block = 0, dropped = 0, partial = 0, scored = 0, stopped = 0;
        } tally;
        struct Report {
            const Tally& tally;
            SearchCounters* counters;
            ~Report() {
                if (!counters) return;
                counters->positions +=
                    tally.equal_rotation + tally.block + tally.dropped + tally.partial + tally.scored + tally.stopped;
                counters->equal_rotation += tally.equal_rotation;
                counters->block += tally.block;
                counters->dropped += tally.dropped;
                counters->partial += tally.partial;
                counters->scored += tally.scored;
                counters->stopped += tally.stopped;
            }
        } report{tally, counters_};
        // The positions this worker drops, joined with the other workers' at its end.
        std::vector<std::uint64_t> recorded(pass.record ? pass.record->dropped.size() : 0);
        struct Join {
            const std::vector<std::uint64_t>& mine;
            GridRecord* record;
            ~Join() {
                for (std::size_t w = 0; w < mine.size(); ++w)
                    if (mine[w] != 0)
                        std::atomic_ref<std::uint64_t>(record->dropped[w]).fetch_or(mine[w], std::memory_order_relaxed);
            }
        } join{recorded, pass.record};
        Workspace ws(padded_);     // a whole position of a box, for the survivors' d1
        Workspace other(padded_);  // the anchors placed position by position
        const AnchorLanes lanes = other.lanes();
        // With boxes the anchors come turned by gamma already (decide_box).
        const AnchorPlacer place = decide_ ? anchor_placer<false>(vector_width_) : anchor_placer<true>(vector_width_);
        // The anchors of a rotation turned, and what the box decides for them.
        std::vector<double> qx(padded_, 0.0), qy(padded_, 0.0), qz(padded_, 0.0);
        std::vector<double> ox(padded_ + 8, 0.0), oy(padded_ + 8, 0.0), oz(padded_ + 8, 0.0);
        std::vector<int> known_triangle(padded_, -1);
        std::vector<std::int32_t> other_anchor(padded_ + 8);
        std::vector<double> rest_x(padded_ + 8, 0.0), rest_y(padded_ + 8, 0.0), rest_z(padded_ + 8, 0.0);
        std::vector<std::int32_t> rest_anchor(padded_ + 8);
        std::array<double, 256> reach2{};
        TriangleCeilings known_ceilings{};  // of the anchors a box decides, once a position of its block survives
        TriangleCeilings ceilings{};        // of a surviving position

        const bool twins = !classes_.first.empty();
        std::vector<std::uint32_t> dropped(twins ? rotations_ : 0);  // per rotation, its dropped positions of the box

        const int max_either = static_cast<int>(n_) + ev_.reference_count_;
        PruneTable prune(max_either);
        const bool sharing = !std::isnan(shared_bound.load());
        // The threshold of the drop table: a bound at or above it is dropped.
        // The limit itself is never kept; a kept position only shuts out
        // what is strictly worse, since a position of equal d1 may come
        // before it in the grid.
        auto threshold = [&] {
            const RankedCandidate& last = mine.back();
            double t = last.index < 0 ? last.d1 : std::nextafter(last.d1, std::numeric_limits<double>::infinity());
            if (!std::isnan(pass.hint))
                t = std::min(t, std::nextafter(pass.hint, std::numeric_limits<double>::infinity()));
            if (sharing) {
                const double g = std::nextafter(shared_bound.load(std::memory_order_relaxed),
                                                std::numeric_limits<double>::infinity());
                if (g < t) t = g;
            }
            return t;
        };
        std::uint64_t in_low = 0, in_high = 0;
        for (int t = 0; t < kTriangleCount; ++t)
            if (ev_.in_reference_[static_cast<std::size_t>(t + 1)]) {
                in_low |= kTriangleBits.of[static_cast<std::size_t>(t + 1)].low;
                in_high |= kTriangleBits.of[static_cast<std::size_t>(t + 1)].high;
            }
        // The drop test before any anchor is placed, and the first test
        // that can drop: the anchors placed so far all on distinct
        // triangles outside both maps.
        auto drop_test = [&](std::uint64_t known_low, std::uint64_t known_high, std::size_t others) {
            DropTest drop{prune.data(), in_low, in_high, known_low, known_high, others, others + 1};
            const int both = count_bits(known_low & in_low) + count_bits(known_high & in_high);
            const int either = count_bits(known_low | in_low) + count_bits(known_high | in_high);
            for (std::size_t p = 0; p <= others; ++p)
                if (both + static_cast<int>(others - p) <=
                    drop.most_shared[std::min(either + static_cast<int>(p), max_either)]) {
                    drop.first_test = p;
                    break;
                }
            return drop;
        };
        prune.update(threshold());
        DropTest whole = drop_test(0, 0, n_);  // a position of all anchors, while the threshold holds
        double whole_threshold = threshold();
        auto update = [&] {
            const double t = threshold();
            prune.update(t);
            if (t != whole_threshold) {
                whole = drop_test(0, 0, n_);
                whole_threshold = t;
            }
        };

        const std::size_t na = grid_.alpha.size(), nb = grid_.beta.size(), ng = grid_.gamma.size();
        const std::size_t ny = grid_.ty.size(), nz = grid_.tz.size();
        const long long rotations = static_cast<long long>(rotations_);
        const long long recall_rotations =
            pass.recall ? static_cast<long long>(pass.recall->grid.alpha.size() * pass.recall->grid.beta.size() *
                                                 pass.recall->grid.gamma.size())
                        : 0;
        for (;;) {
            const long long b = next_box.fetch_add(1);
            if (b >= static_cast<long long>(boxes_.size())) break;
            if (stop_.stop_requested()) throw Cancelled();
            const TranslationBox& box = boxes_[static_cast<std::size_t>(b)];
            if (sharing) update();
            // The translations of the box, in grid order.
            std::array<Point, kMaxBoxWidth * kMaxBoxWidth * kMaxBoxWidth> shift;
            std::array<long long, kMaxBoxWidth * kMaxBoxWidth * kMaxBoxWidth> shift_index;
            std::size_t shifts = 0;
            for (std::size_t ix = box.first[0]; ix < box.first[0] + box.count[0]; ++ix)
                for (std::size_t iy = box.first[1]; iy < box.first[1] + box.count[1]; ++iy)
                    for (std::size_t iz = box.first[2]; iz < box.first[2] + box.count[2]; ++iz) {
                        shift[shifts] = Point{grid_.tx[ix], grid_.ty[iy], grid_.tz[iz]};
                        shift_index[shifts] = static_cast<long long>((ix * ny + iy) * nz + iz);
                        ++shifts;
                    }
            const std::uint32_t every = shifts == 32 ? ~0u : (1u << shifts) - 1;
            if (decide_) {
                for (std::size_t code = 0; code < reach2.size(); ++code) {
                    double square_reach = std::numeric_limits<double>::infinity();
                    if (code < static_cast<std::size_t>(kTriangleCount)) {
                        double extent = 0.0;
                        for (const Point& n : unit_normals_[code])
                            extent = std::max(extent, n.x * box.half.x + n.y * box.half.y + n.z * box.half.z);
                        const double reach = (extent + slack_) * (1.0 + kClearanceRounding);
                        square_reach = reach * reach;
                    }
                    reach2[code] = outside_reference_[code] ? -square_reach : square_reach;
                }
            }
            std::fill(dropped.begin(), dropped.end(), 0);
            long long r = -1;
            for (std::size_t ia = 0; ia < na; ++ia) {
                if (stop_.stop_requested()) throw Cancelled();  // a box of a fine grid holds many rotations
                for (std::size_t ib = 0; ib < nb; ++ib) {
                    const std::size_t row = (ia * nb + ib) * padded_;
                    const double *const rx = turned_x_.data() + row, *const ry = turned_y_.data() + row,
                                        *const rz = turned_z_.data() + row;
                    for (std::size_t ig = 0; ig < ng; ++ig) {
                        ++r;
                        const long long stop = std::min(pass.last, first_zero.load(std::memory_order_relaxed));
                        if (shift_index[0] * rotations + r > stop) {
                            tally.stopped += static_cast<long long>(shifts);
                            continue;
                        }
                        // Positions that an equal, earlier rotation dropped, here
                        // or in an equal grid.
                        const std::int32_t first_equal = twins ? classes_.first[static_cast<std::size_t>(r)] : -1;
                        const std::uint32_t by_twin =
                            first_equal >= 0 && first_equal != r ? dropped[static_cast<std::size_t>(first_equal)] : 0u;
                        std::uint32_t recalled = 0;
                        if (pass.recall) {
                            const std::int32_t there = (*pass.recall_map)[static_cast<std::size_t>(r)];
                            if (there >= 0)
                                for (std::size_t j = 0; j < shifts; ++j) {
                                    const std::size_t at =
                                        static_cast<std::size_t>(shift_index[j] * recall_rotations + there);
                                    recalled |=
                                        static_cast<std::uint32_t>(pass.recall->dropped[at / 64] >> (at % 64) & 1) << j;
                                }
                        }
                        const std::uint32_t done = by_twin | recalled;
                        // Notes the rotation's positions dropped here, and
                        // keeps them for its equal rotations.
                        auto dropped_here = [&](std::uint32_t bits) {
                            if (twins) dropped[static_cast<std::size_t>(r)] = bits;
                            if (!pass.record) return;
                            for (std::size_t j = 0; j < shifts; ++j)
                                if (bits >> j & 1) {
                                    const std::size_t at = static_cast<std::size_t>(shift_index[j] * rotations + r);
                                    recorded[at / 64] |= std::uint64_t{1} << (at % 64);
                                }
                        };
                        // Counts the positions (bits) ruled out, and reports them.
                        auto ruled_out = [&](std::uint32_t bits, long long& count) {
                            if (bits == 0) return;
                            count += count_bits(bits);
                            if (!ruled_out_) return;
                            const double now = threshold();
                            for (std::size_t j = 0; j < shifts; ++j)
                                if (bits >> j & 1) (*ruled_out_)(shift_index[j] * rotations + r, now);
                        };
                        ruled_out(done, tally.equal_rotation);
                        if (done == every) {
                            dropped_here(by_twin);
                            continue;
                        }
                        const double cg = trig_.gamma.cosine[ig], sg = trig_.gamma.sine[ig];
                        DropTest drop = whole;
                        AnchorMove move{rx, ry, rz, cg, sg, 0.0, 0.0, 0.0, small_};
                        if (!decide_ && drop.first_test == 0) {
                            ruled_out(every & ~done, tally.block);
                            dropped_here(every & ~recalled);
                            continue;
                        }
                        bool known_ceilings_ready = false;
                        if (decide_) {
                            BoxDecision decision{qx.data(),     qy.data(),     qz.data(),     known_triangle.data(),
                                                 ox.data(),     oy.data(),     oz.data(),     other_anchor.data(),
                                                 rest_x.data(), rest_y.data(), rest_z.data(), rest_anchor.data()};
                            decide_box(vector_width_, BoxAnchors{rx, ry, rz, cg, sg, n_, box.centre, reach2.data()},
                                       locator, decision);
                            drop = drop_test(decision.low, decision.high, decision.others);
                            // The block bound: every other anchor on a fresh triangle of the reference.
                            if (drop.first_test == 0) {
                                ruled_out(every & ~done, tally.block);
                                dropped_here(every & ~recalled);
                                continue;
                            }
                            move = AnchorMove{ox.data(), oy.data(), oz.data(), 1.0, 0.0, 0.0, 0.0, 0.0, small_};
                        }
                        std::uint32_t now_dropped = by_twin;
                        for (std::size_t j = 0; j < shifts; ++j) {
                            if (done >> j & 1) continue;
                            const long long index = shift_index[j] * rotations + r;
                            if (index > stop) {
                                tally.stopped += static_cast<long long>(shifts - j) - count_bits(done >> j);
                                break;
                            }
                            const Point& t = shift[j];
                            move.tx = t.x, move.ty = t.y, move.tz = t.z;
                            const Screened screened = place(move, lanes, locator, drop);
                            if (screened.dropped) {
                                ruled_out(1u << j, tally.dropped);
                                if (!screened.fragile) now_dropped |= 1u << j;
                                continue;
                            }
                            // A survivor. Its ceilings first: they need only the
                            // triangles, and rule out nearly every survivor.
                            if (decide_) {
                                if (!known_ceilings_ready) {
                                    known_ceilings.fill(0.0);
                                    ev_.raise_ceilings(known_ceilings, known_triangle.data(), nullptr, n_);
                                    known_ceilings_ready = true;
                                }
                                ceilings = known_ceilings;
                                ev_.raise_ceilings(ceilings, other.triangle.data(), other_anchor.data(), drop.anchors);
                            } else {
                                ceilings.fill(0.0);
                                ev_.raise_ceilings(ceilings, other.triangle.data(), nullptr, n_);
                            }
                            if (ev_.ceilings_rule_out(ceilings, screened.low, screened.high, threshold())) {
                                ruled_out(1u << j, tally.partial);
                                continue;
                            }
                            // The whole position, for its d1. Without boxes the
                            // placed anchors are the whole position.
                            Workspace& whole_position = decide_ ? ws : other;
                            if (decide_) {
                                for (std::size_t i = 0; i < n_; ++i) {
                                    if (known_triangle[i] < 0) continue;
                                    ws.triangle[i] = known_triangle[i];
                                    ws.x[i] = qx[i] + t.x, ws.y[i] = qy[i] + t.y, ws.z[i] = qz[i] + t.z;
                                }
                                for (std::size_t o = 0; o < drop.anchors; ++o) {
                                    const std::size_t i = static_cast<std::size_t>(other_anchor[o]);
                                    ws.triangle[i] = other.triangle[o];
                                    ws.x[i] = other.x[o], ws.y[i] = other.y[o], ws.z[i] = other.z[o];
                                }
                            }
                            whole_position.transfo = trig_.transfo(grid_, ia, ib, ig, t);
                            const std::optional<double> d1 =
                                ev_.shared_d1(whole_position, screened.low, screened.high, threshold());
                            if (!d1) {
                                ruled_out(1u << j, tally.partial);
                                continue;
                            }
                            ++tally.scored;
                            insert_ranked(mine, RankedCandidate{*d1, index});
                            if (sharing && mine.back().index >= 0) {
                                double seen = shared_bound.load();
                                while (mine.back().d1 < seen &&
                                       !shared_bound.compare_exchange_weak(seen, mine.back().d1)) {
                                }
                            }
                            update();
                            if (*d1 == 0.0) {
                                long long seen = first_zero.load();
                                while (index < seen && !first_zero.compare_exchange_weak(seen, index)) {
                                }
                                for (std::size_t later = j + 1; later < shifts; ++later)
                                    tally.stopped += !(done >> later & 1);
                                break;  // the later positions of the block come after it in the grid
                            }
                        }
                        dropped_here(now_dropped);
                    }
                }
            }
        }
    }

    const CandidateEvaluator& ev_;
    const Grid& grid_;
    const std::size_t n_;       // anchors
    const std::size_t padded_;  // anchors and padding: a multiple of eight
    const int vector_width_;
    const std::size_t rotations_;
    const std::vector<TranslationBox> boxes_;
    RotationClasses classes_;
    const bool decide_;  // whether boxes decide anchors (boxes of more than one translation)
    SearchCounters* const counters_;
    const std::function<void(long long, double)>* const ruled_out_;
    const std::stop_token stop_;  // looked at once per box and per rotation row of a box
    double slack_ = 0.0;  // added to how far a box moves an anchor: rounding, and the difference of equal rotations
    double small_ = 0.0;  // anchors nearer the origin (|x| + |y| + |z|) go to the literal tests
    std::array<std::array<Point, 3>, kTriangleCount> unit_normals_{};  // components without sign
    // Per cell code, whether every triangle it stands for is outside the
    // reference (a triangle, or the two of a split cell).
    std::array<bool, 256> outside_reference_{};
    const GridTrig trig_;                                 // the grid's turns
    std::vector<double> turned_x_, turned_y_, turned_z_;  // anchors after the alpha and beta turns
};

std::vector<RankedCandidate> CandidateEvaluator::best(const Grid& grid, int k, double limit,
                                                      const SearchOptions& options) const {
    if (k < 1 || grid.size() == 0) return {};
    GridScan scan(*this, grid, options, translation_box_width(grid));
    return scan.best(k, limit, options.threads_now());
}

std::vector<RankedCandidate> CandidateEvaluator::best(const Grid& grid, double limit, const SearchOptions& options,
                                                      const GridRecord* recall, GridRecord* record) const {
    if (grid.size() == 0) {
        if (record) *record = GridRecord{grid, limit, std::nullopt, {}};
        return {};
    }
    GridScan scan(*this, grid, options, translation_box_width(grid));
    return scan.best(limit, options.threads_now(), recall, record);
}

void CandidateEvaluator::evaluate_grid_position(const Grid& grid, long long index, Alignment& a) {
    const GridIndex g = split_grid_index(grid, index);
    a.transfo.translation = Point{grid.tx[g.ix], grid.ty[g.iy], grid.tz[g.iz]};
    a.transfo.rotation = Angle{grid.alpha[g.ia], grid.beta[g.ib], grid.gamma[g.ig]};
    transfo_cos_sin(a.transfo);
    evaluate(a);
}

}  // namespace kavolta
