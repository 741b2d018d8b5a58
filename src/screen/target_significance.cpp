#include "screen/target_significance.h"

#include "search/significance.h"

namespace kavolta {

void add_significance(TargetResult& result, int reference_residues, long long sites_searched) {
    if (!result.ok()) return;
    result.significance = significance(null_model(result.mode), significance_score(result.score.d1, result.score.d2),
                                       reference_residues, result.residue_count, sites_searched);
}

bool above_max_evalue(const TargetResult& result, const std::optional<double>& max_evalue) {
    return max_evalue && result.significance && !(result.significance->e_value <= *max_evalue);
}

}  // namespace kavolta
