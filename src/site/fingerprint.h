// The site fingerprint (one entry per triangle of the polyhedron) and its comparison.
#pragma once

#include <array>
#include <ostream>

#include "input/protein.h"
#include "site/polyhedron.h"

namespace kavolta {

struct MapEntry {
    int hydrophobic = 0;
    int donor = 0;
    int acceptor = 0;
    int aromatic = 0;
    int distance_bin = 0;
    int size = 0;
    int orientation = 0;
    int charge = 0;
    int residue_index = 0;
    int occupied = 0;

    bool operator==(const MapEntry&) const = default;
};

struct Map {
    std::array<MapEntry, kTriangleCount> entries{};
    bool operator==(const Map&) const = default;
};

struct Score {
    double d1 = 1.0;
    double d2 = 1.0;
    double d3 = 1.0;
    double d4 = 0.0;
    int nb_either = 0;   // N
    int nb_both = 0;     // N2
    int nb_similar = 0;  // N3
    int nb_polar = 0;    // N4
};

// Properties of a residue type: hydrophobic, donor, acceptor, aromatic, size, charge.
struct ResidueProperties {
    int hydrophobic, donor, acceptor, aromatic, size, charge;
};
// The properties of a type code, or null for a code without a row.
const ResidueProperties* residue_properties(char type);

Map& map_initialize(Map& map);
// Places residues on triangles (nearest anchor atom wins, later wins ties)
// and fills the values of every occupied entry. `map` must be all zero.
Map& map_compute(Map& map, const Protein& site, std::ostream& log);
// The eight values of one entry from its residue.
MapEntry& fp_compute_fp(MapEntry& entry, const Residue& residue, std::ostream& log);
// The eight values from the residue's properties and the distances from the
// origin of its anchor atom, its alpha carbon and its centre of mass.
MapEntry& fp_set_values(MapEntry& entry, const ResidueProperties& properties, double anchor_distance,
                        double ca_distance, double center_distance);
int distance_discretize(double distance);

// The one triangle whose cone holds p, or -1 when none or several do.
int locate_triangle(const Point& p);

Score& score_initialize(Score& score);
// Mode 0 fills d1, d2 and the counts; any other mode fills d3 only.
Score& map_compare(Score& score, const Map& first, const Map& second, int mode);
// Local similarity of two occupied entries (between 0 and 1).
double local_similarity(const MapEntry& e1, const MapEntry& e2);
inline bool entry_is_polar(const MapEntry& e) { return e.donor != 0 || e.acceptor != 0; }

}  // namespace kavolta
