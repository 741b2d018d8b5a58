// The frame of an MPI executable: rank 0 runs the program and writes every output, the other ranks work for it.
#pragma once

#include <functional>

namespace kavolta {

// Starts MPI, runs `rank0(size)` on rank 0 (size: the number of ranks) and
// `worker()` on every other rank, ends MPI, and returns this rank's exit
// status. Under AddressSanitizer leak checking is off in the executables that
// call it: OpenMPI's plugins keep allocations past MPI_Finalize.
int run_mpi_program(int& argc, char**& argv, const std::function<int(int size)>& rank0,
                    const std::function<int()>& worker);

}  // namespace kavolta
