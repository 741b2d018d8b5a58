// Rotation matrices: products, the Transfo angles of a matrix, and an even sampling of all rotations.
#pragma once

#include <vector>

#include "core/geometry.h"

namespace kavolta {

Matrix3 matrix_multiply(const Matrix3& a, const Matrix3& b);
Matrix3 matrix_transpose(const Matrix3& m);

// The Transfo angles of a rotation matrix: rotation_matrix of a Transfo with
// these angles equals `m` up to rounding (beta in [-pi/2, pi/2]; when beta is
// +-pi/2, alpha is 0).
Angle angles_from_matrix(const Matrix3& m);

// The matrix of the unit quaternion (w, x, y, z); the quaternion is normalised first.
Matrix3 quaternion_matrix(double w, double x, double y, double z);

// The angle of the rotation that takes `a` to `b`, radians in [0, pi].
double rotation_angle_between(const Matrix3& a, const Matrix3& b);

// `count` rotations spread evenly over all rotations, without crowding
// anywhere: the points of a low-discrepancy spiral on the unit quaternions.
// The same count always gives the same list.
std::vector<Matrix3> even_rotations(int count);

}  // namespace kavolta
