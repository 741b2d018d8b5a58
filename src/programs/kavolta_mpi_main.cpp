// kavolta-mpi: kavolta over MPI processes (mpirun -np K kavolta-mpi <kavolta's options>). Rank 0 reads the
// input list and writes every output exactly as kavolta does; ranks 1 to K-1 score the targets.
#include <mpi.h>

#include "mpi/mpi_screen.h"
#include "programs/program.h"

#if defined(__SANITIZE_ADDRESS__)
// OpenMPI's plugins keep allocations past MPI_Finalize (reported from unloaded
// modules, so no suppression can name them): leak checking is left to the
// kavolta executable, which runs the same code apart from the MPI messages.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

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
        status = kavolta::mpi_worker(argc, argv);
    }
    MPI_Finalize();
    return status;
}
