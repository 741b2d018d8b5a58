#include "core/superpose.h"

#include <array>
#include <cmath>

#include "core/rotation.h"

namespace kavolta {

namespace {

using Matrix4 = std::array<std::array<double, 4>, 4>;

// The eigenvector of the largest eigenvalue of a symmetric matrix, by cyclic
// Jacobi rotations (a fixed sequence of operations: the same input gives the
// same doubles).
std::array<double, 4> largest_eigenvector(Matrix4 a) {
    Matrix4 v{};
    for (std::size_t i = 0; i < 4; ++i) v[i][i] = 1.0;
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0.0;
        for (std::size_t p = 0; p < 4; ++p)
            for (std::size_t q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
        if (off == 0.0) break;
        for (std::size_t p = 0; p < 4; ++p)
            for (std::size_t q = p + 1; q < 4; ++q) {
                if (a[p][q] == 0.0) continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (std::size_t k = 0; k < 4; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < 4; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (std::size_t k = 0; k < 4; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (a[i][i] > a[best][best]) best = i;
    return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

Point centroid(const std::vector<Point>& points) {
    Point c;
    for (const Point& p : points) c.x += p.x, c.y += p.y, c.z += p.z;
    const double n = static_cast<double>(points.size());
    return Point{c.x / n, c.y / n, c.z / n};
}

}  // namespace

std::optional<RigidFit> fit_rigid(const std::vector<Point>& moving, const std::vector<Point>& fixed) {
    if (moving.size() != fixed.size() || moving.size() < 3) return std::nullopt;
    const Point cm = centroid(moving), cf = centroid(fixed);
    // s[a][b]: sum of moving_a * fixed_b, both centred.
    double s[3][3] = {};
    for (std::size_t i = 0; i < moving.size(); ++i) {
        const double m[3] = {moving[i].x - cm.x, moving[i].y - cm.y, moving[i].z - cm.z};
        const double f[3] = {fixed[i].x - cf.x, fixed[i].y - cf.y, fixed[i].z - cf.z};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) s[a][b] += m[a] * f[b];
    }
    const double xx = s[0][0], xy = s[0][1], xz = s[0][2], yx = s[1][0], yy = s[1][1], yz = s[1][2], zx = s[2][0],
                 zy = s[2][1], zz = s[2][2];
    const Matrix4 n{{{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                     {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                     {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                     {xy - yx, zx + xz, yz + zy, -xx - yy + zz}}};
    const std::array<double, 4> q = largest_eigenvector(n);
    RigidFit fit;
    fit.rotation = quaternion_matrix(q[0], q[1], q[2], q[3]);
    const Point turned = matrix_apply(fit.rotation, cm);
    fit.translation = Point{cf.x - turned.x, cf.y - turned.y, cf.z - turned.z};
    return fit;
}

}  // namespace kavolta
