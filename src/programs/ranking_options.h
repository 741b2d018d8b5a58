// The prefilter's ranking on a companion executable's command line: --prefilter-ranking and --prefilter-coarse.
#pragma once

#include <optional>

#include "core/arguments.h"
#include "library/library_prefilter.h"

namespace kavolta {

// Adds --prefilter-ranking descriptor|cascade (another word is a usage error, with kavolta's message) and
// --prefilter-coarse (the cascade's other spelling) to `args`, both setting `ranking`; the last given stands.
void add_prefilter_ranking_options(Arguments& args, std::optional<PrefilterRanking>& ranking);

}  // namespace kavolta
