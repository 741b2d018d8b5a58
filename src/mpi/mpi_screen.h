// A screen spread over MPI processes: rank 0 reads the list and writes every output, the other ranks score targets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "screen/target_pipeline.h"

namespace kavolta {

// Rank 0's view of the worker ranks (1 to size - 1). Each worker is given one
// target at a time and the next as soon as its record comes back, so that a
// slow target holds up only its own worker; at most `window` targets past the
// oldest unwritten one are handed out, so that memory stays flat. Records
// travel as JSON lines (transport_line) and are handed out in input order.
class MpiWorkers {
public:
    explicit MpiWorkers(int size);
    ~MpiWorkers();  // stop()
    MpiWorkers(const MpiWorkers&) = delete;
    MpiWorkers& operator=(const MpiWorkers&) = delete;

    // Scores the run's targets on the workers (in this process when there are none).
    TargetScheduler scheduler();
    // Waits for the records still being scored (they are dropped) and tells
    // every worker to end. Done once; every run of rank 0 ends with it.
    void stop();

    // Used by the scheduler's records.
    std::optional<TargetResult> next(TargetSource& source);
    void start(const InputListEntry& reference);

private:
    void receive_one();

    int workers_;
    long long window_;
    bool stopped_ = false;
    bool list_ended_ = false;
    std::exception_ptr list_error_;
    long long next_in_ = 0, next_out_ = 0;
    std::vector<long long> busy_;  // per worker: the sequence number of its target, -1 when idle
    std::map<long long, TargetResult> done_;
};

// The loop of a worker rank: scores the targets rank 0 sends, with the
// settings of the same command line, until rank 0 says stop.
void mpi_worker(int argc, char** argv);

}  // namespace kavolta
