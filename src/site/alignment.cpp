/*
 * Copies selected atoms and centres between two proteins that must share one layout, leaving the
 * destination's other atoms as they are.
 */
#include "site/alignment.h"

#include "core/error.h"

namespace kavolta {

Protein& protein_copy_ca_cb_cm(Protein& dest, const Protein& src) {
    if (dest.residue_count() != src.residue_count())
        throw Error(
            "ERROR (protein_copy_ca_cb_cm): Trying to copy Calphas, Cbetas and Centers of Mass in proteins of "
            "different sizes\n");
    dest.center = src.center;
    for (std::size_t i = 0; i < src.residues.size(); ++i) {
        Residue& d = dest.residues[i];
        const Residue& s = src.residues[i];
        // One index addresses both atom arrays, hence the match. A mismatch at residue 5 throws
        // with the site centre and residues 0 to 4 already overwritten.
        if (d.number != s.number || d.atom_count() != s.atom_count() || d.index_ca != s.index_ca ||
            d.index_cb != s.index_cb)
            throw Error("ERROR: Trying to copy Calphas, Cbetas and Centers of Mass of different proteins\n");
        // A negative index must be skipped: cast to size_t it would become a huge offset.
        if (s.index_ca >= 0)
            d.atoms[static_cast<std::size_t>(s.index_ca)] = s.atoms[static_cast<std::size_t>(s.index_ca)];
        if (s.index_cb >= 0)
            d.atoms[static_cast<std::size_t>(s.index_cb)] = s.atoms[static_cast<std::size_t>(s.index_cb)];
        d.center_of_mass = s.center_of_mass;
    }
    return dest;
}

}  // namespace kavolta
