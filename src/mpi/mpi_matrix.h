// A matrix spread over MPI processes: rank 0 loads the sites and writes every output, the other ranks search pairs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "matrix/matrix_run.h"
#include "screen/remote_executor.h"

namespace kavolta {

// Rank 0's side: the worker ranks (1 to size - 1) search the run's pairs (or
// rank 0 itself when there are none). Each worker is sent the sites, loads
// them itself, then gets one pair at a time.
class MpiMatrixWorkers {
public:
    explicit MpiMatrixWorkers(int size);
    ~MpiMatrixWorkers();
    MpiMatrixWorkers(const MpiMatrixWorkers&) = delete;
    MpiMatrixWorkers& operator=(const MpiMatrixWorkers&) = delete;

    PairScheduler scheduler();
    // Waits for the pairs still being searched (they are dropped) and tells
    // every worker to end. Every run of rank 0 ends with it.
    void stop();

private:
    std::unique_ptr<WorkerLink> link_;
    RemoteExecutor<SitePair, PairResult> executor_;
};

// The sites as rank 0 sends them, and back.
std::string sites_message(const std::vector<MatrixSite>& sites);
std::vector<MatrixSiteListing> sites_from_message(const std::string& message);

// The loop of a worker rank: loads the sites rank 0 sends, then searches the
// pairs it sends, with the settings of the same command line, until rank 0
// says stop. Without settings (a command line that ends the run before any
// pair, which rank 0 reports) it only waits for the stop.
void mpi_matrix_worker(const std::optional<MatrixSettings>& settings);

}  // namespace kavolta
