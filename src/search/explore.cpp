#include "search/explore.h"

#include <cmath>

#include "core/geometry.h"
#include "core/text.h"

namespace kavolta {

Explore& explore_update_steps(Explore& e) {
    e.rot_step = e.irot / static_cast<double>(e.nrot);
    e.trans_step = e.ntrans > 1 ? e.itrans / static_cast<double>(e.ntrans - 1) : 1.0;
    return e;
}

Explore explore_refinement(const Explore& global) {
    Explore e = global;
    e.irot = 2.0 * global.rot_step;
    e.itrans = 2.0 * global.trans_step;
    e.nrot = global.nrot / 2;
    e.rot_step = e.irot / static_cast<double>(e.nrot);
    e.trans_step = e.ntrans > 1 ? e.itrans / static_cast<double>(e.ntrans - 1) : 1.0;
    return e;
}

void explore_print(std::ostream& out, const Explore& e) {
    out << format("Rop=%g Rn=%d Ri=%g Top=%g Tn=%d Ti=%g\n", radians_to_degrees(e.irot), e.nrot,
                  radians_to_degrees(e.rot_step), e.itrans, e.ntrans, e.trans_step);
}

}  // namespace kavolta
