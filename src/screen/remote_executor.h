// Jobs handed to worker processes one at a time and their results taken back in order: the executor of the process
// that writes the outputs when other processes do the work (MPI's rank 0).
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/in_order_window.h"

namespace kavolta {

// How the process that writes the outputs talks to its workers (MPI ranks).
class WorkerLink {
public:
    virtual ~WorkerLink() = default;
    virtual int workers() const = 0;  // numbered 0 to workers() - 1
    // What every worker needs before its first job (a screen's reference, a matrix's sites).
    virtual void send_reference(int worker, const std::string& message) = 0;
    virtual void send_target(int worker, const std::string& message) = 0;  // a job
    virtual void send_stop(int worker) = 0;
    // Waits for the next result of any worker: the worker and the result's text.
    virtual std::pair<int, std::string> receive_record() = 0;
};

// Each worker is given one job at a time and the next as soon as its result
// comes back, so that a slow job holds up only its own worker; at most
// `window` jobs past the oldest result not yet handed back are out, so that
// memory stays flat. Jobs and results travel as text.
template <class Job, class Result>
class RemoteExecutor {
public:
    using Take = std::function<std::optional<Job>()>;
    using Encode = std::function<std::string(const Job&)>;
    // The result of a job from the text its worker sent back; a text that
    // cannot be read must give the job's failure, not throw.
    using Decode = std::function<Result(const Job&, const std::string& text, int worker)>;

    RemoteExecutor(WorkerLink& link, long long window, Encode encode, Decode decode)
        : link_(link),
          encode_(std::move(encode)),
          decode_(std::move(decode)),
          window_(window),
          busy_(static_cast<std::size_t>(link.workers())) {}
    ~RemoteExecutor() {
        try {
            stop();
        } catch (...) {
            // A link that fails while the run ends: nothing is left to tell.
        }
    }
    RemoteExecutor(const RemoteExecutor&) = delete;
    RemoteExecutor& operator=(const RemoteExecutor&) = delete;

    // Sends every worker what it needs before its first job.
    void start(const std::string& message) {
        for (int w = 0; w < link_.workers(); ++w) link_.send_reference(w, message);
    }

    // The next result in the order of the jobs, or nothing after the last.
    // An exception from `take` ends the jobs there: it is thrown after the
    // results of the jobs before it.
    std::optional<Result> next(const Take& take) {
        for (;;) {
            if (std::optional<Result> result = window_.take()) return result;
            if (source_ended_ && window_.empty()) {
                if (source_error_) std::rethrow_exception(source_error_);
                return std::nullopt;
            }
            for (std::size_t w = 0; w < busy_.size() && !source_ended_ && window_.has_room(); ++w) {
                if (busy_[w]) continue;
                std::optional<Job> job;
                try {
                    job = take();
                } catch (...) {
                    source_error_ = std::current_exception();
                }
                if (!job) {
                    source_ended_ = true;
                    break;
                }
                link_.send_target(static_cast<int>(w), encode_(*job));
                busy_[w] = Busy{window_.hand_out(), std::move(*job)};
            }
            if (window_.outstanding() > 0) receive_one();
        }
    }

    // Takes back the result of every job still out (they are dropped), then
    // tells every worker to end: no worker is left sending. Done once.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        // Results come back in any order: wait until no worker is busy.
        auto busy = [&] {
            for (const std::optional<Busy>& b : busy_)
                if (b) return true;
            return false;
        };
        while (busy()) receive_one();
        for (int w = 0; w < link_.workers(); ++w) link_.send_stop(w);
    }

private:
    // A worker's job while it is being worked on.
    struct Busy {
        long long sequence = 0;
        Job job;
    };

    void receive_one() {
        auto [worker, text] = link_.receive_record();
        std::optional<Busy>& slot = busy_.at(static_cast<std::size_t>(worker));
        if (!slot) return;  // nothing was asked of it
        const Busy busy = std::move(*slot);
        slot.reset();  // free before the result is read: one that cannot be read leaves no worker busy
        window_.finish(busy.sequence, decode_(busy.job, text, worker));
    }

    WorkerLink& link_;
    Encode encode_;
    Decode decode_;
    bool stopped_ = false;
    bool source_ended_ = false;
    std::exception_ptr source_error_;
    InOrderWindow<Result> window_;
    std::vector<std::optional<Busy>> busy_;  // per worker
};

}  // namespace kavolta
