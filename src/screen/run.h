// The run driver: the input list, the reference, the target loop and every output.
#pragma once

#include <functional>
#include <istream>
#include <ostream>

#include "report/result_writer.h"
#include "report/target_result.h"
#include "screen/run_settings.h"
#include "screen/target_pipeline.h"

namespace kavolta {

// The run's header record, from the loaded reference.
RunInfo run_info(const RunSettings& settings, const ReferenceSite& reference, long long reference_line);

// The streams of a run: the input list, the results text and the log.
struct RunStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& log;
    // Called once every reason to refuse the run is ruled out, before any
    // output is written: where the results text is opened as late as that
    // (a resumed run, which must not empty its -o file before it is accepted).
    std::function<void()> open_results = {};
    // A further writer of the run's answer, given what the table is given (the header, the records listed,
    // best first with --sort or --top, and the summary): a caller that writes the records in a form of its own.
    ResultWriter* answer = nullptr;
};

// Runs the whole job, its targets scored as `schedule` arranges; throws Error
// on an error that ends the run. Returns the exit status: 0, or
// kExitSomeTargetsFailed when --keep-going skipped targets.
int run(const RunSettings& settings, const RunStreams& streams, const TargetScheduler& schedule = score_targets);
int run(const RunSettings& settings, std::istream& in, std::ostream& out, std::ostream& log);

// The screen of `targets` against a loaded reference, every output of the
// settings written (what run() does once it has read the reference from the
// input list): for a screen whose targets come from another source.
int run_screen(const RunSettings& settings, const ReferenceSite& reference, TargetSource& targets,
               const RunStreams& streams, const TargetScheduler& schedule = score_targets);

}  // namespace kavolta
