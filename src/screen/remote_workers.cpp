#include "screen/remote_workers.h"

#include "core/text.h"
#include "report/json_reader.h"

namespace kavolta {

std::string target_message(const ScreenTarget& t) {
    return std::to_string(t.index) + "\n" + std::to_string(t.line) + "\n" + t.structure + "\n" + t.site;
}

ScreenTarget target_from_message(const std::string& message) {
    const std::size_t a = message.find('\n');
    const std::size_t b = message.find('\n', a + 1);
    const std::size_t c = message.find('\n', b + 1);
    ScreenTarget t;
    t.index = std::stoll(message.substr(0, a));
    t.line = std::stoll(message.substr(a + 1, b - a - 1));
    t.structure = message.substr(b + 1, c - b - 1);
    t.site = message.substr(c + 1);
    return t;
}

RemoteWorkers::RemoteWorkers(WorkerLink& link, long long window)
    : link_(link), window_(window), busy_(static_cast<std::size_t>(link.workers())) {}

RemoteWorkers::~RemoteWorkers() {
    try {
        stop();
    } catch (...) {
        // A link that fails while the run ends: nothing is left to tell.
    }
}

void RemoteWorkers::start(const InputListEntry& reference) {
    const SiteLine line = parse_site_line(reference.text);
    const std::string message = target_message(ScreenTarget{0, reference.line, line.structure, line.residue_list});
    for (int w = 0; w < link_.workers(); ++w) link_.send_reference(w, message);
}

void RemoteWorkers::receive_one() {
    auto [worker, text] = link_.receive_record();
    std::optional<Busy>& slot = busy_.at(static_cast<std::size_t>(worker));
    if (!slot) return;  // nothing was asked of it
    const Busy busy = std::move(*slot);
    slot.reset();  // free before the record is read: a record that cannot be read leaves no worker busy
    TargetResult result;
    try {
        result = transport_record(text);
    } catch (const std::exception& e) {
        result.index = busy.target.index;
        result.line = busy.target.line;
        result.target = busy.target.structure;
        result.site = busy.target.site;
        result.failure = ErrorKind::General;
        result.error = format("ERROR:\tThe record of target %lld came back from worker %d unreadable: %s\n",
                              busy.target.index, worker + 1, e.what());
    }
    window_.finish(busy.sequence, std::move(result));
}

std::optional<TargetResult> RemoteWorkers::next(TargetSource& source) {
    for (;;) {
        if (std::optional<TargetResult> result = window_.take()) return result;
        if (source_ended_ && window_.empty()) {
            if (source_error_) std::rethrow_exception(source_error_);
            return std::nullopt;
        }
        for (std::size_t w = 0; w < busy_.size() && !source_ended_ && window_.has_room(); ++w) {
            if (busy_[w]) continue;
            std::optional<ScreenTarget> target;
            try {
                target = source.next();
            } catch (...) {
                source_error_ = std::current_exception();
            }
            if (!target) {
                source_ended_ = true;
                break;
            }
            link_.send_target(static_cast<int>(w), target_message(*target));
            busy_[w] = Busy{window_.hand_out(), std::move(*target)};
        }
        if (window_.outstanding() > 0) receive_one();
    }
}

void RemoteWorkers::stop() {
    if (stopped_) return;
    stopped_ = true;
    // Records come back in any order: wait until no worker is busy.
    auto busy = [&] {
        for (const std::optional<Busy>& b : busy_)
            if (b) return true;
        return false;
    };
    while (busy()) receive_one();
    for (int w = 0; w < link_.workers(); ++w) link_.send_stop(w);
}

namespace {

class RemoteRecords : public TargetRecords {
public:
    RemoteRecords(RemoteWorkers& workers, TargetSource& source) : workers_(workers), source_(source) {}
    std::optional<TargetResult> next() override { return workers_.next(source_); }

private:
    RemoteWorkers& workers_;
    TargetSource& source_;
};

}  // namespace

std::unique_ptr<TargetRecords> remote_records(RemoteWorkers& workers, TargetSource& source) {
    return std::make_unique<RemoteRecords>(workers, source);
}

}  // namespace kavolta
