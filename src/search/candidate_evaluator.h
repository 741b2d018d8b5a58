// Evaluation of the candidate positions of a target during the search.
//
// A candidate is the target moved by one transformation of a search grid; its
// fingerprint is compared with the reference's. Every candidate is first
// placed on the polyhedron only (which triangles its anchor atoms occupy):
// since each local similarity is at most 1, d1 can never be below
// 1 - N2 / N, computed in the same arithmetic, and N and N2 depend only on
// the occupied triangles. A candidate whose bound cannot beat the positions
// already kept is skipped; the others get the full fingerprint and score,
// with exactly the doubles of the step-by-step evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "search/grid.h"
#include "search/search_options.h"
#include "site/alignment.h"
#include "site/fingerprint.h"
#include "structure/protein.h"

namespace kavolta {

// The points of a prepared target that the fingerprint uses.
struct TargetPoints {
    std::vector<int> residue_index;  // index in the site's residues
    std::vector<Point> ca, cb, cm;   // alpha carbon, anchor atom, centre of mass
    std::vector<const ResidueProperties*> properties;

    explicit TargetPoints(const Protein& target);
    std::size_t size() const { return residue_index.size(); }
};

// A scored grid position: its d1 and its place in grid order.
struct RankedCandidate {
    double d1 = 1.0;
    long long index = -1;
};

// What a search for the single best position of a grid leaves to the search
// of an equal grid: the same translations, and rotations that are the same
// rotations up to rounding, in another order (the refinements around two
// equal solutions). It holds the positions the search dropped by bounds
// that hold a rounding error away, all of them at or above the d1 it kept.
struct GridRecord {
    Grid grid;
    double limit = 1.0;                  // what a position had to beat
    std::optional<double> best;          // the d1 it kept, if any
    std::vector<std::uint64_t> dropped;  // one bit per position of the grid
};

class CandidateEvaluator {
public:
    CandidateEvaluator(const Map& reference_map, const Protein& target);
    ~CandidateEvaluator();

    // Fills a.map and a.score for a.transfo (whose cache must be current).
    void evaluate(Alignment& a);

    // The best `k` positions of `grid` whose d1 is below `limit`, ranked by d1
    // and then grid order, among the positions up to the first one whose d1
    // is exactly 0 (the search stops there). Uses `options.threads` workers;
    // the result depends neither on their number nor on the vector width.
    std::vector<RankedCandidate> best(const Grid& grid, int k, double limit, const SearchOptions& options) const;
    // The same for k = 1, starting from what the search of an equal grid
    // left (`recall`, with the same limit) and leaving the same (`record`).
    // Either may be null; the result is the same with or without them.
    std::vector<RankedCandidate> best(const Grid& grid, double limit, const SearchOptions& options,
                                      const GridRecord* recall, GridRecord* record) const;

    // The transformation of grid position `index` and its full evaluation.
    void evaluate_grid_position(const Grid& grid, long long index, Alignment& a);

private:
    struct Workspace;
    class GridScan;

    // Full fingerprint and score from the anchors already placed in `ws`.
    void finish(Workspace& ws, Alignment& a) const;
    // Per triangle t, at slot t + 1: the largest types' ceiling (ceiling_)
    // among the anchors placed on it so far.
    using TriangleCeilings = std::array<double, kTriangleCount + 1>;
    // Raises `here` by `count` anchors: the k-th is anchor anchor[k] (k when
    // `anchor` is null) on triangle[k] (negative: none, such as the anchors
    // a box leaves undecided).
    void raise_ceilings(TriangleCeilings& here, const int* triangle, const std::int32_t* anchor,
                        std::size_t count) const;
    // Whether the ceilings of the shared triangles (`here`, complete for
    // the position whose triangles are `low` and `high`) already prove d1 at
    // least `threshold`. Needs neither the winners of the triangles nor the
    // anchors' positions, and settles nearly every position that reaches
    // shared_d1; a position it does not settle goes on to shared_d1.
    bool ceilings_rule_out(const TriangleCeilings& here, std::uint64_t low, std::uint64_t high,
                           double threshold) const;
    // The d1 of that score, with exactly its doubles, computing fingerprint
    // values only for the triangles shared with the reference (the others
    // only count in N); nothing when d1 is proven at least `threshold`.
    // `low` and `high`: the triangles the anchors occupy, as bits.
    std::optional<double> shared_d1(Workspace& ws, std::uint64_t low, std::uint64_t high, double threshold) const;

    const Map& reference_;
    TargetPoints points_;
    int reference_count_ = 0;                               // triangles occupied in the reference
    std::array<int, kTriangleCount + 1> in_reference_{};    // slot t + 1: triangle t occupied in the reference
    std::uint64_t reference_low_ = 0, reference_high_ = 0;  // the same as bits (t < 64, and t - 64)
    // Per triangle t and anchor i, at [(t + 1) * anchors + i]: the largest
    // local similarity anchor i's residue can reach in triangle t of the
    // reference (1 where the reference leaves t empty). Row 0 stands for
    // "no triangle" and holds zeros, so that every anchor can be looked up.
    std::vector<double> ceiling_;
    // evaluate()'s working space, made at its first call and reused, so that
    // a series of evaluations allocates nothing per candidate.
    std::unique_ptr<Workspace> scratch_;
};

}  // namespace kavolta
