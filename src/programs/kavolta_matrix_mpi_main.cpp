// kavolta-matrix-mpi: kavolta-matrix over MPI processes (mpirun -np K kavolta-matrix-mpi <kavolta-matrix's
// options>). Rank 0 loads the sites and writes every output exactly as kavolta-matrix does; ranks 1 to K-1 search
// the pairs.
#include "core/null_stream.h"
#include "mpi/mpi_matrix.h"
#include "mpi/mpi_program.h"
#include "programs/matrix_command.h"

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
    return kavolta::run_mpi_program(
        argc, argv,
        [&](int size) {
            kavolta::MpiMatrixWorkers workers(size);
            const int status = kavolta::matrix_main(argc, argv, workers.scheduler());
            workers.stop();
            return status;
        },
        [&] { return worker_main(argc, argv); });
}
