#include "mpi/mpi_screen.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/null_stream.h"
#include "core/text.h"
#include "report/json_reader.h"
#include "screen/target_scoring.h"

namespace kavolta {

namespace {

enum Tag : int { kReference = 1, kTarget = 2, kStop = 3, kRecord = 4 };

void send(const std::string& text, int to, Tag tag) {
    MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, to, tag, MPI_COMM_WORLD);
}

// Waits for a message from `from` (or any rank), polling gently: a blocking
// receive spins, and would take a core from the ranks that score.
std::string receive(int from, int& tag, int& sender) {
    MPI_Status status;
    int arrived = 0;
    for (auto pause = std::chrono::microseconds(50);;) {
        MPI_Iprobe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
        if (arrived) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    int size = 0;
    MPI_Get_count(&status, MPI_CHAR, &size);
    std::string text(static_cast<std::size_t>(size), '\0');
    MPI_Recv(text.data(), size, MPI_CHAR, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    tag = status.MPI_TAG;
    sender = status.MPI_SOURCE;
    return text;
}

// Worker w of the link is rank w + 1.
class MpiLink : public WorkerLink {
public:
    explicit MpiLink(int size) : workers_(size - 1) {}
    int workers() const override { return workers_; }
    void send_reference(int worker, const std::string& message) override { send(message, worker + 1, kReference); }
    void send_target(int worker, const std::string& message) override { send(message, worker + 1, kTarget); }
    void send_stop(int worker) override { send("", worker + 1, kStop); }
    std::pair<int, std::string> receive_record() override {
        int tag = 0, sender = 0;
        std::string text = receive(MPI_ANY_SOURCE, tag, sender);
        return {sender - 1, std::move(text)};
    }

private:
    int workers_;
};

}  // namespace

MpiWorkers::MpiWorkers(int size)
    : link_(std::make_unique<MpiLink>(size)), workers_(*link_, std::max(64LL, 4LL * (size - 1))) {}

MpiWorkers::~MpiWorkers() { stop(); }

TargetScheduler MpiWorkers::scheduler() {
    return [this](TargetSource& source, const ReferenceSite& reference, const RunSettings& settings,
                  std::ostream& log) -> std::unique_ptr<TargetRecords> {
        if (link_->workers() == 0) return score_targets(source, reference, settings, log);
        workers_.start(reference.entry);
        return remote_records(workers_, source);
    };
}

void MpiWorkers::stop() { workers_.stop(); }

void mpi_worker(const std::optional<RunSettings>& settings) {
    NullStream silent;
    std::optional<ReferenceSite> reference;
    std::string reference_error;
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    const TargetSites files{};  // the sites are loaded from the files their targets name
    for (;;) {
        int tag = 0, sender = 0;
        const std::string message = receive(0, tag, sender);
        if (tag == kStop) return;
        const ScreenTarget target = target_from_message(message);
        if (!settings) continue;  // rank 0 reported the command line and sends the stop
        if (tag == kReference) {
            try {
                InputListEntry entry{target.line, target.structure + " " + target.site};
                reference = load_reference(entry, *settings, silent);
            } catch (const std::exception& e) {
                reference_error = e.what();
            }
            continue;
        }
        TargetResult result;
        if (!reference) {
            result.index = target.index;
            result.line = target.line;
            result.failure = ErrorKind::General;
            result.error = format("ERROR:\tMPI rank %d could not load the reference site: ", rank) + reference_error;
        } else {
            std::ostringstream log;
            try {
                result = score_target(target, files, *reference, *settings, nullptr, log);
                result.log = log.str();
            } catch (const std::exception& e) {
                // What ends a one-process run (not an Error: the record carries those).
                result.index = target.index;
                result.line = target.line;
                result.failure = ErrorKind::General;
                result.error = format("ERROR:\t%s\n", e.what());
            }
        }
        send(transport_line(result), 0, kRecord);
    }
}

}  // namespace kavolta
