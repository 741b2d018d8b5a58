// The pairs a matrix searches: every ordered pair of its sites that loaded (or the prefilter's), numbered, and a share.
#pragma once

#include <optional>
#include <vector>

#include "report/target_result.h"

namespace kavolta {

// An ordered pair of sites: the target site searched against the reference site.
struct SitePair {
    long long number = 0;  // its place among the pairs of the whole matrix, from 1
    int reference = 0;     // site indices, from 1
    int target = 0;
    std::optional<PrefilterPlace> prefilter;  // why a prefiltered matrix searches it
};

class KeptPairs;

// The pairs in order: references by index, and for each every other site
// that loaded, by index (with a prefilter, every site it pairs with the
// reference). A site that failed to load is in no pair. The pairs are
// numbered from 1 in this order, those of the prefilter only when there is
// one. A share (--shard I/N) holds pair k when (k - 1) mod N is I, so that
// every share gets pairs of every row.
class SitePairs {
public:
    // `usable[i]`: whether site i + 1 loaded; `kept`: the prefilter's pairs
    // (outlives this), or every pair when null.
    SitePairs(const std::vector<bool>& usable, Shard shard, const KeptPairs* kept = nullptr);

    // The number of pairs of the whole matrix.
    long long total() const;
    // The next pair of the share, or nothing after the last.
    std::optional<SitePair> next();

private:
    std::vector<int> sites_;  // the usable site indices, ascending
    Shard shard_;
    const KeptPairs* kept_;
    std::size_t row_ = 0, column_ = 0;  // positions in sites_ (in the row's partners, with kept_) of the next pair
    long long number_ = 0;              // pairs passed so far
};

}  // namespace kavolta
