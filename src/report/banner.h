// The banner that opens the results (and, with --verbose, the log).
#pragma once

#include <ostream>

namespace kavolta {

void print_credentials(std::ostream& out);

}  // namespace kavolta
