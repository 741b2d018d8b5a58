// The prefilter of a matrix: each site's K nearest other sites by descriptor, and the pairs searched because of them.
#pragma once

#include <span>
#include <vector>

#include "library/library_prefilter.h"
#include "library/site_library.h"
#include "matrix/matrix_sites.h"
#include "report/target_result.h"
#include "search/coarse_ranking.h"
#include "site/site_descriptor.h"

namespace kavolta {

// A site paired with another by the prefilter, and the pair's place: the
// similarity of the two descriptors (the same both ways) and the better of
// the two ranks (the partner's among the site's nearest, or the site's among
// the partner's).
struct KeptPartner {
    int site = 0;  // index, from 1
    PrefilterPlace place;
};

// What the cascade needs of a matrix: its stage (none: the descriptor
// alone), the sites (by index - 1), whether they were placed for a search
// (otherwise each is searched from a copy moved to the origin, as a
// screen's coarse stage places a library site) and the workers.
// `ranking` Predicted or Triplets: the sites are ranked by predicted d1 (less
// the triplets shared) instead of their descriptors (features computed from
// the sites as they were loaded); `stage` is that of Cascade.
struct MatrixCascade {
    const CoarseStage* stage = nullptr;
    const std::vector<MatrixSite>* sites = nullptr;
    bool placed = true;
    int threads = 1;
    PrefilterRanking ranking = kDefaultPrefilterRanking;
};
// The cascade stage of a matrix's settings (none for the descriptor alone).
const CoarseStage* matrix_stage(const MatrixSettings& settings);

// The pairs a prefiltered matrix searches. Every site that loaded ranks every
// other site that loaded by descriptor similarity, best first, equal scores
// by index (rank_sites), and keeps its K nearest; the unordered pair {a, b} is
// kept when b is among a's K nearest or a among b's, and both its ordered
// pairs are searched. "K nearest" is not symmetric (b may be a's nearest while
// b has K nearer sites than a): the union keeps both directions of every pair
// it searches, so that every searched pair has its symmetric distance. The
// kept set depends on the descriptors, the sites that loaded and K only, so
// every process of a split run computes the same one.
//
// Under the predicted ranking (`cascade.ranking`), a site's K nearest are
// the K with the lowest predicted d1 against it (rank_by_predicted_d1, or
// rank_by_triplets under the triplet ranking; ties
// by index); the prediction is not symmetric, so a pair's place comes from
// the direction of the better rank, then the higher score.
//
// Under the cascade (`cascade.stage`), a site's K nearest are the best K of
// its widen * K nearest by descriptor, re-ranked by the coarse search of
// each against it (coarse_stage, the library screen's); a pair's place is
// then that search's similarity and rank, with its descriptor's beside
// them, from the direction of the better rank (then the higher similarity,
// then the better descriptor rank: one place whatever the order).
class KeptPairs {
public:
    // `descriptors[i]` and `usable[i]`: site i + 1's descriptor and whether it
    // loaded. K is `keep` of the other sites that loaded (a count, or a
    // percentage rounded up), at most all of them.
    KeptPairs(std::span<const SiteDescriptor> descriptors, const std::vector<bool>& usable, const KeepCount& keep,
              const MatrixCascade& cascade = {});

    // K as a count of sites.
    std::size_t nearest() const { return nearest_; }
    // The sites paired with site `index` (from 1), by index.
    const std::vector<KeptPartner>& partners(int index) const { return partners_[static_cast<std::size_t>(index - 1)]; }
    // The ordered pairs kept: twice the unordered ones.
    long long pairs() const { return pairs_; }

private:
    std::size_t nearest_ = 0;
    std::vector<std::vector<KeptPartner>> partners_;
    long long pairs_ = 0;
};

// The descriptor of each site of a matrix, by index - 1: for the sites of a
// library (`library` given), its stored descriptors of the sites `filter`
// chooses; otherwise computed from each loaded site, as a screen computes
// its reference's (a site that failed to load gets an empty one). Throws the
// library's Error for a library without descriptors.
std::vector<SiteDescriptor> matrix_descriptors(const std::vector<MatrixSite>& sites, const SiteLibrary* library,
                                               const SiteFilter& filter);

}  // namespace kavolta
