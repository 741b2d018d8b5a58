// kavolta-mpi: kavolta over MPI processes (mpirun -np K kavolta-mpi <kavolta's options>). Rank 0 reads the
// input list and writes every output exactly as kavolta does; ranks 1 to K-1 score the targets.
#include "core/null_stream.h"
#include "mpi/mpi_program.h"
#include "mpi/mpi_screen.h"
#include "programs/options.h"
#include "programs/program.h"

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
    return kavolta::run_mpi_program(
        argc, argv,
        [&](int size) {
            kavolta::MpiWorkers workers(size);
            const int status = kavolta::command_main(argc, argv, workers.scheduler());
            workers.stop();
            return status;
        },
        [&] { return worker_main(argc, argv); });
}
