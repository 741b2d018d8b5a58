// The warnings that reading a library site wrote, each line naming the site: for the logs of screens that do not
// show where each site was read, and for kavolta-db list --warnings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavolta {

// How such a line begins: "WARNING:\tLibrary site 1abc:NAD:A:1: CB not found residue A 233."
inline constexpr std::string_view kLibrarySiteWarning = "WARNING:\tLibrary site ";

// The lines of a site's stored log, each without its "WARNING:\t" and line end (empty lines left out).
std::vector<std::string> site_warning_lines(const std::string& log);

// Every warning line of `log` as a line naming the site, with its line end; other lines as they are.
std::string named_site_warnings(const std::string& site_id, const std::string& log);

}  // namespace kavolta
