#include "library/library_prefilter.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "core/executor.h"
#include "core/null_stream.h"
#include "site/site_loader.h"

namespace kavolta {

std::optional<PrefilterRanking> parse_prefilter_ranking(const std::string& text) {
    if (text == "descriptor") return PrefilterRanking::Descriptor;
    if (text == "cascade") return PrefilterRanking::Cascade;
    return std::nullopt;
}

const CoarseStage* prefilter_stage(PrefilterRanking ranking) {
    static const CoarseStage stage;
    return ranking == PrefilterRanking::Cascade ? &stage : nullptr;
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

// A site of the pool, loaded: its place in the descriptor's ranking and its prepared form.
struct PoolSite {
    std::size_t index = 0;
    PreparedSite prepared;
};

}  // namespace

LibraryRanking rank_library(const SiteLibrary& library, const SiteFilter& filter, const PrefilterQuery& query,
                            const KeepCount& keep, const CoarseStage* coarse, int threads) {
    const std::vector<SiteDescriptor> descriptors = library.descriptors(filter);
    LibraryRanking ranking;
    ranking.ranked = descriptors.size();
    const std::size_t k = keep.of(descriptors.size());
    ranking.kept = rank_sites(query.descriptor, descriptors, coarse ? coarse->pool(k, descriptors.size()) : k);
    if (!coarse) return ranking;
    ranking.coarse = true;
    // The pool is found in one walk of the library; each site is then loaded
    // (one at a time: the library's one connection) and placed as a screen
    // places it, and searched on the coarse grid on `threads` workers, best
    // descriptor first so that the cut rises early. A site proven below the
    // cut keeps no similarity: it cannot be among the best K.
    const std::vector<LibrarySite> pool = kept_sites(library, filter, ranking);
    std::vector<double> similarity(pool.size(), -std::numeric_limits<double>::infinity());
    const Explore grid = coarse->grid();
    const SiteLoading loading;
    CoarseCut cut(k);
    std::size_t next = 0;
    ExecutorSettings parallel;
    parallel.threads = threads;
    OrderedExecutor<PoolSite, char> searches(
        parallel,
        [&]() -> std::optional<PoolSite> {
            if (next == pool.size()) return std::nullopt;
            const std::size_t i = next++;
            return PoolSite{i, library.load(pool[i].id.text())};
        },
        [&](PoolSite& site, const JobContext&) {
            NullStream silent;
            place_site(site.prepared.site, SiteRole::Target, loading, silent);
            const std::size_t position = ranking.kept[site.index].position;
            std::optional<double> found;
            if (coarse->refine) {
                found = coarse_similarity(query.map, site.prepared.site, *coarse);
            } else if (const std::optional<double> floor = cut.floor()) {
                found = coarse_similarity_from(query.map, site.prepared.site, grid, *floor);
            } else {
                found = coarse_similarity(query.map, site.prepared.site, grid);
            }
            if (found) {
                similarity[site.index] = *found;
                cut.offer(*found, position);
            }
            return '\0';
        });
    while (searches.next()) {
    }
    ranking.kept = rerank_coarse(std::move(ranking.kept), similarity, k);
    return ranking;
}

std::vector<LibrarySite> kept_sites(const SiteLibrary& library, const SiteFilter& filter,
                                    const LibraryRanking& ranking) {
    std::vector<LibrarySite> sites(ranking.kept.size());
    std::map<std::size_t, std::size_t> by_position;  // library position -> place in the ranking
    for (std::size_t i = 0; i < ranking.kept.size(); ++i) by_position.emplace(ranking.kept[i].position, i);
    auto next = by_position.begin();
    std::size_t position = 0;
    library.for_each_site(filter, [&](const LibrarySite& site) {
        if (next == by_position.end()) return false;
        if (next->first == position) sites[(next++)->second] = site;
        ++position;
        return next != by_position.end();
    });
    return sites;
}

}  // namespace kavolta
