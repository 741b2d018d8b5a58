#include "align/explore.h"

#include <cmath>

#include "input/text.h"
#include "site/geometry.h"

namespace kavolta {

Explore& explore_initialize(Explore& e) {
    e.nrot = 16;
    e.ntrans = 5;
    e.irot = 8.0 * std::atan2(1.0, 1.0);
    e.itrans = 4.0;
    e.rot_step = e.irot * 0.0625;
    e.trans_step = 1.0;
    return e;
}

Explore& explore_update_steps(Explore& e) {
    e.rot_step = e.irot / static_cast<double>(e.nrot);
    e.trans_step = e.ntrans > 1 ? e.itrans / static_cast<double>(e.ntrans - 1) : 1.0;
    return e;
}

void explore_calculate_refinement(Explore& e) {
    e.irot = 2.0 * e.rot_step;
    e.itrans = 2.0 * e.trans_step;
    e.nrot = e.nrot / 2;
    e.rot_step = e.irot / static_cast<double>(e.nrot);
    e.trans_step = e.ntrans > 1 ? e.itrans / static_cast<double>(e.ntrans - 1) : 1.0;
}

void explore_print(std::ostream& out, const Explore& e) {
    out << format("Rop=%g Rn=%d Ri=%g Top=%g Tn=%d Ti=%g\n", radians_to_degrees(e.irot), e.nrot,
                  radians_to_degrees(e.rot_step), e.itrans, e.ntrans, e.trans_step);
}

}  // namespace kavolta
