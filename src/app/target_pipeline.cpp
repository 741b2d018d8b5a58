#include "app/target_pipeline.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace kavolta {

namespace {

// One thread: the run as it always was.
class InlineRecords : public TargetRecords {
public:
    InlineRecords(TargetFeed& source, const ReferenceSite& reference, const RunSettings& settings, std::ostream& log)
        : source_(source), reference_(reference), settings_(settings), log_(log) {}

    std::optional<TargetResult> next() override {
        const std::optional<NumberedTarget> target = source_.next();
        if (!target) return std::nullopt;
        return score_target(*target, reference_, settings_, log_);
    }

private:
    TargetFeed& source_;
    const ReferenceSite& reference_;
    const RunSettings& settings_;
    std::ostream& log_;
};

// Worker threads take targets from the source in order (a sequence number
// each) and leave their records in `done_`; next() hands them out by
// sequence number.
class ParallelRecords : public TargetRecords {
public:
    ParallelRecords(TargetFeed& source, const ReferenceSite& reference, const RunSettings& settings, int workers)
        : source_(source), reference_(reference), settings_(settings), workers_(workers), window_(4LL * workers) {
        for (int i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
    }

    ~ParallelRecords() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    std::optional<TargetResult> next() override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_.count(next_out_) != 0 || (list_ended_ && next_out_ == next_in_); });
        const auto found = done_.find(next_out_);
        if (found == done_.end()) {
            if (list_error_) std::rethrow_exception(list_error_);
            return std::nullopt;
        }
        Scored scored = std::move(found->second);
        done_.erase(found);
        ++next_out_;
        lock.unlock();
        changed_.notify_all();
        if (scored.exception) std::rethrow_exception(scored.exception);
        return std::move(scored.result);
    }

private:
    // A record, or what a one-thread run would have thrown out of the run
    // there (not an Error, which the record carries).
    struct Scored {
        TargetResult result;
        std::exception_ptr exception;
    };

    // A target being scored, with the threads its search may use.
    struct Active {
        std::atomic<int> threads{1};
    };

    void work() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || list_ended_ || next_in_ < next_out_ + window_; });
            if (stop_ || list_ended_) {
                share_cores();
                return;
            }
            std::optional<NumberedTarget> target;
            try {
                target = source_.next();
            } catch (...) {
                list_error_ = std::current_exception();
            }
            if (!target) {
                list_ended_ = true;
                share_cores();
                lock.unlock();
                changed_.notify_all();
                return;
            }
            const long long sequence = next_in_++;
            auto active = active_.emplace(active_.end());
            lock.unlock();

            RunSettings settings = settings_;
            settings.search_threads = &active->threads;
            std::ostringstream log;
            Scored scored;
            try {
                scored.result = score_target(*target, reference_, settings, log);
                scored.result.log = log.str();
            } catch (...) {
                scored.exception = std::current_exception();
            }

            lock.lock();
            active_.erase(active);
            done_.emplace(sequence, std::move(scored));
            if (list_ended_) share_cores();
            lock.unlock();
            changed_.notify_all();
        }
    }

    // Once the list is read, the workers still scoring share every core.
    void share_cores() {
        if (!list_ended_ || active_.empty()) return;
        const int count = static_cast<int>(active_.size());
        int i = 0;
        for (Active& a : active_) a.threads.store(workers_ / count + (i++ < workers_ % count ? 1 : 0));
    }

    TargetFeed& source_;
    const ReferenceSite& reference_;
    const RunSettings& settings_;
    const int workers_;
    const long long window_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool list_ended_ = false;
    std::exception_ptr list_error_;  // met after the targets before next_in_
    long long next_in_ = 0;          // sequence number of the next target taken
    long long next_out_ = 0;         // of the next record handed out
    std::map<long long, Scored> done_;
    std::list<Active> active_;
    std::vector<std::thread> threads_;  // last: started once the rest is set
};

}  // namespace

int thread_count(const RunSettings& settings) {
    return settings.threads == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                                 : settings.threads;
}

std::unique_ptr<TargetRecords> score_targets(TargetFeed& source, const ReferenceSite& reference,
                                             const RunSettings& settings, std::ostream& log) {
    const int workers = thread_count(settings);
    if (workers <= 1) return std::make_unique<InlineRecords>(source, reference, settings, log);
    return std::make_unique<ParallelRecords>(source, reference, settings, workers);
}

}  // namespace kavolta
