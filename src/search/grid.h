// The grids of the search: six axes of values, the translations outermost.
#pragma once

#include <vector>

#include "core/geometry.h"
#include "search/explore.h"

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
// The cosine and sine of every angle of a grid axis, computed once for all
// the positions that share them (the same doubles as transfo_cos_sin).
struct AxisTrig {
    std::vector<double> cosine, sine;
    explicit AxisTrig(const std::vector<double>& angles);
};
// The same for a grid's three angle axes.
struct GridTrig {
    AxisTrig alpha, beta, gamma;
    explicit GridTrig(const Grid& grid) : alpha(grid.alpha), beta(grid.beta), gamma(grid.gamma) {}
    // The transformation of rotation (ia, ib, ig) of `grid` and `translation`,
    // its cosines and sines those transfo_cos_sin gives.
    Transfo transfo(const Grid& grid, std::size_t ia, std::size_t ib, std::size_t ig, const Point& translation) const;
};

// The global grid, centred on zero.
Grid grid_global(const Explore& e);
// The refinement grid, centred on a solution's transformation.
Grid grid_local(const Explore& e, const Transfo& centre);

// The number of positions of the global grid of `e` (the refinement grid of
// a solution has as many as the global grid of explore_refinement(e)), or
// kMaxGridPositions + 1 when there are more than kMaxGridPositions.
long long grid_positions(const Explore& e);
// The largest grid a search takes: 10^12 positions, about a day per target.
inline constexpr long long kMaxGridPositions = 1000000000000LL;

}  // namespace kavolta
