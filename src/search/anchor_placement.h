// Placing the anchors of grid positions on the polyhedron, many at a time,
// with the bound that drops a position before all its anchors are placed.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "search/triangle_locator.h"
#include "site/polyhedron.h"

namespace kavolta {

// The number of bits set: what std::popcount gives, without the library call
// it becomes where the processor's instruction may not be assumed.
constexpr int count_bits(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((v * 0x0101010101010101ULL) >> 56);
}

// Where the placing kernels below write: per anchor its moved position, its
// |x| + |y| + |z|, its cell in the triangle table and its triangle.
struct AnchorLanes {
    double *x, *y, *z, *size;
    std::uint32_t* cell;
    int* triangle;
};

// The anchors of one rotation of a grid and the translation of a position.
// With `Turn`, the anchors are turned by alpha and beta only and the
// kernels apply the gamma turn (cg, sg) first, with exactly the operations
// of transfo_apply; without it they are turned already. Anchors whose
// |x| + |y| + |z| is below `small` are given to the literal tests.
struct AnchorMove {
    const double *qx, *qy, *qz;
    double cg, sg;
    double tx, ty, tz;
    double small;
};

// Bits of the 80 triangles in two words: triangle t is bit t of `low`
// (t < 64) or bit t - 64 of `high`.
struct TriangleBit {
    std::uint64_t low = 0, high = 0;
};
struct TriangleBits {
    std::array<TriangleBit, kTriangleCount + 1> of{};  // slot t + 1; slot 0 (no triangle): none
    TriangleBits() {
        for (int t = 0; t < kTriangleCount; ++t) {
            if (t < 64)
                of[static_cast<std::size_t>(t + 1)].low = std::uint64_t{1} << t;
            else
                of[static_cast<std::size_t>(t + 1)].high = std::uint64_t{1} << (t - 64);
        }
    }
};
inline const TriangleBits kTriangleBits;

// The drop test of a position part placed. The triangles known for the
// whole block (`known_*`) and those of its first `placed` anchors give N and
// N2 so far; N only grows, and N2 grows by at most one per anchor left, so
// the position is dropped when even that cannot beat the kept positions.
struct DropTest {
    const int* most_shared;               // the largest N2 still dropped, per N
    std::uint64_t in_low, in_high;        // the triangles of the reference
    std::uint64_t known_low, known_high;  // triangles occupied at every position of the block
    std::size_t anchors;                  // anchors to place
    std::size_t first_test = 0;           // anchors placed before the first test that can drop

    __attribute__((always_inline)) bool operator()(std::uint64_t low, std::uint64_t high, std::size_t placed) const {
        const int both = std::popcount(low & in_low) + std::popcount(high & in_high);
        const int either = std::popcount(low | in_low) + std::popcount(high | in_high);
        return both + static_cast<int>(anchors - placed) <= most_shared[either];
    }
};

// What placing the anchors of one position found.
struct Screened {
    bool dropped = false;
    // The triangles occupied (those known for the block and those found),
    // complete unless dropped.
    std::uint64_t low = 0, high = 0;
    // Whether a triangle was decided without the margin that makes it hold
    // for a point a rounding error away (the same position reached by an
    // equal rotation of the grid).
    bool fragile = false;
};

// A kernel that places the anchors of one position, finds their triangles
// with the exact answer of the literal tests, and tests the drop bound on
// the way.
using AnchorPlacer = Screened (*)(const AnchorMove&, const AnchorLanes&, const TriangleLocator&, const DropTest&);
// The kernel that places `width` doubles at once (1, 2, 4 or 8; see
// usable_vector_width), chosen once for a search that places hundreds of
// thousands of positions. Every width gives the same triangles and the
// same drop.
template <bool Turn>
AnchorPlacer anchor_placer(int width);

// The widest vector width this processor can use, at most `wanted` (0: any).
int usable_vector_width(int wanted);

}  // namespace kavolta
