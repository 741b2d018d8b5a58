// Exploration parameters of the alignment search: ranges and steps of the grid.
#pragma once

#include <cmath>
#include <ostream>

namespace kavolta {

// A default-constructed Explore is the default search grid: 17 angles per
// axis from -180 to +180 degrees in 22.5 degree steps, 5 translations per
// axis from -2 to +2 in 1 angstrom steps.
struct Explore {
    int nrot = 16;
    int ntrans = 5;
    double irot = 8.0 * std::atan2(1.0, 1.0);  // total rotation range, radians (2 pi)
    double itrans = 4.0;                       // total translation range, angstrom
    double rot_step = irot * 0.0625;           // one sixteenth of the range
    double trans_step = 1.0;
};

// Recomputes both steps from nrot, ntrans, irot and itrans.
Explore& explore_update_steps(Explore& e);
// The parameters of the local refinement around a solution of a search with `e`:
// one step of `e` on either side, with finer steps.
Explore explore_refinement(const Explore& e);
// "Rop=%g Rn=%d Ri=%g Top=%g Tn=%d Ti=%g\n", angles in degrees.
void explore_print(std::ostream& out, const Explore& e);

}  // namespace kavolta
