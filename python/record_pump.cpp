#include "record_pump.h"

namespace kavolta::python {

RecordPump::RecordPump(ReferenceSite reference, RunSettings settings, std::unique_ptr<TargetSource> source)
    : reference_(std::move(reference)), settings_(std::move(settings)), source_(std::move(source)) {
    settings_.stop = stop_.get_token();
    records_ = score_targets(*source_, reference_, settings_, inline_log_);
    thread_ = std::thread([this] { pump(); });
}

RecordPump::~RecordPump() { cancel(); }

void RecordPump::pump() {
    for (;;) {
        Outcome outcome;
        try {
            outcome.record = records_->next();
            if (outcome.record) {
                source_->annotate(*outcome.record);
                outcome.record->log = inline_log_.str() + outcome.record->log;
                inline_log_.str("");
            }
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        const bool last = !outcome.record;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !ready_ || stopping_; });
        if (stopping_) return;
        ready_ = std::move(outcome);
        changed_.notify_all();
        if (last) return;
    }
}

PumpedRecord RecordPump::next(const std::function<bool()>& interrupted, std::chrono::milliseconds poll) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Cancelled (from another thread, say): the screen has ended here.
        if (ended_ || stopping_) return {};
        if (ready_) break;
        if (changed_.wait_for(lock, poll, [&] { return ready_.has_value() || stopping_; })) continue;
        lock.unlock();
        const bool stop = interrupted();
        lock.lock();
        if (stop) return PumpedRecord{std::nullopt, true};
    }
    Outcome outcome = std::move(*ready_);
    ready_.reset();
    if (!outcome.record) ended_ = true;
    lock.unlock();
    changed_.notify_all();
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    return PumpedRecord{std::move(outcome.record), false};
}

void RecordPump::cancel() {
    stop_.request_stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    std::lock_guard<std::mutex> once(cancel_mutex_);
    if (thread_.joinable()) thread_.join();
    // Joins the executor's workers (already ended by the stop).
    records_.reset();
}

}  // namespace kavolta::python
