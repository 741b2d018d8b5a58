// The command line: run settings, usage text and version line.
#pragma once

#include <atomic>
#include <optional>
#include <ostream>
#include <string>

#include "search/explore.h"

namespace kavolta {

// Everything the command line sets. A default-constructed RunSettings is a
// run with no option.
struct RunSettings {
    int nb_passes = 3;
    Explore explore;
    bool verbose = false;
    bool output_details = false;
    bool align_protein_files = false;
    int threads = 1;  // 0: all cores
    std::string infile, outfile, errfile;

    // Long options only.
    std::string table;        // --table: the results table (tab-separated)
    std::string json;         // --json: the results as JSON Lines
    bool keep_going = false;  // --keep-going: a failed target does not end the run
    std::string aligned_dir;  // --aligned-dir: where aligned copies go, under unique names
    bool precise = false;     // --precise: the precise search plan instead of the default one
    std::string report;       // --report: the HTML report
    std::string pymol;        // --pymol: a PyMOL script of the superposed sites
    std::string chimerax;     // --chimerax: a ChimeraX script of the superposed sites
    int view_top = 0;         // --view-top: the viewer scripts load the best K targets by d1 (0: all)
    std::string shard;        // --shard I/N: score only share I of N of the targets (empty: all)
    bool resume = false;      // --resume: continue the interrupted run whose --json file is given
    // --ligand-cutoff: input list words "ligand:NAME[:CHAIN[:NUMBER]]" name
    // sites by their ligand, with this cutoff in angstrom. Unset: off.
    std::optional<double> ligand_cutoff{};

    // Set by the program, not by an option: the input list would be read from
    // a terminal (no --infile, standard input a terminal).
    bool input_is_terminal = false;
    // Set by the program: the log stream is a terminal (a progress line is drawn on it without -v).
    bool log_is_terminal = false;
    // Set by the target pipeline: the threads one target's search may use now
    // (replaces `threads` for that search when set).
    const std::atomic<int>* search_threads = nullptr;
    // Set by a program that can stop a run early (the Python module on
    // Ctrl-C): when it becomes true, the searches running stop by throwing
    // Cancelled.
    const std::atomic<bool>* cancel = nullptr;

    // Both counts 0 (and no --precise): every target is scored where it
    // stands, without search.
    bool search() const { return precise || explore.nrot != 0 || explore.ntrans != 0; }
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
// option parser's own diagnostics go to `log`. A mistyped or unknown option,
// an ambiguous abbreviation or a missing argument ends the process with
// status 2 after the usage text; --help, -h and --version with status 0.
CommandLine parse_command_line(int argc, char** argv, std::ostream& log, StreamRedirector& redirect);

// The usage text, then the long-only options under a heading of their own.
void print_help(std::ostream& log);

// The exit status of a run with --keep-going in which some targets failed.
inline constexpr int kExitSomeTargetsFailed = 3;

}  // namespace kavolta
