// Joining the JSON files of the shares of a screen (--shard I/N) into the outputs of the whole screen.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "report/target_result.h"
#include "screen/view_outputs.h"

namespace kavolta {

struct MergeSettings {
    std::string table;                // --table: the results table of the whole screen
    std::string json;                 // --json: its JSON Lines
    std::string outfile;              // --outfile: where the results text goes (the name in errors)
    ViewOutputs views;                // --report, --pymol, --chimerax, --transfer-ligands
    // --view-top: as kavolta's (unset: every target of an input list, the
    // best kLibraryViewTop of a library screen's).
    std::optional<int> view_top{};
    bool sort = false;                // --sort: table, JSON and report best first, as kavolta --sort
    long long top = 0;                // --top N: only the best N there (0: all)
    std::vector<std::string> shares;  // the JSON files of the shares, in any order
};

// The last line of a file (without its line end), read from its end; "" when
// the file does not end with a line end (a share whose run was cut short).
std::string last_line(const std::string& path);

// A share as its JSON file names itself: the file and its place in its split.
struct ShareName {
    std::string path;
    Shard shard;
};

// Checks that `shares` are the shares of one split, each given once and none
// missing: else an Error naming the files. `same_run(k)` is asked of each
// share k after its split's count is checked, and throws when share k does not
// come from the run of share 0.
void check_split(const std::vector<ShareName>& shares, const std::function<void(std::size_t)>& same_run);

// Writes the results text of the whole screen (on `standard_output` without
// --outfile), and the table, JSON and views asked for, exactly as
// one run over the whole list writes them (the views load the sites again
// from their files, as the run loaded them). Every share's file is checked
// first, before any output is opened: all N shares present once each, every
// file finished (its closing line written), all from the same reference,
// options, program version and input list. Throws Error otherwise. Warnings
// (a site that cannot be shown) go to `log`.
void merge_shares(const MergeSettings& settings, std::ostream& standard_output, std::ostream& log);

}  // namespace kavolta
