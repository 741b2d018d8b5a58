// The run driver: the input list, the reference, the target loop and the reports.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "align/alignment.h"
#include "cli/options.h"
#include "input/protein.h"

namespace kavolta {

// Whether an input or residue list line is passed over: nothing read, or a
// first character that is '#', a line feed or a space.
bool is_skipped_line(const std::string& line);

// Reads a residue list file into the listed residues of `site`.
void read_residue_list(Protein& site);

// Loads a site from an input list line: residue list, structure file,
// preparation, centre and (when a search is made) the move to the origin.
void load_site(Protein& site, const std::string& line, const RunSettings& settings, bool reference,
               std::ostream& log);

// The site centre: the C-alpha positions of the known residues, summed and
// divided by the number of all listed residues.
Point site_center(const Protein& site);
Protein& protein_to_origin(Protein& site);

// Runs the whole job; throws Error on any error. Returns the exit status (0).
int run(const RunSettings& settings, std::istream& in, std::ostream& out, std::ostream& log);

}  // namespace kavolta
