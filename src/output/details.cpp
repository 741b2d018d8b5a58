#include "output/details.h"

#include <cmath>

#include "input/text.h"
#include "site/side_chain.h"

namespace kavolta {

namespace {
char chain_letter(char chain) { return chain == ' ' ? '-' : chain; }

std::string entry_values(const MapEntry& e) {
    return format("%d,%d,%d,%d,%d,%d,%d,%d", e.hydrophobic, e.donor, e.acceptor, e.aromatic, e.distance_bin, e.size,
                  e.orientation, e.charge);
}

std::string entry_side(const MapEntry& e, const Protein& site) {
    if (e.occupied != 1) return "empty     : ";
    const Residue& r = site.residues[static_cast<std::size_t>(e.residue_index)];
    return format("%c%-4d [%c] : ", r.type, r.number, chain_letter(r.chain));
}
}  // namespace

std::string point_text(const Point& p) { return format("x: %8.3f\ty: %8.3f\tz: %8.3f\n", p.x, p.y, p.z); }

void transfo_print(std::ostream& out, const Transfo& t) {
    out << "Translation\t:\t" << point_text(t.translation);
    out << "Rotation angle\t:\t"
        << format("alpha: %8.3f\tbeta: %8.3f\tgamma: %8.3f\n", t.rotation.alpha, t.rotation.beta, t.rotation.gamma);
}

void output_print_dist_local(std::ostream& out, const Protein& reference, const Alignment& reference_alignment,
                             const Protein& target, const Alignment& target_alignment, std::ostream& log) {
    Protein r_copy, t_copy;
    protein_copy(r_copy, reference);
    protein_copy(t_copy, target);
    point_to_rotamer_atoms(r_copy, false, log);
    point_to_rotamer_atoms(t_copy, false, log);
    for (Residue& r : r_copy.residues) residue_transform_ca_cb_cm(r, reference_alignment.transfo);
    for (Residue& r : t_copy.residues) residue_transform_ca_cb_cm(r, target_alignment.transfo);

    out << "Reference\t:\tTarget\tLocal distance\tDistance between rotamer specific side chain atoms\n";
    for (int k = 0; k < kTriangleCount; ++k) {
        const MapEntry& e1 = reference_alignment.map.entries[static_cast<std::size_t>(k)];
        const MapEntry& e2 = target_alignment.map.entries[static_cast<std::size_t>(k)];
        if (e1.occupied != 1 || e2.occupied != 1) continue;
        const Residue& r = r_copy.residues[static_cast<std::size_t>(e1.residue_index)];
        const Residue& t = t_copy.residues[static_cast<std::size_t>(e2.residue_index)];
        const double local = 1.0 - local_similarity(e1, e2);
        const Point& a = r.atoms[static_cast<std::size_t>(r.index_cb)].coord;
        const Point& b = t.atoms[static_cast<std::size_t>(t.index_cb)].coord;
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        out << format("%c%-4d [%c]\t:\t%c%-4d [%c]\t%.4f\t%.4f\n", r.type, r.number, chain_letter(r.chain), t.type,
                      t.number, chain_letter(t.chain), local, distance);
    }
    out << "\n";
}

void output_print_fingerprints(std::ostream& out, const Protein& reference, const Alignment& reference_alignment,
                               const Protein& target, const Alignment& target_alignment) {
    out << "Full Fingerprint\tSite1\tSite2\n";
    for (int k = 0; k < kTriangleCount; ++k) {
        const MapEntry& e1 = reference_alignment.map.entries[static_cast<std::size_t>(k)];
        const MapEntry& e2 = target_alignment.map.entries[static_cast<std::size_t>(k)];
        out << format("%d\t", k + 1) << entry_side(e1, reference) << entry_values(e1) << "\t"
            << entry_side(e2, target) << entry_values(e2) << "\n";
    }
    out << "\n";
}

}  // namespace kavolta
