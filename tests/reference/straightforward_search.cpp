/*
 * Finds the rigid placement of a target site whose fingerprint has the lowest d1 against a
 * reference map, by trying every point of a six-dimensional grid. A grid walker writes each
 * placement into the caller's Transfo and calls back; evaluate_candidate then moves a working copy
 * and scores it. A first grid fills a short sorted list, a second one is run around each entry,
 * and the best survivor gets d3 and d4. Working copy and candidate are reused between points, so
 * each evaluation must start by restoring them. A d1 of exactly 0 ends the search early.
 */
#include "reference/straightforward_search.h"

#include <ostream>

#include "site/fingerprint.h"
#include "site/side_chain.h"

namespace kavolta::reference {

namespace {

std::ostream& silent() {
    // A stream without a buffer discards what is written, which silences functions that demand a
    // log.
    static std::ostream stream(nullptr);
    return stream;
}

// The literal cone test: cross product of the two points, then the dot product.
bool literal_cone(int k, const Point& p) {
    const auto& t = icoTriangleList[static_cast<std::size_t>(k)];
    for (int e = 0; e < 3; ++e) {
        const Point& a = icoPointList[static_cast<std::size_t>(t[static_cast<std::size_t>(e)])];
        const Point& b = icoPointList[static_cast<std::size_t>(t[static_cast<std::size_t>((e + 1) % 3)])];
        const Point n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        // Zero counts as inside, so a point on an edge shared by two triangles passes both. The
        // negated form also rejects NaN.
        if (!(n.x * p.x + n.y * p.y + n.z * p.z >= 0.0)) return false;
    }
    return true;
}

}  // namespace

int literal_locate(const Point& p) {
    // All cones are counted instead of stopping at the first, since several hits mean no
    // placement; the origin passes every test and yields -1.
    int passed = 0, last = -1;
    for (int k = 0; k < kTriangleCount; ++k)
        if (literal_cone(k, p)) ++passed, last = k;
    return passed == 1 ? last : -1;
}

namespace {

// Fingerprint with the literal placement rule, residue by residue.
void literal_map_compute(Map& map, const Protein& site) {
    for (int i = 0; i < site.residue_count(); ++i) {
        const Residue& r = site.residues[static_cast<std::size_t>(i)];
        if (r.type == '?') continue;
        const Point& p = r.atoms[static_cast<std::size_t>(r.index_cb)].coord;
        const int last = literal_locate(p);
        if (last < 0) continue;
        MapEntry& e = map.entries[static_cast<std::size_t>(last)];
        // The residue nearer the origin keeps the triangle, and a tie goes to the later one: 6.0
        // replaces 6.0, but 7.0 does not.
        if (e.occupied == 1) {
            const Residue& o = site.residues[static_cast<std::size_t>(e.residue_index)];
            if (!(point_distance_origin(o.atoms[static_cast<std::size_t>(o.index_cb)].coord) >=
                  point_distance_origin(p)))
                continue;
        }
        e.occupied = 1;
        e.residue_index = i;
    }
    for (MapEntry& e : map.entries)
        if (e.occupied == 1) fp_compute_fp(e, site.residues[static_cast<std::size_t>(e.residue_index)], silent());
}

template <typename Visit>
void for_each_grid_point(double x0, double y0, double z0, double a0, double b0, double c0, const Explore& e,
                         Transfo& t, Visit&& visit) {
    // The ranges are full widths: 2 with step 0.5 visits -1, -0.5, 0, 0.5 and 1 around a centre of
    // 0. Values come from repeated addition, so computing them by multiplication could change the
    // last digits or the number of points.
    const double ht = e.itrans * 0.5, hr = e.irot * 0.5;
    for (double x = x0 - ht; x <= x0 + ht; x += e.trans_step)
        for (double y = y0 - ht; y <= y0 + ht; y += e.trans_step)
            for (double z = z0 - ht; z <= z0 + ht; z += e.trans_step)
                for (double a = a0 - hr; a <= a0 + hr; a += e.rot_step)
                    for (double b = b0 - hr; b <= b0 + hr; b += e.rot_step)
                        for (double c = c0 - hr; c <= c0 + hr; c += e.rot_step) {
                            t.translation = Point{x, y, z};
                            t.rotation = Angle{a, b, c};
                            transfo_cos_sin(t);
                            if (!visit()) return;
                        }
}

}  // namespace

void evaluate_candidate(const Map& reference_map, const Protein& target, Protein& work, Alignment& a) {
    // Without this restore each placement would be applied on top of the previous one.
    protein_copy_ca_cb_cm(work, target);
    for (Residue& r : work.residues) residue_transform_ca_cb_cm(r, a.transfo);
    // The map must be empty here, because entries still marked occupied would compete with the new
    // residues.
    a.map = Map{};
    literal_map_compute(a.map, work);
    a.score = Score{};
    map_compare(a.score, reference_map, a.map, CompareMode::Global);
}

std::vector<Alignment>& align_n_passes(const Map& reference_map, const Protein& target, std::vector<Alignment>& kept,
                                       const Explore& e) {
    Protein work;
    work = target;
    Alignment candidate;
    candidate = Alignment{};
    const std::size_t k = kept.size();
    for_each_grid_point(0, 0, 0, 0, 0, 0, e, candidate.transfo, [&] {
        evaluate_candidate(reference_map, target, work, candidate);
        // Equal scores go behind earlier ones: 0.5 entering 0.2, 0.5, 0.9 gives 0.2, 0.5, 0.5 and
        // drops 0.9.
        std::size_t i = 0;
        while (i < k && !(kept[i].score.d1 > candidate.score.d1)) ++i;
        if (i < k) {
            for (std::size_t j = k - 1; j > i; --j) kept[j] = kept[j - 1];
            kept[i] = candidate;
        }
        return kept[0].score.d1 != 0.0;
    });
    return kept;
}

Alignment& align_optimize(const Map& reference_map, const Protein& target, Alignment& solution,
                          const Explore& refinement) {
    Alignment best;
    // Starting from the given solution means the result is never worse than it.
    best = solution;
    Protein work;
    work = target;
    Alignment candidate;
    candidate = Alignment{};
    const Transfo& c = solution.transfo;
    for_each_grid_point(c.translation.x, c.translation.y, c.translation.z, c.rotation.alpha, c.rotation.beta,
                        c.rotation.gamma, refinement, candidate.transfo, [&] {
                            evaluate_candidate(reference_map, target, work, candidate);
                            if (best.score.d1 > candidate.score.d1) best = candidate;
                            return best.score.d1 != 0.0;
                        });
    solution = best;
    return solution;
}

Alignment& align(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                 Alignment& result, const Explore& e, int nb_passes) {
    Explore refinement = e;
    refinement = explore_refinement(refinement);
    // nb_passes must be at least 1, as kept[0] is read unconditionally.
    std::vector<Alignment> kept(static_cast<std::size_t>(nb_passes));
    for (Alignment& a : kept) a = Alignment{};
    align_n_passes(reference_alignment.map, target, kept, e);
    if (kept[0].score.d1 != 0.0)
        for (Alignment& slot : kept) {
            align_optimize(reference_alignment.map, target, slot, refinement);
            if (slot.score.d1 == 0.0) break;
        }
    // Refinement can upset the order, say 0.30 and 0.35 becoming 0.28 and 0.21, so the minimum is
    // searched again.
    std::size_t m = 0;
    for (std::size_t j = 1; j < kept.size(); ++j)
        if (kept[j].score.d1 < kept[m].score.d1) m = j;
    result = kept[m];
    calculate_d3_d4(reference, target, reference_alignment, result, silent());
    return result;
}

}  // namespace kavolta::reference
