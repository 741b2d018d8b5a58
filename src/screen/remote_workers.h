// A screen scored by other processes: the process that writes the outputs hands one target at a time to each
// worker and takes their records back in input order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/in_order_window.h"
#include "screen/target_pipeline.h"

namespace kavolta {

// How the process that writes the outputs talks to its workers (MPI ranks).
class WorkerLink {
public:
    virtual ~WorkerLink() = default;
    virtual int workers() const = 0;  // numbered 0 to workers() - 1
    virtual void send_reference(int worker, const std::string& message) = 0;
    virtual void send_target(int worker, const std::string& message) = 0;
    virtual void send_stop(int worker) = 0;
    // Waits for the next record of any worker: the worker and the record's text.
    virtual std::pair<int, std::string> receive_record() = 0;
};

// The messages: a target (or the reference, index 0) as
// "<index>\n<line>\n<structure>\n<site>".
std::string target_message(const ScreenTarget& target);
ScreenTarget target_from_message(const std::string& message);

// Each worker is given one target at a time and the next as soon as its
// record comes back, so that a slow target holds up only its own worker; at
// most `window` targets past the oldest unwritten one are out, so that memory
// stays flat. Records travel as transport lines (report/json_reader.h).
class RemoteWorkers {
public:
    RemoteWorkers(WorkerLink& link, long long window);
    ~RemoteWorkers();  // stop()
    RemoteWorkers(const RemoteWorkers&) = delete;
    RemoteWorkers& operator=(const RemoteWorkers&) = delete;

    // Sends every worker the reference.
    void start(const InputListEntry& reference);
    // The next record in input order, or nothing after the last.
    std::optional<TargetResult> next(TargetSource& source);
    // Takes back the record of every target still out (they are dropped),
    // then tells every worker to end: no worker is left sending. Done once.
    void stop();

private:
    // A worker's target while it is being scored.
    struct Busy {
        long long sequence = 0;
        ScreenTarget target;
    };
    void receive_one();

    WorkerLink& link_;
    bool stopped_ = false;
    bool source_ended_ = false;
    std::exception_ptr source_error_;
    InOrderWindow<TargetResult> window_;
    std::vector<std::optional<Busy>> busy_;  // per worker
};

// The records of a run scored by remote workers.
std::unique_ptr<TargetRecords> remote_records(RemoteWorkers& workers, TargetSource& source);

}  // namespace kavolta
