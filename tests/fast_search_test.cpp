// The fast search against the straightforward one: the same triangles, the
// same fingerprints, the same score bits and the same kept positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>

#include "screen/run.h"
#include "core/text.h"
#include "reference/straightforward_search.h"
#include "search/candidate_evaluator.h"
#include "search/grid.h"
#include "search/search.h"
#include "search/triangle_locator.h"
#include "site/polyhedron.h"
#include "site/residue_prepare.h"
#include "site/site_loader.h"
#include "support.h"

namespace kavolta {
namespace {

std::ostream& silent() {
    static std::ostream stream(nullptr);
    return stream;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_score(const Score& a, const Score& b) {
    EXPECT_TRUE(same_bits(a.d1, b.d1)) << a.d1 << " vs " << b.d1;
    EXPECT_TRUE(same_bits(a.d2, b.d2)) << a.d2 << " vs " << b.d2;
    EXPECT_TRUE(same_bits(a.d3, b.d3)) << a.d3 << " vs " << b.d3;
    EXPECT_TRUE(same_bits(a.d4, b.d4)) << a.d4 << " vs " << b.d4;
    EXPECT_EQ(a.nb_either, b.nb_either);
    EXPECT_EQ(a.nb_both, b.nb_both);
    EXPECT_EQ(a.nb_similar, b.nb_similar);
    EXPECT_EQ(a.nb_polar, b.nb_polar);
}

void expect_same_alignment(const Alignment& a, const Alignment& b) {
    EXPECT_TRUE(same_bits(a.transfo.translation.x, b.transfo.translation.x));
    EXPECT_TRUE(same_bits(a.transfo.translation.y, b.transfo.translation.y));
    EXPECT_TRUE(same_bits(a.transfo.translation.z, b.transfo.translation.z));
    EXPECT_TRUE(same_bits(a.transfo.rotation.alpha, b.transfo.rotation.alpha));
    EXPECT_TRUE(same_bits(a.transfo.rotation.beta, b.transfo.rotation.beta));
    EXPECT_TRUE(same_bits(a.transfo.rotation.gamma, b.transfo.rotation.gamma));
    EXPECT_TRUE(a.map == b.map);
    expect_same_score(a.score, b.score);
}

// ---------------------------------------------------------------------------
// Triangle localisation against the 80 literal cone tests.

// Both ways the search locates a direction: through its cell with the
// out-of-line rule, and with the inline decision of cells split by one edge.
void expect_located_alike(const Point& p) {
    const TriangleLocator& locator = TriangleLocator::instance();
    const int literal = reference::literal_locate(p);
    ASSERT_EQ(locator.locate(p), literal) << "direction (" << p.x << ", " << p.y << ", " << p.z << ")";
    const double s = std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
    const std::uint32_t cell = TriangleLocator::cell_of(p, s);
    const unsigned code = locator.cell_codes()[cell];
    if (code >= TriangleLocator::kFirstEdgeCode) {
        ASSERT_EQ(locator.locate_split(p, cell, code, s), literal)
            << "direction (" << p.x << ", " << p.y << ", " << p.z << ") in an uncertain cell";
    }
}

TEST(FastLocate, AgreesWithLiteralTestsOnRandomDirectionsAndMagnitudes) {
    std::mt19937_64 rng(12345);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> exponent(-6.0, 6.0);
    for (int i = 0; i < 2'000'000; ++i) {
        const double scale = std::pow(10.0, exponent(rng));
        expect_located_alike(Point{gauss(rng) * scale, gauss(rng) * scale, gauss(rng) * scale});
    }
}

TEST(FastLocate, AgreesOnAndNearEveryVertexAndEdge) {
    std::mt19937_64 rng(777);
    std::normal_distribution<double> gauss;
    const double offsets[] = {0.0, 1e-18, 1e-16, 1e-15, 1e-13, 1e-11, 1e-10, 1e-9, 1e-8, 1e-6, 1e-4};
    std::vector<Point> anchors(icoPointList.begin(), icoPointList.end());
    // Points along every edge of every triangle, the ends included.
    for (const auto& t : icoTriangleList)
        for (int e = 0; e < 3; ++e) {
            const Point& a = icoPointList[static_cast<std::size_t>(t[static_cast<std::size_t>(e)])];
            const Point& b = icoPointList[static_cast<std::size_t>(t[static_cast<std::size_t>((e + 1) % 3)])];
            for (double w : {0.001, 0.25, 0.5, 0.75, 0.999})
                anchors.push_back(Point{a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w});
        }
    for (const Point& a : anchors)
        for (double scale : {1.0, 3.7, 12.25, 1e-3})
            for (double offset : offsets)
                for (int k = 0; k < 24; ++k) {
                    Point p{a.x * scale, a.y * scale, a.z * scale};
                    p.x += gauss(rng) * offset * scale;
                    p.y += gauss(rng) * offset * scale;
                    p.z += gauss(rng) * offset * scale;
                    expect_located_alike(p);
                    if (offset == 0.0) break;
                }
}

TEST(FastLocate, AgreesOnSpecialCoordinates) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0,      -0.0,  1.0,   -1.0,   0.5, 1e-300, -1e-300,
                             4.9e-324, 1e150, 1e300, -1e300, inf, -inf,   nan};
    for (double x : values)
        for (double y : values)
            for (double z : values) expect_located_alike(Point{x, y, z});
}

TEST(FastLocate, AgreesOnLatticePointsOfTheSearchGrid) {
    // Anchors at small integer and half-integer positions sit on the
    // coordinate planes and on many edge planes at once.
    for (double x = -4; x <= 4; x += 0.5)
        for (double y = -4; y <= 4; y += 0.5)
            for (double z = -4; z <= 4; z += 0.5) expect_located_alike(Point{x, y, z});
}

// ---------------------------------------------------------------------------
// Candidate evaluation and whole searches on real sites.

struct SitePair {
    Protein reference, target;
    Alignment reference_alignment;
};

SitePair load_pair(const std::string& reference_line, const std::string& target_line) {
    SitePair p;
    RunSettings settings;
    settings.explore = Explore{};
    auto absolute = [](const std::string& line) {
        std::istringstream words(line);
        std::string a, b;
        words >> a >> b;
        return test::data_path(a) + " " + test::data_path(b);
    };
    p.reference = kavolta::load_site(kavolta::parse_site_line(absolute(reference_line)), kavolta::SiteRole::Reference,
                                     kavolta::SiteLoading{(settings).verbose, (settings).search()}, silent());
    p.target = kavolta::load_site(kavolta::parse_site_line(absolute(target_line)), kavolta::SiteRole::Target,
                                  kavolta::SiteLoading{(settings).verbose, (settings).search()}, silent());
    p.reference_alignment = Alignment{};
    p.reference_alignment.map = map_compute(p.reference, silent());
    return p;
}

const char* const kKinase = "structures/5dt0.pdb sites/5dt0_SKE_A401.txt";
const char* const kKinaseMol2 = "structures/5dt0.mol2 sites/5dt0_SKE_A401.txt";
const char* const kAurora = "structures/aurka_protein_2c6e.pdb sites/aurka_protein_2c6e_LIG_d1.txt";
const char* const kAuroraSmall = "structures/aurka_protein_2c6e.pdb bench_sites/aurka_protein_2c6e_LIG_d1_4.5.txt";
const char* const kKinaseSmall = "structures/5dt0.pdb bench_sites/5dt0_SKE_A401_4.5.txt";
const char* const kHeme = "structures/2hhb.pdb sites/2hhb_HEM_B1.txt";
const char* const kProtease = "structures/1hpv.pdb sites/1hpv_478_blank200.txt";
const char* const kLdh = "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt";

TEST(FastEvaluation, GivesTheSameFingerprintAndScoreForRandomTransformations) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> angle(-4.0, 4.0), shift(-3.0, 3.0);
    const std::pair<const char*, const char*> pairs[] = {
        {kKinase, kAurora}, {kKinase, kHeme}, {kLdh, kProtease}, {kHeme, kKinaseSmall}};
    for (const auto& [r, t] : pairs) {
        SitePair p = load_pair(r, t);
        CandidateEvaluator fast(p.reference_alignment.map, p.target);
        Protein work;
        work = p.target;
        for (int i = 0; i < 3000; ++i) {
            Alignment a, b;
            a = Alignment{};
            a.transfo = Transfo::from({angle(rng), angle(rng), angle(rng)}, {shift(rng), shift(rng), shift(rng)});
            b = a;
            fast.evaluate(a);
            reference::evaluate_candidate(p.reference_alignment.map, p.target, work, b);
            ASSERT_TRUE(a.map == b.map) << t << " candidate " << i;
            expect_same_score(a.score, b.score);
        }
    }
}

Explore small_grid(int nrot, int ntrans) {
    Explore e;
    e = Explore{};
    e.nrot = nrot;
    e.ntrans = ntrans;
    explore_update_steps(e);
    return e;
}

// Every way the fast search can run: worker threads and vector widths.
struct Way {
    int threads, vector_width;
};
const Way kWays[] = {{1, 1}, {1, 2}, {1, 4}, {1, 8}, {2, 4}, {2, 8}, {3, 2}};

void expect_same_global_search(const SitePair& p, const Explore& e, int k) {
    std::vector<Alignment> slow(static_cast<std::size_t>(k));
    for (Alignment& a : slow) a = Alignment{};
    reference::align_n_passes(p.reference_alignment.map, p.target, slow, e);
    for (const Way& way : kWays) {
        std::vector<Alignment> fast(static_cast<std::size_t>(k));
        for (Alignment& a : fast) a = Alignment{};
        SearchOptions options;
        options.threads = way.threads;
        options.vector_width = static_cast<VectorWidth>(way.vector_width);
        align_n_passes(p.reference_alignment.map, p.target, fast, e, options);
        for (int i = 0; i < k; ++i) {
            SCOPED_TRACE("slot " + std::to_string(i) + ", threads " + std::to_string(way.threads) + ", width " +
                         std::to_string(way.vector_width));
            expect_same_alignment(fast[static_cast<std::size_t>(i)], slow[static_cast<std::size_t>(i)]);
        }
    }
}

TEST(FastSearch, GlobalSearchKeepsTheSamePositionsOnSmallGrids) {
    const std::pair<const char*, const char*> pairs[] = {{kKinase, kAurora}, {kLdh, kProtease}, {kHeme, kKinase}};
    for (const auto& [r, t] : pairs) {
        SitePair p = load_pair(r, t);
        expect_same_global_search(p, small_grid(6, 3), 3);
        expect_same_global_search(p, small_grid(5, 4), 1);
        expect_same_global_search(p, small_grid(4, 5), 7);
    }
}

TEST(FastSearch, PerfectMatchStopsAtTheSameCandidate) {
    // The same site read from PDB and from MOL2: the identity is a perfect
    // match, found in the middle of the grid; everything after it is ignored.
    SitePair p = load_pair(kKinase, kKinaseMol2);
    expect_same_global_search(p, small_grid(4, 3), 3);
    expect_same_global_search(p, small_grid(8, 5), 4);
}

TEST(FastSearch, RefinementFindsTheSameBestPosition) {
    SitePair p = load_pair(kKinase, kAurora);
    Explore e = small_grid(8, 3);
    std::vector<Alignment> kept(3);
    for (Alignment& a : kept) a = Alignment{};
    reference::align_n_passes(p.reference_alignment.map, p.target, kept, e);
    Explore refinement = e;
    refinement = explore_refinement(refinement);
    for (const Alignment& start : kept) {
        Alignment slow;
        slow = start;
        reference::align_optimize(p.reference_alignment.map, p.target, slow, refinement);
        for (const Way& way : kWays) {
            Alignment fast;
            fast = start;
            SearchOptions options;
            options.threads = way.threads;
            options.vector_width = static_cast<VectorWidth>(way.vector_width);
            align_optimize(p.reference_alignment.map, p.target, fast, refinement, options);
            expect_same_alignment(fast, slow);
        }
    }
}

TEST(FastSearch, WholeDefaultSearchGivesTheSameResult) {
    SitePair p = load_pair(kKinaseSmall, kAuroraSmall);
    Explore e;
    e = Explore{};
    Alignment slow;
    slow = Alignment{};
    reference::align(p.reference, p.target, p.reference_alignment, slow, e, 3);
    for (const Way& way : {Way{1, 0}, Way{2, 2}}) {
        Alignment fast;
        fast = Alignment{};
        SearchOptions options;
        options.threads = way.threads;
        options.vector_width = static_cast<VectorWidth>(way.vector_width);
        fast = align(p.reference, p.target, p.reference_alignment, kavolta::SearchSettings{e, 3, false, options},
                     silent());
        expect_same_alignment(fast, slow);
    }
}

// Anchors on exact lattice points and axes: every candidate of a half-step
// grid puts some anchors on edge planes, where the literal tests decide.
TEST(FastSearch, SyntheticSiteOnLatticePointsGivesTheSameSearch) {
    auto residue = [](char type, const char* name, int number, Point ca, Point cb, Point cg) {
        Residue r;
        r.type = type;
        r.name = name;
        r.chain = 'A';
        r.number = number;
        r.atoms = {Atom{'N', "N", Point{ca.x + 1, ca.y, ca.z}}, Atom{'C', "CA", ca}, Atom{'C', "CB", cb},
                   Atom{'C', "CG", cg}};
        residue_prepare(r, silent());
        return r;
    };
    Protein site;
    site.file_name = "lattice.pdb";
    site.residues = {residue('L', "LEU", 1, {0, 0, 4}, {0, 0, 3}, {0, 0, 2}),
                     residue('S', "SER", 2, {4, 0, 0}, {3, 0, 0}, {2, 0, 0}),
                     residue('K', "LYS", 3, {0, -4, 0}, {0, -3, 0}, {0, -2, 0}),
                     residue('F', "PHE", 4, {2, 2, 2}, {1.5, 1.5, 1.5}, {1, 1, 1}),
                     residue('D', "ASP", 5, {-3, 1, -1}, {-2, 1, -1}, {-1, 1, -1}),
                     residue('G', "GLY", 6, {0, 3, -3}, {0, 3, -3}, {0, 3, -3}),
                     residue('T', "THR", 7, {-2, -2, 2}, {-1.5, -1.5, 1.5}, {-1, -1, 1})};
    Alignment reference_alignment;
    reference_alignment = Alignment{};
    reference_alignment.map = map_compute(site, silent());
    SitePair p{site, site, reference_alignment};
    expect_same_global_search(p, small_grid(8, 9), 3);
    Explore e = small_grid(8, 9);
    e.itrans = 2.0;  // steps of a quarter
    explore_update_steps(e);
    expect_same_global_search(p, e, 2);
}

}  // namespace
}  // namespace kavolta

namespace kavolta {
namespace {

// A whole screen at the default grid: results, verbose log and details are
// the same bytes whatever the number of threads.
TEST(FastSearchBinary, ScreenOutputDoesNotDependOnThreads) {
    const auto one = test::run_kavolta({"-v", "-d", "-i", "list_kinase.txt", "--threads", "1"});
    const auto two = test::run_kavolta({"-v", "-d", "-i", "list_kinase.txt", "--threads", "2"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(one.out, two.out);
    EXPECT_EQ(one.err, two.err);
    EXPECT_NE(one.out.find("structures/5dt0.mol2\t29\t0.0000\t0.0000\t0.0000\t0.0000\t"), std::string::npos);
}

}  // namespace
}  // namespace kavolta

namespace kavolta {
namespace {

// More kept slots than grid positions: the unfilled slots hold the identity
// and are refined once for all, with the same result as one by one.
TEST(FastSearch, MoreSlotsThanGridPositionsGivesTheSameResult) {
    SitePair p = load_pair(kKinase, kAurora);
    Explore e;
    e = Explore{};
    e.nrot = 1;  // angles -pi and pi
    e.ntrans = 1;
    e.itrans = 0.0;  // the translation 0 only
    explore_update_steps(e);
    ASSERT_EQ(grid_global(e).size(), 8);
    for (int k : {8, 12}) {
        Alignment fast, slow;
        fast = Alignment{};
        slow = Alignment{};
        std::ostringstream log;
        fast = align(p.reference, p.target, p.reference_alignment, kavolta::SearchSettings{e, k, true, {}}, log);
        reference::align(p.reference, p.target, p.reference_alignment, slow, e, k);
        expect_same_alignment(fast, slow);
        EXPECT_NE(log.str().find(format("WARNING:\tRefining Solution %d ->", k)), std::string::npos);
    }
}

}  // namespace
}  // namespace kavolta
