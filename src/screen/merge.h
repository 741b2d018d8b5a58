// Joining the JSON files of the shares of a screen (--shard I/N) into the outputs of the whole screen.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kavolta {

struct MergeSettings {
    std::string table;                // --table: the results table of the whole screen
    std::string json;                 // --json: its JSON Lines
    std::string outfile;              // --outfile: where the results text goes (the name in errors)
    std::vector<std::string> shares;  // the JSON files of the shares, in any order
};

// Writes the results text of the whole screen on `out`, and the table and
// JSON files asked for, exactly as one run over the whole list writes them.
// Every share's file is checked first: all N shares present once each, every
// file finished (its closing line written), all from the same reference,
// options, program version and input list. Throws Error otherwise.
void merge_shares(const MergeSettings& settings, std::ostream& out);

}  // namespace kavolta
