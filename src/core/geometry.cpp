#include "core/geometry.h"

namespace kavolta {

Transfo Transfo::from(const Angle& rotation, const Point& translation) {
    Transfo t;
    t.rotation = rotation;
    t.translation = translation;
    transfo_cos_sin(t);
    return t;
}

Transfo& transfo_cos_sin(Transfo& t) {
    t.cos_alpha = std::cos(t.rotation.alpha);
    t.cos_beta = std::cos(t.rotation.beta);
    t.cos_gamma = std::cos(t.rotation.gamma);
    t.sin_alpha = std::sin(t.rotation.alpha);
    t.sin_beta = std::sin(t.rotation.beta);
    t.sin_gamma = std::sin(t.rotation.gamma);
    return t;
}

Matrix3 rotation_matrix(const Transfo& t) {
    Transfo turn = t;
    turn.translation = Point{};
    // Column j is the image of the j-th unit vector.
    const Point columns[3] = {transfo_apply(turn, Point{1.0, 0.0, 0.0}), transfo_apply(turn, Point{0.0, 1.0, 0.0}),
                              transfo_apply(turn, Point{0.0, 0.0, 1.0})};
    Matrix3 m{};
    for (int j = 0; j < 3; ++j) {
        m[0][static_cast<std::size_t>(j)] = columns[j].x;
        m[1][static_cast<std::size_t>(j)] = columns[j].y;
        m[2][static_cast<std::size_t>(j)] = columns[j].z;
    }
    return m;
}

Point matrix_apply(const Matrix3& m, const Point& p) {
    return Point{m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z, m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
                 m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
}

double kv_pi() { return 4.0 * std::atan2(1.0, 1.0); }

double radians_to_degrees(double v) { return v * 180.0 * (1.0 / kv_pi()); }

}  // namespace kavolta
