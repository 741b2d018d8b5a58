#include "matrix/site_pairs.h"

#include "matrix/matrix_prefilter.h"

namespace kavolta {

SitePairs::SitePairs(const std::vector<bool>& usable, Shard shard, const KeptPairs* kept) : shard_(shard), kept_(kept) {
    for (std::size_t i = 0; i < usable.size(); ++i)
        if (usable[i]) sites_.push_back(static_cast<int>(i) + 1);
}

long long SitePairs::total() const {
    if (kept_ != nullptr) return kept_->pairs();
    const auto n = static_cast<long long>(sites_.size());
    return n * (n > 0 ? n - 1 : 0);
}

std::optional<SitePair> SitePairs::next() {
    while (row_ < sites_.size()) {
        const int reference = sites_[row_];
        SitePair pair;
        if (kept_ != nullptr) {
            const std::vector<KeptPartner>& partners = kept_->partners(reference);
            if (column_ >= partners.size()) {
                ++row_;
                column_ = 0;
                continue;
            }
            pair = SitePair{++number_, reference, partners[column_].site, partners[column_].place};
        } else {
            if (column_ == row_) ++column_;
            if (column_ >= sites_.size()) {
                ++row_;
                column_ = 0;
                continue;
            }
            pair = SitePair{++number_, reference, sites_[column_], std::nullopt};
        }
        ++column_;
        if (shard_.holds(pair.number)) return pair;
    }
    return std::nullopt;
}

}  // namespace kavolta
