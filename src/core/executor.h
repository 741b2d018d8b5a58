// The one way work runs in parallel: jobs taken in order, worked on several threads, results handed back in order.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/error.h"
#include "core/in_order_window.h"
#include "core/thread_budget.h"
#include "core/thread_group.h"

namespace kavolta {

struct ExecutorSettings {
    int threads = 1;       // 1: each job runs on the caller's thread when its result is asked for
    long long window = 0;  // jobs out past the oldest result not yet taken; 0: four per thread
    std::stop_token stop;  // once a stop is asked for, no job is handed out and next() throws Cancelled
};

// What a job is told as it runs.
struct JobContext {
    // The threads the job may use now (1 while other jobs wait for a
    // thread; more once the source is used up and workers fall idle).
    const ThreadBudget& budget;
    // The job runs on the thread that asked for its result (one thread): it
    // may write to that thread's streams as it goes.
    bool on_caller = false;
};

// Takes jobs from `take` in order (one thread at a time) and runs `work` on
// them on `threads` threads, at most `window` jobs past the oldest result not
// yet handed back; next() hands the results back in the order of the jobs.
// An exception from `take` ends the jobs there: next() throws it after the
// results of the jobs before it. An exception from `work` is thrown by next()
// in that job's place. Destroying the executor, or a stop request, lets the
// jobs running finish and joins every thread.
template <class Job, class Result>
class OrderedExecutor {
public:
    using Take = std::function<std::optional<Job>()>;
    using Work = std::function<Result(Job&, const JobContext&)>;

    OrderedExecutor(const ExecutorSettings& settings, Take take, Work work)
        : take_(std::move(take)),
          work_(std::move(work)),
          threads_(settings.threads < 1 ? 1 : settings.threads),
          stop_(settings.stop),
          window_(settings.window > 0 ? settings.window : 4LL * threads_) {
        if (threads_ == 1) return;
        on_stop_.emplace(stop_, [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            changed_.notify_all();
        });
        group_.start(
            threads_, 0, [this](int) { work_loop(); },
            [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                ending_ = true;
                changed_.notify_all();
            });
    }

    ~OrderedExecutor() { end_workers(); }
    OrderedExecutor(const OrderedExecutor&) = delete;
    OrderedExecutor& operator=(const OrderedExecutor&) = delete;

    // The next result, or nothing after the last. Throws Cancelled once a
    // stop was asked for (after joining every thread).
    std::optional<Result> next() {
        if (threads_ == 1) {
            if (stop_.stop_requested()) throw Cancelled();
            std::optional<Job> job = take_();
            if (!job) return std::nullopt;
            return work_(*job, JobContext{inline_budget_, true});
        }
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stop_.stop_requested()) {
                lock.unlock();
                end_workers();
                throw Cancelled();
            }
            if (std::optional<Done> done = window_.take()) {
                lock.unlock();
                changed_.notify_all();
                if (done->failure) std::rethrow_exception(done->failure);
                return std::move(done->result);
            }
            if (source_ended_ && window_.empty()) {
                if (take_failure_) std::rethrow_exception(take_failure_);
                return std::nullopt;
            }
            changed_.wait(lock);
        }
    }

private:
    // A job's result, or what it threw.
    struct Done {
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    struct Running {
        ThreadBudget budget{1};
    };

    bool stopping() const { return ending_ || stop_.stop_requested(); }

    void work_loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping() || source_ended_ || window_.has_room(); });
            if (stopping() || source_ended_) break;
            std::optional<Job> job;
            try {
                job = take_();
            } catch (...) {
                take_failure_ = std::current_exception();
            }
            if (!job) {
                source_ended_ = true;
                break;
            }
            const long long sequence = window_.hand_out();
            const auto running = running_.emplace(running_.end());
            lock.unlock();
            Done done;
            try {
                done.result.emplace(work_(*job, JobContext{running->budget, false}));
            } catch (...) {
                done.failure = std::current_exception();
            }
            lock.lock();
            running_.erase(running);
            window_.finish(sequence, std::move(done));
            if (source_ended_) share_cores();
            changed_.notify_all();
        }
        share_cores();
        changed_.notify_all();
    }

    // Once no job waits, the jobs still running share every thread.
    void share_cores() {
        if (!source_ended_ || running_.empty()) return;
        const int count = static_cast<int>(running_.size());
        int i = 0;
        for (Running& r : running_) r.budget.set(threads_ / count + (i++ < threads_ % count ? 1 : 0));
    }

    void end_workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        group_.join();
    }

    Take take_;
    Work work_;
    const int threads_;
    std::stop_token stop_;
    ThreadBudget inline_budget_{1};

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ending_ = false;
    bool source_ended_ = false;
    std::exception_ptr take_failure_;  // thrown where the jobs end
    InOrderWindow<Done> window_;
    std::list<Running> running_;
    std::optional<std::stop_callback<std::function<void()>>> on_stop_;  // wakes next() and the workers
    ThreadGroup group_;                                                 // last: joined first
};

}  // namespace kavolta
