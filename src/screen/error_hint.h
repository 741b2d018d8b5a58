// What a user at a terminal is told after an error of a site of the input list: where it is named, and what helps.
#pragma once

#include <string>

#include "screen/run_settings.h"

namespace kavolta {

enum class ListedSite { Reference, Target };

// A further line after the error of the site on input list line `line`: that line (FILE:LINE), and the options that
// lead on (--check lists every line that fails; for a target, --keep-going skips the targets that fail). Empty
// where the log is not a terminal, so that the log of a run read by programs keeps its lines.
std::string input_line_hint(const RunSettings& settings, long long line, ListedSite site);

}  // namespace kavolta
