#include "site/pocket_site.h"

#include "core/text.h"
#include "structure/structure_reader.h"

namespace kavolta {

namespace {

std::string pocket_text(const Pocket& p, int number, std::size_t count) {
    return format("%d of %zu (score %.2f, %zu probe points, %.0f A^3, buriedness %.2f, centre %.3f %.3f %.3f)", number,
                  count, p.score, p.points.size(), p.volume, p.buriedness, p.centre.x, p.centre.y, p.centre.z);
}

}  // namespace

std::string site_residue_text(const SiteResidueId& residue) {
    return (residue.chain == " " ? std::string("-") : residue.chain) + ":" + std::to_string(residue.number);
}

LigandSite pocket_site(const std::string& structure, const std::vector<Pocket>& pockets, int number, double cutoff,
                       const std::vector<StructureAtom>& atoms) {
    if (pockets.empty())
        throw Error(format("ERROR:\tNo pocket found in file \"%s\": no group of buried empty grid points is large "
                           "enough.\n",
                           structure.c_str()),
                    ErrorKind::SiteList);
    if (number < 1 || static_cast<std::size_t>(number) > pockets.size())
        throw Error(format("ERROR:\tNo pocket %d in file \"%s\": it has %zu pockets, numbered from 1.\n", number,
                           structure.c_str(), pockets.size()),
                    ErrorKind::SiteList);
    LigandSite site;
    site.structure = structure;
    site.cutoff = cutoff;
    site.ligand = "pocket " + std::to_string(number);
    site.ligand_source = "probe points of the pockets found in the structure";
    return with_residues_near(std::move(site), pockets[static_cast<std::size_t>(number - 1)].points, structure, atoms);
}

StructurePockets read_structure_pockets(const std::string& structure) {
    if (structure_format(structure) == StructureFormat::Mol2)
        throw Error(format("ERROR:\tPockets need a PDB or mmCIF structure (ATOM records), not the MOL2 file \"%s\".\n",
                           structure.c_str()),
                    ErrorKind::SiteList);
    StructurePockets out;
    out.atoms = read_structure_atoms(structure);
    out.pockets = find_pockets(structure, out.atoms);
    return out;
}

ChosenPocket find_pocket_site(const std::string& structure, int number, double cutoff) {
    StructurePockets found = read_structure_pockets(structure);
    ChosenPocket chosen;
    chosen.site = pocket_site(structure, found.pockets, number, cutoff, found.atoms);
    if (chosen.site.residues.empty())
        throw Error(
            format("ERROR:\tNo residue within %g A of pocket %d in file \"%s\".\n", cutoff, number, structure.c_str()),
            ErrorKind::SiteList);
    chosen.pocket = std::move(found.pockets[static_cast<std::size_t>(number - 1)]);
    chosen.count = found.pockets.size();
    return chosen;
}

std::string pocket_list_text(const LigandSite& site, const Pocket& pocket, int number, std::size_t count,
                             const std::string& made_by) {
    return residue_list_text(site,
                             "pocket: " + pocket_text(pocket, number, count) + ", found from the protein's atoms alone",
                             "probe point of the pocket", made_by);
}

std::string pockets_table_text(const std::string& structure, const std::vector<Pocket>& pockets, double cutoff,
                               const std::vector<StructureAtom>& atoms) {
    std::string out = "# structure: " + structure + "\n";
    out += format(
        "# pockets found from the protein's atoms alone (HETATM groups, waters and ions ignored), best first; score: "
        "the probe points each weighted by its buriedness (share of %d directions closed by protein), summed; "
        "residues: standard amino acids within %g A of a probe point (kavolta-site --pocket N writes them as a "
        "residue list)\n",
        kPocketDirections, cutoff);
    if (pockets.empty()) out += "# none\n";
    out += "rank\tscore\tx\ty\tz\tpoints\tvolume_A3\tburiedness\tresidues\n";
    for (std::size_t i = 0; i < pockets.size(); ++i) {
        const Pocket& p = pockets[i];
        const LigandSite site = pocket_site(structure, pockets, static_cast<int>(i + 1), cutoff, atoms);
        std::string residues;
        for (const SiteResidueId& r : site.residues)
            residues += (residues.empty() ? "" : ",") + site_residue_text(r);
        out += format("%zu\t%.2f\t%.3f\t%.3f\t%.3f\t%zu\t%.0f\t%.2f\t%s\n", i + 1, p.score, p.centre.x, p.centre.y,
                      p.centre.z, p.points.size(), p.volume, p.buriedness, residues.empty() ? "-" : residues.c_str());
    }
    return out;
}

}  // namespace kavolta
