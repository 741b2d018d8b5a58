// The default and the precise search side by side on real sites:
//  - family pairs: every ordered pair of the sites below (pairs of one pocket
//    left out), the ROC AUC of d1..d4 for telling same-family pairs from the
//    others (1: every same-family pair scores lower than every other pair);
//  - copies with known answers: real sites turned by off-grid angles and
//    shifted by up to 4 angstrom (coordinates rounded to 0.001 as in a PDB
//    file), whole or with residues left out, searched against the original:
//    d1 and the pose error (degrees, angstrom);
//  - the screen of the Aurora A site of 5dt0 against six sites;
//  - time per target, single-threaded.
//
//   build/bench/kavolta_precise_bench            # everything (a few minutes)
//   build/bench/kavolta_precise_bench --quick    # 5dt0 against the others, one copy per site
// Options --rotations N, --seeds N, --scales N, --moves N, --polish N, --step A,
// --min-translation A, --max-translation A, --first-rotation-step RAD and
// --first-translation-step A change the precise plan, for measuring each stage.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/rotation.h"
#include "search/precise_search.h"
#include "search/search.h"
#include "site/fingerprint.h"
#include "site/site_loader.h"

namespace {

using namespace kavolta;

std::ostream& silent() {
    static std::ostream stream(nullptr);
    return stream;
}

struct SiteFiles {
    const char* name;
    const char* family;
    const char* pocket;  // pairs of one pocket (one ligand instance) are left out
    const char* structure;
    const char* residues;
};

const SiteFiles kSites[] = {
    {"1ldn", "nad", "1ldn", "structures/1ldn_A.pdb", "sites/1ldn_A_NAD_A352.txt"},
    {"1ldn_7.7", "nad", "1ldn", "structures/1ldn_A.pdb", "bench_sites/1ldn_A_NAD_A352_7.7.txt"},
    {"1emd", "nad", "1emd", "structures/1emd_A.pdb", "sites/1emd_A_NAD_A314.txt"},
    {"1emd_7.7", "nad", "1emd", "structures/1emd_A.pdb", "bench_sites/1emd_A_NAD_A314_7.7.txt"},
    {"1o6z", "nad", "1o6z", "structures/1o6z_A.pdb", "sites/1o6z_A_NAD_A3001.txt"},
    {"5mdh", "nad", "5mdh", "structures/5mdh_A.mol2", "sites/5mdh_A_NAD_A334.txt"},
    {"2hhb_A", "heme", "2hhb_A", "structures/2hhb.pdb", "sites/2hhb_HEM_A1.txt"},
    {"2hhb_B", "heme", "2hhb_B", "structures/2hhb.pdb", "sites/2hhb_HEM_B1.txt"},
    {"5dt0", "kinase", "5dt0", "structures/5dt0.pdb", "sites/5dt0_SKE_A401.txt"},
    {"5dt0_4.5", "kinase", "5dt0", "structures/5dt0.pdb", "bench_sites/5dt0_SKE_A401_4.5.txt"},
    {"2c6e", "kinase", "2c6e", "structures/aurka_protein_2c6e.pdb", "sites/aurka_protein_2c6e_LIG_d1.txt"},
    {"2c6e_4.5", "kinase", "2c6e", "structures/aurka_protein_2c6e.pdb",
     "bench_sites/aurka_protein_2c6e_LIG_d1_4.5.txt"},
    {"1hpv", "protease", "1hpv", "structures/1hpv.pdb", "sites/1hpv_478_blank200.txt"},
};

struct Site {
    const SiteFiles* files;
    Protein protein;
    Alignment alignment;  // the identity and the site's own fingerprint
};

Site load(const SiteFiles& files, bool to_origin = true) {
    static const std::string data = KAVOLTA_TEST_DATA;
    SiteLoading loading;
    loading.to_origin = to_origin;
    Site s;
    s.files = &files;
    s.protein = load_site(SiteLine{data + "/" + files.structure, data + "/" + files.residues}, SiteRole::Target, loading,
                          silent());
    s.alignment.map = map_compute(s.protein, silent());
    return s;
}

struct Run {
    Alignment alignment;
    double seconds = 0.0;
};

PrecisePlan plan;

// Processor time of this thread: the machine may be shared.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Run search(const Site& reference, const Protein& target, bool precise) {
    SearchSettings settings;  // single-threaded
    const double start = cpu_seconds();
    Run r;
    r.alignment = precise ? align_precise(reference.protein, target, reference.alignment, settings, silent(), plan)
                          : align(reference.protein, target, reference.alignment, settings, silent());
    r.seconds = cpu_seconds() - start;
    return r;
}

// Probability that a same-family pair scores lower than another pair (ties count half).
double roc_auc(const std::vector<double>& same, const std::vector<double>& other) {
    double wins = 0.0;
    for (double s : same)
        for (double o : other) wins += s < o ? 1.0 : s == o ? 0.5 : 0.0;
    return wins / (static_cast<double>(same.size()) * static_cast<double>(other.size()));
}

// The cut that best tells same-family pairs (below it) from the others
// (above): the midpoint between two neighbouring scores that maximises
// sensitivity + specificity - 1 (Youden's J); of equal ones, the widest gap.
struct Cut {
    double value = 0.0;
    double sensitivity = 0.0;  // same-family pairs below the cut
    double specificity = 0.0;  // other pairs at or above it
};

Cut classify(const std::vector<double>& same, const std::vector<double>& other, double cut) {
    Cut c;
    c.value = cut;
    for (double s : same) c.sensitivity += s < cut ? 1.0 : 0.0;
    for (double o : other) c.specificity += o >= cut ? 1.0 : 0.0;
    c.sensitivity /= static_cast<double>(same.size());
    c.specificity /= static_cast<double>(other.size());
    return c;
}

Cut best_cut(const std::vector<double>& same, const std::vector<double>& other) {
    std::vector<double> all(same);
    all.insert(all.end(), other.begin(), other.end());
    std::sort(all.begin(), all.end());
    Cut best;
    double best_j = -2.0, best_gap = 0.0;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (!(all[i] < all[i + 1])) continue;
        const Cut c = classify(same, other, (all[i] + all[i + 1]) / 2.0);
        const double j = c.sensitivity + c.specificity - 1.0, gap = all[i + 1] - all[i];
        if (j > best_j + 1e-12 || (j > best_j - 1e-12 && gap > best_gap)) best = c, best_j = j, best_gap = gap;
    }
    return best;
}

double score_field(const Score& s, int i) { return i == 0 ? s.d1 : i == 1 ? s.d2 : i == 2 ? s.d3 : s.d4; }

Point round_point(const Point& p) {
    auto r = [](double v) { return std::round(v * 1000.0) / 1000.0; };
    return Point{r(p.x), r(p.y), r(p.z)};
}

// A copy of the site turned and shifted in the structure's own frame, with
// `drop` residues left out (every third one from the first), centred as a
// loaded target; `answer` is the pose that puts it back on the original.
struct Copy {
    std::string name;
    Protein protein;
    Matrix3 answer_rotation{};
    Point answer_translation;
};

Copy make_copy(const SiteFiles& files, const Angle& angle, const Point& shift, int drop) {
    Site raw = load(files, false);
    Protein& p = raw.protein;
    const Point original_center = site_center(p);
    std::vector<Residue> kept;
    for (std::size_t i = 0; i < p.residues.size(); ++i)
        if (!(static_cast<int>(i / 3) < drop && i % 3 == 0)) kept.push_back(p.residues[i]);
    p.residues = kept;
    const Point kept_center = site_center(p);
    const Transfo move = Transfo::from(angle, shift);
    for (Residue& r : p.residues) {
        for (Atom& a : r.atoms) a.coord = round_point(transfo_apply(move, a.coord));
        r.center_of_mass = transfo_apply(move, r.center_of_mass);
    }
    p.center = site_center(p);
    protein_to_origin(p);
    Copy c;
    c.protein = p;
    // copy (centred) = R (x - kept_center): back with R^T, then by kept_center - original_center.
    c.answer_rotation = matrix_transpose(rotation_matrix(move));
    c.answer_translation =
        Point{kept_center.x - original_center.x, kept_center.y - original_center.y, kept_center.z - original_center.z};
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
        if (word == "--quick") quick = true;
        // Plan parameters, for measuring what each stage brings.
        else if (word == "--rotations")
            plan.rotations = static_cast<int>(next());
        else if (word == "--seeds")
            plan.seeds = static_cast<int>(next());
        else if (word == "--scales")
            plan.scales = static_cast<int>(next());
        else if (word == "--moves")
            plan.moves_per_scale = static_cast<int>(next());
        else if (word == "--polish")
            plan.polish_rounds = static_cast<int>(next());
        else if (word == "--step")
            plan.translation_step = next();
        else if (word == "--min-translation")
            plan.min_translation = next();
        else if (word == "--max-translation")
            plan.max_translation = next();
        else if (word == "--first-rotation-step")
            plan.first_rotation_step = next();
        else if (word == "--first-translation-step")
            plan.first_translation_step = next();
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<Site> sites;
    for (const SiteFiles& files : kSites) sites.push_back(load(files));

    // Family pairs.
    std::vector<double> same[2][4], other[2][4];
    double seconds[2] = {0.0, 0.0};
    int runs = 0;
    std::map<std::string, Score> screen[2];
    std::printf(
        "| reference | target | same family | d1 default | d1 precise | d2 default | d2 precise | seconds default | "
        "seconds precise |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Site& r : sites)
        for (const Site& t : sites) {
            if (std::strcmp(r.files->pocket, t.files->pocket) == 0) continue;
            if (quick && std::strcmp(r.files->name, "5dt0") != 0) continue;
            const bool family = std::strcmp(r.files->family, t.files->family) == 0;
            Score s[2];
            double pair_seconds[2];
            for (int m = 0; m < 2; ++m) {
                const Run run = search(r, t.protein, m == 1);
                seconds[m] += run.seconds;
                pair_seconds[m] = run.seconds;
                s[m] = run.alignment.score;
                for (int i = 0; i < 4; ++i) (family ? same : other)[m][i].push_back(score_field(s[m], i));
                if (std::strcmp(r.files->name, "5dt0") == 0) screen[m][t.files->name] = s[m];
            }
            ++runs;
            std::printf("| %s | %s | %s | %.4f | %.4f | %.4f | %.4f | %.3f | %.3f |\n", r.files->name, t.files->name,
                        family ? "yes" : "no", s[0].d1, s[1].d1, s[0].d2, s[1].d2, pair_seconds[0], pair_seconds[1]);
            std::fflush(stdout);
        }
    std::printf("\nFamily pairs: %zu same-family, %zu other (ordered pairs)\n\n", same[0][0].size(),
                other[0][0].size());
    std::printf("| mode | AUC d1 | AUC d2 | AUC d3 | AUC d4 | seconds per target |\n|---|---|---|---|---|---|\n");
    for (int m = 0; m < 2; ++m)
        std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.3f |\n", m == 0 ? "default" : "precise",
                    roc_auc(same[m][0], other[m][0]), roc_auc(same[m][1], other[m][1]),
                    roc_auc(same[m][2], other[m][2]), roc_auc(same[m][3], other[m][3]), seconds[m] / runs);

    // Thresholds: at the usual rule (d1 < 0.6, d2 < 0.2) and the best cut of each mode.
    std::printf("\nThresholds (sensitivity: same-family pairs below; specificity: other pairs at or above):\n\n");
    std::printf("| mode | score | usual cut | sensitivity | specificity | best cut | sensitivity | specificity |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 2; ++i) {
            const Cut usual = classify(same[m][i], other[m][i], i == 0 ? 0.6 : 0.2);
            const Cut best = best_cut(same[m][i], other[m][i]);
            std::printf("| %s | d%d | %.2f | %.2f | %.2f | %.3f | %.2f | %.2f |\n", m == 0 ? "default" : "precise",
                        i + 1, usual.value, usual.sensitivity, usual.specificity, best.value, best.sensitivity,
                        best.specificity);
        }

    // Both thresholds at once, as the report highlights a hit: the usual rule and tighter d1 cuts.
    std::printf("\n| mode | rule | sensitivity | specificity |\n|---|---|---|---|\n");
    for (int m = 0; m < 2; ++m)
        for (double d1_cut : {0.6, 0.55, 0.5, 0.45}) {
            double hits_same = 0.0, hits_other = 0.0;
            for (std::size_t k = 0; k < same[m][0].size(); ++k)
                hits_same += same[m][0][k] < d1_cut && same[m][1][k] < 0.2 ? 1.0 : 0.0;
            for (std::size_t k = 0; k < other[m][0].size(); ++k)
                hits_other += other[m][0][k] < d1_cut && other[m][1][k] < 0.2 ? 1.0 : 0.0;
            std::printf("| %s | d1 < %.2f and d2 < 0.20 | %.2f | %.2f |\n", m == 0 ? "default" : "precise", d1_cut,
                        hits_same / static_cast<double>(same[m][0].size()),
                        1.0 - hits_other / static_cast<double>(other[m][0].size()));
        }

    // The screen of 5dt0.
    std::printf("\nScreen of 5dt0 (d1 / d2):\n\n| target | default | precise |\n|---|---|---|\n");
    for (const char* name : {"2c6e", "1o6z", "5mdh", "1emd", "2hhb_A", "2hhb_B", "1hpv"})
        if (screen[0].count(name))
            std::printf("| %s | %.4f / %.4f | %.4f / %.4f |\n", name, screen[0][name].d1, screen[0][name].d2,
                        screen[1][name].d1, screen[1][name].d2);

    // Copies with known answers.
    const double pi = kv_pi();
    const Angle angles[] = {{0.37, -1.21, 2.05}, {-2.71, 0.52, -0.93}, {1.13, 1.49, -2.87}, {-0.61, -0.19, 0.07}};
    const Point shifts[] = {{3.1, -2.2, 1.7}, {-0.8, 3.9, -2.4}, {2.3, 2.3, -2.3}, {-3.7, -1.1, 0.6}};
    const char* copied[] = {"5dt0", "2c6e", "1ldn", "2hhb_B", "1hpv"};
    std::printf("\nCopies turned and shifted (drop: residues left out of the copy):\n\n");
    std::printf("| site | copy | drop | d1 default | error default | d1 precise | error precise |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    double worst_d1 = 0.0, worst_angle = 0.0, worst_shift = 0.0;
    for (const char* name : copied) {
        const Site* original = nullptr;
        for (const Site& s : sites)
            if (std::strcmp(s.files->name, name) == 0) original = &s;
        for (int k = 0; k < (quick ? 1 : 4); ++k)
            for (int drop : {0, 3}) {
                const Copy c = make_copy(*original->files, angles[k], shifts[k], drop);
                double d1[2], angle_error[2], shift_error[2];
                for (int m = 0; m < 2; ++m) {
                    const Run run = search(*original, c.protein, m == 1);
                    d1[m] = run.alignment.score.d1;
                    angle_error[m] =
                        rotation_angle_between(rotation_matrix(run.alignment.transfo), c.answer_rotation) * 180.0 / pi;
                    shift_error[m] = point_distance(run.alignment.transfo.translation, c.answer_translation);
                }
                if (drop == 0) {
                    worst_d1 = std::max(worst_d1, d1[1]);
                    worst_angle = std::max(worst_angle, angle_error[1]);
                    worst_shift = std::max(worst_shift, shift_error[1]);
                }
                std::printf("| %s | %d | %d | %.4f | %.1f° %.2f Å | %.4f | %.1f° %.2f Å |\n", name, k + 1, drop, d1[0],
                            angle_error[0], shift_error[0], d1[1], angle_error[1], shift_error[1]);
                std::fflush(stdout);
            }
    }
    std::printf("\nWhole copies, precise: worst d1 %.4f, worst pose error %.2f° %.3f Å\n", worst_d1, worst_angle,
                worst_shift);
    return 0;
}
