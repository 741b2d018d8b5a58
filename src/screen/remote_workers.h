// A screen scored by other processes: the process that writes the outputs hands one target at a time to each
// worker and takes their records back in input order.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "screen/remote_executor.h"
#include "screen/target_pipeline.h"

namespace kavolta {

// The messages: a target (or the reference, index 0) as
// "<index>\n<line>\n<structure>\n<site>".
std::string target_message(const ScreenTarget& target);
ScreenTarget target_from_message(const std::string& message);

// The targets of a screen on remote workers (see RemoteExecutor). Records
// travel as transport lines (report/json_reader.h); one that cannot be read
// back is its target's failure.
class RemoteWorkers {
public:
    RemoteWorkers(WorkerLink& link, long long window);

    // Sends every worker the reference.
    void start(const InputListEntry& reference);
    // The next record in input order, or nothing after the last.
    std::optional<TargetResult> next(TargetSource& source);
    // Takes back the record of every target still out (they are dropped),
    // then tells every worker to end: no worker is left sending. Done once.
    void stop() { executor_.stop(); }

private:
    RemoteExecutor<ScreenTarget, TargetResult> executor_;
};

// The records of a run scored by remote workers.
std::unique_ptr<TargetRecords> remote_records(RemoteWorkers& workers, TargetSource& source);

}  // namespace kavolta
