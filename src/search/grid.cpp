#include "search/grid.h"

#include <cmath>

namespace kavolta {

std::vector<double> axis_values(double first, double bound, double step) {
    std::vector<double> values;
    double v = first;
    while (v <= bound) {
        values.push_back(v);
        const double next = v + step;
        if (!(next > v)) break;
        v = next;
    }
    return values;
}

Transfo GridTrig::transfo(const Grid& grid, std::size_t ia, std::size_t ib, std::size_t ig,
                          const Point& translation) const {
    Transfo t;
    t.translation = translation;
    t.rotation = Angle{grid.alpha[ia], grid.beta[ib], grid.gamma[ig]};
    t.cos_alpha = alpha.cosine[ia], t.sin_alpha = alpha.sine[ia];
    t.cos_beta = beta.cosine[ib], t.sin_beta = beta.sine[ib];
    t.cos_gamma = gamma.cosine[ig], t.sin_gamma = gamma.sine[ig];
    return t;
}

AxisTrig::AxisTrig(const std::vector<double>& angles) {
    cosine.reserve(angles.size());
    sine.reserve(angles.size());
    for (double a : angles) {
        cosine.push_back(std::cos(a));
        sine.push_back(std::sin(a));
    }
}

Grid grid_global(const Explore& e) {
    Grid g;
    g.tx = axis_values(-e.itrans * 0.5, e.itrans * 0.5, e.trans_step);
    g.ty = g.tx;
    g.tz = g.tx;
    g.alpha = axis_values(-e.irot * 0.5, e.irot * 0.5, e.rot_step);
    g.beta = g.alpha;
    g.gamma = g.alpha;
    return g;
}

Grid grid_local(const Explore& e, const Transfo& c) {
    auto around = [](double centre, double range, double step) {
        return axis_values(centre - range * 0.5, centre + range * 0.5, step);
    };
    Grid g;
    g.tx = around(c.translation.x, e.itrans, e.trans_step);
    g.ty = around(c.translation.y, e.itrans, e.trans_step);
    g.tz = around(c.translation.z, e.itrans, e.trans_step);
    g.alpha = around(c.rotation.alpha, e.irot, e.rot_step);
    g.beta = around(c.rotation.beta, e.irot, e.rot_step);
    g.gamma = around(c.rotation.gamma, e.irot, e.rot_step);
    return g;
}

namespace {
// The values of an axis, counted up to `cap` + 1.
long long axis_count(double first, double bound, double step, long long cap) {
    long long n = 0;
    double v = first;
    while (v <= bound && n <= cap) {
        ++n;
        const double next = v + step;
        if (!(next > v)) break;
        v = next;
    }
    return n;
}
}  // namespace

long long grid_positions(const Explore& e) {
    // Both axis kinds come three times: an axis of more than 10^4 values
    // makes more than 10^12 positions.
    const long long cap = 10000;
    const long long t = axis_count(-e.itrans * 0.5, e.itrans * 0.5, e.trans_step, cap);
    const long long r = axis_count(-e.irot * 0.5, e.irot * 0.5, e.rot_step, cap);
    if (t > cap || r > cap) return kMaxGridPositions + 1;
    long long n = 1;
    for (long long f : {t, t, t, r, r, r}) {
        n *= f;  // at most 10^12 * 10^4 before the test below
        if (n > kMaxGridPositions) return kMaxGridPositions + 1;
    }
    return n;
}

}  // namespace kavolta
