// Whether an E-value threshold (--max-evalue) leaves a scored target out of a screen's results.
#pragma once

#include <optional>

#include "report/target_result.h"

namespace kavolta {

// A target that an E-value threshold (--max-evalue) leaves out of a screen's results: a scored one above it. A
// failed target is kept, with its error; without a threshold every target is kept.
bool above_max_evalue(const TargetResult& result, const std::optional<double>& max_evalue);

}  // namespace kavolta
