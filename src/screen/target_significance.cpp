#include "screen/target_significance.h"

namespace kavolta {

bool above_max_evalue(const TargetResult& result, const std::optional<double>& max_evalue) {
    return max_evalue && result.significance && !(result.significance->e_value <= *max_evalue);
}

}  // namespace kavolta
