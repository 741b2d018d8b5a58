#include "site/matched_pairs.h"

#include <cmath>

#include "site/side_chain.h"

namespace kavolta {

ResidueLabel residue_label(const Residue& r) { return ResidueLabel{r.type, r.number, r.chain, r.name}; }

std::vector<MatchedPair> matched_pairs(const Protein& reference, const Alignment& reference_alignment,
                                       const Protein& target, const Alignment& target_alignment, std::ostream& log) {
    Protein r_copy = reference;
    Protein t_copy = target;
    point_to_rotamer_atoms(r_copy, false, log);
    point_to_rotamer_atoms(t_copy, false, log);
    for (Residue& r : r_copy.residues) residue_transform_ca_cb_cm(r, reference_alignment.transfo);
    for (Residue& r : t_copy.residues) residue_transform_ca_cb_cm(r, target_alignment.transfo);

    std::vector<MatchedPair> pairs;
    for (int k = 0; k < kTriangleCount; ++k) {
        const MapEntry& e1 = reference_alignment.map.entries[static_cast<std::size_t>(k)];
        const MapEntry& e2 = target_alignment.map.entries[static_cast<std::size_t>(k)];
        if (e1.occupied != 1 || e2.occupied != 1) continue;
        const Residue& r = r_copy.residues[static_cast<std::size_t>(e1.residue_index)];
        const Residue& t = t_copy.residues[static_cast<std::size_t>(e2.residue_index)];
        const Point& a = r.atoms[static_cast<std::size_t>(r.index_cb)].coord;
        const Point& b = t.atoms[static_cast<std::size_t>(t.index_cb)].coord;
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        MatchedPair pair;
        pair.triangle = k + 1;
        pair.reference = residue_label(r);
        pair.target = residue_label(t);
        pair.local_distance = 1.0 - local_similarity(e1, e2);
        pair.side_chain_distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

}  // namespace kavolta
