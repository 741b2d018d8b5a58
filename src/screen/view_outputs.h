// The outputs for looking at the results: the HTML report, the PyMOL and ChimeraX scripts, the progress line.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report/result_writer.h"
#include "screen/output_files.h"

namespace kavolta {

// Where the views go (empty: not written).
struct ViewOutputs {
    std::string report;    // --report
    std::string pymol;     // --pymol
    std::string chimerax;  // --chimerax
    std::string transfer;  // --transfer-ligands: the hits' own ligands moved onto the reference
    int view_top = 0;      // --view-top: the scripts load the best K targets by d1 (0: all)
    bool any() const { return !report.empty() || !pymol.empty() || !chimerax.empty() || !transfer.empty(); }
};

// How a command lists its answer (--sort, --top): the writer as it is, or behind a SortedWriter.
using AnswerOrder = std::function<std::unique_ptr<ResultWriter>(std::unique_ptr<ResultWriter>)>;

// Adds to `writers` the views asked for, their files to `files` (opened
// there, all together with the command's other files). The report and the
// transferred ligands list the answer as the table does (`answer`); the
// scripts sort their own targets (--view-top).
void add_view_writers(std::vector<std::unique_ptr<ResultWriter>>& writers, OutputFiles& files,
                      const ViewOutputs& where, const AnswerOrder& answer);

// The number of targets of an input list file (its site lines but the
// first) that share `shard` holds, or -1 when it is not a regular file that
// can be read again.
long long count_targets(const std::string& input_list, const Shard& shard);

}  // namespace kavolta
