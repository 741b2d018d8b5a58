// The command line: run settings, usage text, version line and banner.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "align/explore.h"
#include "cli/version.h"

namespace kavolta {

struct RunSettings {
    int nb_passes = 3;
    Explore explore;
    bool verbose = false;
    bool output_details = false;
    bool align_protein_files = false;
    int threads = 1;  // 0: all cores
    std::string infile, outfile, errfile;

    // Both counts 0: every target is scored where it stands, without search.
    bool search() const { return explore.nrot != 0 || explore.ntrans != 0; }
};

// Reopens the standard streams on named files as the options are met.
class StreamRedirector {
public:
    virtual ~StreamRedirector() = default;
    // Each throws Error("Error : unknow file <name>\n") when the file cannot be opened.
    virtual void reopen_input(const std::string& name) = 0;
    virtual void reopen_output(const std::string& name) = 0;
    virtual void reopen_log(const std::string& name) = 0;
};

struct CommandLine {
    RunSettings settings;
    std::optional<int> exit_status;  // set when the process ends after the options
};

// Reads the options left to right; the usage text, the version line and the
// option parser's own diagnostics go to `log`.
CommandLine parse_command_line(int argc, char** argv, std::ostream& log, StreamRedirector& redirect);

void print_help(std::ostream& log);
void print_credentials(std::ostream& out);

}  // namespace kavolta
