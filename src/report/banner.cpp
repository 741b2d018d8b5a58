#include "report/banner.h"

#include "core/text.h"
#include "core/version.h"

namespace kavolta {

void print_credentials(std::ostream& out) {
    const char* const hyphens = "-------------------------------------------------------------\n";
    out << hyphens;
    out << format("               Kavolta Version %s\n", kavolta_version);
    out << "\n";
    out << "                       Jan. 2009\n";
    out << "\n";
    out << "              Binding site superposition and\n";
    out << "                 fingerprint similarity\n";
    out << "                by the Kavolta developers\n";
    out << hyphens;
}

}  // namespace kavolta
