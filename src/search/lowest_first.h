// The prefilter rankings' common cut: the sites of lowest score first, ties by position, as ranked sites.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "site/site_descriptor.h"

namespace kavolta {

// The `keep` of the `count` sites with the lowest `score(i)`, best first (RankedSite::score is 1 - the score;
// descriptor_score and descriptor_rank stay 0). Lowest score first, then position: a total order, so the kept set
// does not depend on what the sort does with equal elements.
template <class Score>
std::vector<RankedSite> keep_lowest(std::size_t count, std::size_t keep, Score score) {
    keep = std::min(keep, count);
    std::vector<std::pair<double, std::size_t>> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = {score(i), i};
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end());
    std::vector<RankedSite> kept(keep);
    for (std::size_t i = 0; i < keep; ++i)
        kept[i] = RankedSite{all[i].second, static_cast<float>(1.0 - all[i].first), i + 1, 0, 0};
    return kept;
}

}  // namespace kavolta
