// The lookup tables of the triangle locator: computed from the polyhedron, built into the program.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kavolta {

// Layout of the octahedral map of the sphere: a direction (x, y, z) falls in
// the cell of (x, y) / (|x| + |y| + |z|) on a square of kRes x kRes cells, one
// square per sign of z, and directions too short or too long for that
// arithmetic fall in the one cell kOutside.
struct TriangleMapLayout {
    static constexpr unsigned kResBits = 9;
    static constexpr unsigned kRes = 1u << kResBits;
    static constexpr unsigned kOutside = 2 * kRes * kRes;
    static constexpr unsigned kCells = kOutside + 1;
    // Bytes readable after the last cell of a per-cell table built into the
    // program (vector gathers read four bytes at a time).
    static constexpr unsigned kCellPadding = 8;
    static constexpr double kHalfRes = kRes * 0.5;
    static constexpr double kLarge = 1e150;
    static constexpr double kSmall = 1e-150;
    // Cell codes: a triangle number, kFirstEdgeCode + the edge that splits
    // the cell between its two triangles, or kNearVertex.
    static constexpr unsigned kFirstEdgeCode = 80;
    static constexpr unsigned kNearVertex = 0xFF;
    static constexpr unsigned kEdges = 120;
    // Clearance of a cell inside one triangle: the sine of the smallest angle
    // between a direction of the cell and an edge plane of its triangle, in
    // steps of kClearanceStep, rounded down (0 for the other cells).
    static constexpr double kClearanceStep = 1.0 / 1024;
};

// A cell near a vertex: up to four triangles to try, most likely first, in
// the bytes of `candidates` from the lowest (0xFF: none).
struct VertexCell {
    std::uint32_t cell;
    std::uint32_t candidates;
};

// The tables, wherever they are stored.
struct TriangleTables {
    std::span<const std::uint8_t> codes;            // per cell, see TriangleMapLayout
    std::span<const std::uint8_t> clearance;        // per cell, see TriangleMapLayout
    std::span<const VertexCell> vertex_cells;       // the cells coded kNearVertex, by cell number
    std::span<const double> triangle_normals;       // per triangle its three edge normals, nine doubles
    std::span<const double> edge_normals;           // per edge the normal of the first triangle that lists it
    std::span<const std::uint16_t> edge_triangles;  // per edge: that triangle (low byte), the other (high; 0xFF: none
                                                    // whose normal is the exact negation)
};

// The tables computed from the polyhedron (what the build runs once).
struct ComputedTriangleTables {
    std::vector<std::uint8_t> codes, clearance;
    std::vector<VertexCell> vertex_cells;
    std::vector<double> triangle_normals, edge_normals;
    std::vector<std::uint16_t> edge_triangles;

    TriangleTables view() const {
        return {codes, clearance, vertex_cells, triangle_normals, edge_normals, edge_triangles};
    }
};
ComputedTriangleTables compute_triangle_tables();

// The tables as the build computed them, compiled into the program: no
// process computes them again.
TriangleTables built_triangle_tables();

}  // namespace kavolta
