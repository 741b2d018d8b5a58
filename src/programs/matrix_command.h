// kavolta-matrix's process: its command line, the run (or the merge of shares), and the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "matrix/matrix_merge.h"
#include "matrix/matrix_run.h"

namespace kavolta {

// What the command line asks for.
struct MatrixCommand {
    MatrixSettings settings;
    bool merge = false;               // --merge: the words are the shares' JSON files
    std::vector<std::string> shares;  // with --merge
    std::optional<int> exit_status;   // --help or --version: the process ends with it
};

// Reads kavolta-matrix's options (numbers strictly; a usage Error, status 2,
// for a malformed one); --help and --version write on `out`.
MatrixCommand parse_matrix_command(const std::vector<std::string>& words, std::ostream& out);

// The whole process: parses, runs the matrix with its pairs searched as
// `schedule` arranges (or merges shares), writes an error on the standard
// error, and returns the exit status.
int matrix_main(int argc, char** argv, const PairScheduler& schedule = search_pairs);

}  // namespace kavolta
