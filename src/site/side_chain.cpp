#include "site/side_chain.h"

#include <cmath>
#include <limits>

#include "core/text.h"
#include "site/residue_prepare.h"

namespace kavolta {

std::string aa_rot_spe_side_chain_atom(char type) {
    switch (type) {
        case 'A':
            return "CB";
        case 'B':
            return "CG";
        case 'C':
            return "SG";
        case 'D':
            return "CG";
        case 'E':
            return "CD";
        case 'F':
            return "CZ";
        case 'G':
            return "CA";
        case 'H':
            return "CE1";
        case 'I':
            return "CD1";
        case 'J':
            return "CB";
        case 'K':
            return "NZ";
        case 'L':
            return "CG";
        case 'M':
            return "CE";
        case 'N':
            return "CG";
        case 'P':
            return "CG";
        case 'Q':
            return "CD";
        case 'R':
            return "CZ";
        case 'S':
            return "OG";
        case 'T':
            return "OG1";
        case 'V':
            return "CB";
        case 'W':
            return "NE1";
        case 'Y':
            return "OH";
        case 'Z':
            return "CD";
        default:
            return "CB";
    }
}

int point_to_rotamer_atoms(Protein& copy, bool recompute_center, std::ostream& log) {
    int missing = 0;
    for (Residue& r : copy.residues) {
        if (r.type == '?') continue;
        const std::string name = aa_rot_spe_side_chain_atom(r.type);
        bool found = false;
        for (int i = 0; i < r.atom_count(); ++i) {
            if (r.atoms[static_cast<std::size_t>(i)].name == name) {
                r.index_cb = i;
                found = true;
                break;
            }
        }
        if (!found) {
            log << format(
                "WARNING:\tRotamer specific side chain atom %s not found for residue %c %d. Using CB instead.\n",
                name.c_str(), r.type, r.number);
            ++missing;
        }
        if (recompute_center) r.center_of_mass = side_chain_center_of_mass(r);
    }
    return missing;
}

Alignment& calculate_d3_d4(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                           Alignment& target_alignment, std::ostream& log) {
    Protein r_copy = reference;
    Protein t_copy = target;
    for (Protein* copy : {&r_copy, &t_copy}) {
        if (point_to_rotamer_atoms(*copy, true, log) > 0)
            log << format("WARNING:\tThere were missing rotamer specific side chain atoms in file \"%s\".\n",
                          copy->file_name.c_str());
    }
    for (Residue& r : r_copy.residues) residue_transform_ca_cb_cm(r, reference_alignment.transfo);
    for (Residue& r : t_copy.residues) residue_transform_ca_cb_cm(r, target_alignment.transfo);

    Map a = reference_alignment.map;
    Map b = target_alignment.map;
    for (MapEntry& e : a.entries)
        if (e.occupied == 1) fp_compute_fp(e, r_copy.residues[static_cast<std::size_t>(e.residue_index)], log);
    for (MapEntry& e : b.entries)
        if (e.occupied == 1) fp_compute_fp(e, t_copy.residues[static_cast<std::size_t>(e.residue_index)], log);
    map_compare(target_alignment.score, a, b, CompareMode::RotamerSpecific);

    double sum = 0.0;
    int n = 0;
    for (int k = 0; k < kTriangleCount; ++k) {
        const MapEntry& ea = a.entries[static_cast<std::size_t>(k)];
        const MapEntry& eb = b.entries[static_cast<std::size_t>(k)];
        if (ea.occupied != 1 || eb.occupied != 1) continue;
        const Residue& ra = r_copy.residues[static_cast<std::size_t>(ea.residue_index)];
        const Residue& rb = t_copy.residues[static_cast<std::size_t>(eb.residue_index)];
        double d = point_distance(ra.atoms[static_cast<std::size_t>(ra.index_cb)].coord,
                                  rb.atoms[static_cast<std::size_t>(rb.index_cb)].coord);
        sum += d * d;
        ++n;
    }
    // With no shared triangle there is no pair to average over: d4 is reported
    // as not a number.
    target_alignment.score.d4 =
        n == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(sum * (1.0 / static_cast<double>(n)));
    return target_alignment;
}

}  // namespace kavolta
