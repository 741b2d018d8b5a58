/*
 * Settles the directions that a cell code cannot place by itself: one dot product for an edge
 * cell, packed candidates for a vertex cell, and the exhaustive tests whenever the margin is
 * missed.
 */
#include "search/triangle_locator.h"

#include <algorithm>

#include "site/fingerprint.h"

namespace kavolta {

const TriangleLocator& TriangleLocator::instance() {
    static const TriangleLocator locator(built_triangle_tables());
    return locator;
}

int TriangleLocator::locate_literal(const Point& p) { return locate_triangle(p); }

int TriangleLocator::locate_uncertain(const Point& p, std::size_t cell, unsigned code, double s) const {
    const double threshold = s * kMargin;
    if (code != kNearVertex) {
        const std::size_t e = code - kFirstEdgeCode;
        const double* n = &tables_.edge_normals[e * 3];
        const double d = n[0] * p.x + n[1] * p.y + n[2] * p.z;
        if (std::fabs(d) > threshold) return (tables_.edge_triangles[e] >> (d > 0.0 ? 0 : 8)) & 0xFF;
        return locate_literal(p);
    }
    const auto found = std::lower_bound(tables_.vertex_cells.begin(), tables_.vertex_cells.end(), cell,
                                        [](const VertexCell& v, std::size_t c) { return v.cell < c; });
    // The kOutside cell is also coded kNearVertex but has no entry in this list, so the search
    // misses it and the literal tests decide.
    if (found == tables_.vertex_cells.end() || found->cell != cell) return locate_literal(p);
    std::uint32_t cands = found->candidates;
    while (cands != 0xFFFFFFFFu) {
        const int t = static_cast<int>(cands & 0xFFu);
        const double* n = &tables_.triangle_normals[static_cast<std::size_t>(t) * 9];
        const double d0 = n[0] * p.x + n[1] * p.y + n[2] * p.z;
        const double d1 = n[3] * p.x + n[4] * p.y + n[5] * p.z;
        const double d2 = n[6] * p.x + n[7] * p.y + n[8] * p.z;
        if (d0 > threshold && d1 > threshold && d2 > threshold) return t;
        // Filling with 0xFF from the top ends the loop after at most four tries: 0xFFFF0705 gives
        // 5, then 7, then stops.
        cands = (cands >> 8) | 0xFF000000u;
    }
    return locate_literal(p);
}

}  // namespace kavolta
