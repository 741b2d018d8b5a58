// The fast search against the straightforward one: the same triangles, the
// same fingerprints, the same score bits and the same kept positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <ostream>
#include <random>
#include <span>
#include <sstream>

#include "core/text.h"
#include "reference/straightforward_search.h"
#include "screen/run.h"
#include "search/candidate_evaluator.h"
#include "search/grid.h"
#include "search/grid_blocks.h"
#include "search/search.h"
#include "search/triangle_locator.h"
#include "search/triangle_table.h"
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
// The tables the build computed and compiled in are the ones the polyhedron gives.

template <class T>
bool same_bytes(std::span<const T> a, std::span<const T> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

TEST(TriangleTables, BuiltTablesAreTheComputedOnes) {
    const ComputedTriangleTables computed = compute_triangle_tables();
    const TriangleTables built = built_triangle_tables();
    const TriangleTables now = computed.view();
    EXPECT_EQ(now.codes.size(), TriangleMapLayout::kCells);
    EXPECT_TRUE(same_bytes(built.codes, now.codes));
    EXPECT_TRUE(same_bytes(built.clearance, now.clearance));
    ASSERT_EQ(built.vertex_cells.size(), now.vertex_cells.size());
    for (std::size_t i = 0; i < now.vertex_cells.size(); ++i) {
        EXPECT_EQ(built.vertex_cells[i].cell, now.vertex_cells[i].cell) << i;
        EXPECT_EQ(built.vertex_cells[i].candidates, now.vertex_cells[i].candidates) << i;
    }
    EXPECT_TRUE(same_bytes(built.triangle_normals, now.triangle_normals));
    EXPECT_TRUE(same_bytes(built.edge_normals, now.edge_normals));
    EXPECT_TRUE(same_bytes(built.edge_triangles, now.edge_triangles));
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
// A site with anchors on lattice points and axes (see below).
Protein lattice_site() {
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
    return site;
}

TEST(FastSearch, SyntheticSiteOnLatticePointsGivesTheSameSearch) {
    const Protein site = lattice_site();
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

// Rotations that are equal only up to rounding share a dropped position only
// when every triangle behind the drop held with a margin. Here the first of
// the rotations equal to the identity, (-pi, -pi, -pi), turns anchors that
// lie on axes a rounding error off the polyhedron's vertices, so the
// literal tests decide them and it is dropped; the identity itself, later in
// the grid, is a perfect match that must still be found.
TEST(FastSearch, EqualRotationsShareNoDropDecidedWithoutMargin) {
    const Protein site = lattice_site();
    Alignment reference_alignment;
    reference_alignment.map = map_compute(site, silent());
    CandidateEvaluator evaluator(reference_alignment.map, site);
    Explore e = small_grid(2, 1);
    e.itrans = 0.0;  // the translation 0 only
    explore_update_steps(e);
    const Grid grid = grid_global(e);
    ASSERT_EQ(grid.alpha.size(), 3u);                // -pi, 0, pi
    ASSERT_EQ(rotation_classes(grid).first[13], 0);  // (0, 0, 0) is (-pi, -pi, -pi)
    Alignment first;
    evaluator.evaluate_grid_position(grid, 0, first);
    ASSERT_GT(first.score.d1, 0.05);
    for (const Way& way : kWays) {
        SearchOptions options;
        options.threads = way.threads;
        options.vector_width = static_cast<VectorWidth>(way.vector_width);
        const std::vector<RankedCandidate> found = evaluator.best(grid, 1, 0.05, options);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].index, 13);
        EXPECT_EQ(found[0].d1, 0.0);
    }
}

// A site of `count` residues of random types at random places within 9
// angstrom of the origin, prepared as a loaded site is.
Protein random_site(std::uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coordinate(-9.0, 9.0), offset(-1.5, 1.5);
    const char* const names[] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
                                 "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
    const char types[] = "ARNDCQEGHILKMFPSTWYV";
    Protein site;
    site.file_name = "random.pdb";
    for (int i = 0; i < count; ++i) {
        const std::size_t k = static_cast<std::size_t>(rng() % 20);
        const Point ca{coordinate(rng), coordinate(rng), coordinate(rng)};
        const Point cb{ca.x + offset(rng), ca.y + offset(rng), ca.z + offset(rng)};
        const Point cg{cb.x + offset(rng), cb.y + offset(rng), cb.z + offset(rng)};
        Residue r;
        r.type = types[k];
        r.name = names[k];
        r.chain = 'A';
        r.number = i + 1;
        r.atoms = {Atom{'N', "N", Point{ca.x + 1.0, ca.y, ca.z}}, Atom{'C', "CA", ca}, Atom{'C', "CB", cb},
                   Atom{'C', "CG", cg}};
        residue_prepare(r, silent());
        site.residues.push_back(r);
    }
    return site;
}

// The best position of the refinement grid of each solution, in every way.
void expect_same_refinement(const SitePair& p, const std::vector<Alignment>& starts, const Explore& refinement) {
    for (const Alignment& start : starts) {
        Alignment slow = start;
        reference::align_optimize(p.reference_alignment.map, p.target, slow, refinement);
        for (const Way& way : kWays) {
            SCOPED_TRACE("threads " + std::to_string(way.threads) + ", width " + std::to_string(way.vector_width));
            Alignment fast = start;
            SearchOptions options;
            options.threads = way.threads;
            options.vector_width = static_cast<VectorWidth>(way.vector_width);
            align_optimize(p.reference_alignment.map, p.target, fast, refinement, options);
            expect_same_alignment(fast, slow);
        }
    }
}

// The global search, then the refinement of what it kept.
void expect_same_search(const SitePair& p, const Explore& e, int k) {
    expect_same_global_search(p, e, k);
    std::vector<Alignment> kept(static_cast<std::size_t>(k));
    reference::align_n_passes(p.reference_alignment.map, p.target, kept, e);
    expect_same_refinement(p, kept, explore_refinement(e));
}

// Translation steps of half an angstrom and less: boxes of translations
// decide anchors for all their positions.
Explore fine_grid(int nrot, double itrans, int ntrans) {
    Explore e = small_grid(nrot, ntrans);
    e.itrans = itrans;
    return explore_update_steps(e);
}

TEST(FastSearch, RandomSitesGiveTheSameSearch) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Protein reference = random_site(seed, 30), target = random_site(seed + 100, 24);
        Alignment reference_alignment;
        reference_alignment.map = map_compute(reference, silent());
        const SitePair p{reference, target, reference_alignment};
        expect_same_search(p, small_grid(6, 3), 3);
        expect_same_search(p, fine_grid(4, 2.0, 5), 2);
    }
}

TEST(FastSearch, FineGridsOfRealSitesGiveTheSameSearch) {
    const std::pair<const char*, const char*> pairs[] = {{kKinase, kAurora}, {kLdh, kHeme}};
    for (const auto& [r, t] : pairs) {
        SCOPED_TRACE(t);
        const SitePair p = load_pair(r, t);
        expect_same_search(p, fine_grid(4, 2.0, 5), 3);
        expect_same_global_search(p, fine_grid(2, 1.0, 5), 1);
    }
}

// The transformation of a grid position, as the straightforward search walks the grid.
Transfo grid_transfo(const Grid& g, long long index) {
    const std::size_t ng = g.gamma.size(), nb = g.beta.size(), na = g.alpha.size();
    const std::size_t nz = g.tz.size(), ny = g.ty.size();
    auto take = [&index](std::size_t size) {
        const std::size_t i = static_cast<std::size_t>(index % static_cast<long long>(size));
        index /= static_cast<long long>(size);
        return i;
    };
    const std::size_t ig = take(ng), ib = take(nb), ia = take(na), iz = take(nz), iy = take(ny);
    const std::size_t ix = static_cast<std::size_t>(index);
    return Transfo::from(Angle{g.alpha[ia], g.beta[ib], g.gamma[ig]}, Point{g.tx[ix], g.ty[iy], g.tz[iz]});
}

// The proof of every bound: each position a search rules out without
// scoring it (a block of translations, an equal rotation's dropped position,
// the drop while anchors are placed, the partial sums) scores, step by step,
// at least the threshold it was ruled out against, so it could not have
// been kept. Global grids coarse and fine, their refinements, one from the
// record of an equal pose; random and real sites; one and two workers.
TEST(FastSearch, EveryRuledOutPositionScoresAtLeastItsThreshold) {
    const Protein random_reference = random_site(7, 30), random_target = random_site(8, 26);
    Alignment random_alignment;
    random_alignment.map = map_compute(random_reference, silent());
    std::vector<SitePair> pairs = {SitePair{random_reference, random_target, random_alignment},
                                   load_pair(kKinaseSmall, kAuroraSmall), load_pair(kLdh, kHeme)};
    for (const SitePair& p : pairs) {
        Protein work = p.target;
        std::mutex mutex;
        std::vector<std::pair<long long, double>> out;
        const std::function<void(long long, double)> note = [&](long long index, double threshold) {
            std::lock_guard<std::mutex> lock(mutex);
            out.emplace_back(index, threshold);
        };
        auto check = [&](const Grid& grid, const std::string& what) {
            SCOPED_TRACE(what + ", " + p.target.file_name);
            ASSERT_FALSE(out.empty());
            for (const auto& [index, threshold] : out) {
                Alignment a;
                a.transfo = grid_transfo(grid, index);
                reference::evaluate_candidate(p.reference_alignment.map, p.target, work, a);
                ASSERT_GE(a.score.d1, threshold) << "position " << index;
            }
            out.clear();
        };
        CandidateEvaluator evaluator(p.reference_alignment.map, p.target);
        for (const Way& way : {Way{1, 0}, Way{2, 1}}) {
            SearchOptions options;
            options.threads = way.threads;
            options.vector_width = static_cast<VectorWidth>(way.vector_width);
            options.ruled_out = &note;
            for (const Explore& e : {small_grid(4, 5), fine_grid(4, 2.0, 5)}) {
                const Grid grid = grid_global(e);
                // Many kept positions leave many positions near the threshold,
                // where a wrong bound shows.
                evaluator.best(grid, 200, 1.0, options);
                check(grid, "global, 200 kept");
                const std::vector<RankedCandidate> found = evaluator.best(grid, 3, 1.0, options);
                check(grid, "global");
                ASSERT_FALSE(found.empty());
                // The refinement of the best, then of an equal pose from its record.
                Alignment best;
                evaluator.evaluate_grid_position(grid, found[0].index, best);
                const Grid local = grid_local(explore_refinement(e), best.transfo);
                GridRecord record;
                evaluator.best(local, best.score.d1, options, nullptr, &record);
                check(local, "refinement");
                Alignment twin = best;
                twin.transfo.rotation =
                    Angle{best.transfo.rotation.alpha + std::numbers::pi, std::numbers::pi - best.transfo.rotation.beta,
                          best.transfo.rotation.gamma + std::numbers::pi};
                transfo_cos_sin(twin.transfo);
                const Grid twin_local = grid_local(explore_refinement(e), twin.transfo);
                evaluator.best(twin_local, best.score.d1, options, &record, nullptr);
                if (!out.empty()) check(twin_local, "refinement of an equal pose");
            }
        }
    }
}

// Tight limits on a fine grid: the kept position is the first of the lowest
// d1 below the limit, as a step-by-step walk of the grid finds it. Near a
// perfect match the bound of a block is at its tightest (every anchor of the
// block on a shared triangle), so a block bound that is off by a single
// anchor drops the block that holds the match.
TEST(FastSearch, TightLimitsKeepTheBestPositionOfAFineGrid) {
    std::vector<SitePair> pairs = {load_pair(kKinase, kKinaseMol2)};
    // Small sites put their anchors on triangles of their own, where the bound is tightest.
    for (const auto& [seed, count] : {std::pair{5, 28}, std::pair{6, 8}, std::pair{7, 12}, std::pair{8, 6}}) {
        const Protein site = random_site(static_cast<std::uint64_t>(seed), count);
        Alignment alignment;
        alignment.map = map_compute(site, silent());
        pairs.push_back(SitePair{site, site, alignment});
    }
    const Grid grid = grid_global(fine_grid(4, 2.0, 5));
    for (const SitePair& p : pairs) {
        SCOPED_TRACE(p.target.file_name + ", " + std::to_string(p.target.residue_count()) + " residues");
        Protein work = p.target;
        std::vector<double> d1(static_cast<std::size_t>(grid.size()));
        for (long long i = 0; i < static_cast<long long>(grid.size()); ++i) {
            Alignment a;
            a.transfo = grid_transfo(grid, i);
            reference::evaluate_candidate(p.reference_alignment.map, p.target, work, a);
            d1[static_cast<std::size_t>(i)] = a.score.d1;
        }
        CandidateEvaluator evaluator(p.reference_alignment.map, p.target);
        for (double limit : {0.02, 0.08, 0.2, 0.45}) {
            long long expected = -1;
            for (std::size_t i = 0; i < d1.size(); ++i)
                if (d1[i] < limit && (expected < 0 || d1[i] < d1[static_cast<std::size_t>(expected)]))
                    expected = static_cast<long long>(i);
            ASSERT_GE(expected, 0);
            for (const Way& way : kWays) {
                SCOPED_TRACE("limit " + std::to_string(limit) + ", threads " + std::to_string(way.threads) +
                             ", width " + std::to_string(way.vector_width));
                SearchOptions options;
                options.threads = way.threads;
                options.vector_width = static_cast<VectorWidth>(way.vector_width);
                const std::vector<RankedCandidate> found = evaluator.best(grid, 1, limit, options);
                ASSERT_EQ(found.size(), 1u);
                EXPECT_EQ(found[0].index, expected);
                EXPECT_TRUE(same_bits(found[0].d1, d1[static_cast<std::size_t>(expected)]));
            }
        }
    }
}

// The refinements around poses equal to one another: each search from the
// record of another finds the position it finds alone (which the tests above
// prove equal to the straightforward search's), skipping the positions the
// record dropped; and so does a search from a record that does not fit (an
// unrelated pose's, or one claiming a better best than its grid holds).
TEST(FastSearch, RefinementFromAnEqualPoseRecordFindsTheSamePosition) {
    const SitePair p = load_pair(kKinaseSmall, kAuroraSmall);
    const Explore e;
    std::vector<Alignment> kept(3);
    align_n_passes(p.reference_alignment.map, p.target, kept, e);
    // The three kept positions of this pair are one pose written three ways.
    ASSERT_TRUE(same_bits(kept[0].score.d1, kept[1].score.d1));
    ASSERT_TRUE(same_bits(kept[0].score.d1, kept[2].score.d1));
    const Explore refinement = explore_refinement(e);
    CandidateEvaluator evaluator(p.reference_alignment.map, p.target);
    std::vector<GridRecord> records(kept.size());
    std::vector<std::vector<RankedCandidate>> alone(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        alone[i] = evaluator.best(grid_local(refinement, kept[i].transfo), kept[i].score.d1, {}, nullptr, &records[i]);
    GridRecord too_good = records[0];
    too_good.best = kept[0].score.d1 * 0.5;
    Transfo elsewhere = kept[0].transfo;
    elsewhere.rotation.alpha += 0.3;
    transfo_cos_sin(elsewhere);
    GridRecord unrelated;
    evaluator.best(grid_local(refinement, elsewhere), kept[0].score.d1, {}, nullptr, &unrelated);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Grid grid = grid_local(refinement, kept[i].transfo);
        ASSERT_EQ(alone[i].size(), 1u);
        for (const GridRecord* recall :
             {&records[(i + 1) % kept.size()], &records[(i + 2) % kept.size()], &too_good, &unrelated}) {
            for (const Way& way : {Way{1, 0}, Way{2, 4}, Way{3, 2}}) {
                SCOPED_TRACE("slot " + std::to_string(i) + ", threads " + std::to_string(way.threads));
                SearchCounters counters;
                SearchOptions options;
                options.threads = way.threads;
                options.vector_width = static_cast<VectorWidth>(way.vector_width);
                options.counters = &counters;
                const std::vector<RankedCandidate> found =
                    evaluator.best(grid, kept[i].score.d1, options, recall, nullptr);
                ASSERT_EQ(found.size(), 1u);
                EXPECT_EQ(found[0].index, alone[i][0].index);
                EXPECT_TRUE(same_bits(found[0].d1, alone[i][0].d1));
                if (recall != &unrelated && recall != &too_good) {
                    EXPECT_GT(counters.equal_rotation.load(), 0);
                }
            }
        }
    }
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
