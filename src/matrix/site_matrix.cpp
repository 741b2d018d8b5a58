#include "matrix/site_matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavolta {

namespace {

constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

std::optional<double> present(double v) {
    if (std::isnan(v)) return std::nullopt;
    return v;
}

// The smaller of two directions' values, or the one there is.
std::optional<double> smaller(std::optional<double> ab, std::optional<double> ba) {
    if (ab && ba) return std::min(*ab, *ba);
    return ab ? ab : ba;
}

}  // namespace

SiteMatrix::SiteMatrix(int sites, std::optional<long long> significance_sites)
    : n_(sites),
      significance_sites_(significance_sites),
      d1_(static_cast<std::size_t>(sites) * static_cast<std::size_t>(sites), kAbsent),
      e_(significance_sites ? d1_.size() : 0, kAbsent) {}

void SiteMatrix::add(const PairResult& p) {
    if (!p.result.ok() || std::isnan(p.result.score.d1)) return;
    d1_[at(p.pair.reference, p.pair.target)] = p.result.score.d1;
    if (!e_.empty() && p.result.significance) e_[at(p.pair.reference, p.pair.target)] = p.result.significance->e_value;
}

std::optional<double> SiteMatrix::d1(int reference, int target) const { return present(d1_[at(reference, target)]); }

std::optional<double> SiteMatrix::distance(int a, int b) const {
    if (a == b) return 0.0;
    return smaller(d1(a, b), d1(b, a));
}

std::optional<double> SiteMatrix::evalue(int reference, int target) const {
    if (e_.empty()) return std::nullopt;
    return present(e_[at(reference, target)]);
}

std::optional<double> SiteMatrix::symmetric_evalue(int a, int b) const {
    if (a == b) return 0.0;
    return smaller(evalue(a, b), evalue(b, a));
}

double evalue_distance(double evalue) { return std::log1p(evalue); }

MatrixTree cluster_sites(const SiteMatrix& matrix, const std::vector<bool>& usable, double threshold,
                         ClusterDistance on) {
    MatrixTree tree;
    for (std::size_t i = 0; i < usable.size(); ++i)
        if (usable[i]) tree.sites.push_back(static_cast<int>(i) + 1);
    const int n = static_cast<int>(tree.sites.size());
    CondensedDistances distances(n);
    const bool evalues = on == ClusterDistance::Evalue;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            const int x = tree.sites[static_cast<std::size_t>(a)], y = tree.sites[static_cast<std::size_t>(b)];
            distances.at(a, b) = evalues ? evalue_distance(matrix.symmetric_evalue(x, y).value_or(matrix.missing_evalue()))
                                         : matrix.distance(x, y).value_or(1.0);
        }
    if (evalues) threshold = evalue_distance(threshold);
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
