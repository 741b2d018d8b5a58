// The site fingerprint: one entry per triangle of the polyhedron.
#pragma once

#include <array>
#include <ostream>

#include "site/polyhedron.h"
#include "structure/protein.h"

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

// Properties of a residue type: hydrophobic, donor, acceptor, aromatic, size, charge.
struct ResidueProperties {
    int hydrophobic, donor, acceptor, aromatic, size, charge;
};
// The properties of a type code, or null for a code without a row.
const ResidueProperties* residue_properties(char type);

// Places residues on triangles (nearest anchor atom wins, later wins ties)
// and fills the values of every occupied entry.
Map map_compute(const Protein& site, std::ostream& log);
// The eight values of one entry from its residue.
MapEntry& fp_compute_fp(MapEntry& entry, const Residue& residue, std::ostream& log);
// The eight values from the residue's properties and the distances from the
// origin of its anchor atom, its alpha carbon and its centre of mass.
MapEntry& fp_set_values(MapEntry& entry, const ResidueProperties& properties, double anchor_distance,
                        double ca_distance, double center_distance);
int distance_discretize(double distance);

// The one triangle whose cone holds p, or -1 when none or several do.
int locate_triangle(const Point& p);

}  // namespace kavolta
