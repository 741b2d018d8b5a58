#include "search/significance.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavolta {

namespace {

struct ModeModel {
    std::string_view mode;
    NullModel model;
};

// Fitted by scripts/significance-calibration.sh (see docs/significance.md) to the scores of sites of different
// families in different entries of a labelled library of real sites, every site searched against every other in
// each mode: the fifth that score best by maximum likelihood, the others as censored below it (a tenth fitted a
// tail too few to hold out: its E-values came out twice too small on references outside the fit). "none" scores where the sites stand: unrelated sites barely overlap
// there, and the model of the default grid is the cautious stand-in.
constexpr std::array<ModeModel, 3> kModels{{
    {"default", {0.180748, 0.0928167, -1.29972, -0.869686}},
    {"precise", {0.185873, 0.101814, -1.44787, -0.805726}},
    {"none", {0.180748, 0.0928167, -1.29972, -0.869686}},
}};

}  // namespace

NullModel null_model(std::string_view mode) {
    for (const ModeModel& m : kModels)
        if (m.mode == mode) return m.model;
    return kModels[0].model;
}

double p_value(const NullModel& model, double score, int reference_residues, int target_residues) {
    const double x = 0.5 * std::log(static_cast<double>(std::max(reference_residues, 1)) *
                                    static_cast<double>(std::max(target_residues, 1)));
    const double z = (score - model.location(x)) / model.scale(x);
    // 1 - exp(-exp(-z)) without the loss of digits of 1 - (a number near 1).
    return -std::expm1(-std::exp(-z));
}

Significance significance(const NullModel& model, double score, int reference_residues, int target_residues,
                          long long sites_searched) {
    Significance s;
    s.p_value = p_value(model, score, reference_residues, target_residues);
    s.e_value = s.p_value * static_cast<double>(sites_searched);
    return s;
}

}  // namespace kavolta
