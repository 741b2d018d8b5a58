// kavolta-mpi: kavolta over MPI processes (mpirun -np K kavolta-mpi <kavolta's options>). Rank 0 reads the
// input list and writes every output exactly as kavolta does; ranks 1 to K-1 score the targets.
#include <mpi.h>

#include "core/null_stream.h"
#include "mpi/mpi_screen.h"
#include "programs/options.h"
#include "programs/program.h"

#if defined(__SANITIZE_ADDRESS__)
// OpenMPI's plugins keep allocations past MPI_Finalize (reported from unloaded
// modules, so no suppression can name them): leak checking is left to the
// kavolta executable, which runs the same code apart from the MPI messages.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

// A worker rank reads the same command line as rank 0, which alone reports on
// it; whatever it made of it, rank 0 ends by sending the stop. Returns the
// rank's exit status: that of a command line that ends the run before any
// target (2 for a usage error), else 0.
int worker_main(int argc, char** argv) {
    kavolta::NullStream silent;
    kavolta::NoRedirector no_redirect;
    int status = 0;
    std::optional<kavolta::RunSettings> settings;
    try {
        kavolta::CommandLine line =
            kavolta::parse_command_line(argc, argv, silent, no_redirect, kavolta::ParserMessages::Hidden);
        status = line.exit_status.value_or(0);
        if (!line.exit_status) settings = std::move(line.settings);
    } catch (const kavolta::Error& e) {
        status = e.status();
    }
    kavolta::mpi_worker(settings);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    int status = 0;
    if (rank == 0) {
        kavolta::MpiWorkers workers(size);
        status = kavolta::command_main(argc, argv, workers.scheduler());
        workers.stop();
    } else {
        status = worker_main(argc, argv);
    }
    MPI_Finalize();
    return status;
}
