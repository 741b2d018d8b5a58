// kavolta-site: writes the residue list of the site around a ligand, lists a structure's ligands, or builds an input
// list for a folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kavolta {

// Runs kavolta-site on its arguments (without the program name). Results go
// to `out` (or to the -o file, written only once complete), errors to `err`
// as "ERROR:\t..." lines. Returns the exit status: 0, 1 for bad input, 2 for
// a wrong command line.
int run_site_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kavolta
