#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/text.h"
#include "search/candidate_evaluator.h"
#include "search/grid.h"
#include "search/grid_blocks.h"
#include "site/side_chain.h"

namespace kavolta {

namespace {

// Inserts the candidate before the first kept solution with a strictly greater d1.
void insert_kept(std::vector<Alignment>& kept, const Alignment& candidate) {
    const std::size_t k = kept.size();
    std::size_t i = 0;
    while (i < k && !(kept[i].score.d1 > candidate.score.d1)) ++i;
    if (i == k) return;
    for (std::size_t j = k - 1; j > i; --j) kept[j] = kept[j - 1];
    kept[i] = candidate;
}

std::string solution_text(const Alignment& a) {
    return format(" [d1=%.5f d2=%.5f]", a.score.d1, a.score.d2) +
           format(" (alpha=%.2f beta=%.2f gamma=%.2f)", radians_to_degrees(a.transfo.rotation.alpha),
                  radians_to_degrees(a.transfo.rotation.beta), radians_to_degrees(a.transfo.rotation.gamma)) +
           format(" (vx=%.2f vy=%.2f vz=%.2f)\n", a.transfo.translation.x, a.transfo.translation.y,
                  a.transfo.translation.z);
}

// Whether two solutions are the same position with the same score (the
// refinement of one then gives exactly the refinement of the other).
bool same_position(const Alignment& a, const Alignment& b) {
    auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    const Transfo &s = a.transfo, &t = b.transfo;
    return same(s.translation.x, t.translation.x) && same(s.translation.y, t.translation.y) &&
           same(s.translation.z, t.translation.z) && same(s.rotation.alpha, t.rotation.alpha) &&
           same(s.rotation.beta, t.rotation.beta) && same(s.rotation.gamma, t.rotation.gamma) &&
           same(a.score.d1, b.score.d1) && a.map == b.map;
}

// Whether two solutions are one pose: the same translation and d1, and
// rotations equal up to rounding (see rotation_classes). Refining one then
// searches the positions of the other's refinement again, in another order.
bool equal_pose(const Alignment& a, const Alignment& b) {
    auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    const Point &s = a.transfo.translation, &t = b.transfo.translation;
    if (!same(s.x, t.x) || !same(s.y, t.y) || !same(s.z, t.z) || !same(a.score.d1, b.score.d1)) return false;
    const Matrix3 m = rotation_matrix(a.transfo), n = rotation_matrix(b.transfo);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            if (!(std::fabs(m[i][j] - n[i][j]) <= kEqualRotations)) return false;
    return true;
}

// align_optimize, starting from what the refinement of an equal pose left
// (`recall`, may be null) and leaving the same (`record`, may be null).
Alignment& refine(const Map& reference_map, const Protein& target, Alignment& solution, const Explore& refinement,
                  const SearchOptions& options, const GridRecord* recall, GridRecord* record) {
    Alignment best = solution;
    const Grid grid = grid_local(refinement, solution.transfo);
    // A perfect solution cannot be improved on: the sweep stops at once.
    if (solution.score.d1 != 0.0) {
        CandidateEvaluator evaluator(reference_map, target);
        const std::vector<RankedCandidate> found = evaluator.best(grid, solution.score.d1, options, recall, record);
        if (!found.empty()) evaluator.evaluate_grid_position(grid, found[0].index, best);
    }
    solution = best;
    return solution;
}

const char* const kHyphens = "WARNING:\t-------------------------------------------------------------\n";

}  // namespace

std::vector<Alignment>& align_n_passes(const Map& reference_map, const Protein& target, std::vector<Alignment>& kept,
                                       const Explore& e, const SearchOptions& options) {
    if (kept.empty()) return kept;
    const Grid grid = grid_global(e);
    if (grid.size() == 0) return kept;
    CandidateEvaluator evaluator(reference_map, target);
    Alignment candidate;
    if (kept[0].score.d1 == 0.0) {
        // Nothing ranks ahead of a perfect solution: the search stops after
        // its first candidate.
        evaluator.evaluate_grid_position(grid, 0, candidate);
        insert_kept(kept, candidate);
        return kept;
    }
    // The best candidates that can enter the list, inserted in grid order,
    // leave it exactly as inserting every candidate in turn would.
    std::vector<RankedCandidate> found =
        evaluator.best(grid, static_cast<int>(kept.size()), kept.back().score.d1, options);
    std::sort(found.begin(), found.end(),
              [](const RankedCandidate& a, const RankedCandidate& b) { return a.index < b.index; });
    for (const RankedCandidate& c : found) {
        evaluator.evaluate_grid_position(grid, c.index, candidate);
        insert_kept(kept, candidate);
    }
    return kept;
}

Alignment& align_optimize(const Map& reference_map, const Protein& target, Alignment& solution,
                          const Explore& refinement, const SearchOptions& options) {
    return refine(reference_map, target, solution, refinement, options, nullptr, nullptr);
}

Alignment align(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                const SearchSettings& settings, std::ostream& log) {
    const Explore& e = settings.explore;
    const SearchOptions& options = settings.options;
    const bool verbose = settings.verbose;
    const int nb_passes = settings.nb_passes;
    const Explore refinement = explore_refinement(e);
    std::vector<Alignment> kept(static_cast<std::size_t>(nb_passes < 1 ? 1 : nb_passes));
    const int k = static_cast<int>(kept.size());

    if (verbose) {
        log << kHyphens;
        log << format("WARNING:\tGlobal search:  Finding the best %d solutions for %s\n", k, target.file_name.c_str());
        log << "WARNING:\tExploration parameters: ";
        explore_print(log, e);
        log << kHyphens;
    }
    align_n_passes(reference_alignment.map, target, kept, e, options);
    if (verbose) {
        for (int i = 0; i < k; ++i)
            log << format("WARNING:\tSolution %d ->", i + 1) << solution_text(kept[static_cast<std::size_t>(i)]);
        log << kHyphens;
        log << format("WARNING:\tRefinement:  Local search around the best %d solutions\n", k);
        log << "WARNING:\tExploration parameters: ";
        explore_print(log, refinement);
        log << kHyphens;
    }
    if (kept[0].score.d1 != 0.0) {
        // Slots that no candidate filled all hold the identity: refining one
        // of them gives the same result as refining the one before. A slot
        // whose pose equals one refined already (the same rotation reached
        // by other angles) starts from what that refinement found.
        Alignment before, after;
        std::vector<std::pair<Alignment, GridRecord>> refined;  // each solution as it came, what its refinement left
        for (int i = 0; i < k; ++i) {
            Alignment& slot = kept[static_cast<std::size_t>(i)];
            if (verbose) log << format("WARNING:\tRefining Solution %d ->", i + 1);
            const bool repeat = i > 0 && same_position(slot, before);
            before = slot;
            if (repeat) {
                slot = after;
            } else {
                const GridRecord* recall = nullptr;
                for (const auto& [start, record] : refined)
                    if (equal_pose(slot, start)) {
                        recall = &record;
                        break;
                    }
                GridRecord record;
                refine(reference_alignment.map, target, slot, refinement, options, recall, &record);
                refined.emplace_back(before, std::move(record));
            }
            after = slot;
            if (verbose) log << solution_text(slot);
            if (slot.score.d1 == 0.0) break;
        }
    }
    std::size_t m = 0;
    for (std::size_t j = 1; j < kept.size(); ++j)
        if (kept[j].score.d1 < kept[m].score.d1) m = j;
    Alignment result = kept[m];
    calculate_d3_d4(reference, target, reference_alignment, result, log);
    return result;
}

}  // namespace kavolta
