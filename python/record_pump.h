// A screen run for a caller that must look up while it waits: the record pipeline on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/options.h"
#include "app/target_pipeline.h"
#include "app/target_scoring.h"
#include "app/target_source.h"

namespace kavolta::python {

// The targets of a screen that a program gives as a list: handed out in
// order, and no more once the screen is cancelled.
class TargetList : public TargetFeed {
public:
    TargetList(std::vector<NumberedTarget> targets, const std::atomic<bool>& cancelled)
        : targets_(std::move(targets)), cancelled_(cancelled) {}
    std::optional<NumberedTarget> next() override;
    std::size_t size() const { return targets_.size(); }

private:
    std::vector<NumberedTarget> targets_;
    std::size_t next_ = 0;
    const std::atomic<bool>& cancelled_;
};

// What waiting for the next record gave.
struct PumpedRecord {
    std::optional<TargetResult> record;  // nothing: the screen ended, or the wait was interrupted
    bool interrupted = false;
};

// Scores the targets with the library's record pipeline (score_targets:
// threads, in-order window, per-target thread budget) on a thread of its
// own, one record ahead of the caller. The caller waits for each record in
// target order and is asked, every `poll`, whether to stop waiting, so that a
// Python caller can answer Ctrl-C at once. Records carry their targets' log
// messages (`log`) whatever the number of threads.
class RecordPump {
public:
    RecordPump(ReferenceSite reference, RunSettings settings, std::vector<NumberedTarget> targets);
    ~RecordPump();
    RecordPump(const RecordPump&) = delete;
    RecordPump& operator=(const RecordPump&) = delete;

    // The next record, or nothing after the last. While it waits it calls
    // `interrupted` every `poll`; when that returns true it returns at once
    // with `interrupted` set (the screen goes on until cancel()). What the
    // pipeline throws (never an Error of a target: its record carries it) is
    // thrown here.
    PumpedRecord next(const std::function<bool()>& interrupted,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(50));

    // Stops the screen: no target starts any more, the searches running stop
    // within one slice of their grid, and every thread has ended on return.
    // Any thread may call it, also while another waits in next(), which then
    // returns nothing.
    void cancel();

    std::size_t size() const { return size_; }

private:
    struct Outcome {
        std::optional<TargetResult> record;
        std::exception_ptr failure;
    };
    void pump();

    std::atomic<bool> cancelled_{false};
    ReferenceSite reference_;
    RunSettings settings_;
    TargetList targets_;
    const std::size_t size_;
    std::ostringstream inline_log_;  // the log of a one-thread pipeline, which writes it as it goes
    std::unique_ptr<TargetRecords> records_;

    std::mutex cancel_mutex_;  // one cancel() joins the threads
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Outcome> ready_;  // the record handed over next
    bool stopping_ = false;
    bool ended_ = false;  // the caller has had the last record, or a failure
    std::thread thread_;  // last: started once the rest is set
};

}  // namespace kavolta::python
