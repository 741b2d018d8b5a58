// Helpers of the matrix's end-to-end tests: running kavolta-matrix (and its MPI form), its outputs, and their text.
#pragma once

#include <string>
#include <vector>

#include "support.h"

namespace kavolta::test {

// The repository's root: the matrix's lists name their files from there.
std::string repo_root();

std::vector<std::string> fields_of(const std::string& line);  // split at tabs

// kavolta-matrix with `args`, run from the repository's root.
RunResult run_matrix(const std::vector<std::string>& args, const std::string* input = nullptr);
#ifdef KAVOLTA_MATRIX_MPI_BINARY
// kavolta-matrix-mpi on `ranks` processes (rank 0 writes, the others search).
RunResult run_matrix_mpi(int ranks, const std::vector<std::string>& args);
#endif

// Every output of a matrix run, the page's date left out.
struct MatrixOutputFiles {
    RunResult run;
    std::string table, square, distance, json, newick, clusters, report;
    std::string evalues;  // dir/name.evalues.tsv, when a run writes it (--evalues); empty otherwise
};
// The options that write every output as dir/name.* (but --evalues, which asks for the significance).
std::vector<std::string> output_options(const TempDir& dir, const std::string& name);
// Those outputs, read after `run`.
MatrixOutputFiles outputs_of(const TempDir& dir, const std::string& name, RunResult run);
// Every output and the summary the same, and the same status.
void expect_same(const MatrixOutputFiles& expected, const MatrixOutputFiles& got);

}  // namespace kavolta::test
