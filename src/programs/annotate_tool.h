// kavolta-annotate: a structure's pockets found and each screened against a site library, in one table, JSON and page.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kavolta {

// Runs kavolta-annotate on its command line (without the program name): the table on `out` when no output file is
// named, messages on `log`. Returns the exit status; never ends the process.
int run_annotate_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& log);

}  // namespace kavolta
