// The prefilter of a library screen: a library's sites ranked by their descriptor's similarity to a query's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "library/site_library.h"
#include "search/coarse_ranking.h"
#include "site/site_descriptor.h"

namespace kavolta {

// How --prefilter K ranks a library's sites.
enum class PrefilterRanking {
    Descriptor,  // by the descriptor alone
    Cascade,     // the descriptor's best CoarseStage::widen * K, re-ranked by a coarse search
    Predicted,   // by the full search's d1 predicted from stored site features (search/predicted_d1.h)
    Triplets,    // by the predicted d1 less the residue triplets shared (search/triplet_ranking.h)
};
// The ranking of --prefilter when none is named.
inline constexpr PrefilterRanking kDefaultPrefilterRanking = PrefilterRanking::Descriptor;
// "descriptor", "cascade", "predicted", "triplets"; nothing for any other text.
std::optional<PrefilterRanking> parse_prefilter_ranking(const std::string& text);
// The spelling parse_prefilter_ranking reads.
const char* prefilter_ranking_name(PrefilterRanking ranking);
// Whether run lines name the ranking: only those that read stored features, so
// that the runs of the older rankings keep the run line they always had.
bool run_line_names_ranking(PrefilterRanking ranking);
// The cascade's stage of a ranking: the default CoarseStage for Cascade, none for the others.
const CoarseStage* prefilter_stage(PrefilterRanking ranking);

// The sites a prefilter keeps, best first (RankedSite::position is the
// site's place among the filter's sites in library order, from 0), and how
// many sites it ranked.
struct LibraryRanking {
    std::vector<RankedSite> kept;
    std::size_t ranked = 0;
    bool coarse = false;  // re-ranked by a coarse search (the scores and ranks are its)
};

// Ranks every site of `library` that `filter` keeps against `query` and
// keeps the best `keep` (ties by library order). The descriptors are read
// once; without `coarse` no prepared site is loaded. With `coarse`, the
// descriptor keeps coarse->pool(K) sites, which are loaded and re-ranked by
// their coarse search (rerank_coarse). The kept set depends on the library,
// the filter, the query, `keep` and `coarse` only: every process of a split
// run computes the same one, on any number of `threads` (the coarse
// searches run on them; 1: on the caller's thread).
LibraryRanking rank_library(const SiteLibrary& library, const SiteFilter& filter, const PrefilterQuery& query,
                            const KeepCount& keep, const CoarseStage* coarse = nullptr, int threads = 1);

// rank_library by `ranking`: the descriptor alone, the cascade of its
// prefilter_stage, the predicted d1 or the triplet ranking (read from the
// stored features in one pass, 8 bytes held per site; no prepared site is
// loaded; scores are 1 - the prediction, or 1 - triplet_ranking_score). An Error naming `kavolta-db upgrade` when a site lacks what
// the ranking reads.
LibraryRanking rank_library(const SiteLibrary& library, const SiteFilter& filter, const PrefilterQuery& query,
                            const KeepCount& keep, PrefilterRanking ranking, int threads);

// The library sites of `ranking.kept`, in its order (best first), found in
// one walk of the filter's sites in library order; no prepared site is loaded.
// `filter` must be the one the ranking was made with.
std::vector<LibrarySite> kept_sites(const SiteLibrary& library, const SiteFilter& filter,
                                    const LibraryRanking& ranking);

}  // namespace kavolta
