// The output files that long options name (--table, --json, --report, ...), opened for writing.
#pragma once

#include <fstream>
#include <memory>
#include <string>

namespace kavolta {

// Opens `path` for writing (truncated, or appended to with `append`); an
// Error naming the file and its option (without its dashes) when it cannot be.
std::unique_ptr<std::ofstream> open_output(const std::string& path, const char* option, bool append = false);

}  // namespace kavolta
