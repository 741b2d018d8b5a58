#include "site/site_view.h"

#include <gemmi/elem.hpp>
#include <map>
#include <tuple>

#include "structure/hetero_groups.h"
#include "structure/structure_atoms.h"
#include "structure/structure_reader.h"

namespace kavolta {

namespace {

bool is_water(const std::string& name) { return name == "HOH" || name == "WAT" || name == "DOD" || name == "H2O"; }

// "FE" -> "Fe": the element as viewers spell it (a symbol gemmi does not know stays as the file gives it).
std::string element_case(const std::string& symbol) {
    const gemmi::Element element(symbol);
    return element.elem == gemmi::El::X ? symbol : std::string(element.name());
}

// The hetero groups of a PDB or mmCIF file (first model, first alternate
// location), in the order of their first atom.
std::vector<ViewLigand> atom_record_groups(const std::string& path) {
    std::vector<ViewLigand> groups;
    std::map<std::tuple<std::string, std::string, int, char>, std::size_t> index;
    for (const StructureAtom& a : read_structure_atoms(path)) {
        if (!a.hetero || a.is_hydrogen() || is_water(a.residue_name)) continue;
        if (a.altloc != ' ' && a.altloc != 'A' && a.altloc != '1') continue;
        const auto [at, fresh] = index.emplace(std::make_tuple(a.residue_name, a.chain, a.number, a.insertion), 0);
        if (fresh) {
            at->second = groups.size();
            groups.push_back(ViewLigand{a.residue_name, a.chain, a.number, a.insertion, {}});
        }
        groups[at->second].atoms.push_back(ViewAtom{a.atom_name, element_case(a.element), a.coord});
    }
    return groups;
}

// The hetero groups of a MOL2 file: its substructures that are not residues.
std::vector<ViewLigand> mol2_groups(const std::string& path) {
    std::vector<ViewLigand> groups;
    for (const HeteroGroup& g : read_hetero_groups(path)) {
        ViewLigand l{g.name, std::string(1, g.chain), g.number, ' ', {}};
        for (const HeteroAtom& a : g.atoms) l.atoms.push_back(ViewAtom{a.name, a.element, a.coord});
        groups.push_back(std::move(l));
    }
    return groups;
}

bool near_site(const ViewLigand& group, const std::vector<Residue>& residues) {
    const double reach2 = kLigandReach * kLigandReach;
    for (const ViewAtom& a : group.atoms)
        for (const Residue& r : residues)
            for (const Atom& b : r.atoms) {
                const double dx = a.coord.x - b.coord.x, dy = a.coord.y - b.coord.y, dz = a.coord.z - b.coord.z;
                if (dx * dx + dy * dy + dz * dz <= reach2) return true;
            }
    return false;
}

bool chosen(const LigandChoice& choice, const ViewLigand& group) {
    return group.name == choice.name && (!choice.chain || *choice.chain == group.chain) &&
           (!choice.number || (*choice.number == group.number && choice.insertion == group.insertion));
}

Point moved(const Matrix3& m, const Point& t, const Point& p) {
    const Point q = matrix_apply(m, p);
    return Point{q.x + t.x, q.y + t.y, q.z + t.z};
}

}  // namespace

SiteView make_site_view(const Protein& site, const std::optional<LigandChoice>& ligand,
                        const std::string& ligand_text) {
    SiteView view;
    view.residues = site.residues;
    view.ligand = ligand_text;
    std::vector<ViewLigand> groups;
    try {
        groups = structure_format(site.file_name) == StructureFormat::Mol2 ? mol2_groups(site.file_name)
                                                                           : atom_record_groups(site.file_name);
    } catch (const Error&) {
        return view;  // the site without its ligands
    }
    bool own_found = false;
    for (ViewLigand& g : groups) {
        const bool own = ligand && !own_found && chosen(*ligand, g);
        if (!own && !near_site(g, view.residues)) continue;
        if (own) {
            own_found = true;
            view.ligand_index = static_cast<int>(view.ligands.size());
        }
        view.ligands.push_back(std::move(g));
    }
    return view;
}

void move_site_view(SiteView& view, const Matrix3& rotation, const Point& translation) {
    for (Residue& r : view.residues)
        for (Atom& a : r.atoms) a.coord = moved(rotation, translation, a.coord);
    for (ViewLigand& g : view.ligands)
        for (ViewAtom& a : g.atoms) a.coord = moved(rotation, translation, a.coord);
}

}  // namespace kavolta
