// A screen run for a caller that must look up while it waits: the records of the executor on a thread of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <thread>

#include "screen/run_settings.h"
#include "screen/target_pipeline.h"
#include "screen/target_scoring.h"
#include "screen/target_source.h"

namespace kavolta::python {

// What waiting for the next record gave.
struct PumpedRecord {
    std::optional<TargetResult> record;  // nothing: the screen ended, or the wait was interrupted
    bool interrupted = false;
};

// Scores the targets of `source` with the library's record pipeline
// (score_targets: the executor, its in-order window and per-target thread
// budget) and takes its records on a thread of its own, one record ahead of
// the caller, who waits for each in target order and is asked, every `poll`,
// whether to stop waiting: a Python caller answers Ctrl-C at once. Records
// carry their targets' log messages (`log`) whatever the number of threads,
// and what the source adds to them (TargetSource::annotate), as the
// executable writes them.
class RecordPump {
public:
    RecordPump(ReferenceSite reference, RunSettings settings, std::unique_ptr<TargetSource> source);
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

    // Stops the screen through the executor's stop: no target starts any
    // more, the searches under way end within one slice of their grid, and
    // every thread has ended on return. Any thread may call it, also while
    // another waits in next(), which then returns nothing.
    void cancel();

private:
    struct Outcome {
        std::optional<TargetResult> record;
        std::exception_ptr failure;
    };
    void pump();

    std::stop_source stop_;
    ReferenceSite reference_;
    RunSettings settings_;
    std::unique_ptr<TargetSource> source_;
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
