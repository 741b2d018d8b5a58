// How much of what the full search finds each prefilter design keeps, on any site library.
//
//   build/bench/kavolta_prefilter_recall LIB [--queries FILE|labelled] [--labels TSV] [--pockets N] [--cache FILE]
//                                        [--threads N] [--quick] [--dump TSV] [--other-entries] [--ceiling N]
//
// --pockets N adds to the library's ligand sites the sites of the N best pockets found in each of its entries
// (those without ligands too), ids ENTRY:POCKET:K, made as kavolta-site makes a pocket's site at the library's
// cutoff. Every query (the site ids of FILE, one a line; "labelled": every site --labels names; by default every
// site) is searched fully (the default
// grid) against every other site of the library; those d1 are cached in FILE (--cache, default LIB.full.tsv) since
// they take minutes. Then each design ranks the library for each query, and the bench prints the share of the
// search's ten best kept when 1, 2, 5 and 10 % of the library is kept (beside the most any ranking could keep at
// that share), the recall of related sites where --labels gives them (same family in another entry; the same
// ligand group across families). Designs: the present descriptor (residue class by distance shell), class-pair
// distance histograms, a best matching of fingerprint entries, the share of occupied fingerprint triangles, products
// of these, coarse searches on their own (with the rate in sites a second on one core) and cascades (the best
// 2K or 4K, or a fixed share of the library, by a first stage re-ranked by a coarse search). --quick leaves out the
// coarse searches; --other-entries leaves the sites of a query's own entry out of every ranking and of the search's
// ten best and hits (a pocket often lines a ligand site of its entry); --dump writes each (query, site) pair's cheap features, full-search distances and triplet Tanimoto to a table.
// Residue-triplet fingerprints (by containment and by Tanimoto, of side-chain centres or alpha carbons, several bins
// and lengths, exact or hashed), their fusions with the predicted d1 (mean and best rank, weighted sums, the weight
// chosen on one half of the queries and measured on the other) and production's triplet ranking are rows too.
// --ceiling N searches the first N queries again on reduced grids (the search's grid unrefined or with one refined
// position, 30 degree steps): how much of the ten best anything cheaper than the search could keep.
// Every pairwise score runs on --threads workers (the rates are per core).
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "core/geometry.h"
#include "core/null_stream.h"
#include "library/site_library.h"
#include "search/predicted_d1.h"
#include "search/triplet_ranking.h"
#include "search/search.h"
#include "search/significance.h"
#include "site/fingerprint.h"
#include "site/ligand_site.h"
#include "site/pocket_site.h"
#include "site/site_descriptor.h"
#include "site/site_loader.h"

namespace {

using namespace kavolta;
namespace fs = std::filesystem;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Label {
    std::string family, group;
};

struct Site {
    std::string id, entry;
    Label label;
    Protein protein;  // placed, as a screen places a library site
    Alignment alignment;
};

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

// Labels by "FILE-NAME:LIGAND:CHAIN:NUMBER" (the file's name without its folder).
std::map<std::string, Label> read_labels(const std::string& path) {
    std::map<std::string, Label> labels;
    std::ifstream in(path);
    if (!in) throw Error("ERROR:\tCannot read the labels " + path + "\n");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split_tabs(line);
        if (f.size() < 8) continue;
        labels[fs::path(f[0]).filename().string() + ":" + f[2] + ":" + (f[3] == "_" ? std::string(" ") : f[3]) + ":" + f[4]] = Label{f[6], f[7]};
    }
    return labels;
}

// The search's d1 of (query, target) by site id, from the cache and then computed for what it lacks.
struct FullScore {
    double d1 = 1, d2 = 1;
};
using FullScores = std::map<std::pair<std::string, std::string>, FullScore>;

FullScores full_search(const std::vector<Site>& sites, const std::vector<std::size_t>& queries,
                       const std::string& cache, int threads) {
    FullScores scores;
    {
        std::ifstream in(cache);
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> f = split_tabs(line);
            // (a line of three fields, d1 alone, is searched again for its d2)
            if (f.size() == 4)
                scores[{f[0], f[1]}] = {std::strtod(f[2].c_str(), nullptr), std::strtod(f[3].c_str(), nullptr)};
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> missing;
    for (std::size_t q : queries)
        for (std::size_t t = 0; t < sites.size(); ++t)
            if (t != q && !scores.count({sites[q].id, sites[t].id})) missing.emplace_back(q, t);
    if (missing.empty()) return scores;
    std::fprintf(stderr, "full search of %zu pairs on %d threads...\n", missing.size(), threads);
    std::ofstream out(cache, std::ios::app);
    std::mutex lock;
    std::size_t next = 0;
    auto work = [&] {
        NullStream silent;
        for (;;) {
            std::size_t i;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (next == missing.size()) return;
                i = next++;
            }
            const auto [q, t] = missing[i];
            const Score score =
                align(sites[q].protein, sites[t].protein, sites[q].alignment, SearchSettings{}, silent).score;
            std::lock_guard<std::mutex> guard(lock);
            scores[{sites[q].id, sites[t].id}] = {score.d1, score.d2};
            char text[64];
            std::snprintf(text, sizeof text, "%.17g\t%.17g", score.d1, score.d2);
            out << sites[q].id << '\t' << sites[t].id << '\t' << text << '\n';
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    return scores;
}

// A design: the score of every site of the library against the query (higher is more alike), index by index.
struct Design {
    std::string name;
    std::function<std::vector<double>(std::size_t query)> score;
};

// The sites other than the query, best first by `score`, ties by library order.
std::vector<std::size_t> order(std::size_t query, const std::vector<double>& score) {
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < score.size(); ++i)
        if (i != query) others.push_back(i);
    std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
    return others;
}

const double kShares[] = {1, 2, 5, 10, 20, 30};
const double kHitShares[] = {1, 2, 5, 10};

std::size_t kept_of(double percent, std::size_t others) {
    return std::min(others, static_cast<std::size_t>(
                                std::max(1.0, std::ceil(percent * static_cast<double>(others) / 100.0 - 1e-9))));
}

// A ranking: the `keep` sites kept for query `q`, best first.
using Ranker = std::function<std::vector<std::size_t>(std::size_t q, std::size_t keep)>;

struct Report {
    const std::vector<Site>& sites;
    const std::vector<std::size_t>& queries;
    std::vector<std::vector<double>> full;  // per query: -d1 of every site (the query's own: -inf)
    std::vector<std::vector<std::size_t>> hits;  // per query: the sites the full search calls significant

    void header() const {
        std::printf("%-44s", "design");
        for (double p : kShares) std::printf("  top10@%-3g%%", p);
        std::printf("  family@5%%  family@10%%  group@5%%  group@10%%");
        for (double p : kHitShares) std::printf("  hits@%-3g%%", p);
        std::printf("\n");
    }

    void row(const std::string& name, const Ranker& rank) const {
        std::printf("%-44s", name.c_str());
        const std::size_t others = sites.size() - 1;
        std::vector<std::vector<std::size_t>> by_search;
        for (std::size_t qi = 0; qi < queries.size(); ++qi) by_search.push_back(order(queries[qi], full[qi]));
        std::map<double, std::vector<std::vector<std::size_t>>> kept;  // by share, per query
        for (double p : kShares)
            for (std::size_t qi = 0; qi < queries.size(); ++qi) kept[p].push_back(rank(queries[qi], kept_of(p, others)));
        for (double p : kShares) {
            std::size_t best = 0, found = 0, ceiling = 0;
            for (std::size_t qi = 0; qi < queries.size(); ++qi) {
                const std::vector<std::size_t>& d = kept[p][qi];
                const std::size_t ten = std::min<std::size_t>(10, by_search[qi].size());
                for (std::size_t r = 0; r < ten; ++r) {
                    ++best;
                    found += std::find(d.begin(), d.end(), by_search[qi][r]) != d.end();
                }
                ceiling += std::min(ten, d.size());
            }
            std::printf("  %4.1f/%4.1f%%", 100.0 * static_cast<double>(found) / static_cast<double>(best),
                        100.0 * static_cast<double>(ceiling) / static_cast<double>(best));
        }
        auto family = [](const Site& a, const Site& b) {
            return !a.label.family.empty() && a.label.family != "unknown" && a.label.family == b.label.family &&
                   a.entry != b.entry;
        };
        auto group = [](const Site& a, const Site& b) {
            return !a.label.group.empty() && a.label.group != "other" && a.label.group == b.label.group &&
                   a.label.family != b.label.family;
        };
        for (const auto& related : {std::function<bool(const Site&, const Site&)>(family),
                                    std::function<bool(const Site&, const Site&)>(group)})
            for (double p : {5.0, 10.0}) {
                std::size_t total = 0, found = 0;
                for (std::size_t qi = 0; qi < queries.size(); ++qi) {
                    const std::size_t q = queries[qi];
                    const std::vector<std::size_t>& d = kept[p][qi];
                    for (std::size_t t = 0; t < sites.size(); ++t)
                        if (t != q && related(sites[q], sites[t])) {
                            ++total;
                            found += std::find(d.begin(), d.end(), t) != d.end();
                        }
                }
                if (total == 0)
                    std::printf("  %9s", "-");
                else
                    std::printf("  %8.1f%%", 100.0 * static_cast<double>(found) / static_cast<double>(total));
            }
        for (double p : kHitShares) {
            std::size_t total = 0, found = 0;
            for (std::size_t qi = 0; qi < queries.size(); ++qi) {
                const std::vector<std::size_t>& d = kept[p][qi];
                for (std::size_t t : hits[qi]) {
                    ++total;
                    found += std::find(d.begin(), d.end(), t) != d.end();
                }
            }
            std::printf("  %7.1f%%", total == 0 ? 0.0 : 100.0 * static_cast<double>(found) / static_cast<double>(total));
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    // A ranking by a score (higher first, ties by library order).
    void row(const std::string& name, const std::function<std::vector<double>(std::size_t)>& score) const {
        row(name, Ranker([&](std::size_t q, std::size_t keep) {
            std::vector<std::size_t> o = order(q, score(q));
            o.resize(std::min(keep, o.size()));
            return o;
        }));
    }
};


using Vector = std::vector<float>;

// Pairs of residue classes by the distance of their centres of mass (the production histogram).
Vector class_pairs(const Site& s) {
    const ClassPairHistogram h = class_pair_histogram(s.protein);
    return Vector(h.begin(), h.end());
}

// The fingerprint's entries as (entry, count) with the triangle and residue left out and the distance bin to 2 A.
struct EntryCounts {
    std::vector<MapEntry> keys;
    std::vector<int> counts;
    int occupied = 0;
};

EntryCounts entry_counts(const Site& s) {
    EntryCounts out;
    for (MapEntry e : s.alignment.map.entries) {
        if (e.occupied != 1) continue;
        ++out.occupied;
        e.residue_index = 0;
        e.distance_bin = e.distance_bin / 4 * 4 + 2;
        const auto at = std::find(out.keys.begin(), out.keys.end(), e);
        if (at == out.keys.end()) {
            out.keys.push_back(e);
            out.counts.push_back(1);
        } else {
            ++out.counts[static_cast<std::size_t>(at - out.keys.begin())];
        }
    }
    return out;
}

// 1 - the d1 of the best matching of the two multisets of entries, whatever the geometry (greedy).
double matching_score(const EntryCounts& a, const EntryCounts& b) {
    struct Pair {
        double s;
        std::size_t i, j;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < a.keys.size(); ++i)
        for (std::size_t j = 0; j < b.keys.size(); ++j) pairs.push_back({local_similarity(a.keys[i], b.keys[j]), i, j});
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.s > y.s; });
    std::vector<int> ra = a.counts, rb = b.counts;
    double sum = 0;
    for (const Pair& p : pairs) {
        const int m = std::min(ra[p.i], rb[p.j]);
        if (m == 0) continue;
        sum += m * p.s;
        ra[p.i] -= m;
        rb[p.j] -= m;
    }
    const int n = std::max(a.occupied, b.occupied);
    return n == 0 ? 0 : sum / n;
}

// Triplets of residues (residue class of each corner and the distance bin of the side facing it, the three
// corners sorted), every side at most `longest` angstrom: the sorted set (or multiset) of their keys. A triplet's
// key does not depend on where the site sits or how it is turned, and a site that overlaps only part of another
// shares the triplets of the common part. Points: side-chain centres (centre of mass) or alpha carbons. With
// `fuzzy`, a side within a quarter bin of an edge counts in both bins (up to 8 keys a triplet).
struct TripletKind {
    double bin = 2, longest = 12;
    bool alpha = false, fuzzy = false, multiset = false;
    int bits = 0;  // > 0: keys hashed into a bit vector of this many bits (a set)
};

std::vector<std::uint32_t> triplet_set(const Site& s, const TripletKind& kind) {
    std::vector<std::uint32_t> keys;
    const std::vector<Residue>& rs = s.protein.residues;
    std::vector<Point> at;
    std::vector<int> cls;
    for (const Residue& r : rs) {
        const Point p = kind.alpha ? (r.index_ca >= 0 ? r.atoms[static_cast<std::size_t>(r.index_ca)].coord : Point{NAN, NAN, NAN})
                                   : r.center_of_mass;
        if (!(p.x == p.x)) continue;
        at.push_back(p);
        cls.push_back(residue_class(r.type));
    }
    const int bins = static_cast<int>(std::ceil(kind.longest / kind.bin));
    const std::uint32_t n = static_cast<std::uint32_t>(kResidueClasses * bins);
    auto bins_of = [&](double d, int out[2]) {
        const double x = d / kind.bin;
        const int b = std::min(bins - 1, static_cast<int>(x));
        out[0] = b;
        int count = 1;
        if (kind.fuzzy) {
            const double f = x - std::floor(x);
            if (f < 0.25 && b > 0) out[count++] = b - 1;
            else if (f > 0.75 && b + 1 < bins) out[count++] = b + 1;
        }
        return count;
    };
    for (std::size_t i = 0; i < at.size(); ++i)
        for (std::size_t j = i + 1; j < at.size(); ++j) {
            const double dij = point_distance(at[i], at[j]);
            if (!(dij <= kind.longest)) continue;
            for (std::size_t k = j + 1; k < at.size(); ++k) {
                const double dik = point_distance(at[i], at[k]);
                const double djk = point_distance(at[j], at[k]);
                if (!(dik <= kind.longest) || !(djk <= kind.longest)) continue;
                int bi[2], bj[2], bk[2];
                const int ni = bins_of(djk, bi), nj = bins_of(dik, bj), nk = bins_of(dij, bk);
                for (int x = 0; x < ni; ++x)
                    for (int y = 0; y < nj; ++y)
                        for (int z = 0; z < nk; ++z) {
                            std::uint32_t c[3] = {static_cast<std::uint32_t>(cls[i] * bins + bi[x]),
                                                  static_cast<std::uint32_t>(cls[j] * bins + bj[y]),
                                                  static_cast<std::uint32_t>(cls[k] * bins + bk[z])};
                            std::sort(c, c + 3);
                            std::uint32_t key = (c[0] * n + c[1]) * n + c[2];
                            if (kind.bits > 0) key = static_cast<std::uint32_t>((key * 2654435761u) % static_cast<std::uint32_t>(kind.bits));
                            keys.push_back(key);
                        }
            }
        }
    std::sort(keys.begin(), keys.end());
    if (!kind.multiset) keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::size_t shared_keys(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] < b[j]) ++i;
        else if (b[j] < a[i]) ++j;
        else { ++n; ++i; ++j; }
    }
    return n;
}

// The present ranking's scan: 500,000 descriptors of random counts, the best 1 % kept, on one core.
// The CPU seconds of the fastest of three runs of `rank`, which keeps 5,000 sites (checked).
double best_of_three(const std::function<std::vector<RankedSite>()>& rank) {
    double best = 1e9;
    for (int repeat = 0; repeat < 3; ++repeat) {
        const double start = cpu_seconds();
        const std::vector<RankedSite> kept = rank();
        best = std::min(best, cpu_seconds() - start);
        if (kept.size() != 5000) std::printf("unexpected ranking\n");
    }
    return best;
}

void scan_rate() {
    std::vector<SiteDescriptor> library(500000);
    std::uint32_t state = 1;
    auto next = [&state](std::uint32_t values) {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 24) % values);
    };
    for (SiteDescriptor& d : library)
        for (float& v : d) v = next(5);
    double best = best_of_three([&] { return rank_sites(library[4321], library, 5000); });
    std::printf("descriptor ranking: 500,000 sites in %.3f s on one core (best of 3): %.1f million sites a second; "
                "%zu bytes of descriptor per site\n",
                best, 0.5 / best, sizeof(SiteDescriptor));
    // The predicted d1's ranking (production's, search/predicted_d1.h) on 500,000 sites of random features.
    std::vector<PredictionFeatures> features(500000);
    for (std::size_t i = 0; i < features.size(); ++i) {
        features[i].shells = library[i];
        for (float& v : features[i].pairs) v = next(4);
        features[i].occupied = static_cast<int>(10 + i % 60);
    }
    best = best_of_three([&] { return rank_by_predicted_d1(features[4321], features, 5000); });
    std::printf("predicted-d1 ranking: 500,000 sites in %.3f s on one core (best of 3): %.1f million sites a second; "
                "%zu bytes of features per site in memory\n",
                best, 0.5 / best, sizeof(PredictionFeatures));
    // The predicted d1 with triplet fingerprints (production's, search/triplet_ranking.h), random bits.
    std::vector<TripletRankingFeatures> with_triplets(500000);
    for (std::size_t i = 0; i < with_triplets.size(); ++i) {
        with_triplets[i].prediction = features[i];
        for (std::uint64_t& word : with_triplets[i].triplets) {
            word = 0;
            for (int bit = 0; bit < 4; ++bit) word |= std::uint64_t{1} << static_cast<int>(next(64));
        }
    }
    std::vector<PredictionFeatures>().swap(features);
    best = best_of_three([&] { return rank_by_triplets(with_triplets[4321], with_triplets, 5000); });
    std::printf("triplet ranking: 500,000 sites in %.3f s on one core (best of 3): %.1f million sites a second; "
                "%zu bytes of features per site in memory\n",
                best, 0.5 / best, sizeof(TripletRankingFeatures));
}

}  // namespace

int run(int argc, char** argv) {
    std::string lib_path, queries_path, labels_path, cache;
    int threads = 2;
    bool quick = false;  // the descriptors only, no coarse search
    int pockets = 0;     // pocket sites per entry beside the ligand sites
    std::string dump_path;  // the pairs' features and distances, as a table
    bool other_entries = false;  // a query's own entry's sites left out of every ranking and of the search's best
    std::size_t ceiling_queries = 0;  // queries searched again on reduced grids
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw Error("ERROR:\t" + a + " needs a value\n");
            return argv[++i];
        };
        if (a == "--queries") queries_path = value();
        else if (a == "--labels") labels_path = value();
        else if (a == "--cache") cache = value();
        else if (a == "--quick") quick = true;
        else if (a == "--dump") dump_path = value();
        else if (a == "--other-entries") other_entries = true;
        else if (a == "--ceiling") ceiling_queries = static_cast<std::size_t>(std::max(0, std::atoi(value().c_str())));
        else if (a == "--pockets") pockets = std::max(0, std::atoi(value().c_str()));
        else if (a == "--threads") threads = std::max(1, std::atoi(value().c_str()));
        else lib_path = a;
    }
    if (lib_path.empty()) throw Error("ERROR:\tGive a site library.\n");
    if (cache.empty()) cache = lib_path + ".full.tsv";
    const SiteLibrary library = SiteLibrary::open(lib_path);
    const std::map<std::string, Label> labels =
        labels_path.empty() ? std::map<std::string, Label>{} : read_labels(labels_path);

    NullStream silent;
    std::vector<Site> sites;
    library.for_each_site({}, [&](const LibrarySite& s) {
        PreparedSite prepared = library.load(s.id.text());
        SiteLoading loading;
        place_site(prepared.site, SiteRole::Target, loading, silent);
        Site site{s.id.text(), s.id.entry, {}, std::move(prepared.site), {}};
        site.alignment.map = map_compute(site.protein, silent);
        const auto l = labels.find(fs::path(s.entry_path).filename().string() + ":" + s.id.ligand + ":" + s.id.chain +
                                   ":" + std::to_string(s.id.number));
        if (l != labels.end()) site.label = l->second;
        sites.push_back(std::move(site));
        return true;
    });
    std::size_t pocket_sites = 0;
    if (pockets > 0) {
        std::vector<LibraryEntry> entries;
        library.for_each_entry([&](const LibraryEntry& e) {
            if (e.status == "ok" || e.status == "no_ligands") entries.push_back(e);
            return true;
        });
        // Each entry's pockets, found on the workers; the sites in library order.
        std::vector<std::vector<Site>> found(entries.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            NullStream quiet;
            for (std::size_t i; (i = next++) < entries.size();) {
                const std::string file = library.entry_file(entries[i].path);
                try {
                    const StructurePockets structure = read_structure_pockets(file);
                    const int n = std::min<int>(pockets, static_cast<int>(structure.pockets.size()));
                    for (int k = 1; k <= n; ++k) {
                        Protein protein;
                        protein.file_name = file;
                        protein.residues = listed_residues(
                            pocket_site(file, structure.pockets, k, library.settings().cutoff, structure.atoms));
                        if (protein.residues.size() < 5) continue;  // a shallow dent, not a site
                        read_listed_site(protein, quiet);
                        SiteLoading loading;
                        place_site(protein, SiteRole::Target, loading, quiet);
                        Site site{entries[i].name + ":POCKET:" + std::to_string(k), entries[i].name, {}, std::move(protein), {}};
                        site.alignment.map = map_compute(site.protein, quiet);
                        found[i].push_back(std::move(site));
                    }
                } catch (const Error&) {
                    // no pockets in a structure pocket detection refuses (a peptide, C-alpha only)
                }
            }
        };
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
        for (std::vector<Site>& f : found)
            for (Site& site : f) {
                sites.push_back(std::move(site));
                ++pocket_sites;
            }
    }
    std::map<std::string, std::size_t> by_id;
    for (std::size_t i = 0; i < sites.size(); ++i) by_id[sites[i].id] = i;
    std::vector<std::size_t> queries;
    if (queries_path.empty()) {
        for (std::size_t i = 0; i < sites.size(); ++i) queries.push_back(i);
    } else if (queries_path == "labelled") {
        for (std::size_t i = 0; i < sites.size(); ++i)
            if (!sites[i].label.family.empty()) queries.push_back(i);
    } else {
        std::ifstream in(queries_path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const auto at = by_id.find(line);
            if (at == by_id.end()) throw Error("ERROR:\tNo site " + line + " in " + lib_path + "\n");
            queries.push_back(at->second);
        }
    }
    std::size_t labelled = 0;
    for (const Site& s : sites) labelled += !s.label.family.empty();
    std::printf("library %s: %zu sites (%zu of pockets, %zu labelled), %zu queries\n", lib_path.c_str(),
                sites.size(), pocket_sites, labelled, queries.size());

    scan_rate();
    const FullScores scores = full_search(sites, queries, cache, threads);
    // With --other-entries a site of the query's entry scores -inf everywhere: it ranks last in every design and
    // is never among the search's ten best or its hits (K stays a share of the whole library).
    auto skipped = [&](std::size_t q, std::size_t t) { return t == q || (other_entries && sites[q].entry == sites[t].entry); };
    Report report{sites, queries, {}, {}};
    for (std::size_t q : queries) {
        std::vector<double> row(sites.size(), -HUGE_VAL);
        for (std::size_t t = 0; t < sites.size(); ++t)
            if (!skipped(q, t)) row[t] = -scores.at({sites[q].id, sites[t].id}).d1;
        report.full.push_back(std::move(row));
        // The hits a screen of this library reports significant (E-value at most the default cut).
        std::vector<std::size_t> hits;
        for (std::size_t t = 0; t < sites.size(); ++t) {
            if (skipped(q, t)) continue;
            const FullScore f = scores.at({sites[q].id, sites[t].id});
            if (significance(null_model("default"), significance_score(f.d1, f.d2), sites[q].protein.residue_count(),
                             sites[t].protein.residue_count(), static_cast<long long>(sites.size() - 1))
                    .e_value <= kDefaultMaxEvalue)
                hits.push_back(t);
        }
        report.hits.push_back(std::move(hits));
    }

    std::size_t hit_count = 0;
    for (const std::vector<std::size_t>& h : report.hits) hit_count += h.size();
    std::printf("top10@P%%: the share of the full search's ten best kept / the most any ranking keeps at P %%\n");
    std::printf("hits@P%%: the share kept of the %zu hits the full search calls significant (E-value <= %g for a "
                "screen of this library), at P %% of it\n",
                hit_count, kDefaultMaxEvalue);
    // The most any ranking keeps of them: K of a query's hits when it has more.
    std::printf("the most any ranking keeps of the hits:");
    for (double p : kHitShares) {
        std::size_t ceiling = 0;
        for (const std::vector<std::size_t>& h : report.hits) ceiling += std::min(h.size(), kept_of(p, sites.size() - 1));
        std::printf("  %g%%: %.1f%%", p, hit_count == 0 ? 0.0 : 100.0 * static_cast<double>(ceiling) / static_cast<double>(hit_count));
    }
    std::printf("\n");
    report.header();
    using Scores = std::vector<std::vector<double>>;  // [query site][site]
    double last_cpu = 0;  // CPU seconds of the last all_scores, summed over its workers
    auto all_scores_of = [&](const std::vector<std::size_t>& queries,
                             const std::function<double(std::size_t, std::size_t)>& pair) {
        Scores out(sites.size());
        for (std::size_t q : queries) out[q].assign(sites.size(), -HUGE_VAL);
        std::atomic<std::size_t> next{0};
        std::mutex lock;
        double cpu = 0;
        auto work = [&] {
            const double start = cpu_seconds();
            for (std::size_t qi; (qi = next++) < queries.size();) {
                const std::size_t q = queries[qi];
                for (std::size_t t = 0; t < sites.size(); ++t)
                    if (!skipped(q, t)) out[q][t] = pair(q, t);
            }
            std::lock_guard<std::mutex> guard(lock);
            cpu += cpu_seconds() - start;
        };
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
        last_cpu = cpu;
        return out;
    };
    auto all_scores = [&](const std::function<double(std::size_t, std::size_t)>& pair) {
        return all_scores_of(queries, pair);
    };
    auto vectors = [&](const std::function<Vector(const Site&)>& make) {
        std::vector<Vector> v;
        for (const Site& s : sites) v.push_back(make(s));
        return all_scores([v](std::size_t q, std::size_t t) { return count_tanimoto(v[q], v[t]); });
    };
    auto by_scores = [&](const Scores& sc) {
        return [&sc](std::size_t q) { return sc[q]; };
    };
    Scores full_by_site(sites.size());
    for (std::size_t qi = 0; qi < queries.size(); ++qi) full_by_site[queries[qi]] = report.full[qi];
    const Scores shells = vectors([](const Site& s) {
        const SiteDescriptor d = site_descriptor(s.protein);
        return Vector(d.begin(), d.end());
    });
    report.row("shells: class x centre distance (present)", by_scores(shells));
    const Scores pairs = vectors(class_pairs);
    auto rate = [&] {  // pairs a second on one core of the last all_scores
        return " (" + std::to_string(static_cast<long>(static_cast<double>(queries.size() * (sites.size() - 1)) / last_cpu)) + "/s)";
    };
    report.row("class pairs x 2 A distance bins" + rate(), by_scores(pairs));
    std::vector<EntryCounts> counts;
    for (const Site& s : sites) counts.push_back(entry_counts(s));
    const Scores matching = all_scores([&](std::size_t q, std::size_t t) { return matching_score(counts[q], counts[t]); });
    report.row("fingerprint entries, best matching" + rate(), by_scores(matching));
    const Scores occupancy = all_scores([&](std::size_t q, std::size_t t) {
        const double a = counts[q].occupied, b = counts[t].occupied;
        return std::max(a, b) > 0 ? std::min(a, b) / std::max(a, b) : 0.0;
    });
    report.row("occupied triangles, ratio", by_scores(occupancy));
    const Scores shells_occupancy = all_scores([&](std::size_t q, std::size_t t) { return shells[q][t] * occupancy[q][t]; });
    report.row("shells x occupied ratio", by_scores(shells_occupancy));
    const Scores pairs_occupancy = all_scores([&](std::size_t q, std::size_t t) { return pairs[q][t] * occupancy[q][t]; });
    report.row("pairs x occupied ratio", by_scores(pairs_occupancy));
    // A predicted d1: a linear model of the full search's d1 from the cheap scores and the sizes of both sites
    // (their occupied fingerprint triangles, on a log scale), fitted by least squares on the ligand sites of the
    // test bed (90 queries x 165 sites, bench/data/prefilter-testbed-queries.txt) and fixed, so that on any other
    // library (the pocket sites) it is measured out of sample. Higher is more alike: minus the prediction. The
    // model of shells, pairs and sizes is production's (search/predicted_d1.h); the two others are kept here.
    std::vector<PredictionFeatures> features;
    for (const Site& site : sites) features.push_back(prediction_features(site.protein, site.alignment.map));
    enum class Model { ShellsSizes, ShellsPairsSizes, All };
    auto predicted = [&](std::size_t q, std::size_t t, Model model) {
        const double lq = std::log(std::max(1, counts[q].occupied)), lt = std::log(std::max(1, counts[t].occupied));
        const double occupied = occupancy[q][t];
        if (model == Model::ShellsPairsSizes) return -predicted_d1(features[q], features[t]);  // production's
        if (model == Model::ShellsSizes)
            return -(-0.1120 * shells[q][t] - 0.1187 * occupied + 0.0689 * lt + 0.1454 * lq + 0.0157 * lt * lt -
                     0.0543 * lt * lq - 0.0496 * shells[q][t] * lt + 0.4962);
        return -(0.1062 * shells[q][t] - 0.2731 * pairs[q][t] - 0.4754 * matching[q][t] + 0.2717 * occupied +
                 0.0808 * lt + 0.1501 * lq + 0.0138 * lt * lt - 0.0548 * lt * lq - 0.0814 * shells[q][t] * lt +
                 0.0653 * pairs[q][t] * lt + 0.4747);
    };
    const Scores predicted_shells =
        all_scores([&](std::size_t q, std::size_t t) { return predicted(q, t, Model::ShellsSizes); });
    report.row("predicted d1: shells, sizes", by_scores(predicted_shells));
    const Scores predicted_pairs =
        all_scores([&](std::size_t q, std::size_t t) { return predicted(q, t, Model::ShellsPairsSizes); });
    report.row("predicted d1: shells, pairs, sizes", by_scores(predicted_pairs));
    const Scores predicted_all = all_scores([&](std::size_t q, std::size_t t) { return predicted(q, t, Model::All); });
    report.row("predicted d1: shells, pairs, matching, sizes", by_scores(predicted_all));
    // Triplet fingerprints: sets of residue triplets (classes and binned sides), by containment (shared over the
    // smaller set) and by Tanimoto (shared over the union).
    std::map<std::string, Scores> triplet_scores;
    for (const auto& [name, kind] : std::vector<std::pair<std::string, TripletKind>>{
             {"triplets 2 A bins <= 16 A", {2, 16}},
             {"triplets 3 A bins <= 18 A", {3, 18}},
             {"triplets 2 A bins <= 12 A", {2, 12}},
             {"triplets 2 A bins <= 14 A", {2, 14}},
             {"triplets 2 A bins <= 12 A, fuzzy", {2, 12, false, true}},
             {"triplets 2 A bins <= 12 A, counts", {2, 12, false, false, true}},
             {"triplets 2 A bins <= 12 A, alpha carbons", {2, 12, true}},
             {"triplets 2 A bins <= 14 A, alpha carbons", {2, 14, true}},
             {"triplets 2 A bins <= 12 A, 4096 bits", {2, 12, false, false, false, 4096}},
             {"triplets 2 A bins <= 12 A, 2048 bits", {2, 12, false, false, false, 2048}},
             {"triplets 2 A bins <= 12 A, alpha carbons, 4096 bits", {2, 12, true, false, false, 4096}},
             {"triplets 2 A bins <= 12 A, alpha carbons, 8192 bits", {2, 12, true, false, false, 8192}},
             {"triplets 2 A bins <= 10 A, alpha carbons", {2, 10, true}},
             {"triplets 1.5 A bins <= 12 A, alpha carbons", {1.5, 12, true}}}) {
        std::vector<std::vector<std::uint32_t>> sets;
        for (const Site& s : sites) sets.push_back(triplet_set(s, kind));
        Scores contained = all_scores([&](std::size_t q, std::size_t t) {
            const std::size_t small = std::min(sets[q].size(), sets[t].size());
            return small == 0 ? 0.0 : static_cast<double>(shared_keys(sets[q], sets[t])) / static_cast<double>(small);
        });
        report.row(name + ", containment" + rate(), by_scores(contained));
        Scores tanimoto = all_scores([&](std::size_t q, std::size_t t) {
            const std::size_t shared = shared_keys(sets[q], sets[t]), all = sets[q].size() + sets[t].size() - shared;
            return all == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(all);
        });
        report.row(name + ", Tanimoto", by_scores(tanimoto));
        triplet_scores[name + " c"] = std::move(contained);
        triplet_scores[name + " t"] = std::move(tanimoto);
    }
    {
        std::vector<Vector> v;
        for (const Site& s : sites) v.push_back(class_pairs(s));
        const Scores pair_containment = all_scores([&](std::size_t q, std::size_t t) {
            double shared = 0, a = 0, b = 0;
            for (std::size_t i = 0; i < v[q].size(); ++i) {
                shared += std::min(v[q][i], v[t][i]);
                a += v[q][i];
                b += v[t][i];
            }
            return std::min(a, b) > 0 ? shared / std::min(a, b) : 0.0;
        });
        report.row("class pairs, containment", by_scores(pair_containment));
    }
    // Rank fusions without weights: each site's rank in two rankings, combined.
    auto ranks_of = [&](const Scores& sc) {
        Scores r(sites.size());
        for (std::size_t q : queries) {
            r[q].assign(sites.size(), -HUGE_VAL);
            const std::vector<std::size_t> o = order(q, sc[q]);
            for (std::size_t i = 0; i < o.size(); ++i) r[q][o[i]] = static_cast<double>(i);
        }
        return r;
    };
    const Scores predicted_ranks = ranks_of(predicted_pairs);
    for (const auto& [name, sc] : triplet_scores) {
        const Scores r = ranks_of(sc);
        Scores mean(sites.size()), best(sites.size());
        for (std::size_t q : queries) {
            mean[q].assign(sites.size(), -HUGE_VAL);
            best[q].assign(sites.size(), -HUGE_VAL);
            for (std::size_t t = 0; t < sites.size(); ++t) {
                if (t == q) continue;
                mean[q][t] = -(predicted_ranks[q][t] + r[q][t]);
                best[q][t] = -(std::min(predicted_ranks[q][t], r[q][t]) + 1e-6 * (predicted_ranks[q][t] + r[q][t]));
            }
        }
        report.row("mean rank: predicted d1, " + name, by_scores(mean));
        report.row("best rank: predicted d1, " + name, by_scores(best));
        for (double w : {0.1, 0.2, 0.3, 0.4, 0.5}) {
            Scores sum(sites.size());
            for (std::size_t q : queries) {
                sum[q].assign(sites.size(), -HUGE_VAL);
                for (std::size_t t = 0; t < sites.size(); ++t)
                    if (t != q) sum[q][t] = predicted_pairs[q][t] + w * sc[q][t];
            }
            report.row("predicted d1 - " + std::to_string(w).substr(0, 3) + " x " + name, by_scores(sum));
        }
    }
    {
        // The weight of the triplets' Tanimoto beside the predicted d1, chosen on one half of the queries and
        // measured on the other (queries alternately in the two halves).
        const Scores& tri = triplet_scores.at("triplets 2 A bins <= 12 A, alpha carbons t");
        for (int half = 0; half < 2; ++half) {
            std::vector<std::size_t> some;
            Report part{sites, some, {}, {}};
            for (std::size_t qi = static_cast<std::size_t>(half); qi < queries.size(); qi += 2) {
                some.push_back(queries[qi]);
                part.full.push_back(report.full[qi]);
                part.hits.push_back(report.hits[qi]);
            }
            std::printf("half %d of the queries (%zu):\n", half + 1, some.size());
            part.row("predicted d1: shells, pairs, sizes", by_scores(predicted_pairs));
            for (double w : {0.2, 0.3, 0.4, 0.5, 0.6, 0.8}) {
                Scores sum(sites.size());
                for (std::size_t q : some) {
                    sum[q].assign(sites.size(), -HUGE_VAL);
                    for (std::size_t t = 0; t < sites.size(); ++t)
                        if (t != q) sum[q][t] = predicted_pairs[q][t] + w * tri[q][t];
                }
                part.row("half " + std::to_string(half + 1) + ": predicted d1 - " + std::to_string(w).substr(0, 3) +
                             " x triplets (alpha carbons, 12 A)", by_scores(sum));
            }
        }
    }
    // Production's triplet ranking (search/triplet_ranking.h): the triplets of alpha carbons, 2 A bins, sides up to
    // 12 A, hashed into 4096 bits; alone by Tanimoto, and with the predicted d1.
    std::vector<TripletRankingFeatures> triplet_features;
    const double features_start = cpu_seconds();
    for (const Site& site : sites) triplet_features.push_back(triplet_ranking_features(site.protein, site.alignment.map));
    const double features_seconds = cpu_seconds() - features_start;
    std::vector<TripletFingerprint> fingerprints;  // the fingerprints alone, timed apart
    const double fingerprint_start = cpu_seconds();
    for (const Site& site : sites) fingerprints.push_back(triplet_fingerprint(site.protein));
    const double fingerprint_seconds = cpu_seconds() - fingerprint_start;
    std::printf("triplet ranking's features of a site: %.1f microseconds (the triplet fingerprint alone %.1f), "
                "mean of the %zu sites\n", 1e6 * features_seconds / static_cast<double>(sites.size()),
                1e6 * fingerprint_seconds / static_cast<double>(sites.size()), sites.size());
    const Scores production_tanimoto = all_scores([&](std::size_t q, std::size_t t) {
        return triplet_tanimoto(triplet_features[q].triplets, triplet_features[t].triplets);
    });
    report.row("triplet fingerprint, Tanimoto (production's)" + rate(), by_scores(production_tanimoto));
    const Scores production_triplets = all_scores(
        [&](std::size_t q, std::size_t t) { return -triplet_ranking_score(triplet_features[q], triplet_features[t]); });
    report.row("predicted d1 - 0.5 x triplet Tanimoto (production's)" + rate(), by_scores(production_triplets));
    // Two stages: the triplet ranking keeps a pool, the slower matching of fingerprint entries (added to the same
    // score) re-ranks it and keeps K.
    Scores with_matching(sites.size());
    for (std::size_t q : queries) {
        with_matching[q].assign(sites.size(), -HUGE_VAL);
        for (std::size_t t = 0; t < sites.size(); ++t)
            if (t != q) with_matching[q][t] = predicted_all[q][t] + 0.5 * production_tanimoto[q][t];
    }
    report.row("predicted d1 with matching - 0.5 x triplets", by_scores(with_matching));
    for (const auto& [pool_name, widen, share] : {std::tuple{"x4", 4.0, 0.0}, std::tuple{"20%", 0.0, 20.0}}) {
        report.row(std::string("triplet ranking ") + pool_name + " -> with matching",
                   Ranker([&, widen = widen, share = share](std::size_t q, std::size_t keep) {
                       std::vector<std::size_t> pool = order(q, production_triplets[q]);
                       pool.resize(std::min(pool.size(), std::max({keep, static_cast<std::size_t>(widen * static_cast<double>(keep)),
                                                                   kept_of(share, sites.size() - 1)})));
                       const std::vector<double>& b = with_matching[q];
                       std::stable_sort(pool.begin(), pool.end(), [&](std::size_t x, std::size_t y) {
                           return b[x] != b[y] ? b[x] > b[y] : x < y;
                       });
                       pool.resize(std::min(pool.size(), keep));
                       return pool;
                   }));
    }
    std::printf("(the cheap designs' rates: pairwise, from vectors in memory, without the descriptor ranking's scan)\n");
    if (ceiling_queries > 0) {
        // What a cheaper superposition keeps at best: the full search's own grid without refinement, with one
        // refined position instead of three, and a coarser grid, on the first queries (the search's cost).
        std::vector<std::size_t> few(queries.begin(), queries.begin() + std::min(queries.size(), ceiling_queries));
        Report part{sites, few, {}, {}};
        std::size_t few_hits = 0;
        for (std::size_t qi = 0; qi < few.size(); ++qi) {
            part.full.push_back(report.full[qi]);
            part.hits.push_back(report.hits[qi]);
            few_hits += report.hits[qi].size();
        }
        std::printf("the first %zu queries (%zu significant hits):\n", few.size(), few_hits);
        part.header();
        auto few_rate = [&] {
            return " (" + std::to_string(static_cast<long>(static_cast<double>(few.size() * (sites.size() - 1)) / last_cpu)) + "/s)";
        };
        part.row("predicted d1: shells, pairs, sizes", by_scores(predicted_pairs));
        struct Reduced {
            const char* name;
            int nrot, ntrans, passes;  // passes 0: no refinement
        };
        for (const Reduced& g : {Reduced{"default grid, no refinement", 16, 5, 0}, Reduced{"default grid, 1 refined", 16, 5, 1},
                                 Reduced{"p12 q5 (30 deg, 1 A), no refinement", 12, 5, 0},
                                 Reduced{"p12 q5, 1 refined", 12, 5, 1}}) {
            Explore e;
            e.nrot = g.nrot;
            e.ntrans = g.ntrans;
            explore_update_steps(e);
            const Scores sc = all_scores_of(few, [&](std::size_t q, std::size_t t) {
                if (g.passes > 0) {
                    SearchSettings settings;
                    settings.explore = e;
                    settings.nb_passes = g.passes;
                    NullStream quiet;
                    return -align(sites[q].protein, sites[t].protein, sites[q].alignment, settings, quiet).score.d1;
                }
                std::vector<Alignment> kept(1);
                align_n_passes(sites[q].alignment.map, sites[t].protein, kept, e);
                return -kept[0].score.d1;
            });
            part.row(std::string(g.name) + few_rate(), by_scores(sc));
        }
        part.row("full search (-d1)", by_scores(full_by_site));
    }

    if (!dump_path.empty()) {
        // The features of every (query, site) pair beside the full search's distances, for a look outside.
        std::ofstream dump(dump_path);
        dump << "query\tsite\tshells\tpairs\tmatching\tquery_occupied\tsite_occupied\tquery_residues\tsite_residues\td1\td2\ttriplets\n";
        for (std::size_t q : queries)
            for (std::size_t t = 0; t < sites.size(); ++t) {
                if (t == q) continue;
                const FullScore f = scores.at({sites[q].id, sites[t].id});
                dump << sites[q].id << '\t' << sites[t].id << '\t' << shells[q][t] << '\t' << pairs[q][t] << '\t'
                     << matching[q][t] << '\t' << counts[q].occupied << '\t' << counts[t].occupied << '\t'
                     << sites[q].protein.residue_count() << '\t' << sites[t].protein.residue_count() << '\t' << f.d1
                     << '\t' << f.d2 << '\t' << production_tanimoto[q][t] << '\n';
            }
    }
    if (quick) {
        report.row("full search (-d1)", by_scores(full_by_site));
        return 0;
    }

    // Coarse searches, as rankings on their own and as the later stages of a cascade.
    struct Grid {
        int nrot, ntrans;
        bool refine;
    };
    std::vector<std::pair<std::string, Scores>> coarse;
    for (const Grid& g : {Grid{4, 1, false}, Grid{4, 3, false}, Grid{6, 1, false}, Grid{6, 3, false},
                          Grid{8, 3, false}, Grid{4, 3, true}, Grid{6, 3, true}}) {
        Explore e;
        e.nrot = g.nrot;
        e.ntrans = g.ntrans;
        if (g.ntrans == 1) e.itrans = 0;
        explore_update_steps(e);
        const std::string name = "p" + std::to_string(g.nrot) + " q" + std::to_string(g.ntrans) +
                                 (g.ntrans == 1 ? " t0" : "") + (g.refine ? " refined" : "");
        Scores sc = all_scores([&](std::size_t q, std::size_t t) {
            if (g.refine) {
                SearchSettings settings;
                settings.explore = e;
                settings.nb_passes = 1;
                NullStream quiet;
                return -align(sites[q].protein, sites[t].protein, sites[q].alignment, settings, quiet).score.d1;
            }
            std::vector<Alignment> kept(1);
            align_n_passes(sites[q].alignment.map, sites[t].protein, kept, e);
            return -kept[0].score.d1;
        });
        const double rate = static_cast<double>(queries.size() * (sites.size() - 1)) / last_cpu;
        report.row("coarse search " + name + " (" + std::to_string(static_cast<int>(rate)) + "/s)", by_scores(sc));
        coarse.emplace_back(name, std::move(sc));
    }
    // A stage of a cascade: re-ranks the pool it is given by `score` (ties by library order) and keeps `size` of it.
    struct Stage {
        const Scores* score;
        double widen;  // keeps max(widen * K, share of the library)
        double share;  // percent of the library
    };
    auto cascade = [&](const Scores& first, std::vector<Stage> stages) {
        return Ranker([&first, stages, others = sites.size() - 1](std::size_t q, std::size_t keep) {
            std::vector<std::size_t> pool = order(q, first[q]);
            for (std::size_t i = 0; i <= stages.size(); ++i) {
                // the size the stage before stage i keeps; the last keeps K
                const std::size_t size =
                    i == stages.size()
                        ? keep
                        : std::max(static_cast<std::size_t>(stages[i].widen * static_cast<double>(keep)),
                                   kept_of(stages[i].share, others));
                pool.resize(std::min(pool.size(), std::max(size, keep)));
                if (i == stages.size()) break;
                const std::vector<double>& b = (*stages[i].score)[q];
                std::stable_sort(pool.begin(), pool.end(), [&](std::size_t x, std::size_t y) {
                    return b[x] != b[y] ? b[x] > b[y] : x < y;
                });
            }
            return pool;
        });
    };
    auto grid = [&](const std::string& name) -> const Scores& {
        for (const auto& [n, sc] : coarse)
            if (n == name) return sc;
        throw Error("ERROR:\tno grid " + name + "\n");
    };
    const std::pair<const char*, const Scores*> firsts[] = {
        {"shells", &shells}, {"pairs", &pairs}, {"shells x occupied", &shells_occupancy}, {"pairs x occupied", &pairs_occupancy},
        {"predicted d1 (shells, sizes)", &predicted_shells}, {"predicted d1 (shells, pairs, sizes)", &predicted_pairs},
        {"predicted d1 (all)", &predicted_all}};
    for (const auto& [first_name, first] : firsts)
        for (const auto& [second_name, second] : coarse) {
            for (double widen : {2.0, 4.0, 10.0})
                report.row(std::string(first_name) + " x" + std::to_string(static_cast<int>(widen)) + " -> " + second_name,
                           cascade(*first, {Stage{&second, widen, 0}}));
            for (double share : {10.0, 20.0, 30.0})
                report.row(std::string(first_name) + " " + std::to_string(static_cast<int>(share)) + "% -> " + second_name,
                           cascade(*first, {Stage{&second, 0, share}}));
        }
    // Three stages: a first cut, a fast grid on a large share, a finer grid on a few times K.
    for (const auto& [first_name, first] : firsts)
        for (double share : {10.0, 20.0, 30.0})
            for (const char* fine : {"p6 q3", "p4 q3 refined", "p6 q3 refined"})
                for (double widen : {2.0, 4.0})
                    report.row(std::string(first_name) + " " + std::to_string(static_cast<int>(share)) + "% -> p4 q1 t0 x" +
                                   std::to_string(static_cast<int>(widen)) + " -> " + fine,
                               cascade(*first, {Stage{&grid("p4 q1 t0"), 0, share}, Stage{&grid(fine), widen, 0}}));
    report.row("full search (-d1)", by_scores(full_by_site));
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const kavolta::Error& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
}
