#include "search/precise_search.h"

#include <algorithm>
#include <cmath>

#include "core/null_stream.h"
#include "core/rotation.h"
#include "core/superpose.h"
#include "core/text.h"
#include "core/thread_group.h"
#include "search/candidate_evaluator.h"
#include "search/grid.h"
#include "site/side_chain.h"

namespace kavolta {

namespace {

// A scored pose and the order in which it was found (ties go to the earlier).
struct Pose {
    Alignment alignment;
    Matrix3 rotation{};  // rotation_matrix(alignment.transfo)
    long long order = 0;
};

bool ranks_before(const Pose& a, const Pose& b) {
    if (a.alignment.score.d1 != b.alignment.score.d1) return a.alignment.score.d1 < b.alignment.score.d1;
    return a.order < b.order;
}

Transfo transfo_of(const Matrix3& rotation, const Point& translation) {
    return Transfo::from(angles_from_matrix(rotation), translation);
}

double shift_between(const Point& a, const Point& b) { return point_distance(a, b); }

// The root mean square distance of the alpha carbons from the site centre
// (the sites are centred at the origin).
double site_radius(const Protein& site) {
    double sum = 0.0;
    int n = 0;
    for (const Residue& r : site.residues) {
        if (r.type == '?' || r.index_ca < 0) continue;
        const Point& p = r.atoms[static_cast<std::size_t>(r.index_ca)].coord;
        sum += p.x * p.x + p.y * p.y + p.z * p.z;
        ++n;
    }
    return n == 0 ? 0.0 : std::sqrt(sum / n);
}

// The target turned by `rotation` about the origin: alpha carbons, anchors and
// centres of mass, the points the fingerprint reads.
Protein turned_target(const Protein& target, const Matrix3& rotation) {
    Protein copy = target;
    const Transfo turn = transfo_of(rotation, Point{});
    for (Residue& r : copy.residues) residue_transform_ca_cb_cm(r, turn);
    return copy;
}

class PreciseSearch {
public:
    PreciseSearch(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                  const SearchSettings& settings, const PrecisePlan& plan)
        : reference_(reference),
          target_(target),
          reference_alignment_(reference_alignment),
          settings_(settings),
          plan_(plan) {}

    Alignment run(std::ostream& log);

private:
    // Scores the pose (rotation, translation) on the target as it is.
    static Pose score(CandidateEvaluator& evaluator, const Matrix3& rotation, const Point& translation) {
        Pose p;
        p.alignment.transfo = transfo_of(rotation, translation);
        evaluator.evaluate(p.alignment);
        p.rotation = rotation_matrix(p.alignment.transfo);
        return p;
    }
    std::vector<Pose> global_stage(const Pose& seed) const;
    Pose refine(CandidateEvaluator& evaluator, Pose pose) const;
    Pose polish(CandidateEvaluator& evaluator, Pose pose) const;

    const Protein& reference_;
    const Protein& target_;
    const Alignment& reference_alignment_;
    const SearchSettings& settings_;
    const PrecisePlan& plan_;
};

// The best translation of every evenly spread rotation, on a translation grid
// sized from the two sites; the best poses that are distinct from one another.
// Each thread keeps the best of its share of the rotations: the best of those
// lists together are exactly the best of all rotations.
std::vector<Pose> PreciseSearch::global_stage(const Pose& seed) const {
    const double reach = std::clamp(0.5 * std::min(site_radius(reference_), site_radius(target_)),
                                    plan_.min_translation, plan_.max_translation);
    const int steps = static_cast<int>(std::ceil(reach / plan_.translation_step - 1e-9));
    std::vector<double> shifts;
    for (int i = -steps; i <= steps; ++i) shifts.push_back(i * plan_.translation_step);

    const std::size_t pool_size = static_cast<std::size_t>(std::max(plan_.seeds, 1)) * 4;
    SearchOptions one_thread = settings_.options;
    one_thread.threads = 1;
    one_thread.budget = nullptr;
    const std::vector<Matrix3> rotations = even_rotations(plan_.rotations);
    // The threads of the target's budget now (a screen's other targets may be using the rest).
    const int workers = std::clamp(settings_.options.threads_now(), 1, std::max(plan_.rotations, 1));
    std::vector<std::vector<Pose>> shares(static_cast<std::size_t>(workers));
    parallel_for(workers, workers, [&](int w) {
        CandidateEvaluator evaluator(reference_alignment_.map, target_);
        std::vector<Pose>& pool = shares[static_cast<std::size_t>(w)];
        Grid grid;
        grid.tx = shifts;
        grid.ty = shifts;
        grid.tz = shifts;
        const std::size_t begin = rotations.size() * static_cast<std::size_t>(w) / static_cast<std::size_t>(workers);
        const std::size_t end = rotations.size() * static_cast<std::size_t>(w + 1) / static_cast<std::size_t>(workers);
        for (std::size_t i = begin; i < end; ++i) {
            const Angle angle = angles_from_matrix(rotations[i]);
            grid.alpha = {angle.alpha};
            grid.beta = {angle.beta};
            grid.gamma = {angle.gamma};
            const double limit = pool.size() < pool_size ? 1.0 : pool.back().alignment.score.d1;
            const std::vector<RankedCandidate> found = evaluator.best(grid, 1, limit, one_thread);
            if (found.empty()) continue;
            Pose p;
            evaluator.evaluate_grid_position(grid, found[0].index, p.alignment);
            p.rotation = rotation_matrix(p.alignment.transfo);
            p.order = static_cast<long long>(i) + 1;  // the seed is 0
            pool.insert(std::upper_bound(pool.begin(), pool.end(), p, ranks_before), p);
            if (pool.size() > pool_size) pool.pop_back();
        }
    });
    std::vector<Pose> pool{seed};
    for (const std::vector<Pose>& share : shares) pool.insert(pool.end(), share.begin(), share.end());
    std::sort(pool.begin(), pool.end(), ranks_before);
    if (pool.size() > pool_size) pool.resize(pool_size);

    // Poses close to a better one are the same basin: one refinement is enough.
    std::vector<Pose> seeds;
    for (const Pose& p : pool) {
        bool distinct = true;
        for (const Pose& s : seeds)
            if (rotation_angle_between(p.rotation, s.rotation) < plan_.distinct_angle &&
                shift_between(p.alignment.transfo.translation, s.alignment.transfo.translation) < plan_.distinct_shift)
                distinct = false;
        if (distinct) seeds.push_back(p);
        if (static_cast<int>(seeds.size()) == plan_.seeds) break;
    }
    return seeds;
}

// Local searches around the pose, each over every combination of one step
// either way on the six axes (turns about the target's own axes, so that no
// pose is near a pole of its local grid), moved to the best strictly better
// position while there is one; then the steps are halved.
Pose PreciseSearch::refine(CandidateEvaluator& evaluator, Pose pose) const {
    SearchOptions one_thread = settings_.options;
    one_thread.threads = 1;
    one_thread.budget = nullptr;
    double rot_step = plan_.first_rotation_step;
    double trans_step = plan_.first_translation_step;
    for (int scale = 0; scale < plan_.scales; ++scale, rot_step *= 0.5, trans_step *= 0.5) {
        for (int move = 0; move < plan_.moves_per_scale; ++move) {
            if (pose.alignment.score.d1 == 0.0) return pose;
            const Protein turned = turned_target(target_, pose.rotation);
            CandidateEvaluator local(reference_alignment_.map, turned);
            const Point& t = pose.alignment.transfo.translation;
            Grid grid;
            grid.tx = {t.x - trans_step, t.x, t.x + trans_step};
            grid.ty = {t.y - trans_step, t.y, t.y + trans_step};
            grid.tz = {t.z - trans_step, t.z, t.z + trans_step};
            grid.alpha = {-rot_step, 0.0, rot_step};
            grid.beta = grid.alpha;
            grid.gamma = grid.alpha;
            const std::vector<RankedCandidate> found = local.best(grid, 1, pose.alignment.score.d1, one_thread);
            if (found.empty()) break;
            // The grid position on the turned copy, as one pose of the target.
            Alignment a;
            local.evaluate_grid_position(grid, found[0].index, a);
            const Matrix3 rotation = matrix_multiply(rotation_matrix(a.transfo), pose.rotation);
            const Pose moved = score(evaluator, rotation, a.transfo.translation);
            // The same pose scored on the target itself may round differently.
            if (!(moved.alignment.score.d1 < pose.alignment.score.d1)) break;
            pose = moved;
        }
    }
    return pose;
}

// Fits the matched residue pairs of the pose by least squares (alpha carbons,
// anchors and centres of mass). A fitted pose that scores better is refined
// and fitted again; one that scores the same replaces the pose (of the poses
// of one score, the least-squares one is the best placed) and ends the polish.
Pose PreciseSearch::polish(CandidateEvaluator& evaluator, Pose pose) const {
    for (int round = 0; round < plan_.polish_rounds; ++round) {
        std::vector<Point> moving, fixed;
        const Transfo& rt = reference_alignment_.transfo;
        for (int k = 0; k < kTriangleCount; ++k) {
            const MapEntry& e1 = reference_alignment_.map.entries[static_cast<std::size_t>(k)];
            const MapEntry& e2 = pose.alignment.map.entries[static_cast<std::size_t>(k)];
            if (e1.occupied != 1 || e2.occupied != 1) continue;
            const Residue& r = reference_.residues[static_cast<std::size_t>(e1.residue_index)];
            const Residue& t = target_.residues[static_cast<std::size_t>(e2.residue_index)];
            moving.push_back(t.atoms[static_cast<std::size_t>(t.index_ca)].coord);
            fixed.push_back(transfo_apply(rt, r.atoms[static_cast<std::size_t>(r.index_ca)].coord));
            moving.push_back(t.atoms[static_cast<std::size_t>(t.index_cb)].coord);
            fixed.push_back(transfo_apply(rt, r.atoms[static_cast<std::size_t>(r.index_cb)].coord));
            moving.push_back(t.center_of_mass);
            fixed.push_back(transfo_apply(rt, r.center_of_mass));
        }
        // Fewer than three pairs leave the fit undetermined.
        if (moving.size() < 9) break;
        const std::optional<RigidFit> fit = fit_rigid(moving, fixed);
        if (!fit) break;
        Pose fitted = score(evaluator, fit->rotation, fit->translation);
        if (fitted.alignment.score.d1 == pose.alignment.score.d1) {
            fitted.order = pose.order;
            pose = fitted;
            break;
        }
        if (fitted.alignment.score.d1 > pose.alignment.score.d1) fitted = refine(evaluator, fitted);
        if (!(fitted.alignment.score.d1 < pose.alignment.score.d1)) break;
        fitted.order = pose.order;
        pose = fitted;
    }
    return pose;
}

Alignment PreciseSearch::run(std::ostream& log) {
    // The default search first: every later pose must beat it strictly.
    CandidateEvaluator evaluator(reference_alignment_.map, target_);
    Pose best;
    if (settings_.explore.nrot != 0 || settings_.explore.ntrans != 0) {
        // Its messages and its warnings about side-chain atoms would come
        // again with the final d3 and d4: the plan writes its own.
        NullStream silent;
        best.alignment = align(reference_, target_, reference_alignment_, settings_, silent);
    } else {
        evaluator.evaluate(best.alignment);
    }
    best.rotation = rotation_matrix(best.alignment.transfo);
    const double first_d1 = best.alignment.score.d1;
    // A perfect default pose is only polished: nothing scores better.
    if (first_d1 == 0.0) return polish(evaluator, best).alignment;

    // Each seed is refined and polished on its own; the first of the best wins.
    const std::vector<Pose> seeds = global_stage(best);
    std::vector<Pose> refined(seeds.size());
    parallel_for(static_cast<int>(seeds.size()), settings_.options.threads_now(), [&](int i) {
        CandidateEvaluator own(reference_alignment_.map, target_);
        const std::size_t k = static_cast<std::size_t>(i);
        refined[k] = polish(own, refine(own, seeds[k]));
    });
    for (const Pose& p : refined)
        if (p.alignment.score.d1 < best.alignment.score.d1) best = p;
    best = polish(evaluator, best);
    if (settings_.verbose)
        log << format("WARNING:\tPrecise search of %s: default search d1=%.5f, best of %zu refined poses d1=%.5f\n",
                      target_.file_name.c_str(), first_d1, seeds.size(), best.alignment.score.d1);
    return best.alignment;
}

}  // namespace

Alignment align_precise(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                        const SearchSettings& settings, std::ostream& log, const PrecisePlan& plan) {
    PreciseSearch search(reference, target, reference_alignment, settings, plan);
    Alignment result = search.run(log);
    calculate_d3_d4(reference, target, reference_alignment, result, log);
    return result;
}

}  // namespace kavolta
