#include "site/residue_prepare.h"

#include "core/text.h"

namespace kavolta {

Point side_chain_center_of_mass(const Residue& r) {
    Point sum;
    int k = 0;
    for (const Atom& a : r.atoms) {
        const std::string& n = a.name;
        bool backbone = n == "CA" || n == "C" || n == "N" || n == "O";
        if (!backbone || (r.type == 'G' && n == "CA")) {
            sum.x += a.coord.x;
            sum.y += a.coord.y;
            sum.z += a.coord.z;
            ++k;
        }
    }
    const double inverse = 1.0 / static_cast<double>(k);
    return Point{sum.x * inverse, sum.y * inverse, sum.z * inverse};
}

int residue_prepare(Residue& r, std::ostream& log) {
    if (r.type == '?') return 0;
    int counter = 2;
    for (int i = 0; i < r.atom_count(); ++i) {
        const std::string& n = r.atoms[static_cast<std::size_t>(i)].name;
        if (n == "CA") {
            r.index_ca = i;
            --counter;
        }
        if (n == "CB") {
            r.index_cb = i;
            --counter;
        }
        if (counter == 0) break;
    }
    if (r.type == 'G') {
        r.index_cb = r.index_ca;
        --counter;
    }
    if (r.index_ca == -1) {
        log << format("WARNING:\tCA not found for residue %c %d. Using first atom read instead.\n", r.chain, r.number);
        r.index_ca = 0;
    }
    if (r.index_cb == -1) {
        log << format("WARNING:\tCB not found residue %c %d. Using first atom read instead.\n", r.chain, r.number);
        r.index_cb = 0;
    }
    r.center_of_mass = side_chain_center_of_mass(r);
    return counter;
}

}  // namespace kavolta
