// Fast exact localisation of a direction on the polyhedron's triangles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/geometry.h"
#include "search/triangle_table.h"

namespace kavolta {

// Gives the same answer as the 80 literal cone tests (the one triangle whose
// cone holds the direction, or -1 when none or several do) with a table over
// the octahedral map of the sphere: a direction (x, y, z) falls in the cell of
// (x, y) / (|x| + |y| + |z|), one grid per sign of z. A cell that lies inside
// one triangle, with a margin far above any rounding error on every edge,
// answers at once. A cell that one edge splits between its two triangles
// (and that clears their other edges) needs one dot product: the direction
// belongs to the side it clears by the margin. Other cells, near vertices,
// propose a few triangles, and one is accepted only when all three of its
// edge tests clear the margin. Such a margin rules out every other
// triangle. Every other direction (on or next to an edge, zero, not
// finite, extreme magnitudes) goes through the literal tests. The tables are
// computed when the program is built (triangle_table.h).
class TriangleLocator {
public:
    static const TriangleLocator& instance();

    __attribute__((always_inline)) int locate(const Point& p) const {
        const double s = std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
        return locate_in_cell(p, cell_of(p, s), s);
    }

    // The cell of a direction with s = |x| + |y| + |z|: kOutside outside
    // [1e-150, 1e150] (zero, not-a-number and infinity included), where the
    // literal tests decide. The vector loops of the search compute the same.
    static std::uint32_t cell_of(const Point& p, double s) {
        if (!(s <= kLarge && s >= kSmall)) return kOutside;
        const double scale = kHalfRes / s;
        const double u = std::min(p.x * scale + kHalfRes, kRes - 0.5);
        const double v = std::min(p.y * scale + kHalfRes, kRes - 0.5);
        return (p.z < 0.0 ? kRes * kRes : 0u) + (static_cast<std::uint32_t>(static_cast<int>(u)) << kResBits) +
               static_cast<std::uint32_t>(static_cast<int>(v));
    }

    // The same answer for a direction already known to fall in `cell`, with
    // s = |x| + |y| + |z| (cell kOutside for a direction outside the range).
    __attribute__((always_inline)) int locate_in_cell(const Point& p, std::size_t cell, double s) const {
        const unsigned code = tables_.codes[cell];
        if (code < kFirstEdgeCode) return static_cast<int>(code);
        return locate_uncertain(p, cell, code, s);
    }
    // Per cell: the triangle that holds every direction of the cell (below
    // kFirstEdgeCode), kFirstEdgeCode + the edge that splits it, or kNearVertex.
    const std::uint8_t* cell_codes() const { return tables_.codes.data(); }
    // Margin of the edge tests, relative to |x| + |y| + |z| of the direction:
    // rounding errors of a dot product are below 1e-15 of it.
    static constexpr double kMargin = 1e-9;
    // The answer for a direction of a cell whose code is kFirstEdgeCode or more.
    __attribute__((noinline)) int locate_uncertain(const Point& p, std::size_t cell, unsigned code, double s) const;
    // The same, with the common case of a cell split by one edge decided
    // inline (the single dot product of locate_uncertain).
    __attribute__((always_inline)) int locate_split(const Point& p, std::size_t cell, unsigned code, double s) const {
        if (code != kNearVertex) {
            const int t = split_side(p, code, s);
            if (t >= 0) return t;
        }
        return locate_uncertain(p, cell, code, s);
    }
    // For a direction of a cell split by one edge (a code from kFirstEdgeCode
    // below kNearVertex): its triangle when it clears the edge by the
    // margin, else -1 (locate_uncertain then decides).
    __attribute__((always_inline)) int split_side(const Point& p, unsigned code, double s) const {
        const std::size_t e = code - kFirstEdgeCode;
        const double* n = &tables_.edge_normals[e * 3];
        const double d = n[0] * p.x + n[1] * p.y + n[2] * p.z;
        if (std::fabs(d) > s * kMargin) return (tables_.edge_triangles[e] >> (d > 0.0 ? 0 : 8)) & 0xFF;
        return -1;
    }
    // The two triangles of an edge: on the positive side of its normal, and
    // on the negative side (-1 when that one's normal is not the exact
    // negation, so that no cell is split by the edge).
    std::pair<int, int> edge_triangles(std::size_t edge) const {
        const unsigned sides = tables_.edge_triangles[edge];
        const int negative = static_cast<int>(sides >> 8);
        return {static_cast<int>(sides & 0xFF), negative == 0xFF ? -1 : negative};
    }
    // Per cell, how far every direction of it stays from the edge planes of
    // its triangle (TriangleMapLayout::kClearanceStep).
    const std::uint8_t* cell_clearance() const { return tables_.clearance.data(); }

    static constexpr unsigned kFirstEdgeCode = TriangleMapLayout::kFirstEdgeCode;
    static constexpr unsigned kNearVertex = TriangleMapLayout::kNearVertex;

    // The 80 literal cone tests.
    static int locate_literal(const Point& p);

    static constexpr unsigned kResBits = TriangleMapLayout::kResBits;
    static constexpr unsigned kRes = TriangleMapLayout::kRes;          // cells along each axis of the map
    static constexpr unsigned kOutside = TriangleMapLayout::kOutside;  // the cell of every direction out of range
    static constexpr double kHalfRes = TriangleMapLayout::kHalfRes;
    static constexpr double kLarge = TriangleMapLayout::kLarge;
    static constexpr double kSmall = TriangleMapLayout::kSmall;

    explicit TriangleLocator(const TriangleTables& tables) : tables_(tables) {}

private:
    TriangleTables tables_;
};

}  // namespace kavolta
