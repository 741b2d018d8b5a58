/*
 * Spreads the scoring of targets over MPI ranks while keeping the records in input order. Rank 0
 * runs the usual driver with the scheduler made here: it sends the reference entry to each worker,
 * then one target at a time to idle workers, and takes the record lines back as they come. Every
 * target sent gets a sequence number, and records that arrive early wait in `done_` until their
 * number is due. A worker reads the same command line, loads the reference itself, answers each
 * target with one record and leaves on the stop message. The reference must reach a worker before
 * its first target.
 */
#include "app/mpi_screen.h"

#include <mpi.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "report/json_reader.h"

namespace kavolta {

namespace {

// The tag says how to read a message: kReference and kTarget carry an entry_message(), kRecord
// carries a transport_line(), and kStop has an empty body.
enum Tag : int { kReference = 1, kTarget = 2, kStop = 3, kRecord = 4 };

void send(const std::string& text, int to, Tag tag) {
    MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, to, tag, MPI_COMM_WORLD);
}

// Waits for a message from `from` (or any rank), polling gently: a blocking
// receive spins, and would take a core from the ranks that score.
std::string receive(int from, int& tag, int& sender) {
    MPI_Status status;
    int arrived = 0;
    // The pause doubles from 50 microseconds up to a cap: 50, 100, 200, 400, 800, 1600, then 2000,
    // so a short wait is answered fast and a long one costs little.
    for (auto pause = std::chrono::microseconds(50);;) {
        MPI_Iprobe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
        if (arrived) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    // The probe leaves the message queued, so its length can size the buffer before the receive.
    int size = 0;
    MPI_Get_count(&status, MPI_CHAR, &size);
    std::string text(static_cast<std::size_t>(size), '\0');
    // The receive names the probed source and tag, not the wildcards, so that it takes the message
    // that was measured and not one from another rank.
    MPI_Recv(text.data(), size, MPI_CHAR, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    tag = status.MPI_TAG;
    sender = status.MPI_SOURCE;
    return text;
}

// "<index>\n<line>\n<text>" (the index is 0 for the reference).
std::string entry_message(long long index, const InputListEntry& entry) {
    return std::to_string(index) + "\n" + std::to_string(entry.line) + "\n" + entry.text;
}

NumberedTarget entry_from_message(const std::string& message) {
    const std::size_t a = message.find('\n');
    const std::size_t b = message.find('\n', a + 1);
    NumberedTarget t;
    t.index = std::stoll(message.substr(0, a));
    t.entry.line = std::stoll(message.substr(a + 1, b - a - 1));
    t.entry.text = message.substr(b + 1);
    return t;
}

// Holds references only: the MpiWorkers and the source must outlive it.
class MpiRecords : public TargetRecords {
public:
    MpiRecords(MpiWorkers& workers, TargetSource& source) : workers_(workers), source_(source) {}
    std::optional<TargetResult> next() override { return workers_.next(source_); }

private:
    MpiWorkers& workers_;
    TargetSource& source_;
};

// Discards what is written to it.
class NullBuffer : public std::streambuf {
protected:
    // An overflow that returns eof would mark the stream as failed, so an eof argument is answered
    // with 0.
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Lets a worker parse the redirection options without opening the files they name, which belong to
// rank 0.
class NullRedirector : public StreamRedirector {
public:
    void reopen_input(const std::string&) override {}
    void reopen_output(const std::string&) override {}
    void reopen_log(const std::string&) override {}
};

}  // namespace

// `size` counts rank 0 too and must be at least 1. The window is at least 64 targets: 5 ranks give
// max(64, 16) = 64, 33 ranks give 128. In `busy_`, -1 marks an idle worker, another value the
// sequence number it is scoring.
MpiWorkers::MpiWorkers(int size)
    : workers_(size - 1), window_(std::max(64LL, 4LL * (size - 1))), busy_(static_cast<std::size_t>(size - 1), -1) {}

MpiWorkers::~MpiWorkers() { stop(); }

// The returned function captures `this`, so it must not be called after this object is gone. With
// no worker rank, the targets are scored in this process.
TargetScheduler MpiWorkers::scheduler() {
    return [this](TargetSource& source, const ReferenceSite& reference, const RunSettings& settings,
                  std::ostream& log) -> std::unique_ptr<TargetRecords> {
        if (workers_ == 0) return score_targets(source, reference, settings, log);
        start(reference.entry);
        return std::make_unique<MpiRecords>(*this, source);
    };
}

void MpiWorkers::start(const InputListEntry& reference) {
    for (int w = 1; w <= workers_; ++w) send(entry_message(0, reference), w, kReference);
}

// Takes one message from whichever worker answers first and marks that worker idle. Rank r has
// slot r - 1. A record is kept only if its worker had a target out.
void MpiWorkers::receive_one() {
    int tag = 0, sender = 0;
    const std::string text = receive(MPI_ANY_SOURCE, tag, sender);
    long long& sequence = busy_[static_cast<std::size_t>(sender - 1)];
    if (tag == kRecord && sequence >= 0) done_.emplace(sequence, transport_record(text));
    sequence = -1;
}

// Each turn hands out the due record if it is there, otherwise gives idle workers new targets and
// waits for one message. The window bounds how far the list is read ahead of a slow target, and so
// how many records pile up in `done_`.
std::optional<TargetResult> MpiWorkers::next(TargetSource& source) {
    for (;;) {
        const auto found = done_.find(next_out_);
        if (found != done_.end()) {
            TargetResult result = std::move(found->second);
            done_.erase(found);
            ++next_out_;
            return result;
        }
        // An error met while reading the list is held back until the records of the targets before
        // it are handed out, as in a run that reads and scores in turn.
        if (list_ended_ && next_out_ == next_in_) {
            if (list_error_) std::rethrow_exception(list_error_);
            return std::nullopt;
        }
        for (int w = 0; w < workers_ && !list_ended_ && next_in_ < next_out_ + window_; ++w) {
            if (busy_[static_cast<std::size_t>(w)] >= 0) continue;
            std::optional<NumberedTarget> target;
            try {
                target = source.next();
            } catch (...) {
                list_error_ = std::current_exception();
            }
            if (!target) {
                list_ended_ = true;
                break;
            }
            send(entry_message(target->index, target->entry), w + 1, kTarget);
            busy_[static_cast<std::size_t>(w)] = next_in_++;
        }
        // The due record is not in `done_` here, so if targets are out, a worker still has that
        // one and a message will come.
        if (next_out_ < next_in_) receive_one();
    }
}

void MpiWorkers::stop() {
    if (stopped_) return;
    stopped_ = true;
    for (long long sequence : busy_)
        if (sequence >= 0) receive_one();
    for (int w = 1; w <= workers_; ++w) send("", w, kStop);
}

void mpi_worker(int argc, char** argv) {
    NullBuffer null_buffer;
    std::ostream silent(&null_buffer);
    NullRedirector no_redirect;
    // The same command line as rank 0, which alone reports on it; whatever it
    // made of it, rank 0 ends by sending the stop.
    const CommandLine command_line = parse_command_line(argc, argv, silent, no_redirect);
    const RunSettings& settings = command_line.settings;
    std::optional<ReferenceSite> reference;
    std::string reference_error;
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    for (;;) {
        int tag = 0, sender = 0;
        const std::string message = receive(0, tag, sender);
        // Tested before the message is parsed, because the stop has no index or line to read.
        if (tag == kStop) return;
        const NumberedTarget target = entry_from_message(message);
        if (tag == kReference) {
            try {
                reference = load_reference(target.entry, settings, silent);
            } catch (const std::exception& e) {
                // Not fatal to the worker: it keeps the text and answers each target with a failed
                // record, so rank 0 gets a reply for every target it sends.
                reference_error = e.what();
            }
            continue;
        }
        TargetResult result;
        if (!reference) {
            result.index = target.index;
            result.line = target.entry.line;
            result.failure = ErrorKind::General;
            result.error = format("ERROR:\tMPI rank %d could not load the reference site: ", rank) + reference_error;
        } else {
            std::ostringstream log;
            try {
                result = score_target(target, *reference, settings, log);
                result.log = log.str();
            } catch (const std::exception& e) {
                // What ends a one-process run (not an Error: the record carries those).
                result.index = target.index;
                result.line = target.entry.line;
                result.failure = ErrorKind::General;
                result.error = format("ERROR:\t%s\n", e.what());
            }
        }
        send(transport_line(result), 0, kRecord);
    }
}

}  // namespace kavolta
