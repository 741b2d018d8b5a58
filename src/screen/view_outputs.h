// The outputs for looking at the results: the HTML report, the PyMOL and ChimeraX scripts, the progress line.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "programs/options.h"
#include "report/result_writer.h"

namespace kavolta {

// The number of targets of an input list file (its site lines but the
// first), or -1 when it is not a regular file that can be read again.
long long count_targets(const std::string& input_list);

// Adds to `writers` the outputs that the settings ask for: --report,
// --pymol, --chimerax, and the progress line on a terminal log without -v.
// Throws Error when an output file cannot be opened.
void add_view_writers(std::vector<std::unique_ptr<ResultWriter>>& writers, const RunSettings& settings,
                      std::ostream& log);

}  // namespace kavolta
