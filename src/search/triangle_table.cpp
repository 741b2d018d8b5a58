#include "search/triangle_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "site/polyhedron.h"

namespace kavolta {

namespace {

using L = TriangleMapLayout;

// Margin of a cell's corners, relative to their length. The cell a direction
// falls in is computed with an error of about 1e-14 of a cell.
constexpr double kCellMargin = 4e-9;
constexpr std::uint32_t kNoCandidates = 0xFFFFFFFFu;

// The direction at map coordinates (u, v) for the grid of sign `z_sign`,
// linear over the quadrant whose signs are (su, sv), so that it also extends
// past the edge of the map.
Point map_direction(double u, double v, double su, double sv, double z_sign) {
    return Point{u, v, z_sign * (1.0 - su * u - sv * v)};
}

}  // namespace

ComputedTriangleTables compute_triangle_tables() {
    ComputedTriangleTables out;
    const auto& normals = triangle_edge_normals();
    out.triangle_normals.resize(static_cast<std::size_t>(kTriangleCount) * 9);
    for (int t = 0; t < kTriangleCount; ++t)
        for (int e = 0; e < 3; ++e) {
            const Point& n = normals[static_cast<std::size_t>(t)][static_cast<std::size_t>(e)];
            double* o = &out.triangle_normals[static_cast<std::size_t>(t * 9 + e * 3)];
            o[0] = n.x, o[1] = n.y, o[2] = n.z;
        }
    // The edges, each with the triangle that lists it first (its normal is
    // that triangle's) and its neighbour across it, whose normal for the
    // edge is the exact negation (the same products, subtracted the other
    // way round). Also, per triangle and edge, the edge's number.
    std::vector<int> edge_positive, edge_negative;
    std::array<std::array<int, 3>, kTriangleCount> edge_of{};
    {
        std::vector<std::pair<int, int>> ends;
        for (int t = 0; t < kTriangleCount; ++t)
            for (int k = 0; k < 3; ++k) {
                const auto& tri = icoTriangleList[static_cast<std::size_t>(t)];
                const int a = tri[static_cast<std::size_t>(k)], b = tri[static_cast<std::size_t>((k + 1) % 3)];
                const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
                std::size_t e = 0;
                while (e < ends.size() && ends[e] != key) ++e;
                const Point& n = normals[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
                if (e == ends.size()) {
                    ends.push_back(key);
                    out.edge_normals.insert(out.edge_normals.end(), {n.x, n.y, n.z});
                    edge_positive.push_back(t);
                    edge_negative.push_back(-1);
                } else {
                    const double* m = &out.edge_normals[e * 3];
                    // Only an exactly negated normal lets one dot product serve both sides.
                    if (n.x == -m[0] && n.y == -m[1] && n.z == -m[2]) edge_negative[e] = t;
                }
                edge_of[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)] = static_cast<int>(e);
            }
    }
    for (std::size_t e = 0; e < edge_positive.size(); ++e)
        out.edge_triangles.push_back(
            static_cast<std::uint16_t>((edge_positive[e] & 0xFF) | ((edge_negative[e] & 0xFF) << 8)));
    std::array<Point, kTriangleCount> centroids;
    for (int t = 0; t < kTriangleCount; ++t) {
        Point c;
        for (int v : icoTriangleList[static_cast<std::size_t>(t)]) {
            c.x += icoPointList[static_cast<std::size_t>(v)].x;
            c.y += icoPointList[static_cast<std::size_t>(v)].y;
            c.z += icoPointList[static_cast<std::size_t>(v)].z;
        }
        const double norm = std::sqrt(dot(c, c));
        centroids[static_cast<std::size_t>(t)] = Point{c.x / norm, c.y / norm, c.z / norm};
    }

    // Within one quadrant of the map a cell is the image of a convex cone of
    // directions (the map is linear there), so a triangle whose cone misses
    // the cell has an edge plane with all four corners behind it, and a cell
    // whose four corners clear all three edge planes of a triangle by the
    // margin lies inside it. Cell borders fall on the quadrant borders.
    // Candidates of the other cells are the triangles that no single edge
    // plane rules out, ordered by how many sample directions they hold.
    constexpr unsigned kRes = L::kRes;
    out.codes.assign(L::kCells, static_cast<std::uint8_t>(L::kNearVertex));
    out.clearance.assign(L::kCells, 0);
    constexpr int kSamples = 3;
    constexpr unsigned kBlock = 8;  // cells per side of a block that shares one list of nearby triangles
    const double step = 2.0 / kRes;
    std::vector<int> nearby;
    std::vector<int> order;
    for (int half = 0; half < 2; ++half) {
        const double z_sign = half == 0 ? 1.0 : -1.0;
        for (unsigned bu = 0; bu < kRes; bu += kBlock)
            for (unsigned bv = 0; bv < kRes; bv += kBlock) {
                // Triangles near the block (a triangle spans about 0.37 radian
                // from its centroid, a block about 0.1).
                const double bu0 = -1.0 + step * bu, bv0 = -1.0 + step * bv, width = step * kBlock;
                const double bsu = bu0 + 0.5 * width < 0 ? -1.0 : 1.0, bsv = bv0 + 0.5 * width < 0 ? -1.0 : 1.0;
                const Point block_centre = map_direction(bu0 + 0.5 * width, bv0 + 0.5 * width, bsu, bsv, z_sign);
                const double block_norm = std::sqrt(dot(block_centre, block_centre));
                nearby.clear();
                for (int t = 0; t < kTriangleCount; ++t)
                    if (dot(centroids[static_cast<std::size_t>(t)], block_centre) >= 0.85 * block_norm)
                        nearby.push_back(t);
                for (unsigned iu = bu; iu < bu + kBlock; ++iu)
                    for (unsigned iv = bv; iv < bv + kBlock; ++iv) {
                        const double u0 = -1.0 + step * iu, u1 = u0 + step;
                        const double v0 = -1.0 + step * iv, v1 = v0 + step;
                        const double su = u0 + u1 < 0 ? -1.0 : 1.0, sv = v0 + v1 < 0 ? -1.0 : 1.0;
                        const Point corners[4] = {
                            map_direction(u0, v0, su, sv, z_sign), map_direction(u0, v1, su, sv, z_sign),
                            map_direction(u1, v0, su, sv, z_sign), map_direction(u1, v1, su, sv, z_sign)};
                        double corner_margin[4];
                        for (int c = 0; c < 4; ++c)
                            corner_margin[c] = kCellMargin * std::sqrt(dot(corners[c], corners[c]));
                        std::array<int, kTriangleCount> weight;
                        weight.fill(-1);
                        int certain = -1;
                        for (int t : nearby) {
                            bool excluded = false, inside = true;
                            for (int e = 0; e < 3 && !excluded; ++e) {
                                const Point& n = normals[static_cast<std::size_t>(t)][static_cast<std::size_t>(e)];
                                int behind = 0, clear = 0;
                                for (int c = 0; c < 4; ++c) {
                                    const double d = dot(n, corners[c]);
                                    behind += d < 0.0;
                                    clear += d > corner_margin[c];
                                }
                                excluded = behind == 4;
                                inside = inside && clear == 4;
                            }
                            if (excluded) continue;
                            weight[static_cast<std::size_t>(t)] = 0;
                            if (inside) {
                                certain = t;
                                break;
                            }
                        }
                        const std::uint32_t cell = static_cast<std::uint32_t>(half) * kRes * kRes + iu * kRes + iv;
                        if (certain >= 0) {
                            out.codes[cell] = static_cast<std::uint8_t>(certain);
                            // The cell is the cone of its four corners, so no
                            // direction of it is closer to an edge plane than
                            // the closest corner.
                            double sine = 1.0;
                            for (const Point& n : normals[static_cast<std::size_t>(certain)])
                                for (const Point& c : corners)
                                    sine = std::min(sine, dot(n, c) / std::sqrt(dot(n, n) * dot(c, c)));
                            out.clearance[cell] =
                                static_cast<std::uint8_t>(std::clamp(std::floor(sine / L::kClearanceStep), 0.0, 255.0));
                            continue;
                        }
                        // One edge splitting the cell between two triangles
                        // whose other edges the whole cell clears.
                        auto clears = [&](int t, int skip) {
                            for (int k = 0; k < 3; ++k) {
                                if (k == skip) continue;
                                const Point& n = normals[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
                                for (int c = 0; c < 4; ++c)
                                    if (!(dot(n, corners[c]) > corner_margin[c])) return false;
                            }
                            return true;
                        };
                        int split = -1;
                        for (int t : nearby) {
                            if (weight[static_cast<std::size_t>(t)] < 0) continue;
                            for (int k = 0; k < 3 && split < 0; ++k) {
                                const int e = edge_of[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
                                const int pos = edge_positive[static_cast<std::size_t>(e)];
                                const int neg = edge_negative[static_cast<std::size_t>(e)];
                                if (neg < 0) continue;
                                const int other = t == pos ? neg : pos;
                                int other_k = 0;
                                while (edge_of[static_cast<std::size_t>(other)][static_cast<std::size_t>(other_k)] != e)
                                    ++other_k;
                                if (clears(t, k) && clears(other, other_k)) split = e;
                            }
                            if (split >= 0) break;
                        }
                        if (split >= 0) {
                            out.codes[cell] =
                                static_cast<std::uint8_t>(L::kFirstEdgeCode + static_cast<unsigned>(split));
                            continue;
                        }
                        for (int a = 0; a < kSamples; ++a)
                            for (int b = 0; b < kSamples; ++b) {
                                const Point sample = map_direction(u0 + step * (a + 0.5) / kSamples,
                                                                   v0 + step * (b + 0.5) / kSamples, su, sv, z_sign);
                                for (int t : nearby)
                                    if (weight[static_cast<std::size_t>(t)] >= 0 && triangle_contains(t, sample))
                                        ++weight[static_cast<std::size_t>(t)];
                            }
                        order.clear();
                        for (int t : nearby)
                            if (weight[static_cast<std::size_t>(t)] >= 0) order.push_back(t);
                        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                            return weight[static_cast<std::size_t>(a)] > weight[static_cast<std::size_t>(b)];
                        });
                        std::uint32_t packed = kNoCandidates;
                        for (std::size_t i = std::min<std::size_t>(order.size(), 4); i-- > 0;)
                            packed = (packed << 8) | static_cast<std::uint32_t>(order[i]);
                        out.vertex_cells.push_back(VertexCell{cell, packed});
                    }
            }
    }
    std::sort(out.vertex_cells.begin(), out.vertex_cells.end(),
              [](const VertexCell& a, const VertexCell& b) { return a.cell < b.cell; });
    return out;
}

}  // namespace kavolta
