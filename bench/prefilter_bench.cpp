// The prefilter: how well three descriptor designs keep related sites (recall against the share of the library
// kept, AUC) beside the full search, and how fast the ranking scans descriptors.
//
//   build/bench/kavolta_prefilter_bench [FOLDER...]
//
// The library is built (in a temporary folder) from the bundled structures, tests/data/structures and
// tests/data/mmcif, plus any FOLDER given. Related sites: the same ligand chemistry, by code or by the groups below.
// The full search is the default grid, one thread, every ordered pair: minutes.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "library/library_build.h"
#include "library/site_library.h"
#include "search/predicted_d1.h"
#include "search/search.h"
#include "site/fingerprint.h"
#include "site/site_descriptor.h"
#include "site/site_loader.h"

namespace {

using namespace kavolta;
namespace fs = std::filesystem;

std::ostream& silent() {
    static std::ostream stream(nullptr);
    return stream;
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Ligand codes of the same chemistry.
std::string chemistry(const std::string& code) {
    static const std::map<std::string, std::string> groups = {
        {"NAI", "NAD"}, {"NAP", "NAD"}, {"NDP", "NAD"}, {"ADP", "ATP"}, {"ANP", "ATP"},
        {"ACP", "ATP"}, {"HEC", "HEM"}, {"HEA", "HEM"}, {"FAD", "FAD"}, {"FMN", "FAD"}};
    const auto g = groups.find(code);
    return g == groups.end() ? code : g->second;
}

using Vector = std::vector<float>;

float tanimoto(const Vector& a, const Vector& b) { return count_tanimoto(a, b); }

// Design B: the 20 standard residue types counted, nothing of where they are.
Vector composition(const Protein& site) {
    static const std::string kTypes = "ACDEFGHIKLMNPQRSTVWY";
    Vector v(kTypes.size() + 1, 0);
    for (const Residue& r : site.residues) {
        const std::size_t at = kTypes.find(r.type);
        v[at == std::string::npos ? kTypes.size() : at] += 1;
    }
    return v;
}

// Design C: pairs of residue classes by the distance of their centres of mass (below 6, 10, 14 angstrom, beyond).
Vector class_pairs(const Protein& site) {
    constexpr int kBins = 4;
    Vector v(kResidueClasses * kResidueClasses * kBins, 0);
    for (std::size_t i = 0; i < site.residues.size(); ++i)
        for (std::size_t k = i + 1; k < site.residues.size(); ++k) {
            const Residue& a = site.residues[i];
            const Residue& b = site.residues[k];
            const double d = point_distance(a.center_of_mass, b.center_of_mass);
            const int bin = d < 6 ? 0 : d < 10 ? 1 : d < 14 ? 2 : 3;
            int x = residue_class(a.type), y = residue_class(b.type);
            if (x > y) std::swap(x, y);
            v[static_cast<std::size_t>((x * kResidueClasses + y) * kBins + bin)] += 1;
        }
    return v;
}

Vector shells(const Protein& site) {
    const SiteDescriptor d = site_descriptor(site);
    return Vector(d.begin(), d.end());
}

// Probability that a related pair scores higher than an unrelated one (ties count half).
double auc(const std::vector<double>& related, const std::vector<double>& other) {
    double wins = 0;
    for (double s : related)
        for (double o : other) wins += s > o ? 1.0 : s == o ? 0.5 : 0.0;
    return wins / (static_cast<double>(related.size()) * static_cast<double>(other.size()));
}

struct Site {
    std::string id, chemistry;
    Protein protein;  // placed, as a screen loads it
    Alignment alignment;
};

const double kShares[] = {0.05, 0.10, 0.20, 0.30, 0.50, 1.0};

// Sites kept when `share` of the N - 1 others are kept, rounded up.
std::size_t kept(double share, std::size_t others) {
    return std::min(others, static_cast<std::size_t>(std::ceil(share * static_cast<double>(others) - 1e-9)));
}

// Per query: the others ordered by `score` (higher first, ties by library order).
std::vector<std::size_t> order(std::size_t query, std::size_t n, const std::vector<std::vector<double>>& score) {
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < n; ++i)
        if (i != query) others.push_back(i);
    std::stable_sort(others.begin(), others.end(),
                     [&](std::size_t a, std::size_t b) { return score[query][a] > score[query][b]; });
    return others;
}

void report(const char* name, const std::vector<Site>& sites, const std::vector<std::vector<double>>& score,
            const std::vector<std::vector<double>>* full) {
    const std::size_t n = sites.size();
    std::printf("%-34s", name);
    for (double share : kShares) {
        std::size_t related = 0, found = 0;
        for (std::size_t q = 0; q < n; ++q) {
            const std::vector<std::size_t> ranked = order(q, n, score);
            const std::size_t keep = kept(share, n - 1);
            for (std::size_t r = 0; r < ranked.size(); ++r)
                if (sites[ranked[r]].chemistry == sites[q].chemistry) {
                    ++related;
                    found += r < keep;
                }
        }
        std::printf(" %5.1f%%", related ? 100.0 * static_cast<double>(found) / static_cast<double>(related) : 0.0);
    }
    std::vector<double> rel, other;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            if (a != b) (sites[a].chemistry == sites[b].chemistry ? rel : other).push_back(score[a][b]);
    std::printf("   AUC %.3f", auc(rel, other));
    if (full) {
        // The share of the full search's ten best (per query) that the prefilter keeps at 5 % and 20 %.
        for (double share : {0.05, 0.20}) {
            std::size_t best = 0, kept_best = 0;
            for (std::size_t q = 0; q < n; ++q) {
                const std::vector<std::size_t> by_search = order(q, n, *full);
                const std::vector<std::size_t> by_prefilter = order(q, n, score);
                const std::size_t keep = kept(share, n - 1);
                for (std::size_t r = 0; r < std::min<std::size_t>(10, by_search.size()); ++r) {
                    ++best;
                    kept_best += std::find(by_prefilter.begin(), by_prefilter.begin() + static_cast<long>(keep),
                                           by_search[r]) != by_prefilter.begin() + static_cast<long>(keep);
                }
            }
            std::printf("   top-10 kept at %2.0f%%: %5.1f%%", 100 * share,
                        100.0 * static_cast<double>(kept_best) / static_cast<double>(best));
        }
    }
    std::printf("\n");
}

void scan_rate() {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> count(0, 4);
    std::vector<SiteDescriptor> library(100000);
    for (SiteDescriptor& d : library)
        for (float& v : d) v = static_cast<float>(count(random));
    const SiteDescriptor query = library[12345];
    double best = 1e9;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const double start = cpu_seconds();
        const std::vector<RankedSite> kept = rank_sites(query, library, 1000);
        best = std::min(best, cpu_seconds() - start);
        if (kept.front().position != 12345) std::printf("unexpected ranking\n");
    }
    std::printf("ranking scan (100,000 descriptors, keep 1,000, one core, best of 5): %.1f ms, %.2f million "
                "descriptors a second; %zu bytes of descriptor per site in memory\n",
                best * 1e3, 1e-6 * static_cast<double>(library.size()) / best, sizeof(SiteDescriptor));
}

}  // namespace

int run(int argc, char** argv) {
    scan_rate();
    const fs::path dir = fs::temp_directory_path() / "kavolta_prefilter_bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> paths{std::string(KAVOLTA_TEST_DATA) + "/structures",
                                   std::string(KAVOLTA_TEST_DATA) + "/mmcif"};
    for (int i = 1; i < argc; ++i) paths.emplace_back(argv[i]);
    const std::string lib = (dir / "sites.db").string();
    std::ostringstream progress;
    build_library(lib, paths, {}, progress);
    const SiteLibrary library = SiteLibrary::open(lib);

    std::vector<Site> sites;
    library.for_each_site({}, [&](const LibrarySite& s) {
        PreparedSite prepared = library.load(s.id.text());
        SiteLoading loading;
        place_site(prepared.site, SiteRole::Target, loading, silent());
        Site site{s.id.text(), chemistry(s.id.ligand), std::move(prepared.site), {}};
        site.alignment.map = map_compute(site.protein, silent());
        sites.push_back(std::move(site));
        return true;
    });
    const std::size_t n = sites.size();
    std::map<std::string, int> families;
    for (const Site& s : sites) ++families[s.chemistry];
    std::printf("%zu sites; related groups:", n);
    for (const auto& [name, count] : families)
        if (count > 1) std::printf(" %s x%d", name.c_str(), count);
    std::printf("\n");

    // The full search: -d1 (lower d1 is the better match), every ordered pair, default grid.
    std::vector<std::vector<double>> full(n, std::vector<double>(n, 0));
    const double start = cpu_seconds();
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            if (a != b)
                full[a][b] = -align(sites[a].protein, sites[b].protein, sites[a].alignment, SearchSettings{}, silent())
                                   .score.d1;
    std::printf("full search: %zu pairs, %.1f s CPU\n\n", n * (n - 1), cpu_seconds() - start);

    std::printf("%-34s", "recall of related sites, kept:");
    for (double share : kShares) std::printf(" %5.0f%%", 100 * share);
    std::printf("\n");
    const struct {
        const char* name;
        Vector (*make)(const Protein&);
    } designs[] = {{"shells (kept): class x distance", shells},
                   {"composition: 20 residue types", composition},
                   {"class pairs x distance", class_pairs}};
    for (const auto& d : designs) {
        std::vector<Vector> v;
        for (const Site& s : sites) v.push_back(d.make(s.protein));
        std::vector<std::vector<double>> score(n, std::vector<double>(n, 0));
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = 0; b < n; ++b) score[a][b] = tanimoto(v[a], v[b]);
        report(d.name, sites, score, &full);
    }
    report("full search (-d1)", sites, full, nullptr);
    // What a perfect ranking keeps (every related site first): the most any share can keep here.
    std::vector<std::vector<double>> ideal(n, std::vector<double>(n, 0));
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) ideal[a][b] = sites[a].chemistry == sites[b].chemistry;
    report("ideal (related sites first)", sites, ideal, nullptr);
    return 0;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            std::printf("usage: kavolta_prefilter_bench [FOLDER...]\n"
                        "Recall of the prefilter's descriptor designs on the ligand sites of the bundled structures "
                        "and of any FOLDER of structure files given (related sites: the same ligand chemistry), "
                        "beside the full search; and the ranking's scan rate.\n");
            return 0;
        }
    try {
        return run(argc, argv);
    } catch (const kavolta::Error& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
}
