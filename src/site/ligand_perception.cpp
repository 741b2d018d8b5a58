#include "site/ligand_perception.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gemmi/resinfo.hpp>
#include <map>
#include <tuple>
#include <unordered_map>

namespace kavolta {

namespace {

constexpr std::array<std::string_view, 4> kWaterNames{"HOH", "WAT", "DOD", "H2O"};

// Crystallisation and purification agents that sit on protein surfaces
// without telling anything of a binding site (sorted, for binary search).
constexpr std::array<std::string_view, 72> kAdditives{
    "12P", "15P", "1PE", "2HP", "2PE", "7PE", "ACN", "ACT", "ACY", "AZI", "B3P", "BCN", "BCT", "BME", "BOG",
    "BTB", "BU3", "C8E", "CAC", "CIT", "CO3", "CPS", "CXS", "DMF", "DMS", "DOX", "DTT", "DTV", "EDO", "EOH",
    "EPE", "FLC", "FMT", "GOL", "HTG", "IMD", "IPA", "LDA", "LMT", "MES", "MLA", "MLI", "MOH", "MPD", "MPO",
    "MRD", "NHE", "NO3", "P33", "P6G", "PE4", "PE5", "PE8", "PEG", "PEU", "PG4", "PG5", "PG6", "PGE", "PGO",
    "PGR", "PIN", "PO4", "SCN", "SDS", "SIN", "SO4", "SOG", "TAM", "TAR", "TLA", "TRS",
};
static_assert(std::is_sorted(kAdditives.begin(), kAdditives.end()));

bool is_water(const StructureAtom& a) {
    if (a.entity == EntityType::Water) return true;
    return std::find(kWaterNames.begin(), kWaterNames.end(), a.residue_name) != kWaterNames.end();
}

// Heavy atoms of the chain (ATOM records, and the groups found to belong to
// it), hashed by cells of kBondReach, to tell whether a group is bonded to it.
class BondGrid {
public:
    void add(const Point& p) {
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) cells_[key(cell(p))].push_back(p);
    }
    bool bonded(const Point& p) const {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        const std::array<long long, 3> c = cell(p);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    auto found = cells_.find(key({c[0] + dx, c[1] + dy, c[2] + dz}));
                    if (found == cells_.end()) continue;
                    for (const Point& q : found->second) {
                        const double x = p.x - q.x, y = p.y - q.y, z = p.z - q.z;
                        if (x * x + y * y + z * z <= kBondReach * kBondReach) return true;
                    }
                }
        return false;
    }

private:
    static std::array<long long, 3> cell(const Point& p) {
        auto one = [](double v) {
            return static_cast<long long>(std::floor(std::clamp(v / kBondReach, -1e9, 1e9)));
        };
        return {one(p.x), one(p.y), one(p.z)};
    }
    static unsigned long long key(const std::array<long long, 3>& c) {
        auto part = [](long long v) { return static_cast<unsigned long long>(v) & 0x1fffffULL; };
        return part(c[0]) << 42 | part(c[1]) << 21 | part(c[2]);
    }
    std::unordered_map<unsigned long long, std::vector<Point>> cells_;
};

enum class Candidate { None, PolymerPart, Sugar };

Candidate candidate_of(const std::string& name, EntityType entity) {
    if (entity != EntityType::Unknown && entity != EntityType::NonPolymer) return Candidate::None;
    const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(name);
    if (info.kind == gemmi::ResidueInfo::PYR || info.kind == gemmi::ResidueInfo::KET) return Candidate::Sugar;
    if (entity == EntityType::Unknown && (info.is_amino_acid() || info.is_nucleic_acid()))
        return Candidate::PolymerPart;
    return Candidate::None;
}

struct Group {
    LigandCopy copy;
    EntityType entity = EntityType::Unknown;
    std::vector<Point> heavy;
};

// Groups that are candidates for a part of the chain or an attached sugar
// become one when bonded to the chain or to a group that already became one.
void find_attached_groups(std::vector<Group>& groups, const std::vector<StructureAtom>& atoms) {
    std::vector<std::pair<std::size_t, Candidate>> open;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].copy.kind == HeteroKind::Ligand)
            if (Candidate c = candidate_of(groups[i].copy.name, groups[i].entity); c != Candidate::None)
                open.emplace_back(i, c);
    if (open.empty()) return;
    BondGrid grid;
    for (const StructureAtom& a : atoms)
        if (!a.hetero && !a.is_hydrogen()) grid.add(a.coord);
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = open.begin(); it != open.end();) {
            Group& g = groups[it->first];
            const bool bonded = std::any_of(g.heavy.begin(), g.heavy.end(), [&](const Point& p) { return grid.bonded(p); });
            if (!bonded) {
                ++it;
                continue;
            }
            g.copy.kind = it->second == Candidate::Sugar ? HeteroKind::Glycan : HeteroKind::ModifiedResidue;
            for (const Point& p : g.heavy) grid.add(p);
            it = open.erase(it);
            changed = true;
        }
    }
}

}  // namespace

std::string_view hetero_kind_name(HeteroKind kind) {
    switch (kind) {
        case HeteroKind::Ligand:
            return "ligand";
        case HeteroKind::Ion:
            return "ion";
        case HeteroKind::Additive:
            return "additive";
        case HeteroKind::ModifiedResidue:
            return "modified residue";
        case HeteroKind::Glycan:
            return "glycan";
        case HeteroKind::NoHeavyAtom:
            return "no heavy atom";
    }
    return "ligand";
}

bool is_crystallisation_additive(std::string_view name) {
    return std::binary_search(kAdditives.begin(), kAdditives.end(), name);
}

std::vector<LigandCopy> ligand_copies(const std::vector<StructureAtom>& atoms) {
    std::vector<Group> groups;
    std::map<std::tuple<std::string, std::string, int, char>, std::size_t> index;
    for (const StructureAtom& a : atoms) {
        if (!a.hetero || is_water(a)) continue;
        auto [at, fresh] = index.emplace(std::make_tuple(a.residue_name, a.chain, a.number, a.insertion), groups.size());
        if (fresh) groups.push_back(Group{LigandCopy{a.residue_name, a.chain, a.number, a.insertion, 0}, a.entity, {}});
        Group& g = groups[at->second];
        if (a.is_hydrogen()) continue;
        ++g.copy.heavy_atoms;
        g.heavy.push_back(a.coord);
    }
    for (Group& g : groups) {
        LigandCopy& c = g.copy;
        c.kind = c.heavy_atoms == 0                        ? HeteroKind::NoHeavyAtom
                 : g.entity == EntityType::Polymer         ? HeteroKind::ModifiedResidue
                 : g.entity == EntityType::Branched        ? HeteroKind::Glycan
                 : is_crystallisation_additive(c.name)     ? HeteroKind::Additive
                 : c.heavy_atoms == 1                      ? HeteroKind::Ion
                                                           : HeteroKind::Ligand;
    }
    find_attached_groups(groups, atoms);
    std::vector<LigandCopy> copies;
    copies.reserve(groups.size());
    for (Group& g : groups) copies.push_back(std::move(g.copy));
    return copies;
}

bool makes_site(const LigandCopy& copy, const LigandRules& rules) {
    const bool kind = copy.kind == HeteroKind::Ligand || copy.kind == HeteroKind::Ion ||
                      (copy.kind == HeteroKind::Additive && rules.keep_additives);
    return kind && copy.heavy_atoms > 0 && copy.heavy_atoms >= rules.min_heavy_atoms;
}

}  // namespace kavolta
