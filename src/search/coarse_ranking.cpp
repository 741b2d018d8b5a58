#include "search/coarse_ranking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include "core/error.h"
#include "core/executor.h"
#include "core/null_stream.h"
#include "search/search.h"
#include "site/site_loader.h"

namespace kavolta {

Explore CoarseStage::grid() const {
    Explore e;
    e.nrot = angle_steps;
    e.ntrans = translations;
    e.itrans = translation_range;
    return explore_update_steps(e);
}

Explore coarse_grid() { return CoarseStage{}.grid(); }

std::size_t CoarseStage::pool(std::size_t keep, std::size_t total) const {
    const double wanted = std::ceil(widen * static_cast<double>(keep) - 1e-9);
    return std::min(total, std::max(keep, static_cast<std::size_t>(std::max(wanted, 0.0))));
}

PrefilterQuery prefilter_query(const Protein& site, bool at_origin) {
    PrefilterQuery query;
    query.descriptor = site_descriptor(site);
    NullStream silent;
    if (at_origin) {
        query.map = map_compute(site, silent);
        query.features = prediction_features(site, query.map);
        query.triplets = triplet_fingerprint(site);
    } else {
        Protein moved = site;
        query.map = map_compute(protein_to_origin(moved), silent);
        query.features = prediction_features(moved, query.map);
        query.triplets = triplet_fingerprint(moved);
    }
    return query;
}

double coarse_similarity(const Map& query_map, const Protein& site, const Explore& grid) {
    std::vector<Alignment> best(1);
    align_n_passes(query_map, site, best, grid);
    return 1.0 - best[0].score.d1;
}

double coarse_similarity(const Map& query_map, const Protein& site, const CoarseStage& stage) {
    const Explore grid = stage.grid();
    if (!stage.refine) return coarse_similarity(query_map, site, grid);
    std::vector<Alignment> best(1);
    align_n_passes(query_map, site, best, grid);
    if (best[0].score.d1 != 0.0) align_optimize(query_map, site, best[0], explore_refinement(grid));
    return 1.0 - best[0].score.d1;
}

std::optional<double> coarse_similarity_from(const Map& query_map, const Protein& site, const Explore& grid,
                                             double floor) {
    // A similarity of at least `floor` is a d1 of at most 1 - floor, give
    // or take the rounding of the subtraction (below 1e-15): the search looks
    // for a d1 below a limit a margin above that, or below 1 (where the
    // straightforward search starts) when that is lower.
    const double limit = std::min(1.0, (1.0 - floor) + 1e-9);
    std::vector<Alignment> best(1);
    best[0].score.d1 = limit;
    align_n_passes(query_map, site, best, grid);
    // Nothing below 1: the straightforward search keeps its start, d1 = 1.
    const double d1 = best[0].score.d1;
    if (d1 >= limit && limit < 1.0) return std::nullopt;
    const double similarity = 1.0 - d1;
    if (similarity < floor) return std::nullopt;
    return similarity;
}

namespace {

// The coarse similarity a site must reach to enter the kept set, from the
// sites searched so far: their K-th best (ties by position). Every site a
// worker searches is offered; a site below the cut of any moment is below
// the final one, so skipping it changes nothing, in whatever order the
// sites are searched.
class CoarseCut {
public:
    explicit CoarseCut(std::size_t keep) : keep_(keep) {}

    // The similarity a site must reach, the K-th best so far (a site that
    // only equals it enters when it comes earlier in the library, which
    // rerank_coarse decides on the exact similarities); nothing while fewer
    // than K sites were offered (every site is searched in full).
    std::optional<double> floor() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keep_ == 0 || best_.size() < keep_) return std::nullopt;
        return best_.front().similarity;
    }
    void offer(double similarity, std::size_t position) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keep_ == 0) return;
        const Entry e{similarity, position};
        if (best_.size() < keep_) {
            best_.push_back(e);
            std::push_heap(best_.begin(), best_.end(), worse_first);
        } else if (worse_first(e, best_.front())) {
            std::pop_heap(best_.begin(), best_.end(), worse_first);
            best_.back() = e;
            std::push_heap(best_.begin(), best_.end(), worse_first);
        }
    }

private:
    struct Entry {
        double similarity;
        std::size_t position;
    };
    // Heap order with the worst kept site on top: a before b when a ranks
    // ahead of b (higher similarity, then earlier position).
    static bool worse_first(const Entry& a, const Entry& b) {
        return a.similarity != b.similarity ? a.similarity > b.similarity : a.position < b.position;
    }
    std::size_t keep_;
    std::mutex mutex_;
    std::vector<Entry> best_;
};

// A pool site taken for a worker: its place in the pool.
struct PoolJob {
    std::size_t index = 0;
    PoolSite site;
};

}  // namespace

std::vector<RankedSite> coarse_stage(const PrefilterQuery& query, std::vector<RankedSite> pool, std::size_t keep,
                                     const CoarseStage& stage, int threads, const PoolLoader& load) {
    // Best descriptor first, so that the cut rises early. A site proven
    // below the cut keeps no similarity: it cannot be among the best K.
    std::vector<double> similarity(pool.size(), -std::numeric_limits<double>::infinity());
    const Explore grid = stage.grid();
    const SiteLoading loading;
    CoarseCut cut(keep);
    std::size_t next = 0;
    ExecutorSettings parallel;
    parallel.threads = threads;
    OrderedExecutor<PoolJob, char> searches(
        parallel,
        [&]() -> std::optional<PoolJob> {
            if (next == pool.size()) return std::nullopt;
            const std::size_t i = next++;
            return PoolJob{i, load(i)};
        },
        [&](PoolJob& job, const JobContext&) {
            if (job.site.owned) {
                NullStream silent;
                place_site(*job.site.owned, SiteRole::Target, loading, silent);
            }
            const Protein& site = job.site.owned ? *job.site.owned : *job.site.held;
            const std::size_t position = pool[job.index].position;
            std::optional<double> found;
            if (stage.refine) {
                found = coarse_similarity(query.map, site, stage);
            } else if (const std::optional<double> floor = cut.floor()) {
                found = coarse_similarity_from(query.map, site, grid, *floor);
            } else {
                found = coarse_similarity(query.map, site, grid);
            }
            if (found) {
                similarity[job.index] = *found;
                cut.offer(*found, position);
            }
            return '\0';
        });
    while (searches.next()) {
    }
    return rerank_coarse(std::move(pool), similarity, keep);
}

std::vector<RankedSite> rerank_coarse(std::vector<RankedSite> first, std::span<const double> similarity,
                                      std::size_t keep) {
    if (similarity.size() != first.size())
        throw Error("ERROR:\tThe coarse ranking was given " + std::to_string(similarity.size()) +
                    " similarities for " + std::to_string(first.size()) + " sites.\n");
    std::vector<std::size_t> order(first.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Best similarity first, then library order: a total order, so the kept
    // set does not depend on how the sort treats equal elements.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return similarity[a] != similarity[b] ? similarity[a] > similarity[b] : first[a].position < first[b].position;
    });
    std::vector<RankedSite> kept;
    kept.reserve(std::min(keep, order.size()));
    for (std::size_t i = 0; i < order.size() && i < keep; ++i) {
        RankedSite r = first[order[i]];
        r.score = static_cast<float>(similarity[order[i]]);
        r.rank = i + 1;
        kept.push_back(r);
    }
    return kept;
}

}  // namespace kavolta
