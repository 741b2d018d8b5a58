// Fast exact localisation of a direction on the polyhedron's triangles.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "site/geometry.h"

namespace kavolta {

// Gives the same answer as the 80 literal cone tests (the one triangle whose
// cone holds the direction, or -1 when none or several do) with a table over
// the octahedral map of the sphere: a direction (x, y, z) falls in the cell of
// (x, y) / (|x| + |y| + |z|), one grid per sign of z. A cell that lies inside
// one triangle, with a margin far above any rounding error on every edge,
// answers at once. Other cells propose a few triangles, and one is accepted
// only when all three of its edge tests clear the margin, which rules out
// every other triangle. Every other direction (near an edge or a vertex,
// zero, not finite, extreme magnitudes) goes through the literal tests.
class TriangleLocator {
public:
    static const TriangleLocator& instance();

    __attribute__((always_inline)) int locate(const Point& p) const {
        const double s = std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
        // Outside [1e-150, 1e150] (zero, not-a-number and infinity included)
        // the literal tests decide.
        if (!(s <= kLarge && s >= kSmall)) return locate_in_cell(p, kOutside, s);
        const double scale = kHalfRes / s;
        unsigned iu = static_cast<unsigned>(p.x * scale + kHalfRes);
        unsigned iv = static_cast<unsigned>(p.y * scale + kHalfRes);
        iu = iu < kRes ? iu : kRes - 1;
        iv = iv < kRes ? iv : kRes - 1;
        const std::size_t cell = (p.z < 0.0 ? kRes * kRes : 0u) + iu * kRes + iv;
        return locate_in_cell(p, cell, s);
    }

    // The same answer for a direction already known to fall in `cell`, with
    // s = |x| + |y| + |z| (cell kOutside for a direction outside the range).
    __attribute__((always_inline)) int locate_in_cell(const Point& p, std::size_t cell, double s) const {
        const std::uint8_t certain = certain_[cell];
        if (certain != kNoTriangle) return certain;
        return locate_near_edges(p, cell, s);
    }
    // The triangle that holds every direction of `cell`, or kNoTriangle.
    const std::uint8_t* certain_triangles() const { return certain_.data(); }
    // The answer for a direction of a cell without a certain triangle.
    __attribute__((noinline)) int locate_near_edges(const Point& p, std::size_t cell, double s) const;

    static constexpr std::uint8_t kNoTriangle = 0xFF;

    // The 80 literal cone tests.
    static int locate_literal(const Point& p);

    static constexpr unsigned kResBits = 8;
    static constexpr unsigned kRes = 1u << kResBits;  // cells along each axis of the map
    static constexpr unsigned kOutside = 2 * kRes * kRes;  // the cell of every direction out of range
    static constexpr double kHalfRes = kRes * 0.5;
    static constexpr double kLarge = 1e150;
    static constexpr double kSmall = 1e-150;

private:
    TriangleLocator();

    std::vector<std::uint8_t> certain_;      // the triangle holding the whole cell, or 0xFF
    std::vector<std::uint32_t> candidates_;  // up to four triangle numbers per cell, 0xFF for none
    std::vector<double> normals_;            // nine per triangle: the three edge normals
};

}  // namespace kavolta
