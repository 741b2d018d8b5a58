// Every output of a matrix run or merge, as writers of its records, their files opened all together.
#pragma once

#include <memory>
#include <vector>

#include "matrix/matrix_records.h"
#include "matrix/matrix_settings.h"
#include "screen/output_files.h"

namespace kavolta {

// The files are declared before the writers, so that they outlive them.
struct MatrixWriters {
    OutputFiles files;
    std::vector<std::unique_ptr<PairWriter>> writers;
    std::vector<PairWriter*> replayed;  // those that a resumed run's kept pairs are written to again
};

// Adds the writers of `outputs` (their files to `writers.files`, not yet
// opened). With `resumed_json`, the JSON file is kept and its run and site
// lines are taken as written when `json_header_written`.
void add_matrix_writers(MatrixWriters& writers, const MatrixOutputs& outputs, bool resumed_json = false,
                        bool json_header_written = false);

// Refuses outputs made of E-values (--cluster-on evalue, --evalues) for the records of a run without significance
// (`source` names their file).
void check_significance_outputs(const MatrixOutputs& outputs, const MatrixInfo& info, const std::string& source);

// The run's summary on the standard output: counts (with a prefilter, the pairs it kept of all) and the clusters.
std::string matrix_summary_text(const MatrixInfo& info, const MatrixSummary& summary);

}  // namespace kavolta
