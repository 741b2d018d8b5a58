#include "matrix/site_matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavolta {

SiteMatrix::SiteMatrix(int sites)
    : n_(sites),
      d1_(static_cast<std::size_t>(sites) * static_cast<std::size_t>(sites), std::numeric_limits<double>::quiet_NaN()) {
}

void SiteMatrix::add(const PairResult& p) {
    if (!p.result.ok() || std::isnan(p.result.score.d1)) return;
    d1_[static_cast<std::size_t>(p.pair.reference - 1) * static_cast<std::size_t>(n_) +
        static_cast<std::size_t>(p.pair.target - 1)] = p.result.score.d1;
}

std::optional<double> SiteMatrix::d1(int reference, int target) const {
    const double v = d1_[static_cast<std::size_t>(reference - 1) * static_cast<std::size_t>(n_) +
                         static_cast<std::size_t>(target - 1)];
    if (std::isnan(v)) return std::nullopt;
    return v;
}

std::optional<double> SiteMatrix::distance(int a, int b) const {
    if (a == b) return 0.0;
    const std::optional<double> ab = d1(a, b), ba = d1(b, a);
    if (ab && ba) return std::min(*ab, *ba);
    return ab ? ab : ba;
}

MatrixTree cluster_sites(const SiteMatrix& matrix, const std::vector<bool>& usable, double threshold) {
    MatrixTree tree;
    for (std::size_t i = 0; i < usable.size(); ++i)
        if (usable[i]) tree.sites.push_back(static_cast<int>(i) + 1);
    const int n = static_cast<int>(tree.sites.size());
    CondensedDistances distances(n);
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            distances.at(a, b) =
                matrix.distance(tree.sites[static_cast<std::size_t>(a)], tree.sites[static_cast<std::size_t>(b)])
                    .value_or(1.0);
    tree.merges = average_linkage(std::move(distances));
    for (int position : leaf_order(tree.merges, n))
        tree.order.push_back(tree.sites[static_cast<std::size_t>(position)]);
    const std::vector<int> clusters = flat_clusters(tree.merges, n, threshold);
    tree.cluster.assign(usable.size(), 0);
    for (int position = 0; position < n; ++position) {
        const int c = clusters[static_cast<std::size_t>(position)];
        tree.cluster[static_cast<std::size_t>(tree.sites[static_cast<std::size_t>(position)] - 1)] = c;
        tree.clusters = std::max(tree.clusters, c);
    }
    return tree;
}

}  // namespace kavolta
