// Exploration parameters and the alignment search: grid axes, global search,
// local refinement and the driver, observed through their results and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "site/alignment.h"
#include "search/explore.h"
#include "search/grid.h"
#include "search/search.h"
#include "structure/protein.h"
#include "core/text.h"
#include "site/fingerprint.h"
#include "core/geometry.h"
#include "site/residue_prepare.h"
#include "site/side_chain.h"

namespace kavolta {
namespace {

// The tests compare doubles bit for bit, so pi is built from atan2(1, 1) by a power of two. The
// default range of 8 * atan2(1, 1) is then exactly twice this value, and half of it can be checked
// against -kPi with EXPECT_EQ.
const double kPi = 4.0 * std::atan2(1.0, 1.0);

// ---------------------------------------------------------------- exploration parameters

std::string printed(const Explore& e) {
    std::ostringstream out;
    explore_print(out, e);
    return out.str();
}

TEST(ExploreParams, DefaultsAndTheirLine) {
    Explore e;
    e = Explore{};
    EXPECT_EQ(e.nrot, 16);
    EXPECT_EQ(e.ntrans, 5);
    EXPECT_EQ(e.irot, 8.0 * std::atan2(1.0, 1.0));
    EXPECT_EQ(e.itrans, 4.0);
    // 2 pi over 16 rotation steps is a division by a power of two, hence the exact comparison. The
    // translation range of 4 is split by its 5 positions into 4 intervals, which gives 1.
    EXPECT_EQ(e.rot_step, e.irot * 0.0625);
    EXPECT_EQ(e.trans_step, 1.0);
    // Angles are stored in radians and printed in degrees: 2 pi prints as 360, and a sixteenth of
    // it as 22.5.
    EXPECT_EQ(printed(e), "Rop=360 Rn=16 Ri=22.5 Top=4 Tn=5 Ti=1\n");
}

TEST(ExploreParams, RefinementOfTheDefaults) {
    Explore e;
    e = Explore{};
    // Refinement halves the rotation count and spans two coarse steps on both kinds of axis, one
    // step to either side of a solution. Here 16 becomes 8, the angle range becomes 2 * pi/8 =
    // pi/4 and its step pi/32; the translation range becomes 2 * 1 = 2 and its step 2/(5-1) = 0.5.
    e = explore_refinement(e);
    EXPECT_EQ(e.nrot, 8);
    EXPECT_EQ(e.ntrans, 5);
    EXPECT_DOUBLE_EQ(e.irot, kPi / 4.0);
    EXPECT_DOUBLE_EQ(e.rot_step, kPi / 32.0);
    EXPECT_EQ(e.itrans, 2.0);
    EXPECT_EQ(e.trans_step, 0.5);
    EXPECT_EQ(printed(e), "Rop=45 Rn=8 Ri=5.625 Top=2 Tn=5 Ti=0.5\n");
}

// Covers counts that do not divide evenly and translation counts too small to define an interval.
// Odd rotation counts are halved downwards, 5 to 2 and 17 to 8, and the new step is the new range
// over the halved count: 0.5/8 = 0.0625 in the second case. With one or zero translation
// positions, ntrans - 1 is no usable divisor and the step falls back to 1, whatever it was before
// (3 in the last case).
TEST(ExploreParams, RefinementOfOtherCounts) {
    struct Case {
        const char* what;
        int nrot, ntrans;
        double rot_step, trans_step;
        int refined_nrot;
        double irot, refined_rot_step, itrans, refined_trans_step;
    } cases[] = {
        {"five rotation steps", 5, 5, 2.0 * kPi / 5.0, 1.0, 2, 4.0 * kPi / 5.0, 2.0 * kPi / 5.0, 2.0, 0.5},
        {"seventeen rotation steps", 17, 3, 0.25, 2.0, 8, 0.5, 0.0625, 4.0, 2.0},
        {"one translation position", 16, 1, kPi / 8.0, 1.0, 8, kPi / 4.0, kPi / 32.0, 2.0, 1.0},
        {"no translation position", 16, 0, kPi / 8.0, 3.0, 8, kPi / 4.0, kPi / 32.0, 6.0, 1.0},
    };
    // The steps are written straight into the structure rather than derived from the ranges, since
    // refinement starts from the steps: with rot_step 0.25, irot becomes 0.5 although the incoming
    // range is still 2 pi.
    for (const Case& c : cases) {
        Explore e;
        e = Explore{};
        e.nrot = c.nrot;
        e.ntrans = c.ntrans;
        e.rot_step = c.rot_step;
        e.trans_step = c.trans_step;
        e = explore_refinement(e);
        EXPECT_EQ(e.nrot, c.refined_nrot) << c.what;
        EXPECT_EQ(e.ntrans, c.ntrans) << c.what;
        EXPECT_DOUBLE_EQ(e.irot, c.irot) << c.what;
        EXPECT_DOUBLE_EQ(e.rot_step, c.refined_rot_step) << c.what;
        EXPECT_EQ(e.itrans, c.itrans) << c.what;
        EXPECT_EQ(e.trans_step, c.refined_trans_step) << c.what;
    }
}

// Halving a count of 1 gives 0 by integer division, and the new range of 4 pi (printed as 720)
// over 0 is infinite. This is an accepted state: an axis with an infinite step holds one value,
// its lower end.
TEST(ExploreParams, RefinementOfASingleRotationStepIsInfinite) {
    Explore e;
    e = Explore{};
    e.nrot = 1;
    e.rot_step = 2.0 * kPi;
    e = explore_refinement(e);
    EXPECT_EQ(e.nrot, 0);
    EXPECT_TRUE(std::isinf(e.rot_step));
    EXPECT_EQ(printed(e), "Rop=720 Rn=0 Ri=inf Top=2 Tn=5 Ti=0.5\n");
}

// ---------------------------------------------------------------- grid axes

TEST(SearchAxis, DefaultAnglesRunFromMinusPiToPi) {
    Explore e;
    e = Explore{};
    // Both ends belong to an axis, so 16 steps give 17 angles. With 5 translations on each of
    // three axes the grid has 17^3 * 5^3 = 4913 * 125 = 614125 positions.
    const Grid g = grid_global(e);
    ASSERT_EQ(g.alpha.size(), 17u);
    EXPECT_EQ(g.alpha.front(), -kPi);
    EXPECT_EQ(g.alpha.back(), kPi);
    // Exact equality with the previous value plus the step: computing -pi + i * step instead could
    // round differently, which would shift candidates by a last bit and change distances and ties.
    for (std::size_t i = 1; i < g.alpha.size(); ++i) EXPECT_EQ(g.alpha[i], g.alpha[i - 1] + e.rot_step);
    EXPECT_EQ(g.beta, g.alpha);
    EXPECT_EQ(g.gamma, g.alpha);
    EXPECT_EQ(g.tx, (std::vector<double>{-2, -1, 0, 1, 2}));
    EXPECT_EQ(g.ty, g.tx);
    EXPECT_EQ(g.tz, g.tx);
    EXPECT_EQ(g.size(), 614125);
}

// The bound limits the values and need not be one of them: from -1.5 by 1.25 the axis holds -1.5,
// -0.25 and 1.0, as 2.25 lies beyond 1.5. A range that is reversed or not a number fails the first
// comparison and gives an empty axis. A step that is zero, negative or not a number cannot advance
// towards the bound, so the axis ends after its first value instead of looping.
TEST(SearchAxis, ValuesComeFromRepeatedAdditions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double first, bound, step;
        std::vector<double> values;
    } cases[] = {
        {"range 3.0, step 1.25", -1.5, 1.5, 1.25, {-1.5, -0.25, 1.0}},
        {"both ends", -2.0, 2.0, 2.0, {-2.0, 0.0, 2.0}},
        {"negative range", 1.0, -1.0, 0.5, {}},
        {"range not a number", nan, nan, 1.0, {}},
        {"step not a number", -1.0, 1.0, nan, {-1.0}},
        {"zero step", -1.0, 1.0, 0.0, {-1.0}},
        {"negative step", -1.0, 1.0, -0.5, {-1.0}},
        {"infinite step", -0.25, 0.25, inf, {-0.25}},
        {"single point", 0.5, 0.5, 1.0, {0.5}},
    };
    for (const Case& c : cases) EXPECT_EQ(axis_values(c.first, c.bound, c.step), c.values) << c.what;
}

// With a step of pi/16 one would count 33 values, but rounding in the repeated additions carries
// the last sum just past pi, and it is dropped. The upper end of an axis therefore depends on the
// step: 16 and 4 steps reach pi exactly, 32 do not.
TEST(SearchAxis, ThirtyTwoStepsMissPi) {
    Explore e;
    e = Explore{};
    e.nrot = 32;
    // Changing a count leaves the stored step as it was; the step has to be recomputed before the
    // axis is built.
    explore_update_steps(e);
    const std::vector<double> v = axis_values(-e.irot * 0.5, e.irot * 0.5, e.rot_step);
    ASSERT_EQ(v.size(), 32u);
    EXPECT_EQ(v.front(), -kPi);
    EXPECT_LT(v.back(), kPi);
    e.nrot = 4;
    explore_update_steps(e);
    EXPECT_EQ(axis_values(-e.irot * 0.5, e.irot * 0.5, e.rot_step),
              (std::vector<double>{-kPi, -kPi / 2.0, 0.0, kPi / 2.0, kPi}));
}

// Two positions leave one interval, so the step is 4/(2-1) = 4 and the axis holds just the two
// ends, -2 and 2.
TEST(SearchAxis, TwoTranslationPositionsAndNegativeRanges) {
    Explore e;
    e = Explore{};
    e.ntrans = 2;
    explore_update_steps(e);
    EXPECT_EQ(grid_global(e).tx, (std::vector<double>{-2.0, 2.0}));
    // A negative range puts the start above the bound: -(-4)/2 = 2 against -2. The axes are empty
    // and the product of their sizes is 0. The steps stay positive here, so the empty result comes
    // from the range alone.
    e.itrans = -4.0;
    e.irot = -1.0;
    const Grid g = grid_global(e);
    EXPECT_TRUE(g.tx.empty());
    EXPECT_TRUE(g.alpha.empty());
    EXPECT_EQ(g.size(), 0);
}

TEST(SearchAxis, LocalGridIsCentredOnTheSolution) {
    Explore r;
    r = Explore{};
    r.itrans = 2.0;
    r.trans_step = 1.0;
    r.irot = 1.0;
    // With an infinite step each angle axis holds its lower end, not its centre: alpha is 3.0 -
    // 0.5 = 2.5, beta -0.5 - 0.5 = -1.0 and gamma 0.25 - 0.5 = -0.25.
    r.rot_step = std::numeric_limits<double>::infinity();  // refinement of a single rotation step
    Transfo centre;
    // The first triple holds the angles, the second the translation. The six centres differ so
    // that axes swapped with one another would show up.
    centre = Transfo::from({3.0, -0.5, 0.25}, {0.5, -1.0, 2.0});
    const Grid g = grid_local(r, centre);
    EXPECT_EQ(g.tx, (std::vector<double>{-0.5, 0.5, 1.5}));
    EXPECT_EQ(g.ty, (std::vector<double>{-2.0, -1.0, 0.0}));
    EXPECT_EQ(g.tz, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(g.alpha, std::vector<double>{2.5});
    EXPECT_EQ(g.beta, std::vector<double>{-1.0});
    EXPECT_EQ(g.gamma, std::vector<double>{-0.25});
}

// ---------------------------------------------------------------- synthetic sites

// A residue with its backbone, its CB (or, for glycine, only its CA) and its
// rotamer-specific atom half as far again from the origin as the CB.
Residue site_residue(char type, int number, Point cb, Point ca) {
    Residue r;
    r = Residue{};
    r.type = type;
    r.number = number;
    r.chain = 'A';
    r.name = "RES";
    auto add = [&r](const std::string& name, Point p) {
        Atom a;
        a.name = name;
        // The element is taken from the first letter of the name, which makes CA and CB carbons; a
        // two-letter element could not be built this way.
        a.element = name[0];
        a.coord = p;
        r.atoms.push_back(a);
    };
    // N, C and O sit at fixed offsets from the CA. The offsets are multiples of a quarter, which
    // binary doubles hold exactly, so building the site adds no rounding.
    add("N", Point{ca.x + 0.5, ca.y + 0.25, ca.z});
    add("CA", ca);
    add("C", Point{ca.x, ca.y + 0.5, ca.z + 0.25});
    add("O", Point{ca.x, ca.y + 0.75, ca.z + 0.5});
    if (type != 'G') {
        add("CB", cb);
        const std::string rot = aa_rot_spe_side_chain_atom(type);
        // For a type whose rotamer-specific atom is the CB itself, a second atom of that name must
        // not be added.
        if (rot != "CB") add(rot, Point{cb.x * 1.5, cb.y * 1.5, cb.z * 1.5});
    }
    std::ostringstream log;
    // Has to come after the last atom is added, since it works on the finished atom list. The
    // empty log is checked here so that a malformed synthetic residue fails at its source rather
    // than as an odd distance in a search.
    residue_prepare(r, log);
    EXPECT_EQ(log.str(), "");
    return r;
}

// Takes the residues by value and moves them in, so a temporary list is not copied a second time.
Protein make_site(const char* file_name, std::vector<Residue> residues) {
    Protein p;
    p = Protein{};
    p.file_name = file_name;
    p.residues = std::move(residues);
    return p;
}

// Six residues in well separated directions from the origin. Tests that match the site with itself
// expect nb_either to be 6, so adding or removing a residue here changes those numbers too.
Protein reference_site() {
    return make_site("reference.pdb", {
                                          site_residue('S', 1, {2.0, 1.25, 0.75}, {2.75, 1.5, 0.5}),
                                          site_residue('K', 2, {-1.5, 2.25, 1.0}, {-2.0, 3.0, 0.75}),
                                          site_residue('F', 3, {0.5, -2.5, 1.75}, {0.75, -3.25, 2.0}),
                                          site_residue('D', 4, {-1.25, -0.75, -2.5}, {-1.5, -1.0, -3.25}),
                                          site_residue('A', 5, {1.75, 0.5, -2.25}, {2.25, 0.25, -3.0}),
                                          site_residue('G', 6, {}, {-0.25, 0.5, 2.75}),
                                      });
}

// A site that resembles the reference without matching it anywhere on the grids.
Protein different_site() {
    return make_site("different.pdb", {
                                          site_residue('T', 1, {2.25, 1.0, 1.0}, {2.75, 1.5, 0.5}),
                                          site_residue('R', 2, {-1.75, 2.0, 1.25}, {-2.0, 3.0, 0.75}),
                                          site_residue('Y', 3, {0.25, -2.75, 1.5}, {0.75, -3.25, 2.0}),
                                          site_residue('E', 4, {-1.0, -1.0, -2.75}, {-1.5, -1.0, -3.25}),
                                          site_residue('V', 5, {2.0, 0.75, -2.0}, {2.25, 0.25, -3.0}),
                                      });
}

// Residues whose anchor atoms lie on triangle edges and on polyhedron points
// (where the cone tests give exact zeros), two residues whose anchor atoms
// coincide, one nearer than another in the same direction, and others; quarter
// turns and whole-ångström moves keep many of them on edges or put them near.
Protein edge_site(const char* file_name, const char* types) {
    return make_site(file_name, {
                                    site_residue(types[0], 1, {0.0, 3.0, 0.75}, {0.25, 4.0, 1.0}),
                                    site_residue(types[1], 2, {3.0, 0.75, 0.0}, {4.0, 1.0, 0.25}),
                                    site_residue(types[2], 3, {0.0, -3.0, -0.75}, {0.25, -4.0, -1.0}),
                                    site_residue(types[3], 4, {0.0, 0.0, -2.5}, {0.25, 0.5, -3.5}),
                                    site_residue(types[4], 5, {-2.0, 0.0, 0.0}, {-3.0, 0.25, 0.5}),
                                    site_residue(types[5], 6, {-1.5, 2.25, 1.0}, {-2.0, 3.0, 0.75}),
                                    site_residue(types[6], 7, {1.25, -1.5, -2.0}, {1.5, -2.0, -2.5}),
                                    site_residue(types[7], 8, {-1.5, 2.25, 1.0}, {-1.0, 1.5, 0.75}),
                                    site_residue(types[8], 9, {2.5, -3.0, -4.0}, {3.0, -3.5, -4.5}),
                                    site_residue(types[9], 10, {-2.5, -1.75, 2.0}, {-3.0, -2.0, 2.5}),
                                    site_residue(types[10], 11, {0.75, 0.0, 3.0}, {1.0, 0.25, 4.0}),
                                });
}

// The reference moved by a translation.
Protein shifted_reference(double dx, double dy, double dz) {
    Protein p = reference_site();
    p.file_name = "shifted.pdb";
    Transfo t;
    t = Transfo::from({0, 0, 0}, {dx, dy, dz});
    for (Residue& r : p.residues) residue_transform(r, t);
    return p;
}

// Computes the map of a site and drops the messages. Reference maps and the model's candidate maps
// both come through here, so they are built in the same way.
Map map_of(const Protein& site) {
    Map m;
    m = Map{};
    std::ostringstream log;
    m = map_compute(site, log);
    return m;
}

// Global grid: translations -1, 0, 1; angles -pi/2 .. pi/2 by pi/4.
// Refinement: translations x0-1 .. x0+1 by 1, angles a0-pi/4 .. a0+pi/4 by pi/4.
Explore small_explore() {
    Explore e;
    e = Explore{};
    e.nrot = 4;
    e.ntrans = 3;
    e.irot = kPi;
    e.rot_step = kPi / 4.0;
    e.itrans = 2.0;
    e.trans_step = 1.0;
    return e;
}

// As small_explore, with the angles -pi, -pi/2, 0, pi/2, pi: a rotation by -pi
// and by pi is the same, so equal distances abound.
Explore twin_explore() {
    Explore e = small_explore();
    e.irot = 2.0 * kPi;
    e.rot_step = kPi / 2.0;
    return e;
}

// ---------------------------------------------------------------- a plain model of the search

std::vector<double> model_axis(double first, double bound, double step) {
    std::vector<double> v;
    for (double x = first; x <= bound; x += step) v.push_back(x);
    return v;
}

struct Candidate {
    Alignment alignment;
};

// Every candidate of a grid, in grid order, each evaluated from scratch on a
// fresh copy of the target.
std::vector<Candidate> model_candidates(const Map& reference_map, const Protein& target, Point t0, Angle a0,
                                        const Explore& e) {
    // The ends are computed as centre minus or plus half the range, and the values then by
    // additions. Rearranging these expressions could change last bits, and the comparisons with
    // the real search are exact.
    const std::vector<double> tx = model_axis(t0.x - e.itrans * 0.5, t0.x + e.itrans * 0.5, e.trans_step);
    const std::vector<double> ty = model_axis(t0.y - e.itrans * 0.5, t0.y + e.itrans * 0.5, e.trans_step);
    const std::vector<double> tz = model_axis(t0.z - e.itrans * 0.5, t0.z + e.itrans * 0.5, e.trans_step);
    const std::vector<double> ra = model_axis(a0.alpha - e.irot * 0.5, a0.alpha + e.irot * 0.5, e.rot_step);
    const std::vector<double> rb = model_axis(a0.beta - e.irot * 0.5, a0.beta + e.irot * 0.5, e.rot_step);
    const std::vector<double> rg = model_axis(a0.gamma - e.irot * 0.5, a0.gamma + e.irot * 0.5, e.rot_step);
    std::vector<Candidate> all;
    all.reserve(tx.size() * ty.size() * tz.size() * ra.size() * rb.size() * rg.size());
    for (double x : tx)
        for (double y : ty)
            for (double z : tz)
                for (double a : ra)
                    for (double b : rb)
                        for (double g : rg) {
                            Candidate c;
                            c.alignment = Alignment{};
                            c.alignment.transfo = Transfo::from({a, b, g}, {x, y, z});
                            // Each candidate starts from the untouched target. Moving one copy
                            // from position to position would pile up rounding and make a result
                            // depend on the candidates before it.
                            Protein moved = target;
                            for (Residue& r : moved.residues) residue_transform_ca_cb_cm(r, c.alignment.transfo);
                            c.alignment.map = map_of(moved);
                            map_compare(c.alignment.score, reference_map, c.alignment.map, CompareMode::Global);
                            all.push_back(c);
                        }
    return all;
}

// The K best by d1 below 1.0, earlier first among equals, among the candidates
// up to the first perfect one; slots left over hold the initial alignment.
std::vector<Alignment> model_global(const Map& reference_map, const Protein& target, const Explore& e, int k) {
    const std::vector<Candidate> all = model_candidates(reference_map, target, Point{}, Angle{}, e);
    // Pointers into all, which is not changed from here on; the alignments are copied out before
    // it goes away.
    std::vector<const Alignment*> ranked;
    for (const Candidate& c : all) {
        // The limit of 1.0 is the distance of an initial slot, and a candidate has to be strictly
        // below it. The perfect candidate is added before the loop ends, so it is part of the
        // ranking.
        if (c.alignment.score.d1 < 1.0) ranked.push_back(&c.alignment);
        if (c.alignment.score.d1 == 0.0) break;
    }
    // The sort must be stable: candidates were collected in grid order, and equal distances have
    // to keep it.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Alignment* a, const Alignment* b) { return a->score.d1 < b->score.d1; });
    std::vector<Alignment> kept(static_cast<std::size_t>(k));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i < ranked.size())
            kept[i] = *ranked[i];
        else
            kept[i] = Alignment{};
    }
    return kept;
}

// The first candidate with the smallest d1 around the solution, if it beats the solution.
Alignment model_refine(const Map& reference_map, const Protein& target, const Alignment& solution, const Explore& r) {
    const std::vector<Candidate> all =
        model_candidates(reference_map, target, solution.transfo.translation, solution.transfo.rotation, r);
    const Candidate* best = nullptr;
    for (const Candidate& c : all)
        if (c.alignment.score.d1 < solution.score.d1 && (!best || c.alignment.score.d1 < best->alignment.score.d1))
            best = &c;
    Alignment out;
    out = Alignment{};
    // The winner replaces the solution as a whole, with its map and score, so that the three stay
    // consistent with one another.
    out = best ? best->alignment : solution;
    return out;
}

// Starts with a blank and ends with a line break because it is appended straight after "Solution n
// ->" in the log and placed inside failure messages. Angles are turned from radians into degrees.
std::string model_solution(const Alignment& a) {
    const double deg = 180.0 * (1.0 / kPi);
    return format(" [d1=%.5f d2=%.5f] (alpha=%.2f beta=%.2f gamma=%.2f) (vx=%.2f vy=%.2f vz=%.2f)\n", a.score.d1,
                  a.score.d2, a.transfo.rotation.alpha * deg, a.transfo.rotation.beta * deg,
                  a.transfo.rotation.gamma * deg, a.transfo.translation.x, a.transfo.translation.y,
                  a.transfo.translation.z);
}

const std::string kRule = "WARNING:\t-------------------------------------------------------------\n";

// Keeps the intermediate slots beside the result so that tests can first assert that a case is the
// one they mean, for example that a tie exists or that one slot was refined.
struct ModelRun {
    std::vector<Alignment> global;   // slots after the global search
    std::vector<Alignment> refined;  // slots after the refinement
    int refined_slots = 0;           // how many slots were refined
    std::size_t chosen = 0;
    Alignment result;
    std::string log;
};

// Predicts both the result and the exact log of the driver: global search, refinement of the
// slots, choice of one slot, then d3 and d4 for that one. It reads slot 0 unconditionally, so k
// must be at least 1.
ModelRun model_align(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                     const Explore& e, int k) {
    ModelRun m;
    Explore r = e;
    r = explore_refinement(r);
    m.global = model_global(reference_alignment.map, target, e, k);
    // Slots that the refinement does not reach keep their global result and still take part in the
    // final choice.
    m.refined = m.global;
    m.log = kRule + format("WARNING:\tGlobal search:  Finding the best %d solutions for %s\n", k, target.file_name.c_str()) +
            "WARNING:\tExploration parameters: " + printed(e) + kRule;
    // Solutions are numbered from 1 in the log, slots from 0 in the code.
    for (int i = 0; i < k; ++i) m.log += format("WARNING:\tSolution %d ->", i + 1) + model_solution(m.global[static_cast<std::size_t>(i)]);
    // The refinement header is part of the log even when the refinement is skipped; the lines per
    // slot are then missing.
    m.log += kRule + format("WARNING:\tRefinement:  Local search around the best %d solutions\n", k) +
             "WARNING:\tExploration parameters: " + printed(r) + kRule;
    // The slots are sorted, so a perfect global match can only be in slot 0; looking there is
    // enough to decide that no refinement is needed.
    if (m.global[0].score.d1 != 0.0) {
        for (int i = 0; i < k; ++i) {
            Alignment& slot = m.refined[static_cast<std::size_t>(i)];
            slot = model_refine(reference_alignment.map, target, slot, r);
            ++m.refined_slots;
            m.log += format("WARNING:\tRefining Solution %d ->", i + 1) + model_solution(slot);
            // The slot that becomes perfect is counted and logged before the loop ends; those
            // after it are neither.
            if (slot.score.d1 == 0.0) break;
        }
    }
    // With strict "less than" the lowest slot wins among equal distances: for 0.3, 0.2, 0.2 the
    // index chosen is 1.
    for (std::size_t j = 1; j < m.refined.size(); ++j)
        if (m.refined[j].score.d1 < m.refined[m.chosen].score.d1) m.chosen = j;
    m.result = Alignment{};
    m.result = m.refined[m.chosen];
    std::ostringstream log;
    // Run on the chosen alignment only, and on a copy, so the entries of refined do not receive
    // the values computed here. Its messages go to a separate stream and are not part of the
    // expected log.
    calculate_d3_d4(reference, target, reference_alignment, m.result, log);
    return m;
}

// ---------------------------------------------------------------- comparisons

bool same_double(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

::testing::AssertionResult same_alignment(const Alignment& actual, const Alignment& expected) {
    const Transfo& a = actual.transfo;
    const Transfo& e = expected.transfo;
    if (a.translation.x != e.translation.x || a.translation.y != e.translation.y || a.translation.z != e.translation.z ||
        a.rotation.alpha != e.rotation.alpha || a.rotation.beta != e.rotation.beta || a.rotation.gamma != e.rotation.gamma)
        return ::testing::AssertionFailure() << "transformation" << model_solution(actual) << "expected"
                                             << model_solution(expected);
    // The cached cosines and sines are checked against the angles of the same alignment, not
    // against the expected one. This catches a result whose angles were changed without updating
    // the cached values.
    if (a.cos_alpha != std::cos(a.rotation.alpha) || a.sin_alpha != std::sin(a.rotation.alpha) ||
        a.cos_beta != std::cos(a.rotation.beta) || a.sin_beta != std::sin(a.rotation.beta) ||
        a.cos_gamma != std::cos(a.rotation.gamma) || a.sin_gamma != std::sin(a.rotation.gamma))
        return ::testing::AssertionFailure() << "stale cosines and sines";
    if (!(actual.map == expected.map)) return ::testing::AssertionFailure() << "map";
    const Score& s = actual.score;
    const Score& t = expected.score;
    // Goes through same_double because d4 can be NaN, which is not equal to itself under ==.
    if (!same_double(s.d1, t.d1) || !same_double(s.d2, t.d2) || !same_double(s.d3, t.d3) || !same_double(s.d4, t.d4) ||
        s.nb_either != t.nb_either || s.nb_both != t.nb_both || s.nb_similar != t.nb_similar ||
        s.nb_polar != t.nb_polar)
        return ::testing::AssertionFailure() << "score d1=" << s.d1 << " d2=" << s.d2 << " d3=" << s.d3
                                             << " d4=" << s.d4 << " expected d1=" << t.d1 << " d2=" << t.d2
                                             << " d3=" << t.d3 << " d4=" << t.d4;
    return ::testing::AssertionSuccess();
}

Alignment initial_alignment() {
    Alignment a;
    a = Alignment{};
    return a;
}

// Slots are input as well as output of align_n_passes: a distance already stored in them
// influences the search. Each run therefore needs a new set; k must not be negative, as it is
// converted to an unsigned size.
std::vector<Alignment> fresh_slots(int k) {
    std::vector<Alignment> kept(static_cast<std::size_t>(k));
    for (Alignment& a : kept) a = Alignment{};
    return kept;
}

// ---------------------------------------------------------------- global search

TEST(SearchGlobal, KeepsTheBestInOrderEarlierFirstOnTies) {
    const Protein reference = reference_site();
    const Protein target = different_site();
    const Map reference_map = map_of(reference);
    const Explore e = twin_explore();
    const std::vector<Alignment> six = model_global(reference_map, target, e, 6);
    // No perfect candidate means the search is not cut short, and a last slot below 1 means that
    // all six are filled. The best 1 and the best 3 are then simply the start of the best 6, so
    // one model run serves each k.
    ASSERT_GT(six[0].score.d1, 0.0);
    ASSERT_LT(six.back().score.d1, 1.0);
    // The case has ties among the kept: otherwise it would not show their order.
    bool tie = false;
    for (std::size_t i = 1; i < six.size(); ++i) tie = tie || six[i].score.d1 == six[i - 1].score.d1;
    ASSERT_TRUE(tie);
    // One thread and several must give identical slots, ties included; the order in which threads
    // finish must not decide which of two equal candidates comes first.
    for (int threads : {1, 3})
        for (std::size_t k : {1u, 3u, 6u}) {
            std::vector<Alignment> kept = fresh_slots(static_cast<int>(k));
            align_n_passes(reference_map, target, kept, e, SearchOptions{threads});
            ASSERT_EQ(kept.size(), k);
            for (std::size_t i = 0; i < k; ++i)
                EXPECT_TRUE(same_alignment(kept[i], six[i])) << "K " << k << " slot " << i << " threads " << threads;
        }
}

TEST(SearchGlobal, DirectionsOnEdgesAndPointsAreLocatedExactly) {
    const Protein reference = edge_site("edges.pdb", "SKFDALTSKAW");
    const Protein target = edge_site("edges2.pdb", "TRYEVLSNQMC");
    const Map reference_map = map_of(reference);
    const Explore e = twin_explore();
    // Sixty slots compare deep into the ranking, so a direction assigned to the wrong triangle
    // shows even when it does not touch the best solution. The assertion below makes sure that the
    // last slot holds a real candidate.
    const int k = 60;
    const std::vector<Alignment> expected = model_global(reference_map, target, e, k);
    ASSERT_LT(expected.back().score.d1, 1.0);
    for (int threads : {1, 4}) {
        std::vector<Alignment> kept = fresh_slots(k);
        align_n_passes(reference_map, target, kept, e, SearchOptions{threads});
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_TRUE(same_alignment(kept[i], expected[i])) << "slot " << i << " threads " << threads;
    }
    Explore r = e;
    r = explore_refinement(r);
    // Refines the two best starts and one from the middle, reusing the expected slots. Each
    // solution is a copy, because align_optimize changes it in place while the model needs the
    // original start.
    for (std::size_t i : {0u, 1u, 30u}) {
        Alignment solution = expected[i];
        align_optimize(reference_map, target, solution, r);
        EXPECT_TRUE(same_alignment(solution, model_refine(reference_map, target, expected[i], r))) << "slot " << i;
    }
}

TEST(SearchGlobal, SlotsNoCandidateImprovesStayInitial) {
    // One residue: only positions that keep it in one of its triangles count.
    const Protein reference = make_site("one.pdb", {site_residue('K', 1, {1.0, 1.25, 1.5}, {1.25, 1.5, 2.0})});
    const Protein target = make_site("one.pdb", {site_residue('W', 1, {1.0, 1.25, 1.5}, {1.25, 1.5, 2.0})});
    const Map reference_map = map_of(reference);
    Explore e = small_explore();
    e.itrans = 0.0;  // no translation
    e.irot = kPi / 2.0;  // angles -pi/4, 0, pi/4
    // One translation and three values per angle make 27 candidates, so 40 slots cannot all be
    // filled whatever the distances are. The two assertions below check that some are filled and
    // some are not.
    const int k = 40;
    std::vector<Alignment> kept = fresh_slots(k);
    align_n_passes(reference_map, target, kept, e);
    const std::vector<Alignment> expected = model_global(reference_map, target, e, k);
    int filled = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(same_alignment(kept[i], expected[i])) << "slot " << i;
        filled += kept[i].score.d1 < 1.0 ? 1 : 0;
    }
    ASSERT_GT(filled, 0);
    ASSERT_LT(filled, k);
    EXPECT_TRUE(same_alignment(kept.back(), initial_alignment()));
}

TEST(SearchGlobal, PerfectFirstSlotStopsAfterOneCandidate) {
    // The target is placed so that the first grid position, translation
    // (-1, -1, -1) and three turns by -pi/2, brings it back onto the reference.
    const Protein reference = reference_site();
    Protein target = reference;
    // Only the type is changed, after the residue was built, so its atoms stay where a serine has
    // them. The distance at the matching position then lies strictly between 0 and 1, which
    // separates it from both a perfect and an unfilled slot.
    target.residues[0].type = 'T';  // close, but not perfect
    // Applied in this order: the shift first, then the turns by gamma, beta and alpha. One
    // candidate transformation has to undo them backwards, alpha first and the shift last.
    const Transfo undo[] = {[] { Transfo t; t = Transfo::from({0, 0, 0}, {1, 1, 1}); return t; }(),
                            [] { Transfo t; t = Transfo::from({0, 0, kPi / 2.0}, {0, 0, 0}); return t; }(),
                            [] { Transfo t; t = Transfo::from({0, kPi / 2.0, 0}, {0, 0, 0}); return t; }(),
                            [] { Transfo t; t = Transfo::from({kPi / 2.0, 0, 0}, {0, 0, 0}); return t; }()};
    for (const Transfo& t : undo)
        for (Residue& r : target.residues) residue_transform(r, t);
    const Map reference_map = map_of(reference);
    const Explore e = small_explore();
    const std::vector<Candidate> all = model_candidates(reference_map, target, Point{}, Angle{}, e);
    ASSERT_GT(all[0].alignment.score.d1, 0.0);
    ASSERT_LT(all[0].alignment.score.d1, 1.0);
    std::vector<Alignment> kept = fresh_slots(3);
    // Marks slot 0 as perfect before the search begins. The first candidate is still evaluated and
    // lands in slot 1; the stop comes right after it, which the untouched slot 2 shows.
    kept[0].score.d1 = 0.0;
    align_n_passes(reference_map, target, kept, e);
    EXPECT_EQ(kept[0].score.d1, 0.0);
    EXPECT_TRUE(same_alignment(kept[1], all[0].alignment));
    EXPECT_TRUE(same_alignment(kept[2], initial_alignment()));
}

TEST(SearchGlobal, EmptyGridLeavesTheSlotsAlone) {
    const Protein reference = reference_site();
    const Map reference_map = map_of(reference);
    Explore e = small_explore();
    // The translation axes would run from 1 down to -1 and are empty. The target is the reference
    // itself, so evaluating its identity position would give a perfect match and change slot 0.
    e.itrans = -2.0;
    std::vector<Alignment> kept = fresh_slots(2);
    // Slot 1 gets a mark and a better distance than slot 0. Finding both slots as they were shows
    // that the search neither resets nor reorders them when there is no candidate.
    kept[1].score.d1 = 0.5;
    kept[1].transfo.translation.x = 7.0;
    align_n_passes(reference_map, reference, kept, e);
    EXPECT_TRUE(same_alignment(kept[0], initial_alignment()));
    EXPECT_EQ(kept[1].score.d1, 0.5);
    EXPECT_EQ(kept[1].transfo.translation.x, 7.0);
}

TEST(SearchGlobal, StopsAtTheFirstPerfectCandidate) {
    // Two half-turns make the same site: the grid holds several perfect
    // positions, and only the first of them may be found.
    const Protein reference = reference_site();
    const Map reference_map = map_of(reference);
    Explore e = small_explore();
    e.irot = 2.0 * kPi;
    e.rot_step = kPi;  // angles -pi, 0, pi
    std::vector<Candidate> all = model_candidates(reference_map, reference, Point{}, Angle{}, e);
    long zeros = std::count_if(all.begin(), all.end(), [](const Candidate& c) { return c.alignment.score.d1 == 0.0; });
    // Without a second perfect position the test could not tell stopping at the first from
    // searching on.
    ASSERT_GE(zeros, 2);
    for (auto [k, threads] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{3, 4}}) {
        std::vector<Alignment> kept = fresh_slots(k);
        align_n_passes(reference_map, reference, kept, e, SearchOptions{threads});
        const std::vector<Alignment> expected = model_global(reference_map, reference, e, k);
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(same_alignment(kept[i], expected[i])) << "slot " << i;
        EXPECT_EQ(kept[0].score.d1, 0.0);
        if (k > 1) {
            // Had the search gone on, another perfect position would fill slot 1 with a distance
            // of 0.
            EXPECT_GT(kept[1].score.d1, 0.0) << "no candidate after the perfect one";
        }
    }
}

TEST(SearchGlobal, IdenticalTargetStopsAtTheIdentity) {
    const Protein reference = reference_site();
    const Map reference_map = map_of(reference);
    std::vector<Alignment> kept = fresh_slots(2);
    align_n_passes(reference_map, reference, kept, small_explore());
    // The expected slot is put together by hand: initial transformation, the reference's own map
    // and the score of that map against itself. No earlier grid position may match perfectly, or
    // slot 0 would hold that one instead.
    Alignment identity = initial_alignment();
    identity.map = reference_map;
    map_compare(identity.score, reference_map, reference_map, CompareMode::Global);
    EXPECT_TRUE(same_alignment(kept[0], identity));
    EXPECT_EQ(kept[0].score.nb_either, 6);
}

// ---------------------------------------------------------------- local refinement

TEST(SearchRefine, FindsTheFirstStrictlyBetterPosition) {
    const Protein reference = reference_site();
    const Protein target = different_site();
    const Map reference_map = map_of(reference);
    Explore r = small_explore();
    r = explore_refinement(r);
    const std::vector<Alignment> kept = model_global(reference_map, target, small_explore(), 3);
    int improved = 0;
    for (const Alignment& start : kept) {
        Alignment solution = start;
        align_optimize(reference_map, target, solution, r);
        const Alignment expected = model_refine(reference_map, target, start, r);
        EXPECT_TRUE(same_alignment(solution, expected));
        // Counts the starts that the refinement improves. If there were none, the comparison above
        // would hold even for a refinement that does nothing.
        improved += expected.score.d1 < start.score.d1 ? 1 : 0;
    }
    EXPECT_GT(improved, 0);
}

TEST(SearchRefine, GridStaysOnTheStartingPoint) {
    // Half-ångström steps around a point half an ångström off the target's
    // perfect position: the grid is centred on the starting point.
    const Protein reference = reference_site();
    const Protein target = shifted_reference(0.5, 0.0, 0.0);
    const Map reference_map = map_of(reference);
    Explore r = small_explore();
    r.itrans = 2.0;
    r.trans_step = 0.5;
    // A zero range leaves one value per angle, so just the translations vary.
    r.irot = 0.0;
    Alignment solution = initial_alignment();
    // The x axis runs from -0.5 to 1.5 and the y axis from -1.5 to 0.5, both by 0.5. The perfect
    // position (-0.5, 0, 0) lies on the lower end of x, so a grid moved by even one step upwards
    // in x would miss it. The initial distance of 1 lets the refinement replace the start.
    solution.transfo = Transfo::from({0, 0, 0}, {0.5, -0.5, 0.0});
    const Alignment start = solution;
    align_optimize(reference_map, target, solution, r);
    const Alignment expected = model_refine(reference_map, target, start, r);
    EXPECT_TRUE(same_alignment(solution, expected));
    EXPECT_EQ(solution.score.d1, 0.0);
    EXPECT_EQ(solution.transfo.translation.x, -0.5);
    EXPECT_EQ(solution.transfo.translation.y, 0.0);
}

TEST(SearchRefine, NothingStrictlyBetterLeavesTheSolution) {
    const Protein reference = reference_site();
    const Protein target = different_site();
    const Map reference_map = map_of(reference);
    Explore r = small_explore();
    r = explore_refinement(r);
    Alignment best = model_global(reference_map, target, small_explore(), 1)[0];
    // The best global solution is refined once by the model; the second refinement below must then
    // hand it back unchanged, ties included.
    best = model_refine(reference_map, target, best, r);
    // Around its own refined best nothing is strictly better.
    Alignment solution = best;
    align_optimize(reference_map, target, solution, r);
    EXPECT_TRUE(same_alignment(solution, best));
    // A solution claiming a distance no position reaches comes back as it was.
    Alignment claimed = initial_alignment();
    // Fills the transformation, map and score with values that differ from the initial ones, so
    // that a field overwritten without a real improvement is noticed. The distance of 1e-9 is
    // above 0 and still below what the grid offers.
    claimed.transfo = Transfo::from({0.5, 0.25, -0.5}, {0.25, 0.0, -0.25});
    claimed.map.entries[3].occupied = 1;
    claimed.map.entries[3].donor = 3;
    claimed.score = Score{1e-9, 0.5, 0.25, 0.125, 9, 8, 7, 6};
    const Alignment before = claimed;
    align_optimize(reference_map, target, claimed, r);
    EXPECT_TRUE(same_alignment(claimed, before));
}

// ---------------------------------------------------------------- driver

struct DriverCase {
    Protein reference, target;
    Alignment reference_alignment;
};

// The map is computed from the reference already stored in the case, so the two cannot drift
// apart.
DriverCase driver_case(Protein target) {
    DriverCase c{reference_site(), std::move(target), initial_alignment()};
    c.reference_alignment.map = map_of(c.reference);
    return c;
}

TEST(SearchDriver, GlobalPerfectMatchSkipsTheRefinement) {
    DriverCase c = driver_case(reference_site());
    c.target.file_name = "dir/target.pdb";
    Alignment result = initial_alignment();
    std::ostringstream log;
    result = align(c.reference, c.target, c.reference_alignment, kavolta::SearchSettings{small_explore(), 1, true, {}}, log);
    // The expected log is spelled out here instead of taken from the model, which ties the format
    // to fixed text. After the refinement header there is no line for a slot, as the global match
    // was perfect. The refined parameters follow from the coarse ones: twice 45 is 90 degrees, and
    // 4 steps become 2.
    EXPECT_EQ(log.str(),
              "WARNING:\t-------------------------------------------------------------\n"
              "WARNING:\tGlobal search:  Finding the best 1 solutions for dir/target.pdb\n"
              "WARNING:\tExploration parameters: Rop=180 Rn=4 Ri=45 Top=2 Tn=3 Ti=1\n"
              "WARNING:\t-------------------------------------------------------------\n"
              "WARNING:\tSolution 1 -> [d1=0.00000 d2=0.00000] (alpha=0.00 beta=0.00 gamma=0.00) (vx=0.00 vy=0.00 "
              "vz=0.00)\n"
              "WARNING:\t-------------------------------------------------------------\n"
              "WARNING:\tRefinement:  Local search around the best 1 solutions\n"
              "WARNING:\tExploration parameters: Rop=90 Rn=2 Ri=45 Top=2 Tn=3 Ti=1\n"
              "WARNING:\t-------------------------------------------------------------\n");
    EXPECT_EQ(result.score.d1, 0.0);
    // d3 and d4 are filled in even when the refinement is skipped.
    EXPECT_EQ(result.score.d3, 0.0);
    EXPECT_EQ(result.score.d4, 0.0);
    EXPECT_EQ(result.score.nb_either, 6);
    EXPECT_TRUE(result.map == c.reference_alignment.map);
}

TEST(SearchDriver, RefinedPerfectMatchEndsTheRefinement) {
    // Half an ångström off the translation grid: the global search finds no
    // perfect position, and the refinement of the first slot does.
    DriverCase c = driver_case(shifted_reference(0.5, 0.0, 0.0));
    Explore e = small_explore();
    // Only the count changes; the coarse step stays 1 and the global grid is the same. Refinement
    // then spans 2 * 1 = 2 in 5 - 1 = 4 intervals, hence steps of 0.5, which reach the shifted
    // position.
    e.ntrans = 5;  // refinement steps of half an ångström
    for (int k : {2, 3}) {
        const ModelRun m = model_align(c.reference, c.target, c.reference_alignment, e, k);
        ASSERT_GT(m.global[0].score.d1, 0.0);
        // The first slot must become perfect so that the remaining ones, one or two of them, are
        // left out of the log and unrefined.
        ASSERT_EQ(m.refined_slots, 1);
        Alignment result = initial_alignment();
        std::ostringstream log;
        result = align(c.reference, c.target, c.reference_alignment, kavolta::SearchSettings{e, k, true, {}}, log);
        EXPECT_EQ(log.str(), m.log);
        EXPECT_EQ(log.str().find("Refining Solution 2"), std::string::npos);
        EXPECT_TRUE(same_alignment(result, m.result));
        EXPECT_EQ(result.score.d1, 0.0);
        EXPECT_EQ(result.score.d4, 0.0);
        EXPECT_EQ(result.transfo.translation.x, -0.5);
    }
}

TEST(SearchDriver, RefinesEverySlotAndChoosesTheFirstSmallest) {
    DriverCase c = driver_case(different_site());
    const Explore e = twin_explore();
    const int k = 4;
    const ModelRun m = model_align(c.reference, c.target, c.reference_alignment, e, k);
    ASSERT_EQ(m.refined_slots, k);
    // The refinement gives two slots the same smallest distance at different positions.
    bool tie = false;
    // Looks for a later slot with the same distance as the chosen one but a different alignment. A
    // tie between identical alignments would not reveal which slot was picked.
    for (std::size_t j = m.chosen + 1; j < m.refined.size(); ++j)
        tie = tie || (m.refined[j].score.d1 == m.refined[m.chosen].score.d1 &&
                      !same_alignment(m.refined[j], m.refined[m.chosen]));
    ASSERT_TRUE(tie);
    Alignment result = initial_alignment();
    std::ostringstream log;
    result = align(c.reference, c.target, c.reference_alignment, kavolta::SearchSettings{e, k, true, {}}, log);
    EXPECT_EQ(log.str(), m.log);
    EXPECT_TRUE(same_alignment(result, m.result));
}

TEST(SearchDriver, QuietRunWritesNothingAndGivesTheSameResult) {
    DriverCase c = driver_case(different_site());
    const Explore e = small_explore();
    Alignment loud = initial_alignment(), quiet = initial_alignment();
    std::ostringstream loud_log, quiet_log;
    // The two runs differ in the third setting, which switches the log on or off, and in their
    // streams. The result must not depend on it.
    loud = align(c.reference, c.target, c.reference_alignment, kavolta::SearchSettings{e, 2, true, {}}, loud_log);
    quiet = align(c.reference, c.target, c.reference_alignment, kavolta::SearchSettings{e, 2, false, {}}, quiet_log);
    EXPECT_EQ(quiet_log.str(), "");
    EXPECT_NE(loud_log.str(), "");
    EXPECT_TRUE(same_alignment(quiet, loud));
}

TEST(SearchDriver, FewerThanOneSolutionCountsAsOne) {
    DriverCase c = driver_case(different_site());
    const Explore e = small_explore();
    const ModelRun m = model_align(c.reference, c.target, c.reference_alignment, e, 1);
    // Counts of 0 and -3 are raised to 1. The logs are compared with the model's for k = 1, so the
    // text must report one solution and not the number passed in.
    for (int k : {0, -3}) {
        Alignment result = initial_alignment();
        std::ostringstream log;
        result = align(c.reference, c.target, c.reference_alignment, kavolta::SearchSettings{e, k, true, {}}, log);
        EXPECT_EQ(log.str(), m.log) << k;
        EXPECT_TRUE(same_alignment(result, m.result)) << k;
    }
}

TEST(SearchDriver, NothingFoundGivesTheIdentityAndNoPair) {
    // A target whose only residue is unknown never occupies a triangle.
    Residue unknown;
    unknown = Residue{};
    unknown.type = '?';
    unknown.number = 1;
    unknown.name = "HOH";
    Atom o;
    o.name = "O";
    o.element = 'O';
    o.coord = Point{1.0, 2.0, 3.0};
    unknown.atoms.push_back(o);
    // The residue is put together directly instead of through site_residue, which would add a
    // backbone and a side chain.
    DriverCase c = driver_case(make_site("water.pdb", {unknown}));
    const Explore e = small_explore();
    Alignment result = initial_alignment();
    std::ostringstream log;
    result = align(c.reference, c.target, c.reference_alignment, kavolta::SearchSettings{e, 2, true, {}}, log);
    // Slot 0 keeps its distance of 1, which is not perfect, so the refinement runs although
    // nothing was found. The line for the second slot shows that both were visited and left at the
    // initial transformation.
    EXPECT_NE(log.str().find("WARNING:\tRefining Solution 2 -> [d1=1.00000 d2=1.00000] (alpha=0.00 beta=0.00 "
                             "gamma=0.00) (vx=0.00 vy=0.00 vz=0.00)\n"),
              std::string::npos)
        << log.str();
    Alignment expected = initial_alignment();
    // With no pair to evaluate, d4 is NaN rather than a number; the other fields keep their
    // initial values.
    expected.score.d4 = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(same_alignment(result, expected));
}

}  // namespace
}  // namespace kavolta
