// Scoring the targets of a screen, several at once, and handing their records back in input order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "screen/run_settings.h"
#include "screen/target_scoring.h"
#include "screen/target_source.h"

namespace kavolta {

// The records of a run's targets, in input-list order.
class TargetRecords {
public:
    virtual ~TargetRecords() = default;
    // The next record, or nothing after the last. An error of the source is
    // thrown where its target comes, after the records of the targets before it.
    virtual std::optional<TargetResult> next() = 0;
};

// Makes the records of a run. The default (score_targets) scores them in this
// process; another process layout (MPI) brings its own.
using TargetScheduler = std::function<std::unique_ptr<TargetRecords>(
    TargetSource& source, const ReferenceSite& reference, const RunSettings& settings, std::ostream& log)>;

// With one thread, each target is scored when its record is asked for, its
// messages going straight to `log`. With several (--threads N, 0 for every
// core), N targets are scored at once, each search with one thread, their
// messages kept in the record (`log`) for the caller to write in order; at
// most 4N targets are held, scored or waiting for an earlier one, so that
// memory does not grow with the list. Once the list is read, the cores of
// the workers left without a target go to the searches still running. A
// stop request (settings.stop) ends the records with Cancelled: no target
// starts, and the searches under way end within one slice of their grid.
std::unique_ptr<TargetRecords> score_targets(TargetSource& source, const ReferenceSite& reference,
                                             const RunSettings& settings, std::ostream& log);

}  // namespace kavolta
