// How surprising a score is: the chance that an unrelated site scores as well (P-value), and the number of such
// sites a screen expects (E-value).
#pragma once

#include <cmath>
#include <string_view>

#include "site/score.h"

namespace kavolta {

// The score the significance is computed from: the similarity 1 - (2 d1 + d2) / 3 of the superposition found. d1
// weighs the whole of both sites, d2 only the triangles they share: together they part related sites from
// unrelated ones better than d1 alone (ROC AUC 0.97 against 0.92 on labelled real sites, docs/significance.md).
inline double significance_score(double d1, double d2) { return 1.0 - (2.0 * d1 + d2) / 3.0; }

// The null model of one search mode: how the best score that a search finds between two unrelated sites is
// spread. It is an extreme-value (Gumbel) law, as the search keeps the best of very many poses, fitted to the
// upper tail (the fifth of unrelated pairs that score best), where hits are called. Its location and scale
// follow the sites' sizes through x = ln(sqrt(reference residues * target residues)): the location linearly
// (two big sites overlap more by chance), the scale log-linearly (many triangles average out: the scores of big
// sites spread less, and the scale stays above 0 for any size).
struct NullModel {
    double location_intercept = 0;
    double location_slope = 0;
    double log_scale_intercept = 0;
    double log_scale_slope = 0;

    double location(double x) const { return location_intercept + location_slope * x; }
    double scale(double x) const { return std::exp(log_scale_intercept + log_scale_slope * x); }
};

// The null model of a mode as the records name it ("default", "precise", "none"); that of "default" for a mode
// it does not know.
NullModel null_model(std::string_view mode);

// The chance that a search of this mode between the reference and an unrelated site of these sizes scores at
// least `score`: 1 - exp(-exp(-(score - location) / scale)), in (0, 1].
double p_value(const NullModel& model, double score, int reference_residues, int target_residues);

// A hit's significance: its P-value, and its E-value, the P-value times the number of sites searched.
struct Significance {
    double p_value = 1;
    double e_value = 1;
};

// The significance of a score, for a screen of `sites_searched` sites.
Significance significance(const NullModel& model, double score, int reference_residues, int target_residues,
                          long long sites_searched);

// The E-value at or under which the report marks a hit significant when the user gives no --max-evalue: on
// labelled real sites held out of the fit, 95 % of such hits are related in the default mode, 93 % in the precise
// mode (docs/significance.md).
inline constexpr double kDefaultMaxEvalue = 0.1;

}  // namespace kavolta
