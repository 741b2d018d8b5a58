// Joining the JSON files of the shares of a screen (--shard I/N) into the outputs of the whole screen.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "screen/view_outputs.h"

namespace kavolta {

struct MergeSettings {
    std::string table;                // --table: the results table of the whole screen
    std::string json;                 // --json: its JSON Lines
    std::string outfile;              // --outfile: where the results text goes (the name in errors)
    ViewOutputs views;                // --report, --pymol, --chimerax, --view-top
    std::vector<std::string> shares;  // the JSON files of the shares, in any order
};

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
