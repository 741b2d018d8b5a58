// The prefilter's ranking of a library written on its own (--prefilter-only): the kept sites best first, as a table
// and as JSON Lines, without any search.
#pragma once

#include "library/library_prefilter.h"
#include "screen/run.h"

namespace kavolta {

// Writes the sites `ranking` kept, best first: to --table and --json, or
// as the table on the results stream when neither is given. The files are
// opened all together (a failure leaves earlier results as they were).
// `reference` is the input list's line of the reference. Returns 0.
int write_prefilter_ranking(const RunSettings& settings, const SiteLibrary& library, const SiteLine& reference,
                            const LibraryRanking& ranking, const RunStreams& streams);

}  // namespace kavolta
