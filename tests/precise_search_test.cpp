// The precise search: copies of real sites with known answers, never worse
// than the default search, the same result whatever the threads, and the
// mode that the records name; and the stop that ends a search under way.
#include "search/precise_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include "core/rotation.h"
#include "core/thread_budget.h"
#include "screen/target_scoring.h"
#include "search/search.h"
#include "site/fingerprint.h"
#include "site/site_loader.h"
#include "support.h"

namespace kavolta {
namespace {

std::ostream& silent() {
    static std::ostream stream(nullptr);
    return stream;
}

struct Site {
    Protein protein;
    Alignment alignment;
};

Site load(const std::string& structure, const std::string& residues, bool to_origin = true) {
    SiteLoading loading;
    loading.to_origin = to_origin;
    Site s;
    s.protein =
        load_site(SiteLine{test::data_path(structure), test::data_path(residues)}, SiteRole::Target, loading, silent());
    s.alignment.map = map_compute(s.protein, silent());
    return s;
}

Site kinase_5dt0() { return load("structures/5dt0.pdb", "sites/5dt0_SKE_A401.txt"); }
Site kinase_2c6e() { return load("structures/aurka_protein_2c6e.pdb", "sites/aurka_protein_2c6e_LIG_d1.txt"); }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_identical(const Alignment& a, const Alignment& b) {
    const Transfo &s = a.transfo, &t = b.transfo;
    for (auto [x, y] : {std::pair{s.translation.x, t.translation.x},
                        {s.translation.y, t.translation.y},
                        {s.translation.z, t.translation.z},
                        {s.rotation.alpha, t.rotation.alpha},
                        {s.rotation.beta, t.rotation.beta},
                        {s.rotation.gamma, t.rotation.gamma},
                        {a.score.d1, b.score.d1},
                        {a.score.d2, b.score.d2},
                        {a.score.d3, b.score.d3},
                        {a.score.d4, b.score.d4}})
        EXPECT_TRUE(same_bits(x, y)) << x << " " << y;
    EXPECT_TRUE(a.map == b.map);
}

// A real site turned by off-grid angles and shifted (coordinates rounded to
// 0.001 as a PDB file would have them), centred as a loaded target: the pose
// that puts it back is the transpose of the turn with no translation.
TEST(PreciseSearch, RecoversTurnedAndShiftedCopiesOfRealSites) {
    struct Case {
        const char* structure;
        const char* residues;
        Angle turn;
        Point shift;
    };
    const Case cases[] = {
        {"structures/5dt0.pdb", "sites/5dt0_SKE_A401.txt", {0.37, -1.21, 2.05}, {3.1, -2.2, 1.7}},
        {"structures/2hhb.pdb", "sites/2hhb_HEM_B1.txt", {-2.71, 0.52, -0.93}, {-0.8, 3.9, -2.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.residues);
        const Site original = load(c.structure, c.residues);
        Site copy = load(c.structure, c.residues, false);
        const Transfo move = Transfo::from(c.turn, c.shift);
        for (Residue& r : copy.protein.residues) {
            for (Atom& a : r.atoms) {
                const Point p = transfo_apply(move, a.coord);
                a.coord =
                    Point{std::round(p.x * 1000) / 1000, std::round(p.y * 1000) / 1000, std::round(p.z * 1000) / 1000};
            }
            r.center_of_mass = transfo_apply(move, r.center_of_mass);
        }
        copy.protein.center = site_center(copy.protein);
        protein_to_origin(copy.protein);

        const Alignment found =
            align_precise(original.protein, copy.protein, original.alignment, SearchSettings{}, silent());
        EXPECT_LE(found.score.d1, 0.03);
        const double degrees = radians_to_degrees(
            rotation_angle_between(rotation_matrix(found.transfo), matrix_transpose(rotation_matrix(move))));
        EXPECT_LT(degrees, 2.0);
        EXPECT_LT(point_distance_origin(found.transfo.translation), 0.5);
    }
}

// The default search is the plan's first stage and later poses replace it only
// when strictly better: with every later stage emptied the result is the
// default search's, bit for bit, and with them it is never worse.
TEST(PreciseSearch, NeverScoresWorseThanTheDefaultSearch) {
    const Site reference = kinase_5dt0();
    const Site targets[] = {kinase_2c6e(), load("structures/1hpv.pdb", "sites/1hpv_478_blank200.txt")};
    SearchSettings coarse;  // a small default grid keeps the test fast
    coarse.explore.nrot = 4;
    coarse.explore.ntrans = 2;
    explore_update_steps(coarse.explore);
    PrecisePlan nothing_more;
    nothing_more.rotations = 0;
    nothing_more.scales = 0;
    nothing_more.polish_rounds = 0;
    for (const Site& target : targets) {
        const Alignment plain = align(reference.protein, target.protein, reference.alignment, coarse, silent());
        expect_identical(
            align_precise(reference.protein, target.protein, reference.alignment, coarse, silent(), nothing_more),
            plain);
        const Alignment precise =
            align_precise(reference.protein, target.protein, reference.alignment, coarse, silent());
        EXPECT_LT(precise.score.d1, plain.score.d1);
        // The pose reported is the pose scored: its fingerprint is computed again from its transformation.
        Alignment again;
        again.transfo = precise.transfo;
        Protein moved = target.protein;
        for (Residue& r : moved.residues) residue_transform_ca_cb_cm(r, again.transfo);
        again.map = map_compute(moved, silent());
        EXPECT_TRUE(again.map == precise.map);
    }
}

// Threads share the rotations and the seeds: one, two or three (an uneven
// split) give the same pose.
TEST(PreciseSearch, SameResultWhateverTheThreads) {
    const Site reference = kinase_5dt0();
    const Site target = kinase_2c6e();
    SearchSettings one;
    const Alignment alone = align_precise(reference.protein, target.protein, reference.alignment, one, silent());
    for (int threads : {2, 3}) {
        SearchSettings more;
        more.options.threads = threads;
        more.options.vector_width = VectorWidth::Scalar;
        expect_identical(align_precise(reference.protein, target.protein, reference.alignment, more, silent()), alone);
    }
}

// The threads of this process now.
int process_threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Within a screen, a target's search may use its budget only: with a budget
// of one thread (other targets hold the rest) it starts no thread, however
// many --threads asks for, and finds the same pose.
TEST(PreciseSearch, KeepsWithinTheTargetsThreadBudget) {
    const Site reference = kinase_5dt0();
    const Site target = kinase_2c6e();
    ThreadBudget budget(1);
    SearchSettings settings;
    settings.options.threads = 4;
    settings.options.budget = &budget;
    const int before = process_threads();
    std::atomic<int> most{0};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            most = std::max(most.load(), process_threads());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const Alignment within = align_precise(reference.protein, target.protein, reference.alignment, settings, silent());
    done = true;
    watcher.join();
    EXPECT_EQ(most.load(), before + 1) << "threads beyond the watcher were started";
    expect_identical(within, align_precise(reference.protein, target.protein, reference.alignment, {}, silent()));
}

// A screen stopped by its user (Ctrl-C) asks for a stop: the searches under
// way end with Cancelled, default and precise, on one thread or several; a
// token that is never stopped changes nothing.
TEST(SearchStop, AStopAskedForEndsTheDefaultAndThePreciseSearch) {
    const Site reference = kinase_5dt0();
    const Site target = kinase_2c6e();
    std::stop_source stop;
    stop.request_stop();
    for (int threads : {1, 2}) {
        SearchSettings settings;
        settings.options.threads = threads;
        settings.options.stop = stop.get_token();
        EXPECT_THROW(align(reference.protein, target.protein, reference.alignment, settings, silent()), Cancelled);
        EXPECT_THROW(align_precise(reference.protein, target.protein, reference.alignment, settings, silent()),
                     Cancelled);
    }
    std::stop_source never;
    SearchSettings watched;
    watched.options.stop = never.get_token();
    expect_identical(align(reference.protein, target.protein, reference.alignment, watched, silent()),
                     align(reference.protein, target.protein, reference.alignment, SearchSettings{}, silent()));
}

// A target whose search was stopped did not fail: its record is not made,
// the stop reaches the screen (a failed record would be written as one).
TEST(SearchStop, AStoppedTargetIsNotRecordedAsFailed) {
    std::stop_source stop;
    stop.request_stop();
    RunSettings settings;
    settings.stop = stop.get_token();
    std::ostringstream log;
    const ReferenceSite reference = load_reference(
        InputListEntry{1, test::data_path("structures/5dt0.pdb") + " " + test::data_path("sites/5dt0_SKE_A401.txt")},
        settings, log);
    const ScreenTarget target{1, 2, test::data_path("structures/aurka_protein_2c6e.pdb"),
                              test::data_path("sites/aurka_protein_2c6e_LIG_d1.txt")};
    EXPECT_THROW(score_target(target, TargetSites{}, reference, settings, nullptr, log), Cancelled);
    settings.stop = {};
    EXPECT_TRUE(score_target(target, TargetSites{}, reference, settings, nullptr, log).ok());
}

// End to end: the rows say "precise", and one or two threads write the same bytes.
TEST(PreciseSearch, RunWritesTheSameRowsWithOneOrTwoThreads) {
    test::TempDir dir;
    const std::string list = dir.write("list.txt", test::data_path("structures/5dt0.pdb") + " " +
                                                       test::data_path("sites/5dt0_SKE_A401.txt") + "\n" +
                                                       test::data_path("structures/aurka_protein_2c6e.pdb") + " " +
                                                       test::data_path("sites/aurka_protein_2c6e_LIG_d1.txt") + "\n");
    std::string out[2], table[2];
    for (int i = 0; i < 2; ++i) {
        const std::string table_path = dir.path() + "/table" + std::to_string(i) + ".tsv";
        const test::RunResult r =
            test::run_kavolta({"--precise", "-i", list, "--threads", i == 0 ? "1" : "2", "--table", table_path, "-d"});
        ASSERT_EQ(r.status, 0) << r.err;
        out[i] = r.out;
        table[i] = test::read_file(table_path);
    }
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(table[0], table[1]);
    EXPECT_NE(table[0].find("\tprecise\n"), std::string::npos) << table[0];
    // The Aurora A sites of 5dt0 and 2c6e share their pocket: d1 well below the default search's 0.5875.
    std::istringstream lines(out[0]);
    std::string line;
    double d1 = 1.0;
    while (std::getline(lines, line))
        if (line.rfind(test::data_path("structures/aurka_protein_2c6e.pdb"), 0) == 0)
            d1 = std::stod(line.substr(line.find('\t', line.find('\t') + 1) + 1));
    EXPECT_LT(d1, 0.5);
}

}  // namespace
}  // namespace kavolta
