// The once-subdivided icosahedron: 42 points on the unit sphere, 80 triangles.
#pragma once

#include <array>

#include "core/geometry.h"

namespace kavolta {

inline constexpr int kPointCount = 42;
inline constexpr int kTriangleCount = 80;

extern const std::array<Point, kPointCount> icoPointList;
extern const std::array<std::array<int, 3>, kTriangleCount> icoTriangleList;

inline Point cross(const Point& a, const Point& b) {
    return Point{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The three edge normals of every triangle: (V0 x V1), (V1 x V2), (V2 x V0).
const std::array<std::array<Point, 3>, kTriangleCount>& triangle_edge_normals();

// Whether the direction p lies in the cone of triangle k: all three
// (Vi x Vj) . p are >= 0 (a product that is not a number fails).
bool triangle_contains(int k, const Point& p);

}  // namespace kavolta
