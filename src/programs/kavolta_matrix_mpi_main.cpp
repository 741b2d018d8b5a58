// kavolta-matrix-mpi: kavolta-matrix over MPI processes (mpirun -np K kavolta-matrix-mpi <kavolta-matrix's
// options>). Rank 0 loads the sites and writes every output exactly as kavolta-matrix does; ranks 1 to K-1 search
// the pairs.
#include <mpi.h>

#include "core/null_stream.h"
#include "mpi/mpi_matrix.h"
#include "programs/matrix_command.h"

#if defined(__SANITIZE_ADDRESS__)
// OpenMPI's plugins keep allocations past MPI_Finalize: leak checking is left
// to kavolta-matrix, which runs the same code apart from the MPI messages.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

// A worker rank reads the same command line as rank 0, which alone reports on
// it; whatever it made of it, rank 0 ends by sending the stop.
int worker_main(int argc, char** argv) {
    kavolta::NullStream silent;
    int status = 0;
    std::optional<kavolta::MatrixSettings> settings;
    try {
        kavolta::MatrixCommand command =
            kavolta::parse_matrix_command(std::vector<std::string>(argv + 1, argv + argc), silent);
        status = command.exit_status.value_or(0);
        if (!command.exit_status && !command.merge) settings = std::move(command.settings);
    } catch (const kavolta::Error& e) {
        status = e.status();
    }
    kavolta::mpi_matrix_worker(settings);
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
        kavolta::MpiMatrixWorkers workers(size);
        status = kavolta::matrix_main(argc, argv, workers.scheduler());
        workers.stop();
    } else {
        status = worker_main(argc, argv);
    }
    MPI_Finalize();
    return status;
}
