// kavolta-db: builds a site library from folders of structures, and tells what a library holds.
#pragma once

#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace kavolta {

// Runs kavolta-db on its arguments (without the program name). Results go to
// `out`, errors to `err` as "ERROR:\t..." lines, the build's progress line to
// `err` when `terminal`. Returns the exit status: 0, 1 for bad input, 2 for a
// wrong command line, kExitInterrupted for a build stopped by `stop` (what
// it stored is kept, and the same command resumes it).
int run_db_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal,
                std::stop_token stop = {});

// The status of a build stopped on request: that of a process ended by Ctrl-C (128 + SIGINT).
inline constexpr int kExitInterrupted = 130;

}  // namespace kavolta
