// Residue preparation, the polyhedron, the site fingerprint, its comparison
// and the side-chain distances d3 and d4.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "site/alignment.h"
#include "structure/protein.h"
#include "core/text.h"
#include "site/fingerprint.h"
#include "core/geometry.h"
#include "site/polyhedron.h"
#include "site/residue_prepare.h"
#include "site/side_chain.h"

namespace kavolta {
namespace {

using AtomList = std::initializer_list<std::pair<const char*, Point>>;

// Copies the atoms in list order, so an atom's position in the list is the index the tests later
// expect in index_ca and index_cb. The element is just the first letter of the atom name, so "HB1"
// becomes H. Nothing is prepared here: both indices keep their default of -1 until residue_prepare
// or a test sets them.
Residue raw_residue(char type, int number, AtomList atoms, char chain = 'A', const char* name = "RES") {
    Residue r;
    r = Residue{};
    r.type = type;
    r.number = number;
    r.chain = chain;
    r.name = name;
    for (const auto& [atom_name, p] : atoms) {
        Atom a;
        a.name = atom_name;
        a.element = atom_name[0];
        a.coord = p;
        r.atoms.push_back(a);
    }
    return r;
}

// A residue prepared as a loaded site residue is; preparation must be silent.
Residue prepared(char type, int number, AtomList atoms, char chain = 'A') {
    // A non-empty log fails the test through EXPECT, which does not stop it, so the residue is
    // still returned. Tests that want an incomplete residue must go through raw_residue instead.
    Residue r = raw_residue(type, number, atoms, chain);
    std::ostringstream log;
    residue_prepare(r, log);
    EXPECT_EQ(log.str(), "") << "test residue " << type << number << " is incomplete";
    return r;
}

Protein site_of(std::vector<Residue> residues, const char* file_name = "site.pdb") {
    Protein p;
    p = Protein{};
    p.file_name = file_name;
    p.residues = std::move(residues);
    return p;
}

// Scales about the origin. A positive factor changes the distance but keeps the direction, so a
// scaled point stays in the same triangle.
Point scaled(Point p, double s) { return Point{p.x * s, p.y * s, p.z * s}; }

// (1, 1, 1) lies inside triangle 51 only.
const Point kDiag{1.0, 1.0, 1.0};

// An alanine-like residue with its CB at `cb` and its CA farther out.
Residue at_anchor(char type, int number, Point cb) {
    // CB is the sole side-chain atom here, so the centre of mass equals `cb`. With CA at 1.2 times
    // that distance the orientation comes out as 1. A `cb` at the origin collapses the three atoms
    // onto it.
    return prepared(type, number, {{"N", scaled(cb, 1.3)}, {"CA", scaled(cb, 1.2)}, {"CB", cb}});
}

// Also checks that map_compute wrote no warning, so a site passed here must not hold a located
// residue whose type has no property row.
Map computed_map(const Protein& site) {
    Map m;
    m = Map{};
    std::ostringstream log;
    m = map_compute(site, log);
    EXPECT_EQ(log.str(), "");
    return m;
}

// Sums the field rather than counting non-zero ones, which gives the number of occupied triangles
// as long as `occupied` is 0 or 1.
int occupied_count(const Map& m) {
    int n = 0;
    for (const MapEntry& e : m.entries) n += e.occupied;
    return n;
}

// ---------------------------------------------------------------- residue preparation

TEST(ResiduePrepare, FindsCaAndCbAndTheSideChainCentre) {
    // The centre averages CB and CG: (1 + 3) / 2 = 2 for x, then 3 and 4. The backbone atoms sit
    // at 6 to 9, so counting one of them by mistake would shift the result.
    Residue r = raw_residue('A', 42,
                            {{"N", {9, 9, 9}}, {"CA", {8, 8, 8}}, {"C", {7, 7, 7}}, {"O", {6, 6, 6}}, {"CB", {1, 2, 3}},
                             {"CG", {3, 4, 5}}});
    std::ostringstream log;
    EXPECT_EQ(residue_prepare(r, log), 0);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(r.index_ca, 1);
    EXPECT_EQ(r.index_cb, 4);
    EXPECT_EQ(r.center_of_mass.x, 2.0);
    EXPECT_EQ(r.center_of_mass.y, 3.0);
    EXPECT_EQ(r.center_of_mass.z, 4.0);
}

// CB, OG and HG give 1 + 2 + 4 = 7 over three atoms, so hydrogens count and CA does not. Exact
// equality pins the order of the arithmetic, because a division by three would change the last
// bit.
TEST(ResiduePrepare, CentreIsTheSumTimesTheReciprocal) {
    // 7 * (1/3) and 7 / 3 differ in the last bit.
    Residue r = raw_residue('S', 1, {{"CA", {0, 0, 0}}, {"CB", {1, 0, 0}}, {"OG", {2, 0, 0}}, {"HG", {4, 0, 0}}});
    std::ostringstream log;
    residue_prepare(r, log);
    // Guards the test itself: if both formulas gave the same double, the next check could not tell
    // them apart.
    ASSERT_NE(7.0 * (1.0 / 3.0), 7.0 / 3.0);
    EXPECT_EQ(r.center_of_mass.x, 7.0 * (1.0 / 3.0));
}

// The counter tells how many of the wanted atoms were not met: 1 without CB, 2 without both.
// Repeated or surplus atoms lower it too, so two CA atoms bring it to 0 although CB was not
// reached, and a glycine with a CB ends at -1. A zero counter therefore does not prove that
// nothing was logged.
TEST(ResiduePrepare, CounterFallbacksAndWarnings) {
    const std::string ca_warning = "WARNING:\tCA not found for residue B -7. Using first atom read instead.\n";
    const std::string cb_warning = "WARNING:\tCB not found residue B -7. Using first atom read instead.\n";
    struct Case {
        const char* what;
        char type;
        AtomList atoms;
        int counter, ca, cb;
        std::string log;
        Point centre;  // NaN coordinates where none is expected
    };
    // With backbone atoms alone there is nothing to average, so the expected centre is NaN in each
    // coordinate. The glycine rows differ: its CA belongs to the centre, as in (2 + 4) / 2 = 3 for
    // the glycine with a CB.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"glycine", 'G', {{"N", {1, 1, 1}}, {"CA", {2, 4, 6}}, {"C", {3, 3, 3}}, {"O", {4, 4, 4}}}, 0, 1, 1, "", {2, 4, 6}},
        {"no CB", 'L', {{"N", {1, 1, 1}}, {"CA", {2, 2, 2}}, {"CG", {5, 6, 7}}}, 1, 1, 0, cb_warning, {5, 6, 7}},
        {"neither CA nor CB", 'L', {{"N", {1, 1, 1}}, {"CG", {5, 6, 7}}}, 2, 0, 0, ca_warning + cb_warning, {5, 6, 7}},
        {"backbone only", 'K', {{"N", {1, 1, 1}}, {"CA", {2, 2, 2}}, {"C", {3, 3, 3}}, {"O", {4, 4, 4}}}, 1, 1, 0,
         cb_warning, {nan, nan, nan}},
        {"second CA stops the scan", 'S', {{"CA", {1, 0, 0}}, {"CA", {2, 0, 0}}, {"CB", {3, 0, 0}}}, 0, 1, 0,
         cb_warning, {3, 0, 0}},
        {"glycine with a CB", 'G', {{"CA", {2, 0, 0}}, {"CB", {4, 0, 0}}}, -1, 0, 0, "", {3, 0, 0}},
        {"glycine without CA", 'G', {{"N", {1, 1, 1}}, {"C", {3, 3, 3}}}, 1, 0, 0, ca_warning + cb_warning,
         {nan, nan, nan}},
        {"CB before CA", 'T', {{"CB", {1, 0, 0}}, {"OG1", {3, 0, 0}}, {"CA", {9, 9, 9}}}, 0, 2, 0, "", {2, 0, 0}},
    };
    for (const Case& c : cases) {
        Residue r = raw_residue(c.type, -7, c.atoms, 'B');
        std::ostringstream first_log;
        EXPECT_EQ(residue_prepare(r, first_log), c.counter) << c.what;
        EXPECT_EQ(first_log.str(), c.log) << c.what;
        EXPECT_EQ(r.index_ca, c.ca) << c.what;
        EXPECT_EQ(r.index_cb, c.cb) << c.what;
        for (auto [actual, expected] : {std::pair{r.center_of_mass.x, c.centre.x}, std::pair{r.center_of_mass.y, c.centre.y},
                                        std::pair{r.center_of_mass.z, c.centre.z}}) {
            // NaN compares unequal to itself, so EXPECT_EQ would fail on a correct NaN centre and
            // the case needs its own check.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(actual)) << c.what;
            else
                EXPECT_EQ(actual, expected) << c.what;
        }
        // A second preparation warns no more and returns the same counter.
        std::ostringstream second_log;
        // The fallback indices set by the first pass must survive and must not be reported again,
        // so callers can prepare a residue repeatedly without filling the log.
        EXPECT_EQ(residue_prepare(r, second_log), c.counter) << c.what;
        EXPECT_EQ(second_log.str(), "") << c.what;
        EXPECT_EQ(r.index_ca, c.ca) << c.what;
        EXPECT_EQ(r.index_cb, c.cb) << c.what;
    }
}

// Type '?' makes residue_prepare return 0 without a scan. The centre is set by hand to 7, 8, 9 to
// show that it is not overwritten, and the -1 indices mark the residue as having no anchor for
// later steps.
TEST(ResiduePrepare, UnknownResidueIsLeftAlone) {
    Residue r = raw_residue('?', 5, {{"N", {1, 1, 1}}, {"C1", {2, 2, 2}}});
    r.center_of_mass = Point{7, 8, 9};
    std::ostringstream log;
    EXPECT_EQ(residue_prepare(r, log), 0);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(r.index_ca, -1);
    EXPECT_EQ(r.index_cb, -1);
    EXPECT_EQ(r.center_of_mass.x, 7.0);
    EXPECT_EQ(r.center_of_mass.z, 9.0);
}

// CB at 3 and HB1 at 5 average to 4. After the shift by -1 they lie at 2 and 4, so the second pass
// must give 3 while the atom indices stay as they were.
TEST(ResiduePrepare, SecondPassFollowsMovedAtoms) {
    Residue r = raw_residue('A', 1, {{"N", {1, 1, 1}}, {"CA", {2, 2, 2}}, {"CB", {3, 3, 3}}, {"HB1", {5, 5, 5}}});
    std::ostringstream log;
    residue_prepare(r, log);
    EXPECT_EQ(r.center_of_mass.x, 4.0);
    Transfo t;
    t = Transfo::from({0, 0, 0}, {-1, -1, -1});
    residue_transform(r, t);
    EXPECT_EQ(residue_prepare(r, log), 0);
    EXPECT_EQ(r.center_of_mass.x, 3.0);
    EXPECT_EQ(r.index_cb, 2);
}

// ---------------------------------------------------------------- polyhedron

Point vertex(int k, int i) {
    // Looks up corner `i` (0 to 2) of triangle `k`. The triangle table stores point indices, so
    // neighbouring triangles share the very same coordinates.
    return icoPointList[static_cast<std::size_t>(icoTriangleList[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)])];
}

Point centroid(int k) {
    const Point a = vertex(k, 0), b = vertex(k, 1), c = vertex(k, 2);
    // The sum is not divided by three: the cone tests depend on direction alone, and the length
    // does not matter.
    return Point{a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
}

// Tries all triangles by brute force, which shows overlaps that locate_triangle reports merely as
// -1. A point on a shared edge or corner can be in several sets, since a product of zero passes.
std::set<int> passing(const Point& p) {
    std::set<int> s;
    for (int k = 0; k < kTriangleCount; ++k)
        if (triangle_contains(k, p)) s.insert(k);
    return s;
}

TEST(PolyhedronTables, EveryTriangleIsCounterClockwiseFromOutside) {
    // The triple product v0 · (v1 × v2) is positive when the corners run counter-clockwise as seen
    // from outside. The containment test relies on this order, as a reversed triangle would turn
    // its edge normals outward.
    for (int k = 0; k < kTriangleCount; ++k)
        EXPECT_GT(dot(vertex(k, 0), cross(vertex(k, 1), vertex(k, 2))), 0.0) << "triangle " << k;
}

TEST(PolyhedronTables, PointsAreUnitVectors) {
    // The table holds coordinates rounded to six decimals, such as 0.525731 and 0.850651, so the
    // lengths are 1 only to within about 1e-6.
    for (const Point& p : icoPointList) EXPECT_NEAR(point_distance_origin(p), 1.0, 1e-6);
}

TEST(PolyhedronTables, PointsFollowTheirConstruction) {
    // Magnitudes of the coordinates, in cyclic order, for the 12 corners, the
    // 6 axis points and the 24 other edge midpoints.
    const double a = 0.525731, b = 0.850651, c = 0.309017, h = 0.5, d = 0.809017;
    // The lookup compares doubles exactly, so the constants above must be spelled with the same
    // digits as the table. Signs are dropped first, which lets nine patterns cover the 42 points.
    const std::set<std::vector<double>> patterns = {{a, 0, b}, {0, b, a}, {b, a, 0}, {1, 0, 0}, {0, 1, 0},
                                                    {0, 0, 1}, {c, h, d}, {d, c, h}, {h, d, c}};
    std::set<std::vector<double>> distinct;
    std::set<int> corners;
    for (int i = 0; i < kPointCount; ++i) {
        const Point& p = icoPointList[static_cast<std::size_t>(i)];
        EXPECT_EQ(patterns.count({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), 1u) << "point " << i;
        distinct.insert({p.x, p.y, p.z});
        // The magnitudes a and b occur in the corner patterns and in none of the midpoint
        // patterns, so finding either one identifies a corner.
        if (std::fabs(p.x) == a || std::fabs(p.x) == b || std::fabs(p.y) == b || std::fabs(p.y) == a) corners.insert(i);
    }
    // 12 corners, 6 axis points and 24 other midpoints make 42. The signed coordinates go into the
    // set, so a duplicated table entry would lower the count.
    EXPECT_EQ(distinct.size(), 42u);
    EXPECT_EQ(corners, (std::set<int>{0, 3, 5, 8, 9, 12, 14, 16, 18, 22, 25, 29}));
    // Triangles 4f, 4f + 1 and 4f + 2 hold the corners U, V and W in first, second and third place.
    for (int f = 0; f < 20; ++f)
        for (int i = 0; i < 3; ++i) {
            const auto& t = icoTriangleList[static_cast<std::size_t>(4 * f + i)];
            const int corner = t[static_cast<std::size_t>(i)];
            EXPECT_EQ(corners.count(corner), 1u) << "face " << f;
        }
}

TEST(PolyhedronTables, EachFaceSplitsIntoFourTriangles) {
    // (U, mUV, mUW), (mUV, V, mVW), (mUW, mVW, W), (mUV, mVW, mUW)
    for (int f = 0; f < 20; ++f) {
        // a, b and c are the corner triangles at U, V and W, and d is the middle one. Point
        // indices are compared, not coordinates, so the four triangles must refer to the same
        // midpoint entries and leave no gap between them.
        const auto& a = icoTriangleList[static_cast<std::size_t>(4 * f)];
        const auto& b = icoTriangleList[static_cast<std::size_t>(4 * f + 1)];
        const auto& c = icoTriangleList[static_cast<std::size_t>(4 * f + 2)];
        const auto& d = icoTriangleList[static_cast<std::size_t>(4 * f + 3)];
        EXPECT_EQ(b[0], a[1]) << "face " << f;
        EXPECT_EQ(c[0], a[2]) << "face " << f;
        EXPECT_EQ(c[1], b[2]) << "face " << f;
        EXPECT_EQ(d[0], a[1]) << "face " << f;
        EXPECT_EQ(d[1], b[2]) << "face " << f;
        EXPECT_EQ(d[2], a[2]) << "face " << f;
    }
}

TEST(PolyhedronTables, CentroidOfEachTriangleIsInItsConeAlone) {
    for (int k = 0; k < kTriangleCount; ++k) {
        const Point c = centroid(k);
        // Checks both directions: the centroid must pass its own triangle and fail the other 79.
        // locate_triangle must then return that same number.
        EXPECT_EQ(passing(c), std::set<int>{k}) << "triangle " << k;
        EXPECT_EQ(locate_triangle(c), k);
        // In reverse order the edge normals point away from the triangle.
        const Point v0 = vertex(k, 0), v1 = vertex(k, 1), v2 = vertex(k, 2);
        // Swapping the factors of a cross product flips its sign. A point inside gives positive
        // products in the table's order and so must give negative ones here.
        EXPECT_LT(dot(cross(v2, v1), c), 0.0);
        EXPECT_LT(dot(cross(v1, v0), c), 0.0);
        EXPECT_LT(dot(cross(v0, v2), c), 0.0);
    }
}

TEST(PolyhedronTables, VertexDirectionsPassTheirTrianglesAndNoOther) {
    // (0, 0, 1) is an edge midpoint where six small triangles meet, and a zero product counts as
    // inside, so all six accept it.
    EXPECT_EQ(passing(Point{0, 0, 1}), (std::set<int>{0, 2, 3, 4, 5, 7}));
    // The six axis points make the products exactly zero.
    for (int point : {2, 10, 20, 27, 33, 37}) {
        std::set<int> corners;
        for (int k = 0; k < kTriangleCount; ++k)
            for (int i = 0; i < 3; ++i)
                if (icoTriangleList[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] == point) corners.insert(k);
        const Point p = scaled(icoPointList[static_cast<std::size_t>(point)], 3.5);
        EXPECT_EQ(passing(p), corners) << "point " << point;
        // More than one triangle accepts the point, so there is no unique answer and
        // locate_triangle returns -1. Residues in such a direction get no place in the map.
        EXPECT_EQ(locate_triangle(p), -1);
    }
}

TEST(PolyhedronTables, DirectionsOffTheEdgesPassExactlyOneTriangle) {
    EXPECT_EQ(passing(kDiag), std::set<int>{51});
    EXPECT_EQ(locate_triangle(kDiag), 51);
    EXPECT_EQ(locate_triangle(Point{0, 0, 0}), -1) << "the origin passes every test";
    // At the origin each product is zero and passes, giving all 80 triangles. A NaN coordinate
    // does the opposite: the comparisons are false, so no triangle accepts the point.
    EXPECT_EQ(passing(Point{0, 0, 0}).size(), 80u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(passing(Point{nan, 1, 1}).empty());
    // A spiral of directions over the whole sphere.
    const double golden = kv_pi() * (3.0 - std::sqrt(5.0));
    // z falls in even steps from 1 - 1/997 to -(1 - 1/997), passing 0 at i = 498. The poles are
    // left out, so r stays above zero. The golden angle spreads the directions, and none of them
    // may lie on an edge, where the count would not be 1.
    for (int i = 0; i < 997; ++i) {
        const double z = 1.0 - (2.0 * i + 1.0) / 997.0;
        const double r = std::sqrt(1.0 - z * z);
        const double phi = golden * (i + 0.5);
        const Point p{r * std::cos(phi), r * std::sin(phi), z};
        EXPECT_EQ(passing(p).size(), 1u) << "direction " << i;
    }
}

// ---------------------------------------------------------------- fingerprint

TEST(SiteFingerprint, EmptyAndUnknownSitesGiveAnEmptyMap) {
    EXPECT_TRUE(computed_map(site_of({})) == Map{});
    // This residue bypasses residue_prepare. map_compute must skip it without a word, whereas
    // fp_compute_fp called directly with '?' logs a warning.
    Residue unknown = raw_residue('?', 1, {{"C1", {3, 3, 3}}});  // indices stay -1
    EXPECT_TRUE(computed_map(site_of({unknown, unknown})) == Map{});
}

TEST(SiteFingerprint, ResiduesOnNoSingleTrianglePlaceNowhere) {
    // The origin lies in all 80 cones and the other two anchors point at polyhedron vertices, so
    // locate_triangle gives -1 for the three of them. They are dropped silently, which
    // computed_map checks through its empty log.
    const Residue at_origin = at_anchor('A', 1, Point{0, 0, 0});
    const Residue on_vertex = at_anchor('A', 2, Point{0, 0, 5});
    const Residue on_axis = at_anchor('A', 3, Point{-4, 0, 0});
    EXPECT_TRUE(computed_map(site_of({at_origin, on_vertex, on_axis})) == Map{});
}

TEST(SiteFingerprint, NearestResidueTakesTheTriangleLaterWinsTies) {
    // `u` has length 1 along kDiag, so the factors 5 and 6 are the anchor distances. `near` and
    // `tie` come from the same expression, which makes their distances equal to the last bit and
    // the tie a real one.
    const Point u = scaled(kDiag, 1.0 / std::sqrt(3.0));
    const Residue near = at_anchor('A', 1, scaled(u, 5.0));
    const Residue far = at_anchor('K', 2, scaled(u, 6.0));
    const Residue tie = at_anchor('S', 3, scaled(u, 5.0));
    const Residue elsewhere = at_anchor('F', 4, Point{-1, 2, 3});
    const int other = locate_triangle(Point{-1, 2, 3});
    ASSERT_GE(other, 0);
    ASSERT_NE(other, 51);
    struct Case {
        const char* what;
        std::vector<Residue> residues;
        int winner_index;
        char winner_type;
    } cases[] = {
        {"nearer first", {near, far}, 0, 'A'},
        {"nearer second", {far, near}, 1, 'A'},
        {"equal distances", {near, tie}, 1, 'S'},
        {"equal distances, other order", {tie, near}, 1, 'A'},
        {"winner after two others", {far, near, tie}, 2, 'S'},
    };
    for (Case& c : cases) {
        // Appended last so that the winner indices in the table stay valid. Its own index is
        // therefore the size minus one, and it raises the occupied count to 2 if the loser of
        // triangle 51 was dropped.
        c.residues.push_back(elsewhere);
        const Map m = computed_map(site_of(c.residues));
        EXPECT_EQ(occupied_count(m), 2) << c.what << ": the loser is placed nowhere";
        const MapEntry& e = m.entries[51];
        EXPECT_EQ(e.occupied, 1) << c.what;
        EXPECT_EQ(e.residue_index, c.winner_index) << c.what;
        // The copy keeps residue_index and occupied, and fp_compute_fp overwrites the eight
        // property values from the winner. Equality afterwards proves that no value of the loser
        // was left in the entry.
        MapEntry expected = e;
        std::ostringstream log;
        fp_compute_fp(expected, c.residues[static_cast<std::size_t>(c.winner_index)], log);
        EXPECT_TRUE(e == expected) << c.what << ": the values are those of the winner";
        // Alanine has no donor, while serine has one, so the donor field alone tells which of the
        // two supplied the values.
        EXPECT_EQ(e.donor, c.winner_type == 'A' ? 0 : 1) << c.what;
        EXPECT_EQ(m.entries[static_cast<std::size_t>(other)].residue_index, static_cast<int>(c.residues.size()) - 1);
    }
}

TEST(SiteFingerprint, GlycineAnchorsOnItsCa) {
    const Residue g = prepared('G', 9, {{"N", {4, 4, 4}}, {"CA", {3, 3, 3}}, {"C", {2, 3, 3}}, {"O", {2, 2, 3}}});
    const Map m = computed_map(site_of({g}));
    // The bin is twice the distance, cut to an integer: 2 × 5.196 = 10.39 gives 10. Orientation is
    // 1 only when CA is farther from the origin than the centre. Here they are equal, so it is 2.
    MapEntry expected{0, 0, 0, 0, 10, 1, 2, 0, 0, 1};  // |CA| = 5.196: bin 10; CA and centre coincide
    EXPECT_TRUE(m.entries[51] == expected);
    EXPECT_EQ(occupied_count(m), 1);
}

TEST(SiteFingerprint, DistanceBinsAndOrientation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double cb, ca, centre;  // distances along z
        int bin, orientation;
    } cases[] = {
        {0.4, 3.0, 2.0, 0, 1},    {0.5, 3.0, 2.0, 1, 1},    {7.49, 3.0, 2.0, 14, 1}, {7.5, 2.0, 3.0, 15, 2},
        {3.0, 2.5, 2.5, 6, 2},    {3.0, 2.5, nan, 6, 2},    {-2.75, 3.0, -2.0, 5, 1},
    };
    for (const Case& c : cases) {
        Residue r = raw_residue('N', 1, {{"CA", {0, 0, c.ca}}, {"CB", {0, 0, c.cb}}});
        r.index_ca = 0;
        r.index_cb = 1;
        r.center_of_mass = Point{0, 0, c.centre};
        MapEntry e;
        e.residue_index = 17;
        e.occupied = 1;
        std::ostringstream log;
        fp_compute_fp(e, r, log);
        EXPECT_EQ(e.distance_bin, c.bin) << "cb at " << c.cb;
        EXPECT_EQ(e.orientation, c.orientation) << "ca " << c.ca << " centre " << c.centre;
        EXPECT_EQ(e.residue_index, 17);
        EXPECT_EQ(e.occupied, 1);
        EXPECT_EQ(log.str(), "");
    }
}

// The rows leave out the two values that depend on geometry. CB at 3 gives bin 6, and CA at 4
// beyond the centre at 3 gives orientation 1. Both are slotted into `expected` at their places in
// the field order.
TEST(SiteFingerprint, PropertyTableRows) {
    struct Row {
        char type;
        int hydrophobic, donor, acceptor, aromatic, size, charge;
    } rows[] = {
        {'A', 1, 0, 0, 0, 1, 0},  {'C', 0, 1, 0, 0, 1, 0}, {'D', 0, 0, 2, 0, 2, -1}, {'E', 0, 0, 2, 0, 2, -1},
        {'F', 0, 0, 0, 1, 3, 0},  {'G', 0, 0, 0, 0, 1, 0}, {'H', 0, 1, 1, 1, 2, 0},  {'I', 1, 0, 0, 0, 2, 0},
        {'J', 0, 2, 0, 0, 2, 1},  {'K', 0, 1, 0, 0, 2, 1}, {'L', 1, 0, 0, 0, 2, 0},  {'M', 1, 0, 0, 0, 2, 0},
        {'N', 0, 1, 1, 0, 2, 0},  {'P', 1, 0, 0, 0, 1, 0}, {'Q', 0, 1, 1, 0, 2, 0},  {'R', 0, 3, 0, 0, 3, 1},
        {'S', 0, 1, 1, 0, 1, 0},  {'T', 1, 1, 1, 0, 1, 0}, {'V', 1, 0, 0, 0, 1, 0},  {'W', 0, 1, 0, 1, 3, 0},
        {'Y', 0, 1, 1, 1, 3, 0},
    };
    for (const Row& row : rows) {
        Residue r = raw_residue(row.type, 1, {{"CA", {0, 0, 4}}, {"CB", {0, 0, 3}}});
        r.index_ca = 0;
        r.index_cb = 1;
        r.center_of_mass = Point{0, 0, 3};
        // The nines are values no row produces, so a field that was not written shows up. The last
        // two, residue index 4 and occupied 1, must survive the call.
        MapEntry e{9, 9, 9, 9, 9, 9, 9, 9, 4, 1};
        std::ostringstream log;
        fp_compute_fp(e, r, log);
        const MapEntry expected{row.hydrophobic, row.donor, row.acceptor, row.aromatic, 6, row.size, 1, row.charge, 4, 1};
        EXPECT_TRUE(e == expected) << row.type;
        EXPECT_EQ(log.str(), "") << row.type;
    }
}

TEST(SiteFingerprint, TypeWithoutARowGetsZerosAndAWarning) {
    // Lower-case letters are listed because types are matched case-sensitively: 'a' and 'k' do not
    // count as alanine and lysine.
    for (char type : {'B', 'O', 'U', 'X', 'Z', '?', 'a', 'k'}) {
        Residue r = raw_residue(type, -12, {{"CA", {0, 0, 4}}, {"CB", {0, 0, 3}}}, 'C', "UNK");
        r.index_ca = 0;
        r.index_cb = 1;
        MapEntry e{9, 9, 9, 9, 9, 9, 9, 9, 4, 1};
        std::ostringstream log;
        fp_compute_fp(e, r, log);
        // Bin and orientation are zeroed as well, although CB at 3 would otherwise give bin 6. The
        // entry keeps its residue index and stays occupied.
        EXPECT_TRUE(e == (MapEntry{0, 0, 0, 0, 0, 0, 0, 0, 4, 1})) << type;
        EXPECT_EQ(log.str(), "WARNING: unknown residue type (UNK) C -12. Setting all values of its FP to 0.\n") << type;
    }
}

// The distance is doubled and cut toward zero, so -1.3 gives -2.6 and then -2. Converting an
// out-of-range double to int is undefined in C++, hence the clamping. 1073741823.25 doubles to
// 2147483646.5, which still fits, and 1073741823.5 reaches INT_MAX exactly. NaN gives 0.
TEST(SiteFingerprint, DistanceDiscretizeTruncatesAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> cases[] = {
        {0.0, 0},          {0.4, 0},           {0.49, 0},         {7.49, 14},        {7.5, 15},
        {-0.3, 0},         {-1.3, -2},         {1073741823.25, INT_MAX - 1},          {1073741823.5, INT_MAX},
        {1e300, INT_MAX},  {inf, INT_MAX},     {-1e300, INT_MIN}, {-inf, INT_MIN},   {-1073741824.0, INT_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [distance, bin] : cases) EXPECT_EQ(distance_discretize(distance), bin) << distance;
}

// ---------------------------------------------------------------- comparison

MapEntry entry(int hydrophobic, int donor, int acceptor, int aromatic, int bin, int size, int orientation, int charge) {
    // Fixes residue_index at 0 and occupied at 1, so the entries below differ in their eight
    // compared properties alone.
    return MapEntry{hydrophobic, donor, acceptor, aromatic, bin, size, orientation, charge, 0, 1};
}
// These four share bin 10 and orientation 1, so differences between them come from chemistry and
// size. Tests that need another distance or orientation change a copy.
const MapEntry kLys = entry(0, 1, 0, 0, 10, 2, 1, 1);
const MapEntry kAsp = entry(0, 0, 2, 0, 10, 2, 1, -1);
const MapEntry kAla = entry(1, 0, 0, 0, 10, 1, 1, 0);
const MapEntry kSer = entry(0, 1, 1, 0, 10, 1, 1, 0);

// Distinct negative values, which a comparison does not produce, so a field that still holds its
// own number was provably not written.
Score sentinel_score() { return Score{-1.0, -2.0, -3.0, -4.0, -5, -6, -7, -8}; }

TEST(FingerprintCompare, EmptyMapsInBothModes) {
    const Map empty{};
    Score s = sentinel_score();
    map_compare(s, empty, empty, CompareMode::Global);
    // With nothing to average the distances are set to 1, the greatest dissimilarity, instead of
    // dividing zero by zero. Global mode leaves d3 and d4 at their sentinels.
    EXPECT_EQ(s.d1, 1.0);
    EXPECT_EQ(s.d2, 1.0);
    EXPECT_EQ(s.nb_either, 0);
    EXPECT_EQ(s.nb_both, 0);
    EXPECT_EQ(s.nb_similar, 0);
    EXPECT_EQ(s.nb_polar, 0);
    EXPECT_EQ(s.d3, -3.0);
    EXPECT_EQ(s.d4, -4.0);
    Score t = sentinel_score();
    map_compare(t, empty, empty, CompareMode::RotamerSpecific);
    EXPECT_EQ(t.d3, 1.0);
}

TEST(FingerprintCompare, IdenticalMapsCountEveryTriangle) {
    Map m{};
    m.entries[3] = kLys;
    m.entries[10] = kAla;
    m.entries[40] = kSer;
    m.entries[77] = entry(0, 0, 0, 1, 4, 3, 2, 0);
    // Left out of all counts, so 4 is expected from five filled entries. It has a donor and an
    // acceptor, so counting it would also raise nb_polar above the 2 given by kLys and kSer.
    m.entries[78] = MapEntry{0, 1, 1, 0, 3, 2, 1, 0, 0, 2};  // "occupied" means exactly 1
    Score s = sentinel_score();
    map_compare(s, m, m, CompareMode::Global);
    EXPECT_EQ(s.d1, 0.0);
    EXPECT_EQ(s.d2, 0.0);
    EXPECT_EQ(s.nb_either, 4);
    EXPECT_EQ(s.nb_both, 4);
    EXPECT_EQ(s.nb_similar, 4);
    EXPECT_EQ(s.nb_polar, 2);
}

TEST(FingerprintCompare, OneSidedTrianglesCountOnlyInD1) {
    Map a{}, b{};
    a.entries[0] = kSer;
    b.entries[0] = kSer;
    a.entries[1] = kAla;
    // Both orders are run because the result must not depend on which map is the reference. d1
    // divides by the triangles filled in either map, 1 - 1/2 = 0.5, and d2 by those filled in
    // both, 1 - 1/1 = 0.
    for (auto [first, second] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        Score s = sentinel_score();
        map_compare(s, *first, *second, CompareMode::Global);
        EXPECT_EQ(s.nb_either, 2);
        EXPECT_EQ(s.nb_both, 1);
        EXPECT_EQ(s.d1, 0.5);
        EXPECT_EQ(s.d2, 0.0);
        EXPECT_EQ(s.nb_similar, 1);
        EXPECT_EQ(s.nb_polar, 1);
    }
}

TEST(FingerprintCompare, LocalSimilarityTerms) {
    // Returns a changed copy, picking the field through a pointer to member, so each case differs
    // from kAla in one property.
    auto with = [](MapEntry e, int MapEntry::*field, int value) {
        e.*field = value;
        return e;
    };
    // Eight terms weigh 0.125 each. Hydrophobicity, aromaticity and orientation count fully or not
    // at all. The others fall linearly with the difference, over 30 for bins, 3 for donors and 2
    // for acceptors, sizes and charges, and stop at 0. So 31 bins apart scores like 30, and not
    // less.
    struct Case {
        const char* what;
        MapEntry a, b;
        double similarity;
    } cases[] = {
        {"identical", kLys, kLys, 1.0},
        {"distance bins 30 apart", kAla, with(kAla, &MapEntry::distance_bin, 40), 0.875},
        {"distance bins 31 apart", kAla, with(kAla, &MapEntry::distance_bin, 41), 0.875},
        {"distance bins 15 apart", kAla, with(kAla, &MapEntry::distance_bin, 25), (7.0 + 0.5) * 0.125},
        {"charges 3 apart", kAla, with(kAla, &MapEntry::charge, -3), 0.875},
        {"charges 2 apart", kAla, with(kAla, &MapEntry::charge, 2), 0.875},
        {"charges 1 apart", kAla, with(kAla, &MapEntry::charge, 1), (7.0 + 0.5) * 0.125},
        {"donors 3 apart", kAla, with(kAla, &MapEntry::donor, 3), 0.875},
        {"acceptors 1 apart", kAla, with(kAla, &MapEntry::acceptor, 1), (7.0 + 0.5) * 0.125},
        {"sizes 2 apart", kAla, with(kAla, &MapEntry::size, 3), 0.875},
        {"orientations differ", kAla, with(kAla, &MapEntry::orientation, 2), 0.875},
        {"hydrophobicity differs", kAla, with(kAla, &MapEntry::hydrophobic, 0), 0.875},
        {"aromaticity differs", kAla, with(kAla, &MapEntry::aromatic, 1), 0.875},
        // donor 2/3, acceptor 0, charge 0
        {"lysine against aspartate", kLys, kAsp, (5.0 + 2.0 / 3.0) * 0.125},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(local_similarity(c.a, c.b), c.similarity) << c.what;
        EXPECT_DOUBLE_EQ(local_similarity(c.b, c.a), c.similarity) << c.what;
        // With a single triangle, filled in both maps, either average has one member, so d1 and d2
        // both reduce to 1 minus the local similarity.
        Map m1{}, m2{};
        m1.entries[12] = c.a;
        m2.entries[12] = c.b;
        Score s = sentinel_score();
        map_compare(s, m1, m2, CompareMode::Global);
        EXPECT_DOUBLE_EQ(s.d1, 1.0 - c.similarity) << c.what;
        EXPECT_DOUBLE_EQ(s.d2, 1.0 - c.similarity) << c.what;
    }
}

// A pair is similar from 0.8 upward, the limit included. It is polar only if it is similar and
// both sides have a donor or an acceptor. Bins 18 apart with differing orientation give (6 + 0.4)
// / 8 = 0.8, and 19 apart give about 0.796, which drops both counts.
TEST(FingerprintCompare, SimilarAndPolarCounts) {
    struct Case {
        const char* what;
        MapEntry a, b;
        int similar, polar;
    } cases[] = {
        {"similar, both polar", kSer, kSer, 1, 1},
        {"similar, one without donor or acceptor", kAla, entry(1, 0, 0, 0, 10, 1, 2, 0), 1, 0},
        {"similar, polar against apolar", kSer, entry(0, 0, 0, 0, 10, 1, 1, 0), 1, 0},
        {"dissimilar, both polar", kLys, kAsp, 0, 0},
        // 1 - 18/30 and a differing orientation: exactly 0.8 in plain arithmetic
        {"similarity of exactly 0.8", kSer, entry(0, 1, 1, 0, 28, 1, 2, 0), 1, 1},
        {"just below 0.8", kSer, entry(0, 1, 1, 0, 29, 1, 2, 0), 0, 0},
    };
    // The limit case works only if rounding lands on the double 0.8 itself. This stops the test
    // early if the arithmetic of local_similarity ever changes.
    ASSERT_EQ(local_similarity(kSer, entry(0, 1, 1, 0, 28, 1, 2, 0)), 0.8);
    for (const Case& c : cases) {
        Map m1{}, m2{};
        m1.entries[30] = c.a;
        m2.entries[30] = c.b;
        Score s = sentinel_score();
        map_compare(s, m1, m2, CompareMode::Global);
        EXPECT_EQ(s.nb_either, 1) << c.what;
        EXPECT_EQ(s.nb_both, 1) << c.what;
        EXPECT_EQ(s.nb_similar, c.similar) << c.what;
        EXPECT_EQ(s.nb_polar, c.polar) << c.what;
    }
}

TEST(FingerprintCompare, SecondModeWritesOnlyD3) {
    Map a{}, b{};
    a.entries[0] = kLys;
    b.entries[0] = kAsp;
    a.entries[1] = kAla;
    b.entries[1] = kAla;
    a.entries[2] = kSer;
    Score s = sentinel_score();
    map_compare(s, a, b, CompareMode::RotamerSpecific);
    // Averages over the two shared triangles: (1 + 0.7083) / 2 = 0.8542, so d3 is about 0.1458.
    // Triangle 2 is filled on one side and does not enter the divisor.
    EXPECT_DOUBLE_EQ(s.d3, 1.0 - (1.0 + (5.0 + 2.0 / 3.0) * 0.125) / 2.0);
    EXPECT_EQ(s.d1, -1.0);
    EXPECT_EQ(s.d2, -2.0);
    EXPECT_EQ(s.d4, -4.0);
    EXPECT_EQ(s.nb_either, -5);
    EXPECT_EQ(s.nb_both, -6);
    EXPECT_EQ(s.nb_similar, -7);
    EXPECT_EQ(s.nb_polar, -8);
    Score only_one_sided = sentinel_score();
    Map c{};
    c.entries[2] = kSer;
    map_compare(only_one_sided, Map{}, c, CompareMode::RotamerSpecific);
    EXPECT_EQ(only_one_sided.d3, 1.0);
}

// ---------------------------------------------------------------- d3 and d4

TEST(SideChainD3D4, RotamerSpecificAtomTable) {
    // Includes letters outside the property table and a lower-case one, which fall back to "CB".
    // 'J' is also expected to give "CB", unlike 'H', which has "CE1".
    const std::pair<char, const char*> rows[] = {
        {'A', "CB"},  {'B', "CG"}, {'C', "SG"},  {'D', "CG"}, {'E', "CD"}, {'F', "CZ"}, {'G', "CA"},
        {'H', "CE1"}, {'I', "CD1"}, {'J', "CB"}, {'K', "NZ"}, {'L', "CG"}, {'M', "CE"}, {'N', "CG"},
        {'P', "CG"},  {'Q', "CD"}, {'R', "CZ"},  {'S', "OG"}, {'T', "OG1"}, {'V', "CB"}, {'W', "NE1"},
        {'Y', "OH"},  {'Z', "CD"}, {'O', "CB"},  {'U', "CB"}, {'X', "CB"}, {'?', "CB"}, {'a', "CB"},
    };
    for (const auto& [type, name] : rows) EXPECT_EQ(aa_rot_spe_side_chain_atom(type), name) << type;
}

// Bundles the two inputs of calculate_d3_d4. The results are written to the score of `target`.
struct Scored {
    Alignment reference, target;
};

// Alignments of two sites placed by the given transformations, as the run
// driver and the search leave them.
Scored placed(const Protein& reference, const Protein& target, const Transfo& tr, const Transfo& tt) {
    Scored s;
    s.reference = Alignment{};
    s.target = Alignment{};
    s.reference.transfo = tr;
    s.target.transfo = tt;
    // The maps are built from moved copies, so the caller's sites stay in their own frames.
    // calculate_d3_d4 receives those unmoved sites and has to apply the stored transformations
    // itself.
    Protein r = reference, t = target;
    for (Residue& res : r.residues) residue_transform_ca_cb_cm(res, tr);
    for (Residue& res : t.residues) residue_transform_ca_cb_cm(res, tt);
    s.reference.map = computed_map(r);
    s.target.map = computed_map(t);
    s.target.score = sentinel_score();
    return s;
}

// The tests rely on a value-initialised Transfo moving nothing.
Transfo identity() {
    Transfo t;
    t = Transfo{};
    return t;
}

// CB at (3, 3, 3) puts it in triangle 51. OG1 is the rotamer-specific atom for 'T', so `og1`
// steers d4 without changing the triangle.
Residue threonine(int number, Point og1) {
    return prepared('T', number,
                    {{"N", {4, 4, 5}}, {"CA", {3.5, 4, 4}}, {"C", {4, 3, 5}}, {"CB", {3, 3, 3}}, {"OG1", og1},
                     {"CG2", {2.5, 3.5, 2.5}}});
}

// `cb` picks the triangle and `nz`, the rotamer-specific atom of 'K', sets the position that d3
// and d4 use. The remaining atoms lie on the ray through CB and complete the residue, so
// preparation stays silent.
Residue lysine(int number, Point cb, Point nz) {
    return prepared('K', number,
                    {{"N", scaled(cb, 1.4)}, {"CA", scaled(cb, 1.3)}, {"CB", cb}, {"CG", scaled(cb, 1.1)}, {"NZ", nz}});
}

// calculate_d3_d4 may write d3 and d4 and nothing else in the score. The rest must still hold the
// numbers from sentinel_score.
void expect_other_fields_untouched(const Score& s) {
    EXPECT_EQ(s.d1, -1.0);
    EXPECT_EQ(s.d2, -2.0);
    EXPECT_EQ(s.nb_either, -5);
    EXPECT_EQ(s.nb_both, -6);
    EXPECT_EQ(s.nb_similar, -7);
    EXPECT_EQ(s.nb_polar, -8);
}

TEST(SideChainD3D4, IdenticalSitesGiveZero) {
    const Protein site = site_of({threonine(1, {2, 4, 3}), lysine(2, {-3, 1, 2}, {-5, 2, 3}),
                                  prepared('G', 3, {{"N", {1, -3, -2}}, {"CA", {1, -4, -2.5}}})});
    Scored s = placed(site, site, identity(), identity());
    // Makes sure that no two residues fell into the same triangle, in which case one would have
    // been dropped and the zeros below would cover fewer pairs.
    ASSERT_EQ(occupied_count(s.reference.map), 3);
    std::ostringstream log;
    calculate_d3_d4(site, site, s.reference, s.target, log);
    EXPECT_EQ(s.target.score.d3, 0.0);
    EXPECT_EQ(s.target.score.d4, 0.0);
    expect_other_fields_untouched(s.target.score);
    EXPECT_EQ(log.str(), "");
}

TEST(SideChainD3D4, MeanSquareOfTheMatchedAtoms) {
    // OG1 2.0 apart as the only pair.
    {
        const Protein ref = site_of({threonine(1, {3, 3, 1})});
        const Protein tgt = site_of({threonine(1, {3, 3, 3})});
        Scored s = placed(ref, tgt, identity(), identity());
        std::ostringstream log;
        calculate_d3_d4(ref, tgt, s.reference, s.target, log);
        EXPECT_EQ(s.target.score.d4, 2.0);
        EXPECT_EQ(log.str(), "");
    }
    // Two pairs at 1.0 and 3.0.
    {
        const Protein ref = site_of({lysine(1, {1, 2, 3}, {2, 3, 4}), lysine(2, {-3, 1, 2}, {-2, 3, 4})});
        const Protein tgt = site_of({lysine(1, {1, 2, 3}, {2, 3, 5}), lysine(2, {-3, 1, 2}, {-2, 3, 7})});
        Scored s = placed(ref, tgt, identity(), identity());
        ASSERT_EQ(occupied_count(s.reference.map), 2);
        std::ostringstream log;
        calculate_d3_d4(ref, tgt, s.reference, s.target, log);
        // The square root of the mean squared distance: (1² + 3²) / 2 = 5. A plain mean of the
        // distances would give 2.
        EXPECT_EQ(s.target.score.d4, std::sqrt(5.0));
    }
}

// Each row has a decoy. The HIP pair moves CG by 4 and CE1 by 6 while CB stays, so 0 proves that
// CB was measured. The isoleucines agree in their second CD1, so a result of 3 proves that the
// first was taken.
TEST(SideChainD3D4, AnchorAtomByResidueType) {
    struct Case {
        const char* what;
        Residue ref, tgt;
        double d4;
    } cases[] = {
        {"glycine uses its CA", prepared('G', 1, {{"N", {3, 3, 3}}, {"CA", {2, 2, 2}}}),
         prepared('G', 1, {{"N", {4, 4, 4}}, {"CA", {3, 3, 3}}}), std::sqrt(3.0)},
        {"HIP uses its CB", prepared('J', 1, {{"CA", {3, 3, 3}}, {"CB", {2, 2, 2}}, {"CG", {1, 1, 1}}, {"CE1", {2, 1, 1}}}),
         prepared('J', 1, {{"CA", {3, 3, 3}}, {"CB", {2, 2, 2}}, {"CG", {1, 1, 5}}, {"CE1", {2, 1, 7}}}), 0.0},
        {"the first of two CD1 atoms",
         prepared('I', 1, {{"CA", {3, 3, 3}}, {"CB", {2, 2, 2}}, {"CD1", {1, 1, 1}}, {"CD1", {9, 9, 9}}}),
         prepared('I', 1, {{"CA", {3, 3, 3}}, {"CB", {2, 2, 2}}, {"CD1", {1, 1, 4}}, {"CD1", {9, 9, 9}}}), 3.0},
    };
    for (Case& c : cases) {
        const Protein ref = site_of({c.ref});
        const Protein tgt = site_of({c.tgt});
        Scored s = placed(ref, tgt, identity(), identity());
        // d4 needs the pair to share a triangle. The anchors lie on the diagonal and must land in
        // 51 on both sides, otherwise the distance below would not be about these atoms.
        ASSERT_EQ(s.reference.map.entries[51].occupied, 1) << c.what;
        ASSERT_EQ(s.target.map.entries[51].occupied, 1) << c.what;
        std::ostringstream log;
        calculate_d3_d4(ref, tgt, s.reference, s.target, log);
        EXPECT_EQ(s.target.score.d4, c.d4) << c.what;
        EXPECT_EQ(log.str(), "") << c.what;
    }
}

TEST(SideChainD3D4, EachSiteIsMovedByItsOwnTransformation) {
    // The target is the reference shifted by -0.5 along x; the reference is
    // placed by +0.5 and the target by +1.0, so both land on the same spot.
    const Protein ref = site_of(
        {prepared('K', 1,
                  {{"N", {2, 3, 4.5}}, {"CA", {1.75, 2.5, 4}}, {"CB", {1.5, 2, 3}}, {"CG", {1.25, 2.25, 3.5}},
                   {"NZ", {2.25, 3, 4}}}),
         prepared('G', 2, {{"N", {-1, 3, 4}}, {"CA", {-1, 2, 3}}})});
    // For CB the x values are 1.5 + 0.5 = 2 in the reference and 1.0 + 1.0 = 2 in the target.
    // Using one transformation for both sites would leave them 0.5 apart. The coordinates are
    // multiples of 0.25, exact in binary, so the zeros can be compared exactly.
    Protein tgt = ref;
    Transfo back;
    back = Transfo::from({0, 0, 0}, {-0.5, 0, 0});
    for (Residue& r : tgt.residues) residue_transform(r, back);
    Transfo tr, tt;
    tr = Transfo::from({0, 0, 0}, {0.5, 0, 0});
    tt = Transfo::from({0, 0, 0}, {1.0, 0, 0});
    Scored s = placed(ref, tgt, tr, tt);
    ASSERT_EQ(occupied_count(s.target.map), 2);
    // Snapshots for the check after the call: the function needs moved atoms and a different
    // measuring atom, but must not leave traces of that in its arguments.
    const Protein ref_before = ref, tgt_before = tgt;
    std::ostringstream log;
    calculate_d3_d4(ref, tgt, s.reference, s.target, log);
    EXPECT_EQ(s.target.score.d4, 0.0);
    EXPECT_EQ(s.target.score.d3, 0.0);
    // The sites handed in are not changed.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(ref.residues[i].index_cb, ref_before.residues[i].index_cb);
        EXPECT_EQ(tgt.residues[i].index_cb, tgt_before.residues[i].index_cb);
        EXPECT_EQ(tgt.residues[i].atoms[1].coord.x, tgt_before.residues[i].atoms[1].coord.x);
        EXPECT_EQ(tgt.residues[i].center_of_mass.x, tgt_before.residues[i].center_of_mass.x);
    }
}

TEST(SideChainD3D4, CentresOfMassAreComputedAgainFromTheAtoms) {
    const Protein ref = site_of({lysine(1, {1, 2, 3}, {2, 3, 4}), threonine(2, {2, 4, 3})});
    Protein tgt = ref;
    // A centre this far out lies beyond CA, which flips the orientation in the target's map from 1
    // to 2. The assertion below confirms that difference, so d3 can be zero only if the stale
    // centres and the ready-made maps are not what it compares.
    for (Residue& r : tgt.residues) r.center_of_mass = Point{50, 50, 50};  // stale
    Scored s = placed(ref, tgt, identity(), identity());
    ASSERT_FALSE(s.reference.map == s.target.map);
    std::ostringstream log;
    calculate_d3_d4(ref, tgt, s.reference, s.target, log);
    EXPECT_EQ(s.target.score.d3, 0.0);
    EXPECT_EQ(s.target.score.d4, 0.0);
}

TEST(SideChainD3D4, D3MeasuresTheDistanceAtTheRotamerAtom) {
    // Same CB, NZ at 4.0 against 5.5 from the origin: bins 8 and 11.
    const Protein ref = site_of({lysine(1, {0.6, 0.8, 1.0}, {0, 0, 4.0})});
    const Protein tgt = site_of({lysine(1, {0.6, 0.8, 1.0}, {0, 0, 5.5})});
    Scored s = placed(ref, tgt, identity(), identity());
    // The anchors are identical, so the ordinary map entries must be equal. Whatever d3 reports
    // then stems from measuring at NZ and not at CB.
    const int t = locate_triangle(Point{0.6, 0.8, 1.0});
    ASSERT_GE(t, 0);
    ASSERT_TRUE(s.reference.map.entries[static_cast<std::size_t>(t)] ==
                s.target.map.entries[static_cast<std::size_t>(t)]);
    std::ostringstream log;
    calculate_d3_d4(ref, tgt, s.reference, s.target, log);
    // Only the distance term differs: 1 - 3/30.
    EXPECT_DOUBLE_EQ(s.target.score.d3, 1.0 - (7.0 + (1.0 - 3.0 / 30.0)) * 0.125);
    EXPECT_EQ(s.target.score.d4, 1.5);
}

TEST(SideChainD3D4, MissingRotamerAtomFallsBackToTheAnchorWithWarnings) {
    // The threonine shares triangle 51 with the serine and loses it, its CB being at (3, 3, 3)
    // against (2, 2, 2). It has its OG1 and so adds no warning.
    const Protein ref = site_of({prepared('S', 7, {{"N", {3, 3, 4}}, {"CA", {3, 3, 3.5}}, {"CB", {2, 2, 2}}}, 'B'),
                                 threonine(8, {2, 4, 3})},
                                "ref.pdb");
    const Protein tgt = site_of({prepared('S', 17, {{"N", {4, 4, 5}}, {"CA", {4, 4, 4.5}}, {"CB", {3, 3, 3}}}, 'B')},
                                "dir/tgt.pdb");
    Scored s = placed(ref, tgt, identity(), identity());
    std::ostringstream log;
    calculate_d3_d4(ref, tgt, s.reference, s.target, log);
    // The order is part of the check: the reference comes first, and within a site the residue
    // warnings precede one summary naming the file as stored, directory included. The residue is
    // given by type and number without its chain.
    EXPECT_EQ(log.str(),
              "WARNING:\tRotamer specific side chain atom OG not found for residue S 7. Using CB instead.\n"
              "WARNING:\tThere were missing rotamer specific side chain atoms in file \"ref.pdb\".\n"
              "WARNING:\tRotamer specific side chain atom OG not found for residue S 17. Using CB instead.\n"
              "WARNING:\tThere were missing rotamer specific side chain atoms in file \"dir/tgt.pdb\".\n");
    // Both serines fall back to CB, so the pair still counts, with (2, 2, 2) against (3, 3, 3).
    EXPECT_EQ(s.target.score.d4, std::sqrt(3.0));
}

TEST(SideChainD3D4, NoSharedTriangleGivesNotANumber) {
    const Protein ref = site_of({lysine(1, {1, 2, 3}, {2, 3, 4})});
    // The two CB atoms point into different triangles, so no pair exists. d3 then takes the value
    // 1, while d4 has no distance to average and becomes NaN.
    const Protein tgt = site_of({lysine(1, {-3, 1, 2}, {-2, 3, 4})});
    Scored s = placed(ref, tgt, identity(), identity());
    std::ostringstream log;
    calculate_d3_d4(ref, tgt, s.reference, s.target, log);
    EXPECT_EQ(s.target.score.d3, 1.0);
    EXPECT_TRUE(std::isnan(s.target.score.d4));
    // A NaN produced by 0/0 can carry a set sign bit on some processors and then print as "-nan".
    // The sign is pinned so that the formatted text stays "nan".
    EXPECT_FALSE(std::signbit(s.target.score.d4));
    EXPECT_EQ(format("%.4f", s.target.score.d4), "nan");
    expect_other_fields_untouched(s.target.score);
}

}  // namespace
}  // namespace kavolta
