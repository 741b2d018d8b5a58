// Blocks of the search grid: which grid rotations are the same rotation, and
// how the translations are cut into boxes.
#include "search/grid_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "core/geometry.h"
#include "search/explore.h"
#include "search/grid.h"

namespace kavolta {
namespace {

Matrix3 matrix_of(double alpha, double beta, double gamma) {
    Transfo t;
    t.rotation = Angle{alpha, beta, gamma};
    transfo_cos_sin(t);
    return rotation_matrix(t);
}

double largest_difference(const Matrix3& a, const Matrix3& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) d = std::max(d, std::fabs(a[i][j] - b[i][j]));
    return d;
}

Matrix3 grid_matrix(const Grid& g, std::size_t r) {
    const std::size_t ng = g.gamma.size(), nb = g.beta.size();
    return matrix_of(g.alpha[r / ng / nb], g.beta[r / ng % nb], g.gamma[r % ng]);
}

Explore with_steps(int nrot, int ntrans) {
    Explore e;
    e.nrot = nrot;
    e.ntrans = ntrans;
    return explore_update_steps(e);
}

// Classes are exactly the groups of equal matrices, each named by its first
// rotation in grid order: checked against every pair of rotations.
TEST(RotationClasses, AreTheGroupsOfEqualRotationsNamedByTheirFirst) {
    for (int nrot : {4, 6, 8}) {
        SCOPED_TRACE("nrot " + std::to_string(nrot));
        const Grid g = grid_global(with_steps(nrot, 5));
        const RotationClasses classes = rotation_classes(g);
        const std::size_t count = g.alpha.size() * g.beta.size() * g.gamma.size();
        ASSERT_EQ(classes.first.size(), count);
        for (std::size_t r = 0; r < count; ++r) {
            std::size_t first = r;
            for (std::size_t s = 0; s < r; ++s)
                if (largest_difference(grid_matrix(g, s), grid_matrix(g, r)) <= 1e-12) {
                    first = s;
                    break;
                }
            ASSERT_EQ(classes.first[r], static_cast<std::int32_t>(first)) << "rotation " << r;
        }
        EXPECT_LE(classes.largest_difference, kEqualRotations);
    }
}

// The two ways of writing one rotation that the default grid holds: -pi and
// +pi for an angle, and (alpha + pi, pi - beta, gamma + pi).
TEST(RotationClasses, DefaultGridJoinsBothWaysOfWritingARotation) {
    const Grid g = grid_global(Explore{});
    const RotationClasses classes = rotation_classes(g);
    const std::size_t n = g.alpha.size();  // 17 values from -pi to pi
    ASSERT_EQ(n, 17u);
    auto index = [n](std::size_t a, std::size_t b, std::size_t c) { return (a * n + b) * n + c; };
    // Gamma -pi and +pi. Then (-pi/2, -3pi/8, -3pi/4) written as
    // (pi/2, -5pi/8, pi/4): index i stands for -pi + i pi/8.
    EXPECT_EQ(classes.first[index(3, 5, 16)], static_cast<std::int32_t>(index(3, 5, 0)));
    EXPECT_EQ(classes.first[index(12, 3, 10)], static_cast<std::int32_t>(index(4, 5, 2)));
    // A rotation equal to no other stays alone.
    EXPECT_EQ(classes.first[index(5, 6, 7)], static_cast<std::int32_t>(index(5, 6, 7)));
}

TEST(RotationClasses, TooManyRotationsMakeNoClasses) {
    const Grid g = grid_global(with_steps(8, 1));
    EXPECT_TRUE(rotation_classes(g, kEqualRotations, 100).first.empty());
    EXPECT_TRUE(equal_rotations(g, g, kEqualRotations, 100).empty());
}

// The refinement grids around two equal poses hold the same rotations; each
// rotation of one is matched with an equal rotation of the other.
TEST(EqualRotations, MatchTheRefinementGridsOfEqualPoses) {
    const Explore refinement = explore_refinement(Explore{});
    const double pi = std::numbers::pi;
    Transfo a, b;
    a.rotation = Angle{-pi / 2, pi / 8, -3 * pi / 4};
    b.rotation = Angle{a.rotation.alpha + pi, pi - a.rotation.beta, a.rotation.gamma + pi};
    const Grid ga = grid_local(refinement, a), gb = grid_local(refinement, b);
    const std::vector<std::int32_t> match = equal_rotations(ga, gb);
    const std::size_t count = gb.alpha.size() * gb.beta.size() * gb.gamma.size();
    ASSERT_EQ(match.size(), count);
    std::size_t matched = 0;
    for (std::size_t r = 0; r < count; ++r) {
        if (match[r] < 0) continue;
        ++matched;
        EXPECT_LE(largest_difference(grid_matrix(gb, r), grid_matrix(ga, static_cast<std::size_t>(match[r]))),
                  kEqualRotations);
    }
    // Beta runs the other way round in the second grid: the rotations at the
    // ends of its axis may fall outside the first grid by rounding.
    EXPECT_GE(matched, count - gb.alpha.size() * gb.gamma.size() * 2);
    // Unrelated rotations are not matched.
    Transfo c;
    c.rotation = Angle{0.3, 0.2, 0.1};
    for (std::int32_t m : equal_rotations(ga, grid_local(refinement, c))) EXPECT_EQ(m, -1);
}

// Every translation lies in exactly one box, within the box's half extents
// of its centre; axes of 5, 4 and 1 values and widths 1 to 3.
TEST(TranslationBoxes, CoverEveryTranslationOnceWithinTheirExtents) {
    Grid g;
    g.tx = {-2.0, -1.0, 0.0, 1.0, 2.0};
    g.ty = {0.25, 0.75, 1.25, 1.75};
    g.tz = {3.0};
    for (std::size_t width : {1u, 2u, 3u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::multiset<std::size_t> seen;
        for (const TranslationBox& b : translation_boxes(g, width)) {
            for (std::size_t a = 0; a < 3; ++a) EXPECT_LE(b.count[a], width);
            for (std::size_t ix = b.first[0]; ix < b.first[0] + b.count[0]; ++ix)
                for (std::size_t iy = b.first[1]; iy < b.first[1] + b.count[1]; ++iy)
                    for (std::size_t iz = b.first[2]; iz < b.first[2] + b.count[2]; ++iz) {
                        seen.insert((ix * g.ty.size() + iy) * g.tz.size() + iz);
                        EXPECT_LE(std::fabs(g.tx[ix] - b.centre.x), b.half.x);
                        EXPECT_LE(std::fabs(g.ty[iy] - b.centre.y), b.half.y);
                        EXPECT_LE(std::fabs(g.tz[iz] - b.centre.z), b.half.z);
                    }
        }
        ASSERT_EQ(seen.size(), g.tx.size() * g.ty.size() * g.tz.size());
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen.count(i), 1u) << "translation " << i;
    }
}

}  // namespace
}  // namespace kavolta
