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

namespace {

TargetResult record_from_worker(const ScreenTarget& target, const std::string& text, int worker) {
    try {
        return transport_record(text);
    } catch (const std::exception& e) {
        TargetResult result;
        result.index = target.index;
        result.line = target.line;
        result.target = target.structure;
        result.site = target.site;
        result.failure = ErrorKind::General;
        result.error = format("ERROR:\tThe record of target %lld came back from worker %d unreadable: %s\n",
                              target.index, worker + 1, e.what());
        return result;
    }
}

}  // namespace

RemoteWorkers::RemoteWorkers(WorkerLink& link, long long window)
    : executor_(link, window, target_message, record_from_worker) {}

void RemoteWorkers::start(const InputListEntry& reference) {
    const SiteLine line = parse_site_line(reference.text);
    executor_.start(target_message(ScreenTarget{0, reference.line, line.structure, line.residue_list}));
}

std::optional<TargetResult> RemoteWorkers::next(TargetSource& source) {
    return executor_.next([&source] { return source.next(); });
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
