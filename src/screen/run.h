// The run driver: the input list, the reference, the target loop and every output.
#pragma once

#include <istream>
#include <ostream>

#include "programs/options.h"
#include "screen/target_pipeline.h"
#include "report/target_result.h"

namespace kavolta {

// Refuses settings that cannot be searched, before any work.
void validate_settings(const RunSettings& settings);

// The run's header record, from the loaded reference.
struct ReferenceSite;
RunInfo run_info(const RunSettings& settings, const ReferenceSite& reference, long long reference_line);

// Runs the whole job; throws Error on an error that ends the run. Returns the
// exit status: 0, or kExitSomeTargetsFailed when --keep-going skipped targets.
int run(const RunSettings& settings, std::istream& in, std::ostream& out, std::ostream& log);
// The same, with the targets scored as `schedule` arranges (run() uses score_targets).
int run(const RunSettings& settings, std::istream& in, std::ostream& out, std::ostream& log,
        const TargetScheduler& schedule);

}  // namespace kavolta
