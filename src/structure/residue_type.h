// Three-letter residue names to one-letter type codes.
#pragma once

#include <ostream>
#include <string_view>

namespace kavolta {

// The code of a residue name ('?' and a warning on `log` for an unknown name).
char aa_short(std::string_view name, std::ostream& log);

}  // namespace kavolta
