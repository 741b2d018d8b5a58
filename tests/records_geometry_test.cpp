// Site records, rigid transformations and alignment records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "site/alignment.h"
#include "structure/protein.h"
#include "core/text.h"
#include "site/fingerprint.h"
#include "core/geometry.h"

namespace kavolta {
namespace {

// atan2(1, 1) is an eighth of a turn, so four times it is pi at double precision.
const double kPi = 4.0 * std::atan2(1.0, 1.0);

// The element does not follow from the name: an atom called N is built as 'C' unless 'N' is passed
// too. Tests that check only coordinates leave it out.
Atom make_atom(const std::string& name, Point p, char element = 'C') {
    Atom a;
    a.element = element;
    a.name = name;
    a.coord = p;
    return a;
}

// Chain 'A' and name "XXX" are fixed, so a test that needs others sets them afterwards. index_ca
// and index_cb are positions in atoms and are not checked here; unknown residues of type '?' are
// built with -1 for both. The centre of mass is stored as passed, not worked out from the atoms,
// so a test can follow it separately.
Residue make_residue(char type, int number, std::vector<Atom> atoms, int index_ca, int index_cb,
                     Point center_of_mass = {}) {
    Residue r;
    r = Residue{};
    r.type = type;
    r.number = number;
    r.chain = 'A';
    r.name = "XXX";
    r.atoms = std::move(atoms);
    r.index_ca = index_ca;
    r.index_cb = index_cb;
    r.center_of_mass = center_of_mass;
    return r;
}

// Compares without tolerance, so it suits only coordinates that were copied or whose arithmetic
// rounds the same way on both sides. Rotated points need EXPECT_NEAR instead.
void expect_same_point(const Point& actual, const Point& expected, const char* what) {
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
    EXPECT_EQ(actual.z, expected.z) << what;
}

// Recomputes the six values from the stored angles. Exact equality is right here because the same
// function on the same double gives the same result; a cache left from earlier angles would fail.
void expect_cache_matches(const Transfo& t) {
    EXPECT_EQ(t.cos_alpha, std::cos(t.rotation.alpha));
    EXPECT_EQ(t.cos_beta, std::cos(t.rotation.beta));
    EXPECT_EQ(t.cos_gamma, std::cos(t.rotation.gamma));
    EXPECT_EQ(t.sin_alpha, std::sin(t.rotation.alpha));
    EXPECT_EQ(t.sin_beta, std::sin(t.rotation.beta));
    EXPECT_EQ(t.sin_gamma, std::sin(t.rotation.gamma));
}

// A transformation whose angles were written without refreshing the cache.
Transfo stale_transfo() {
    Transfo t;
    t = Transfo{};
    // Transfo{} leaves the cache at the cosines and sines of zero angles (1 and 0). Writing the
    // angles directly does not change it, so cache and angles now disagree.
    t.rotation = Angle{0.3, -1.1, 2.5};
    t.translation = Point{1.5, -2.0, 0.25};
    return t;
}

// ---------------------------------------------------------------- records

Protein two_residue_site() {
    // Pairs a serine whose CA and anchor share index 1 with an unknown residue that has no atoms
    // and indices of -1, so copies are checked on a filled and on an empty atom list.
    Protein p;
    p = Protein{};
    p.file_name = "site.pdb";
    p.residue_file_name = "site.txt";
    p.center = Point{1.0, 2.0, 3.0};
    p.residues.push_back(make_residue('S', 7, {make_atom("N", {1, 0, 0}, 'N'), make_atom("CA", {2, 0, 0})}, 1, 1,
                                      Point{0.5, 0.5, 0.5}));
    p.residues.push_back(make_residue('?', 8, {}, -1, -1));
    return p;
}

TEST(RecordsCopy, InitializeSetsTheDefaults) {
    // Fields are first given values that differ from the defaults, otherwise a reset that skipped
    // one of them would go unnoticed.
    Residue r = make_residue('K', 12, {make_atom("CA", {1, 2, 3})}, 0, 0, Point{4, 5, 6});
    r.chain = 'B';
    r = Residue{};
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(r.chain, '\0');
    EXPECT_EQ(r.type, '\0');
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.atom_count(), 0);
    EXPECT_EQ(r.index_ca, -1);
    EXPECT_EQ(r.index_cb, -1);
    expect_same_point(r.center_of_mass, Point{0, 0, 0}, "centre of mass");

    Protein p = two_residue_site();
    p = Protein{};
    EXPECT_EQ(p.file_name, "");
    EXPECT_EQ(p.residue_file_name, "");
    EXPECT_EQ(p.residue_count(), 0);
    expect_same_point(p.center, Point{0, 0, 0}, "centre");
}

TEST(RecordsCopy, CopyIsDeepAndReplacesWhatTheDestinationHeld) {
    const Protein source = two_residue_site();
    Protein dest;
    dest = Protein{};
    // The destination starts with three residues against the source's two, with other names and
    // atom counts. Leftovers from a copy that merged or only overwrote would show in the counts
    // checked below.
    dest.residues.push_back(make_residue('W', 99, {make_atom("NE1", {9, 9, 9}, 'N'), make_atom("CZ2", {8, 8, 8})}, 0, 1));
    dest.residues.push_back(make_residue('W', 98, {make_atom("CZ3", {7, 7, 7})}, 0, 0));
    dest.residues.push_back(make_residue('W', 97, {}, 0, 0));
    dest.file_name = "old.pdb";

    dest = source;

    EXPECT_EQ(dest.file_name, "site.pdb");
    EXPECT_EQ(dest.residue_file_name, "site.txt");
    expect_same_point(dest.center, source.center, "centre");
    ASSERT_EQ(dest.residue_count(), 2);
    const Residue& r0 = dest.residues[0];
    EXPECT_EQ(r0.number, 7);
    EXPECT_EQ(r0.chain, 'A');
    EXPECT_EQ(r0.type, 'S');
    EXPECT_EQ(r0.name, "XXX");
    EXPECT_EQ(r0.index_ca, 1);
    EXPECT_EQ(r0.index_cb, 1);
    expect_same_point(r0.center_of_mass, Point{0.5, 0.5, 0.5}, "centre of mass");
    ASSERT_EQ(r0.atom_count(), 2);
    EXPECT_EQ(r0.atoms[0].name, "N");
    EXPECT_EQ(r0.atoms[0].element, 'N');
    EXPECT_EQ(r0.atoms[1].name, "CA");
    expect_same_point(r0.atoms[1].coord, Point{2, 0, 0}, "CA");
    EXPECT_EQ(dest.residues[1].atom_count(), 0) << "a residue without atoms stays without atoms";
    EXPECT_EQ(dest.residues[1].type, '?');

    // The copy shares nothing with its source.
    dest.residues[0].atoms[1].coord.x = 42.0;
    dest.residues[0].atoms[1].name = "ZZ";
    dest.residues[0].center_of_mass.y = -7.0;
    // The source must still hold its own numbers after the edits to dest: 2.0 against 42.0, "CA"
    // against "ZZ", 0.5 against -7.0. A shared atom buffer would change both.
    EXPECT_EQ(source.residues[0].atoms[1].coord.x, 2.0);
    EXPECT_EQ(source.residues[0].atoms[1].name, "CA");
    EXPECT_EQ(source.residues[0].center_of_mass.y, 0.5);
}

TEST(RecordsCopy, CopyOfASiteWithoutResiduesHasNone) {
    Protein source;
    source = Protein{};
    source.file_name = "empty.pdb";
    // The destination begins with two residues, so the assignment has to remove them and not
    // merely find nothing to copy.
    Protein dest = two_residue_site();
    dest = source;
    EXPECT_EQ(dest.residue_count(), 0);
    EXPECT_EQ(dest.file_name, "empty.pdb");
}

TEST(RecordsCopy, FreeReleasesResiduesAndMayBeRepeated) {
    Protein p = two_residue_site();
    p.residues.clear();
    EXPECT_EQ(p.residue_count(), 0);
    // The second clear runs on an already empty list, which must be harmless.
    p.residues.clear();
    EXPECT_EQ(p.residue_count(), 0);
    EXPECT_EQ(p.file_name, "site.pdb") << "the record itself survives its release";
}


// ---------------------------------------------------------------- geometry

TEST(GeometryTransfo, QuarterTurnsAndTheirOrder) {
    const double h = kPi / 2.0;
    // Single turns fix the sign of each angle; the combined ones fix the order x, then y, then z.
    // For h, h, 0 the point (0, 1, 0) goes to (0, 0, -1) by alpha and then to (1, 0, 0) by beta.
    // With beta first it would stay on the y axis and end at (0, 0, -1), so swapped turns cannot
    // pass.
    struct Case {
        const char* what;
        double alpha, beta, gamma;
        Point in, out;
    } cases[] = {
        {"alpha sends y to -z", h, 0, 0, {0, 1, 0}, {0, 0, -1}},
        {"beta sends x to z", 0, h, 0, {1, 0, 0}, {0, 0, 1}},
        {"gamma sends x to -y", 0, 0, h, {1, 0, 0}, {0, -1, 0}},
        {"alpha sends z to y", h, 0, 0, {0, 0, 1}, {0, 1, 0}},
        {"x axis turn before y axis turn", h, h, 0, {0, 1, 0}, {1, 0, 0}},
        {"y axis turn before z axis turn", 0, h, h, {1, 0, 0}, {0, 0, 1}},
        {"x axis turn before z axis turn", h, 0, h, {0, 0, 1}, {1, 0, 0}},
        {"half turn about z", 0, 0, kPi, {1, 2, 3}, {-1, -2, 3}},
    };
    for (const Case& c : cases) {
        Transfo t;
        t = Transfo::from({c.alpha, c.beta, c.gamma}, {0, 0, 0});
        const Point p = transfo_apply(t, c.in);
        // The cosine of the double nearest to pi/2 is about 6e-17, not zero, so these results
        // carry tiny residues and cannot be compared exactly.
        EXPECT_NEAR(p.x, c.out.x, 1e-15) << c.what;
        EXPECT_NEAR(p.y, c.out.y, 1e-15) << c.what;
        EXPECT_NEAR(p.z, c.out.z, 1e-15) << c.what;
    }
}

TEST(GeometryTransfo, TranslationIsAddedAfterTheRotation) {
    Transfo t;
    t = Transfo::from({0, 0, kPi / 2.0}, {10.0, 20.0, 30.0});  // angles first, translation last
    // The quarter turn takes (1, 0, 0) to (0, -1, 0), and adding (10, 20, 30) gives (10, 19, 30).
    // Translating first would give (11, 20, 30) and then (20, -11, 30), far outside the tolerance.
    const Point p = transfo_apply(t, Point{1, 0, 0});
    EXPECT_NEAR(p.x, 10.0, 1e-14);
    EXPECT_NEAR(p.y, 19.0, 1e-14);
    EXPECT_NEAR(p.z, 30.0, 1e-14);
    EXPECT_EQ(t.rotation.gamma, kPi / 2.0);
    EXPECT_EQ(t.translation.x, 10.0);
    expect_cache_matches(t);
}

TEST(GeometryTransfo, IdentityLeavesEveryCoordinateExactly) {
    Transfo t;
    // The transformation is first given real angles and a matching cache, so the reset must
    // restore the cached values as well as the angles. A sine left behind would move the atoms.
    t.rotation = Angle{1, 2, 3};
    t.translation = Point{4, 5, 6};
    transfo_cos_sin(t);
    t = Transfo{};
    // The magnitudes are chosen to expose any departure from exact ones and zeros: beside 1e17 a
    // sine of just 1e-17 would add about 1 to another coordinate, and 1e-300 disappears as soon as
    // anything ordinary is added to it.
    const Point points[] = {{0.1, -0.7, 1e-300}, {123.456789, 1e17, -3.3e-5}, {-9.87654321, 0.3, 7.0}};
    std::vector<Atom> atoms;
    for (const Point& p : points) atoms.push_back(make_atom("CX", p));
    Residue r = make_residue('L', 1, atoms, 0, 1, Point{0.1, 0.2, 0.3});
    residue_transform(r, t);
    for (std::size_t i = 0; i < atoms.size(); ++i) expect_same_point(r.atoms[i].coord, points[i], "atom");
    expect_same_point(r.center_of_mass, Point{0.1, 0.2, 0.3}, "centre of mass");
    residue_transform_ca_cb_cm(r, t);
    for (std::size_t i = 0; i < atoms.size(); ++i) expect_same_point(r.atoms[i].coord, points[i], "atom");
}

TEST(GeometryTransfo, CentringMovesTheCentreToTheOrigin) {
    const Point c{12.345, -6.789, 101.25};
    Transfo t;
    // The translation is the exact negative of c, and a double plus its own negative is exactly
    // zero, which is why the origin can be checked without tolerance.
    t = Transfo::from({0, 0, 0}, {-c.x, -c.y, -c.z});
    Residue r = make_residue('A', 1, {make_atom("CA", c), make_atom("CB", {13.345, -6.789, 101.25})}, 0, 1, c);
    residue_transform(r, t);
    expect_same_point(r.atoms[0].coord, Point{0, 0, 0}, "centre");
    expect_same_point(r.center_of_mass, Point{0, 0, 0}, "centre of mass");
    // The difference is written out because 13.345 and 12.345 have no exact binary form. The
    // expected side then rounds just as the transformation does, while a plain 1.0 might differ in
    // the last digits.
    EXPECT_EQ(r.atoms[1].coord.x, 13.345 - 12.345);
}

TEST(GeometryTransfo, UnknownResidueIsNeverMoved) {
    Transfo t;
    // Both the rotation and the translation are nonzero, so a move of this residue by either
    // operation would change its coordinates.
    t = Transfo::from({0.5, 0.25, -1.0}, {-3.0, 4.0, 5.0});
    // Its indices stay -1: neither operation may look at them.
    Residue r = make_residue('?', 3, {make_atom("CA", {1, 2, 3}), make_atom("CB", {4, 5, 6})}, -1, -1, {7, 8, 9});
    const Residue before = r;
    residue_transform(r, t);
    residue_transform_ca_cb_cm(r, t);
    for (std::size_t i = 0; i < r.atoms.size(); ++i) expect_same_point(r.atoms[i].coord, before.atoms[i].coord, "atom");
    expect_same_point(r.center_of_mass, before.center_of_mass, "centre of mass");
}

TEST(GeometryTransfo, WholeResidueMoveIncludesCentreOfMass) {
    Transfo t;
    t = Transfo::from({0, 0, 0}, {1.0, -2.0, 0.5});
    // Indices of 0 point at nothing in an empty atom list, so the move must not read through them.
    // The type is 'A', not '?', so the centre of mass still moves: (1, 1, 1) plus (1, -2, 0.5) is
    // (2, -1, 1.5).
    Residue empty = make_residue('A', 1, {}, 0, 0, Point{1, 1, 1});
    residue_transform(empty, t);
    expect_same_point(empty.center_of_mass, Point{2, -1, 1.5}, "centre of mass of an atomless residue");

    Residue r = make_residue('A', 1, {make_atom("N", {0, 0, 0}), make_atom("CA", {1, 0, 0}), make_atom("CB", {0, 1, 0})},
                             1, 2, Point{0, 1, 0});
    residue_transform(r, t);
    expect_same_point(r.atoms[0].coord, Point{1, -2, 0.5}, "N");
    expect_same_point(r.atoms[1].coord, Point{2, -2, 0.5}, "CA");
    expect_same_point(r.atoms[2].coord, Point{1, -1, 0.5}, "CB");
    expect_same_point(r.center_of_mass, Point{1, -1, 0.5}, "centre of mass");
}

// Atom i starts at x = i and the shift is 1, so each final x tells how often that atom moved. With
// CA and anchor both at index 1, atom 1 must end at 2; 3 would mean it moved twice. The 'K' row
// shows that equal indices alone prevent a second move, and the last 'G' row that glycine skips
// its anchor even when the index differs.
TEST(GeometryTransfo, ThreePointMoveTouchesOnlyCaAnchorAndCentre) {
    Transfo t;
    t = Transfo::from({0, 0, 0}, {1.0, 0.0, 0.0});
    struct Case {
        const char* what;
        char type;
        int ca, cb;
        double moved[4];  // x of atoms 0..3 afterwards
    } cases[] = {
        {"distinct CA and CB", 'S', 1, 3, {0, 2, 2, 4}},
        {"anchor elsewhere", 'S', 1, 2, {0, 2, 3, 3}},
        {"glycine moves its CA once", 'G', 1, 1, {0, 2, 2, 3}},
        {"both fallbacks on the first atom", 'K', 0, 0, {1, 1, 2, 3}},
        {"glycine never moves a second atom", 'G', 1, 3, {0, 2, 2, 3}},
    };
    for (const Case& c : cases) {
        // A new residue is built for each case, because the call moves atoms in place and shifts
        // would otherwise add up.
        Residue r = make_residue(c.type, 1,
                                 {make_atom("N", {0, 0, 0}), make_atom("CA", {1, 0, 0}), make_atom("C", {2, 0, 0}),
                                  make_atom("CB", {3, 0, 0})},
                                 c.ca, c.cb, Point{5, 5, 5});
        residue_transform_ca_cb_cm(r, t);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.atoms[i].coord.x, c.moved[i]) << c.what << " atom " << i;
        expect_same_point(r.center_of_mass, Point{6, 5, 5}, c.what);
    }
}


TEST(GeometryTransfo, DistanceHelpers) {
    // The inputs give whole-number roots, so exact comparison holds: differences 3, 4, 0 give the
    // root of 25, and 4 + 9 + 36 below gives the root of 49.
    EXPECT_EQ(point_distance(Point{1, 2, 3}, Point{4, 6, 3}), 5.0);
    EXPECT_EQ(point_distance_origin(Point{2, -3, 6}), 7.0);
    EXPECT_EQ(square(-1.5), 2.25);
}

// ---------------------------------------------------------------- alignment records

TEST(AlignmentRecords, InitializeGivesIdentityEmptyMapAndDefaultScore) {
    Alignment a;
    a.transfo = stale_transfo();
    // Entry 5 lies inside the map and entry 79 is its last, so a reset that stopped short would
    // leave a trace.
    a.map.entries[5].occupied = 1;
    a.map.entries[79].charge = -1;
    a.score.d1 = 0.25;
    a.score.d4 = 3.0;
    a.score.nb_polar = 4;
    a = Alignment{};
    expect_same_point(a.transfo.translation, Point{0, 0, 0}, "translation");
    EXPECT_EQ(a.transfo.rotation.alpha, 0.0);
    EXPECT_EQ(a.transfo.rotation.beta, 0.0);
    EXPECT_EQ(a.transfo.rotation.gamma, 0.0);
    expect_cache_matches(a.transfo);
    EXPECT_TRUE(a.map == Map{});
    // A default d1 of 1.0 lets a fresh record act as a placeholder in a search: a candidate with a
    // lower d1 displaces it, one at 1.0 does not.
    EXPECT_EQ(a.score.d1, 1.0);
    EXPECT_EQ(a.score.d2, 1.0);
    EXPECT_EQ(a.score.d3, 1.0);
    EXPECT_EQ(a.score.d4, 0.0);
    EXPECT_EQ(a.score.nb_either, 0);
    EXPECT_EQ(a.score.nb_both, 0);
    EXPECT_EQ(a.score.nb_similar, 0);
    EXPECT_EQ(a.score.nb_polar, 0);
}


// A site of three residues (one of them unknown) and a working copy moved away.
struct MovedCopy {
    Protein site;
    Protein work;
};

// The serine has distinct CA and anchor, the glycine uses index 1 for both, and the unknown
// residue has atoms but no valid indices. Together they take a restore through its different
// paths.
MovedCopy moved_copy() {
    MovedCopy m;
    m.site = Protein{};
    m.site.center = Point{0.5, 0.25, -1.0};
    m.site.residues.push_back(make_residue(
        'S', 10,
        {make_atom("N", {1.5, 0.1, 0.2}), make_atom("CA", {2.1, 0.3, -0.4}), make_atom("C", {2.9, 1.1, 0.3}),
         make_atom("CB", {2.4, -1.2, -0.8}), make_atom("OG", {3.3, -1.7, -0.1}, 'O')},
        1, 3, Point{2.85, -1.45, -0.45}));
    m.site.residues.push_back(make_residue('?', 11, {make_atom("C1", {7, 7, 7}), make_atom("C2", {8, 8, 8})}, -1, -1,
                                           Point{0, 0, 0}));
    m.site.residues.push_back(make_residue('G', 12, {make_atom("N", {-1.1, 2.2, 0.7}), make_atom("CA", {-1.9, 2.8, 1.3})},
                                           1, 1, Point{-1.9, 2.8, 1.3}));
    m.work = Protein{};
    m.work = m.site;
    Transfo t;
    t = Transfo::from({0.7, -0.4, 1.9}, {0.3, -2.0, 1.1});
    // This skips the unknown residue, whose atoms therefore still equal the site's. The
    // hand-written coordinate below makes them differ, so a restore that wrongly copied them would
    // be seen.
    for (Residue& r : m.work.residues) residue_transform(r, t);
    // The residue moves do not touch the site's own centre, so it is displaced by hand to give the
    // restore something to undo.
    m.work.center = Point{9, 9, 9};
    // The unknown residue of the working copy is given atoms of its own.
    m.work.residues[1].atoms[0].coord = Point{-5, -5, -5};
    return m;
}

TEST(AlignmentRecords, RestoringThreePointsUndoesAMoveExactly) {
    MovedCopy m = moved_copy();
    // Snapshot from before the restore, needed to show that the atoms outside the three points
    // keep their moved positions.
    const Protein moved = m.work;
    protein_copy_ca_cb_cm(m.work, m.site);
    expect_same_point(m.work.center, m.site.center, "site centre");
    const Residue& s = m.work.residues[0];
    expect_same_point(s.atoms[1].coord, m.site.residues[0].atoms[1].coord, "CA");
    expect_same_point(s.atoms[3].coord, m.site.residues[0].atoms[3].coord, "CB");
    expect_same_point(s.center_of_mass, m.site.residues[0].center_of_mass, "centre of mass");
    for (std::size_t i : {0u, 2u, 4u}) expect_same_point(s.atoms[i].coord, moved.residues[0].atoms[i].coord, "other atom");
    const Residue& g = m.work.residues[2];
    expect_same_point(g.atoms[1].coord, m.site.residues[2].atoms[1].coord, "glycine CA");
    expect_same_point(g.atoms[0].coord, moved.residues[2].atoms[0].coord, "glycine N");
    // The unknown residue: no atom touched, its centre of mass is copied.
    expect_same_point(m.work.residues[1].atoms[0].coord, Point{-5, -5, -5}, "unknown residue atom");
    expect_same_point(m.work.residues[1].atoms[1].coord, moved.residues[1].atoms[1].coord, "unknown residue atom");
}

// A different residue count gives the first message; a mismatch inside a residue gives the second.
// Changing the last residue's number proves that the check reaches the end of the list, and the
// altered indices 0 and 4 are valid positions among the serine's five atoms, so it is the
// difference that is refused and not the range.
TEST(AlignmentRecords, RestoringFromAnotherSiteIsRefused) {
    const std::string sizes =
        "ERROR (protein_copy_ca_cb_cm): Trying to copy Calphas, Cbetas and Centers of Mass in proteins of different "
        "sizes\n";
    const std::string different = "ERROR: Trying to copy Calphas, Cbetas and Centers of Mass of different proteins\n";
    struct Case {
        const char* what;
        void (*change)(Protein&);
        const std::string* message;
    } cases[] = {
        {"one residue fewer", [](Protein& p) { p.residues.pop_back(); }, &sizes},
        {"another number", [](Protein& p) { p.residues[2].number = 13; }, &different},
        {"another atom count", [](Protein& p) { p.residues[0].atoms.push_back(make_atom("CG", {})); }, &different},
        {"another CA index", [](Protein& p) { p.residues[0].index_ca = 0; }, &different},
        {"another anchor index", [](Protein& p) { p.residues[0].index_cb = 4; }, &different},
    };
    for (const Case& c : cases) {
        // Each case starts from a new pair, so only one change is present at a time.
        MovedCopy m = moved_copy();
        c.change(m.work);
        try {
            protein_copy_ca_cb_cm(m.work, m.site);
            // Without this a call that returned normally would let the case pass unnoticed.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), *c.message) << c.what;
            EXPECT_EQ(e.status(), 1);
        }
    }
}

}  // namespace
}  // namespace kavolta
