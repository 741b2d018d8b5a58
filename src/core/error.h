// The error type: every failure that ends a run (or a target), with its exact message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kavolta {

// What failed. A screen that goes on past failed targets records the kind of
// each failure as a short keyword (see error_keyword).
enum class ErrorKind {
    General,         // anything else (out of memory, an internal fault)
    Usage,           // the command line itself is wrong
    Settings,        // search settings that cannot be searched
    InputList,       // the input list is missing, empty or names a site badly
    SiteList,        // a residue list file that cannot be read, or an empty site
    Format,          // a structure file name with no known suffix
    Structure,       // a structure file that cannot be read or breaks a rule
    MissingResidue,  // a listed residue that the structure file lacks
    Output,          // a result, log or aligned copy that cannot be written
};

// "error", "usage", "settings", "input_list", "site_list", "format",
// "structure", "missing_residue", "output".
std::string_view error_keyword(ErrorKind kind);

// An error. `what()` is the exact text written on the log stream (it carries
// its own line end, or none where the message has none).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, ErrorKind kind = ErrorKind::General)
        : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const { return kind_; }
    // The process exit status: 2 for a usage error, 1 for any other.
    int status() const { return kind_ == ErrorKind::Usage ? 2 : 1; }

private:
    ErrorKind kind_;
};

// Work ended because a stop was asked for (Ctrl-C in an interactive session),
// after the work already running finished: its results are not complete.
class Cancelled : public Error {
public:
    Cancelled() : Error("ERROR:\tStopped on request before the end.\n") {}
};

}  // namespace kavolta
