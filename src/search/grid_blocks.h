// Blocks of a search grid that can be ruled out together: boxes of
// neighbouring translations, and grid rotations that are one and the same.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/geometry.h"
#include "search/grid.h"

namespace kavolta {

// Rotations of a grid (numbered as in the grid: gamma fastest, then beta,
// then alpha) that turn every point to the same place up to rounding: the
// angles -pi and +pi, and (alpha, beta, gamma) and (alpha + pi, pi - beta,
// gamma + pi), are one rotation. A position of such a rotation lands every
// anchor where the first rotation of its class lands it, give or take the
// rounding of the two.
// Rotations whose matrices differ by at most this in every entry are
// treated as one (equal rotations of the grids differ by a few 1e-16).
inline constexpr double kEqualRotations = 1e-14;
inline constexpr std::size_t kMaxClassedRotations = std::size_t{1} << 22;

struct RotationClasses {
    // Per rotation, the first rotation of the grid equal to it (itself when
    // none comes before it); empty when the grid has more rotations than a
    // search keeps classes for.
    std::vector<std::int32_t> first;
    // The largest difference between an entry of a rotation's matrix and the
    // same entry of its first rotation's.
    double largest_difference = 0.0;
};
// Rotations whose matrices differ by at most `tolerance` in every entry are
// one; more than `max_rotations` rotations make no classes.
RotationClasses rotation_classes(const Grid& grid, double tolerance = kEqualRotations,
                                 std::size_t max_rotations = kMaxClassedRotations);
// Per rotation of `to`, a rotation of `from` equal to it (-1: none).
std::vector<std::int32_t> equal_rotations(const Grid& from, const Grid& to, double tolerance = kEqualRotations,
                                          std::size_t max_rotations = kMaxClassedRotations);

// Neighbouring translations of a grid, `width` values of each axis (fewer at
// the upper end of an axis), and the box around them.
struct TranslationBox {
    std::array<std::size_t, 3> first{}, count{};  // per axis (x, y, z): first value and number of values
    Point centre;                                 // the middle of the box
    Point half;                                   // per axis, the largest distance of a value from the centre
};
std::vector<TranslationBox> translation_boxes(const Grid& grid, std::size_t width);

// The width of the boxes a search of `grid` bounds together: 3 where no
// translation step exceeds half an angstrom (a box of 3 x 3 x 3 positions
// then moves an anchor by at most about 0.9 angstrom, and most anchors stay
// inside one triangle's cone), 1 otherwise (every translation alone: on
// coarser grids deciding the anchors of a box costs more than it saves).
std::size_t translation_box_width(const Grid& grid);
inline constexpr std::size_t kMaxBoxWidth = 3;

}  // namespace kavolta
