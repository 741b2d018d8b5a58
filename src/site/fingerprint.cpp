/*
 * Reduces a site to a map with one entry per triangle around the origin. Each residue's anchor
 * atom picks a triangle, rivals for the same triangle are settled by distance, and only then do
 * the winners receive their properties, distance bin and orientation. Everything is measured from
 * the origin, so the coordinates must already be relative to the intended centre.
 */
#include "site/fingerprint.h"

#include <cmath>
#include <cstdlib>

#include "core/text.h"

namespace kavolta {

const ResidueProperties* residue_properties(char type) {
    // Rows are indexed by type - 'A', so even the letters rejected below need theirs: without the
    // B row, C would read the values of D.
    static const ResidueProperties table[] = {
        /* A */ {1, 0, 0, 0, 1, 0},  /* B */ {0, 0, 0, 0, 0, 0},  /* C */ {0, 1, 0, 0, 1, 0},
        /* D */ {0, 0, 2, 0, 2, -1}, /* E */ {0, 0, 2, 0, 2, -1}, /* F */ {0, 0, 0, 1, 3, 0},
        /* G */ {0, 0, 0, 0, 1, 0},  /* H */ {0, 1, 1, 1, 2, 0},  /* I */ {1, 0, 0, 0, 2, 0},
        /* J */ {0, 2, 0, 0, 2, 1},  /* K */ {0, 1, 0, 0, 2, 1},  /* L */ {1, 0, 0, 0, 2, 0},
        /* M */ {1, 0, 0, 0, 2, 0},  /* N */ {0, 1, 1, 0, 2, 0},  /* O */ {0, 0, 0, 0, 0, 0},
        /* P */ {1, 0, 0, 0, 1, 0},  /* Q */ {0, 1, 1, 0, 2, 0},  /* R */ {0, 3, 0, 0, 3, 1},
        /* S */ {0, 1, 1, 0, 1, 0},  /* T */ {1, 1, 1, 0, 1, 0},  /* U */ {0, 0, 0, 0, 0, 0},
        /* V */ {1, 0, 0, 0, 1, 0},  /* W */ {0, 1, 0, 1, 3, 0},  /* X */ {0, 0, 0, 0, 0, 0},
        /* Y */ {0, 1, 1, 1, 3, 0},
    };
    switch (type) {
        case 'B':
        case 'O':
        case 'U':
        case 'X':
            return nullptr;
        default:
            if (type >= 'A' && type <= 'Y') return &table[type - 'A'];
            return nullptr;
    }
}

// Bins are half a unit wide: 3.7 doubles to 7.4 and lands in bin 7.
int distance_discretize(double distance) {
    const double v = 2.0 * distance;
    // Truncation toward zero; values outside the int range saturate and a
    // value that is not a number gives 0.
    if (v != v) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

int locate_triangle(const Point& p) {
    int passed = 0;
    int last = -1;
    for (int k = 0; k < kTriangleCount; ++k) {
        if (triangle_contains(k, p)) {
            ++passed;
            last = k;
        }
    }
    // Testing every triangle instead of stopping at the first hit is what reveals a direction held
    // by two, which gives -1 just as no hit does.
    return passed == 1 ? last : -1;
}

Map map_compute(const Protein& site, std::ostream& log) {
    Map map;
    for (int i = 0; i < site.residue_count(); ++i) {
        const Residue& r = site.residues[static_cast<std::size_t>(i)];
        // This skip comes before index_cb is used unchecked, so a residue of any other type must
        // have an anchor atom.
        if (r.type == '?') continue;
        const Point& p = r.atoms[static_cast<std::size_t>(r.index_cb)].coord;
        int t = locate_triangle(p);
        if (t < 0) continue;
        MapEntry& e = map.entries[static_cast<std::size_t>(t)];
        if (e.occupied == 1) {
            const Residue& other = site.residues[static_cast<std::size_t>(e.residue_index)];
            double held = point_distance_origin(other.atoms[static_cast<std::size_t>(other.index_cb)].coord);
            // The nearer anchor wins and a tie goes to the later residue: a held 6.0 is replaced
            // by 4.5 or 6.0 but kept against 7.0.
            if (!(held >= point_distance_origin(p))) continue;
        }
        e.occupied = 1;
        e.residue_index = i;
    }
    // Filled in after the winners are final, so a displaced residue of unknown type logs no
    // warning.
    for (MapEntry& e : map.entries)
        if (e.occupied == 1) fp_compute_fp(e, site.residues[static_cast<std::size_t>(e.residue_index)], log);
    return map;
}

MapEntry& fp_compute_fp(MapEntry& e, const Residue& r, std::ostream& log) {
    const ResidueProperties* props = residue_properties(r.type);
    if (props == nullptr) {
        // Only the values are zeroed; occupied and residue_index stay, so the entry still counts
        // as taken.
        e.hydrophobic = e.donor = e.acceptor = e.aromatic = e.distance_bin = e.size = e.orientation = e.charge = 0;
        log << format("WARNING: unknown residue type (%s) %c %d. Setting all values of its FP to 0.\n", r.name.c_str(),
                      r.chain, r.number);
        return e;
    }
    return fp_set_values(e, *props, point_distance_origin(r.atoms[static_cast<std::size_t>(r.index_cb)].coord),
                         point_distance_origin(r.atoms[static_cast<std::size_t>(r.index_ca)].coord),
                         point_distance_origin(r.center_of_mass));
}

MapEntry& fp_set_values(MapEntry& e, const ResidueProperties& p, double anchor_distance, double ca_distance,
                        double center_distance) {
    e.distance_bin = distance_discretize(anchor_distance);
    // 1 when the centre of mass is nearer the origin than the alpha carbon, such as 6.5 against
    // 8.0; equal distances give 2.
    e.orientation = ca_distance > center_distance ? 1 : 2;
    e.hydrophobic = p.hydrophobic;
    e.donor = p.donor;
    e.acceptor = p.acceptor;
    e.aromatic = p.aromatic;
    e.size = p.size;
    e.charge = p.charge;
    return e;
}

}  // namespace kavolta
