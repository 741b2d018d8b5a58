// What a box of neighbouring translations decides, once, for the anchors of one rotation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/geometry.h"
#include "search/triangle_locator.h"

namespace kavolta {

// Every translation of the box moves an anchor by at most the box's half
// extent along each axis from where the box's centre puts it, c. A cell
// whose directions all clear the edge planes of its triangle by an angle of
// sine k keeps, for every point of the box, a distance of at least k |c|
// minus the box's extent along the plane's normal from each plane. So when
// k |c| exceeds that extent for the triangle's three planes, by a margin that
// covers every rounding, the anchor lies inside the triangle's cone at every
// position of the block.

// The anchors of one rotation and the box.
struct BoxAnchors {
    const double *rx, *ry, *rz;  // turned by alpha and beta, `count` of them and padding
    double cg, sg;               // the gamma turn
    std::size_t count;
    Point centre;
    // Per cell code, the square of the most any translation of the box moves
    // an anchor towards one of the triangle's edge planes, with the margin
    // (infinite for the codes that are no triangle). Negative for the codes
    // whose triangles are all outside the reference: anchors there are
    // placed first, since they are likely to add to N and not to N2.
    const double* reach2;
};
// What the box decided: the anchors turned by gamma; per anchor the
// triangle the box decides, or else the complement (~, negative) of its cell
// code; the triangles decided, as bits; the other anchors, those likely
// outside the reference first, and their numbers. `rest_*`: room where the
// others likely inside wait to be put after them.
struct BoxDecision {
    double *qx, *qy, *qz;
    int* triangle;
    double *ox, *oy, *oz;
    std::int32_t* other;
    double *rest_x, *rest_y, *rest_z;
    std::int32_t* rest;
    std::size_t others = 0, rests = 0;
    std::uint64_t low = 0, high = 0;

    // Puts the rest after the others.
    void join() {
        std::copy_n(rest_x, rests, ox + others);
        std::copy_n(rest_y, rests, oy + others);
        std::copy_n(rest_z, rests, oz + others);
        std::copy_n(rest, rests, other + others);
        others += rests;
        rests = 0;
    }
};

// A cell's clearance is rounded down to its step; an anchor must clear the
// box's reach by this much more, which covers the rounding of where the
// anchor is, of its cell and of the literal tests.
inline constexpr double kClearanceRounding = 1e-8;

// Turns the anchors by gamma and decides what the box can for each, with
// `width` doubles at once (1, 2, 4 or 8): every width decides the same.
void decide_box(int width, const BoxAnchors& in, const TriangleLocator& locator, BoxDecision& out);

}  // namespace kavolta
