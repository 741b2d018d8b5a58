#include "input/protein.h"

namespace kavolta {

Protein& protein_initialize(Protein& p) {
    p = Protein{};
    return p;
}

Residue& residue_initialize(Residue& r) {
    r = Residue{};
    return r;
}

Atom& atom_copy(Atom& dest, const Atom& src) {
    dest.name = src.name.substr(0, kAtomNameWidth);
    dest.element = src.element;
    dest.coord = src.coord;
    return dest;
}

Protein& protein_copy(Protein& dest, const Protein& src) {
    if (&dest != &src) dest = src;  // value semantics: every array is copied
    return dest;
}

void protein_free(Protein& p) {
    p.residues.clear();
    p.residues.shrink_to_fit();
}

}  // namespace kavolta
