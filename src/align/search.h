// The alignment search: global grid search, local refinement and the driver.
#pragma once

#include <ostream>
#include <vector>

#include "align/alignment.h"
#include "align/explore.h"
#include "input/protein.h"

namespace kavolta {

// The values of one grid axis: first, then repeated additions of `step`
// while the value stays at most `bound`. An addition that does not make the
// value grow (a zero or negative step, or a step too small to change it)
// ends the axis, so every axis is finite.
std::vector<double> axis_values(double first, double bound, double step);

// The six axes of a search grid, outermost first.
struct Grid {
    std::vector<double> tx, ty, tz, alpha, beta, gamma;
    long long size() const {
        return static_cast<long long>(tx.size()) * static_cast<long long>(ty.size()) *
               static_cast<long long>(tz.size()) * static_cast<long long>(alpha.size()) *
               static_cast<long long>(beta.size()) * static_cast<long long>(gamma.size());
    }
};
// The global grid, centred on zero.
Grid grid_global(const Explore& e);
// The refinement grid, centred on a solution's transformation.
Grid grid_local(const Explore& e, const Transfo& centre);

struct SearchOptions {
    int threads = 1;  // worker threads for candidate evaluation (1: none)
    // Doubles handled at once where anchors are moved: 4 (AVX2), 2 (SSE2) or
    // 1; 0 picks the widest this processor has. Every width gives the same
    // doubles.
    int vector_width = 0;
};

// Keeps the best `kept.size()` grid positions by d1, sorted, in `kept`.
std::vector<Alignment>& align_n_passes(const Map& reference_map, const Protein& target, std::vector<Alignment>& kept,
                                       const Explore& e, const SearchOptions& options = {});
// Replaces `solution` by the best strictly better position on the refinement grid.
Alignment& align_optimize(const Map& reference_map, const Protein& target, Alignment& solution, const Explore& refinement,
                          const SearchOptions& options = {});
// Aligns a target onto the reference and scores the result (d3, d4 included).
Alignment& align(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                 Alignment& result, const Explore& e, int nb_passes, bool verbose, std::ostream& log,
                 const SearchOptions& options = {});

}  // namespace kavolta
