// A scored target's significance in its screen, and whether an E-value threshold leaves the target out.
#pragma once

#include <optional>

#include "report/target_result.h"

namespace kavolta {

// Gives a scored target its P-value and E-value against a reference of `reference_residues` residues, in a
// screen of `sites_searched` sites, by the null model of the mode that scored it; a failed target gets none.
void add_significance(TargetResult& result, int reference_residues, long long sites_searched);

// A target that an E-value threshold (--max-evalue) leaves out of a screen's results: a scored one above it. A
// failed target is kept, with its error; without a threshold every target is kept.
bool above_max_evalue(const TargetResult& result, const std::optional<double>& max_evalue);

}  // namespace kavolta
