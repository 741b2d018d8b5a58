// kavolta's command line: the options into run settings, the usage text and the version line.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "screen/run_settings.h"

namespace kavolta {

// Reopens the standard streams on named files as the options are met.
class StreamRedirector {
public:
    virtual ~StreamRedirector() = default;
    // Each throws Error("Error : unknow file <name>\n") when the file cannot be opened.
    virtual void reopen_input(const std::string& name) = 0;
    virtual void reopen_output(const std::string& name) = 0;
    virtual void reopen_log(const std::string& name) = 0;
};

// Reopens nothing: for reading a command line without acting on it (a
// worker rank, or a first look before the run).
class NoRedirector : public StreamRedirector {
public:
    void reopen_input(const std::string&) override {}
    void reopen_output(const std::string&) override {}
    void reopen_log(const std::string&) override {}
};

struct CommandLine {
    RunSettings settings;
    std::optional<int> exit_status;  // set when the process ends after the options
};

// Whether the option parser writes its own diagnostics on the standard error.
enum class ParserMessages { Shown, Hidden };

// Reads the options left to right; the usage text, the version line and the
// option parser's own diagnostics go to `log`. A mistyped or unknown option,
// an ambiguous abbreviation or a missing argument ends the process with
// status 2 after the usage text; --help, -h and --version with status 0. A
// long option's malformed number is a usage Error (status 2); a designed
// option's number is read as atoi or atof read it, with a warning on `log`
// when the word is not all number.
CommandLine parse_command_line(int argc, char** argv, std::ostream& log, StreamRedirector& redirect,
                               ParserMessages messages = ParserMessages::Shown);

// The usage text, then the long-only options under a heading of their own.
void print_help(std::ostream& log);

}  // namespace kavolta
