// The prefilter's cascade done the plain way: every site of the descriptor's pool loaded, placed and searched
// on the coarse grid in full, in pool order on one thread, then ranked. It exists to prove that rank_library's
// coarse stage (bounded by the kept set's cut, on several threads) keeps the same sites with the same doubles.
#pragma once

#include "library/library_prefilter.h"

namespace kavolta::reference {

LibraryRanking rank_library_cascade(const SiteLibrary& library, const SiteFilter& filter, const PrefilterQuery& query,
                                    const KeepCount& keep, const CoarseStage& stage);

}  // namespace kavolta::reference
