// The records of a matrix run (its header, its pairs, its end) and the interface of every output written from them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "matrix/matrix_settings.h"
#include "matrix/matrix_sites.h"
#include "matrix/site_matrix.h"

namespace kavolta {

// What every output starts with: the run's settings and its sites.
struct MatrixInfo {
    std::string version;
    std::string library;  // the site library the sites come from (empty: an input list)
    bool search = true;   // false: every pair scored where the sites stand
    nlohmann::ordered_json options = nlohmann::ordered_json::object();  // every option that bears on the scores
    std::optional<Shard> shard;                                         // a run of one share of the pairs
    std::vector<MatrixSite> sites;

    // A run of --prefilter K: its pairs carry their prefilter place.
    bool prefiltered() const { return options.contains("prefilter"); }
    // A run with significance: its scored pairs carry their P- and E-values, the E-values counting
    // significance_sites() sites searched per reference (none without significance).
    bool significance() const { return significance_sites().has_value(); }
    std::optional<long long> significance_sites() const {
        const auto n = options.find("significance_sites");
        if (n == options.end() || !n->is_number_integer()) return std::nullopt;
        return n->get<long long>();
    }
    // Its prefilter is the cascade: a pair's place is the coarse stage's, then the descriptor's.
    bool cascade() const { return options.contains("prefilter_coarse"); }
};

// What a finished run adds: its counts, the matrix it kept and the tree.
struct MatrixSummary {
    long long pairs = 0;   // pairs of the whole matrix (every share's)
    long long failed = 0;  // pairs that could not be searched
    const SiteMatrix* matrix = nullptr;
    const MatrixTree* tree = nullptr;
    double cluster_threshold = 0.6;  // in the unit of cluster_on
    ClusterDistance cluster_on = ClusterDistance::D1;
};

// An output of a matrix: given the header, each pair's record in pair
// order, then the summary.
class PairWriter {
public:
    virtual ~PairWriter() = default;
    virtual void begin(const MatrixInfo&) {}
    virtual void write(const PairResult&) {}
    virtual void end(const MatrixInfo&, const MatrixSummary&) {}
};

}  // namespace kavolta
