#include "site/geometry.h"

#include "input/protein.h"

namespace kavolta {

Point& point_initialize(Point& p) {
    p = Point{};
    return p;
}

Angle& angle_initialize(Angle& a) {
    a = Angle{};
    return a;
}

Transfo& transfo_initialize(Transfo& t) {
    point_initialize(t.translation);
    angle_initialize(t.rotation);
    return transfo_cos_sin(t);
}

Transfo& transfo_set(Transfo& t, double alpha, double beta, double gamma, double x, double y, double z) {
    t.rotation = Angle{alpha, beta, gamma};
    t.translation = Point{x, y, z};
    return transfo_cos_sin(t);
}

Transfo& transfo_copy(Transfo& dest, const Transfo& src) {
    dest.translation = src.translation;
    dest.rotation = src.rotation;
    return transfo_cos_sin(dest);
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

Residue& residue_transform(Residue& r, const Transfo& t) {
    if (r.type == '?') return r;
    r.center_of_mass = transfo_apply(t, r.center_of_mass);
    for (Atom& a : r.atoms) a.coord = transfo_apply(t, a.coord);
    return r;
}

Residue& residue_transform_ca_cb_cm(Residue& r, const Transfo& t) {
    if (r.type == '?') return r;
    Atom& ca = r.atoms.at(static_cast<std::size_t>(r.index_ca));
    ca.coord = transfo_apply(t, ca.coord);
    if (r.type != 'G' && r.index_cb != r.index_ca) {
        Atom& cb = r.atoms.at(static_cast<std::size_t>(r.index_cb));
        cb.coord = transfo_apply(t, cb.coord);
    }
    r.center_of_mass = transfo_apply(t, r.center_of_mass);
    return r;
}

double kv_pi() { return 4.0 * std::atan2(1.0, 1.0); }

double radians_to_degrees(double v) { return v * 180.0 * (1.0 / kv_pi()); }

}  // namespace kavolta
