// The speed of the prefilter's coarse stage, and the proof on every query that it keeps what the plain cascade
// keeps: every site of a library is a query in turn, the descriptor's pool is the whole library and the cascade
// keeps a quarter of it (the pool of --prefilter K being 4K sites), ranked by rank_library on 1, 2 and 4 threads
// and by the plain way (tests/reference/straightforward_cascade.h: every pool site searched in full on one
// thread). Prints the coarse stage's rate in sites a second of each and the memory the process held.
//
//   build/bench/kavolta_cascade_bench LIB [--threads 1,2,4] [--queries N]
//
// A site library of real entries gives real pools (a library of copies would give pools of equal sites).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "library/library_prefilter.h"
#include "reference/straightforward_cascade.h"
#include "site/site_loader.h"

namespace {

using namespace kavolta;
using Clock = std::chrono::steady_clock;

bool same(const LibraryRanking& a, const LibraryRanking& b) {
    if (a.kept.size() != b.kept.size() || a.ranked != b.ranked) return false;
    for (std::size_t i = 0; i < a.kept.size(); ++i) {
        const RankedSite &x = a.kept[i], &y = b.kept[i];
        if (x.position != y.position || x.score != y.score || x.rank != y.rank ||
            x.descriptor_score != y.descriptor_score || x.descriptor_rank != y.descriptor_rank)
            return false;
    }
    return true;
}

std::vector<int> thread_list(const std::string& text) {
    std::vector<int> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
    return out;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: kavolta_cascade_bench LIB [--threads 1,2,4] [--queries N]\n";
        return 2;
    }
    const SiteLibrary library = SiteLibrary::open(argv[1]);
    std::vector<int> threads{1, 2, 4};
    std::size_t max_queries = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--threads") threads = thread_list(argv[i + 1]);
        else if (option == "--queries") max_queries = static_cast<std::size_t>(std::atoll(argv[i + 1]));
    }
    std::vector<std::string> ids;
    library.for_each_site({}, [&](const LibrarySite& site) {
        ids.push_back(site.id.text());
        return true;
    });
    if (max_queries > 0 && ids.size() > max_queries) ids.resize(max_queries);
    const std::size_t sites = static_cast<std::size_t>(library.count_sites());
    const KeepCount quarter{25, true};
    const CoarseStage stage;
    double plain_seconds = 0;
    std::vector<double> seconds(threads.size(), 0.0);
    bool all_same = true;
    for (const std::string& id : ids) {
        PreparedSite prepared = library.load(id);
        std::ostringstream log;
        place_site(prepared.site, SiteRole::Reference, SiteLoading{}, log);
        const PrefilterQuery query = prefilter_query(prepared.site, true);
        auto start = Clock::now();
        const LibraryRanking plain = reference::rank_library_cascade(library, {}, query, quarter, stage);
        plain_seconds += std::chrono::duration<double>(Clock::now() - start).count();
        for (std::size_t t = 0; t < threads.size(); ++t) {
            start = Clock::now();
            const LibraryRanking fast = rank_library(library, {}, query, quarter, &stage, threads[t]);
            seconds[t] += std::chrono::duration<double>(Clock::now() - start).count();
            if (!same(fast, plain)) {
                all_same = false;
                std::cout << "DIFFERENT: query " << id << ", " << threads[t] << " threads\n";
            }
        }
    }
    const double searched = static_cast<double>(ids.size() * sites);
    std::printf("library %s: %zu sites, %zu queries, each pool the whole library, keep %zu (25 %%)\n", argv[1], sites,
                ids.size(), quarter.of(sites));
    std::printf("plain cascade (every pool site searched, 1 thread): %.3f s, %.0f sites/s\n", plain_seconds,
                searched / plain_seconds);
    for (std::size_t t = 0; t < threads.size(); ++t)
        std::printf("rank_library, %d thread%s: %.3f s, %.0f sites/s, %.2fx the plain cascade\n", threads[t],
                    threads[t] == 1 ? "" : "s", seconds[t], searched / seconds[t], plain_seconds / seconds[t]);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("kept sets and doubles: %s; peak memory %ld KiB\n", all_same ? "the same" : "DIFFERENT",
                usage.ru_maxrss);
    return all_same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const kavolta::Error& e) {
        std::cerr << e.what();
        return 1;
    }
}
