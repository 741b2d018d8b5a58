// Exploration parameters of the alignment search.
#pragma once

#include <ostream>

namespace kavolta {

struct Explore {
    int nrot = 16;
    int ntrans = 5;
    double irot = 0.0;     // total rotation range, radians
    double itrans = 4.0;   // total translation range, angstrom
    double rot_step = 0.0;
    double trans_step = 1.0;
};

Explore& explore_initialize(Explore& e);
// Recomputes both steps from nrot, ntrans, irot and itrans.
Explore& explore_update_steps(Explore& e);
// Turns the search parameters into those of the local refinement.
void explore_calculate_refinement(Explore& e);
// "Rop=%g Rn=%d Ri=%g Top=%g Tn=%d Ti=%g\n", angles in degrees.
void explore_print(std::ostream& out, const Explore& e);

}  // namespace kavolta
