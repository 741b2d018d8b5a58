// Joining the JSON files of the shares of a matrix (--shard I/N) into the outputs of the whole matrix.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "matrix/matrix_settings.h"

namespace kavolta {

// Writes `outputs` and the summary (on `out`) exactly as one run over every
// pair writes them (the page's sites loaded again: from the library, or
// from their files). Every share's file is checked first, before any output
// is opened: all N shares present once each, every one finished, all of one
// run (the same sites, options and program version). Throws Error otherwise.
// Warnings (a site the page cannot show) go to `log`.
void merge_matrix_shares(const MatrixOutputs& outputs, const std::vector<std::string>& shares, std::ostream& out,
                         std::ostream& log);

}  // namespace kavolta
