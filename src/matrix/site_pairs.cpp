#include "matrix/site_pairs.h"

namespace kavolta {

SitePairs::SitePairs(const std::vector<bool>& usable, Shard shard) : shard_(shard) {
    for (std::size_t i = 0; i < usable.size(); ++i)
        if (usable[i]) sites_.push_back(static_cast<int>(i) + 1);
}

long long SitePairs::total() const {
    const auto n = static_cast<long long>(sites_.size());
    return n * (n > 0 ? n - 1 : 0);
}

std::optional<SitePair> SitePairs::next() {
    while (row_ < sites_.size()) {
        if (column_ == row_) ++column_;
        if (column_ >= sites_.size()) {
            ++row_;
            column_ = 0;
            continue;
        }
        const SitePair pair{++number_, sites_[row_], sites_[column_]};
        ++column_;
        if (shard_.holds(pair.number)) return pair;
    }
    return std::nullopt;
}

}  // namespace kavolta
