// A screen spread over MPI processes: rank 0 reads the list and writes every output, the other ranks score targets.
#pragma once

#include <memory>
#include <optional>

#include "screen/remote_workers.h"
#include "screen/target_pipeline.h"

namespace kavolta {

// Rank 0's side: the worker ranks (1 to size - 1) score the run's targets
// (or rank 0 itself when there are none).
class MpiWorkers {
public:
    explicit MpiWorkers(int size);
    ~MpiWorkers();
    MpiWorkers(const MpiWorkers&) = delete;
    MpiWorkers& operator=(const MpiWorkers&) = delete;

    TargetScheduler scheduler();
    // Waits for the records still being scored (they are dropped) and tells
    // every worker to end. Every run of rank 0 ends with it.
    void stop();

private:
    std::unique_ptr<WorkerLink> link_;
    RemoteWorkers workers_;
};

// The loop of a worker rank: scores the targets rank 0 sends, with the
// settings of the same command line, until rank 0 says stop. Without
// settings (a command line that ends the run before any target, which rank 0
// reports) it only waits for the stop.
void mpi_worker(const std::optional<RunSettings>& settings);

}  // namespace kavolta
