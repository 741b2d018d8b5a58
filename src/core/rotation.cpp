#include "core/rotation.h"

#include <algorithm>
#include <cmath>

namespace kavolta {

Matrix3 matrix_multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 m{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) m[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return m;
}

Matrix3 matrix_transpose(const Matrix3& m) {
    Matrix3 t{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) t[i][j] = m[j][i];
    return t;
}

// transfo_apply turns about x, then y, then z, each by minus its angle in the
// right-handed sense, so its matrix is
//   [ cg cb   cg sb sa + sg ca   -cg sb ca + sg sa ]
//   [-sg cb  -sg sb sa + cg ca    sg sb ca + cg sa ]
//   [ sb     -cb sa               cb ca            ]
Angle angles_from_matrix(const Matrix3& m) {
    Angle a;
    const double cos_beta = std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0]);
    a.beta = std::atan2(m[2][0], cos_beta);
    if (cos_beta > 1e-9) {
        a.alpha = std::atan2(-m[2][1], m[2][2]);
        a.gamma = std::atan2(-m[1][0], m[0][0]);
    } else {
        // beta at +-pi/2: only alpha and gamma together are known; alpha = 0.
        a.alpha = 0.0;
        a.gamma = std::atan2(m[0][1], m[1][1]);
    }
    return a;
}

Matrix3 quaternion_matrix(double w, double x, double y, double z) {
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    w /= n, x /= n, y /= n, z /= n;
    return Matrix3{{{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - w * z), 2.0 * (x * z + w * y)},
                    {2.0 * (x * y + w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - w * x)},
                    {2.0 * (x * z - w * y), 2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y)}}};
}

double rotation_angle_between(const Matrix3& a, const Matrix3& b) {
    // trace(a^T b) = 1 + 2 cos(angle)
    double trace = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k) trace += a[k][i] * b[k][i];
    const double c = std::clamp((trace - 1.0) * 0.5, -1.0, 1.0);
    return std::acos(c);
}

std::vector<Matrix3> even_rotations(int count) {
    // Two irrational turns per point that share no rational relation: the
    // quaternions fill the unit 3-sphere with low discrepancy, and so the
    // rotations (a rotation is a quaternion and its opposite) evenly.
    const double phi = std::sqrt(2.0);
    const double psi = 1.533751168755204288118041;
    const double two_pi = 8.0 * std::atan2(1.0, 1.0);
    std::vector<Matrix3> rotations;
    rotations.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const double s = i + 0.5;
        const double r = std::sqrt(s / count);
        const double big_r = std::sqrt(1.0 - s / count);
        const double alpha = two_pi * s / phi;
        const double beta = two_pi * s / psi;
        rotations.push_back(quaternion_matrix(r * std::sin(alpha), r * std::cos(alpha), big_r * std::sin(beta),
                                              big_r * std::cos(beta)));
    }
    return rotations;
}

}  // namespace kavolta
