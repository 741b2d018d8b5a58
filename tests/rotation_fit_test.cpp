// Rotation matrices, their Transfo angles, the even sampling of rotations and the least-squares fit.
#include <gtest/gtest.h>

#include <cmath>

#include "core/rotation.h"
#include "core/superpose.h"

namespace kavolta {
namespace {

double max_difference(const Matrix3& a, const Matrix3& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) d = std::max(d, std::fabs(a[i][j] - b[i][j]));
    return d;
}

Matrix3 matrix_of(const Angle& angle) { return rotation_matrix(Transfo::from(angle, Point{})); }

TEST(RotationAngles, MatrixToAnglesRoundTrip) {
    const double pi = kv_pi();
    // Even samples, then the angles where the conversion changes branch: beta
    // at +-90 degrees (alpha and gamma share one axis), +-180 degrees.
    std::vector<Matrix3> cases = even_rotations(500);
    for (const Angle& a : {Angle{0.3, pi / 2, -1.1}, Angle{-2.0, -pi / 2, 0.4}, Angle{pi, 0.0, -pi},
                           Angle{-pi, pi / 2 - 1e-12, pi}, Angle{0.0, 0.0, 0.0}, Angle{1e-10, -1e-10, 2.5}})
        cases.push_back(matrix_of(a));
    for (const Matrix3& m : cases) {
        const Angle a = angles_from_matrix(m);
        EXPECT_LT(max_difference(matrix_of(a), m), 1e-10);  // 2e-9 angstrom at 20 angstrom
        EXPECT_LE(std::fabs(a.beta), pi / 2);
    }
}

TEST(RotationAngles, ProductIsApplicationInTurn) {
    const Transfo s = Transfo::from(Angle{0.2, -0.7, 1.9}, Point{});
    const Transfo t = Transfo::from(Angle{-1.3, 0.4, 0.1}, Point{});
    const Point p{1.5, -2.0, 0.25};
    const Point twice = transfo_apply(s, transfo_apply(t, p));
    const Point once = matrix_apply(matrix_multiply(rotation_matrix(s), rotation_matrix(t)), p);
    EXPECT_NEAR(once.x, twice.x, 1e-12);
    EXPECT_NEAR(once.y, twice.y, 1e-12);
    EXPECT_NEAR(once.z, twice.z, 1e-12);
    EXPECT_NEAR(rotation_angle_between(rotation_matrix(s), rotation_matrix(s)), 0.0, 1e-7);
    const Matrix3 turn = matrix_of(Angle{0.0, 0.0, 0.5});
    EXPECT_NEAR(rotation_angle_between(rotation_matrix(t), matrix_multiply(turn, rotation_matrix(t))), 0.5, 1e-12);
}

TEST(EvenRotations, CoverEveryRotationWithoutRepeats) {
    const std::vector<Matrix3> samples = even_rotations(2000);
    ASSERT_EQ(samples.size(), 2000u);
    EXPECT_EQ(max_difference(samples[7], even_rotations(2000)[7]), 0.0);
    // Probes spread differently from the samples (an Euler grid, crowded at
    // its poles): no probe is far from every sample.
    double worst = 0.0;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 12; ++k) {
                const Matrix3 probe = matrix_of(Angle{0.5 * i + 0.1, 0.5 * j - 1.4, 0.5 * k + 0.2});
                double nearest = 10.0;
                for (const Matrix3& s : samples) nearest = std::min(nearest, rotation_angle_between(probe, s));
                worst = std::max(worst, nearest);
            }
    EXPECT_LT(radians_to_degrees(worst), 20.0);
    // No two samples closer than a small fraction of the spacing.
    double closest = 10.0;
    for (std::size_t i = 0; i < 300; ++i)
        for (std::size_t j = i + 1; j < samples.size(); ++j)
            closest = std::min(closest, rotation_angle_between(samples[i], samples[j]));
    EXPECT_GT(radians_to_degrees(closest), 1.0);
}

TEST(RigidFit, RecoversAKnownMotion) {
    const Matrix3 r = matrix_of(Angle{2.9, -1.2, 0.7});
    const Point t{3.0, -4.0, 0.5};
    std::vector<Point> moving, fixed;
    for (int i = 0; i < 12; ++i) {
        const Point p{std::sin(i * 1.7) * 5.0, std::cos(i * 0.9) * 4.0, i * 0.3 - 1.0};
        moving.push_back(p);
        const Point q = matrix_apply(r, p);
        fixed.push_back(Point{q.x + t.x, q.y + t.y, q.z + t.z});
    }
    const std::optional<RigidFit> fit = fit_rigid(moving, fixed);
    ASSERT_TRUE(fit);
    EXPECT_LT(max_difference(fit->rotation, r), 1e-9);
    EXPECT_NEAR(fit->translation.x, t.x, 1e-9);
    EXPECT_NEAR(fit->translation.y, t.y, 1e-9);
    EXPECT_NEAR(fit->translation.z, t.z, 1e-9);
    // A mirror image is fitted by a rotation, never by a reflection.
    for (Point& p : fixed) p.x = -p.x;
    const std::optional<RigidFit> mirror = fit_rigid(moving, fixed);
    ASSERT_TRUE(mirror);
    const Matrix3& m = mirror->rotation;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    EXPECT_NEAR(det, 1.0, 1e-12);
    EXPECT_FALSE(fit_rigid({moving[0], moving[1]}, {fixed[0], fixed[1]}));
    EXPECT_FALSE(fit_rigid(moving, {fixed[0], fixed[1], fixed[2]}));
}

}  // namespace
}  // namespace kavolta
