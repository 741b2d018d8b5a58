// Points, rotation angles and rigid transformations.
#pragma once

#include <array>
#include <cmath>

namespace kavolta {

struct Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct Angle {
    double alpha = 0.0;  // about x, radians
    double beta = 0.0;   // about y
    double gamma = 0.0;  // about z
};

// Rotation about the origin (x axis first, then y, then z), then translation.
// The cached cosines and sines always match the angles when it is applied:
// build it with `from`, or call transfo_cos_sin after writing the angles. A
// default-constructed Transfo is the identity.
struct Transfo {
    Point translation;
    Angle rotation;
    double cos_alpha = 1.0, cos_beta = 1.0, cos_gamma = 1.0;
    double sin_alpha = 0.0, sin_beta = 0.0, sin_gamma = 0.0;

    static Transfo from(const Angle& rotation, const Point& translation);
};

// Refreshes the cached cosines and sines from the angles.
Transfo& transfo_cos_sin(Transfo& t);

// Applies the transformation to one point.
inline Point transfo_apply(const Transfo& t, const Point& p) {
    // about x by alpha
    const double y1 = p.y * t.cos_alpha + p.z * t.sin_alpha;
    const double z1 = p.z * t.cos_alpha - p.y * t.sin_alpha;
    const double x1 = p.x;
    // about y by beta
    const double x2 = x1 * t.cos_beta - z1 * t.sin_beta;
    const double z2 = z1 * t.cos_beta + x1 * t.sin_beta;
    const double y2 = y1;
    // about z by gamma
    const double x3 = x2 * t.cos_gamma + y2 * t.sin_gamma;
    const double y3 = y2 * t.cos_gamma - x2 * t.sin_gamma;
    const double z3 = z2;
    return Point{x3 + t.translation.x, y3 + t.translation.y, z3 + t.translation.z};
}

// The 3x3 matrix of the transformation's rotation (rows), and the matrix
// applied to a point: rotation_matrix(t) * p + t.translation equals
// transfo_apply(t, p) up to rounding.
using Matrix3 = std::array<std::array<double, 3>, 3>;
Matrix3 rotation_matrix(const Transfo& t);
Point matrix_apply(const Matrix3& m, const Point& p);

inline double square(double v) { return v * v; }
inline double point_distance(const Point& a, const Point& b) {
    return std::sqrt(square(a.x - b.x) + square(a.y - b.y) + square(a.z - b.z));
}
inline double point_distance_origin(const Point& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

// pi as 4 * atan2(1, 1) and the radian-to-degree factor 180 * (1 / pi).
double kv_pi();
double radians_to_degrees(double v);

}  // namespace kavolta
