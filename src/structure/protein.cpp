#include "structure/protein.h"

namespace kavolta {

Residue& residue_transform(Residue& r, const Transfo& t) {
    if (r.type == '?') return r;
    r.center_of_mass = transfo_apply(t, r.center_of_mass);
    for (Atom& a : r.atoms) a.coord = transfo_apply(t, a.coord);
    return r;
}

Residue& residue_transform_ca_cb_cm(Residue& r, const Transfo& t) {
    if (r.type == '?') return r;
    Atom& ca = r.atoms.at(static_cast<std::size_t>(r.index_ca));
    ca.coord = transfo_apply(t, ca.coord);
    if (r.type != 'G' && r.index_cb != r.index_ca) {
        Atom& cb = r.atoms.at(static_cast<std::size_t>(r.index_cb));
        cb.coord = transfo_apply(t, cb.coord);
    }
    r.center_of_mass = transfo_apply(t, r.center_of_mass);
    return r;
}

}  // namespace kavolta
