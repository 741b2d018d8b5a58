#include "mpi/mpi_program.h"

#include <mpi.h>

#if defined(__SANITIZE_ADDRESS__)
// OpenMPI's plugins keep allocations past MPI_Finalize (reported from unloaded
// modules, so no suppression can name them): leak checking is left to the
// executables without MPI, which run the same code apart from the MPI messages.
// Defined here, in the file every MPI executable calls, so that it is linked.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace kavolta {

int run_mpi_program(int& argc, char**& argv, const std::function<int(int size)>& rank0,
                    const std::function<int()>& worker) {
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const int status = rank == 0 ? rank0(size) : worker();
    MPI_Finalize();
    return status;
}

}  // namespace kavolta
