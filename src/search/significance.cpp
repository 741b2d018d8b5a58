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
// families in different entries of a labelled library of real sites: the tenth that score best by maximum
// likelihood, the others as censored below it. "none" scores where the sites stand: unrelated sites barely overlap
// there, and the model of the default grid is the cautious stand-in.
constexpr std::array<ModeModel, 3> kModels{{
    {"default", {0.198853, 0.091995, -1.02848, -1.0455}},
    {"precise", {0.0515013, 0.14146, 0.102602, -1.27851}},
    {"none", {0.198853, 0.091995, -1.02848, -1.0455}},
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
