#include "library/entry_sites.h"

#include <set>
#include <sstream>

#include "core/text.h"
#include "core/version.h"
#include "site/ligand_site.h"
#include "site/site_loader.h"

namespace kavolta {

namespace {

// "FE" -> "Fe": the element as viewers spell it.
std::string element_case(std::string e) {
    for (std::size_t i = 1; i < e.size(); ++i)
        if (e[i] >= 'A' && e[i] <= 'Z') e[i] = static_cast<char>(e[i] - 'A' + 'a');
    return e;
}

HeteroGroup ligand_atoms(const StructureFile& file, const LigandCopy& copy) {
    HeteroGroup group{copy.name, copy.chain[0], copy.number, {}};
    for (const StructureAtom& a : file.atoms)
        if (a.hetero && !a.is_hydrogen() && a.residue_name == copy.name && a.chain == copy.chain &&
            a.number == copy.number && a.insertion == copy.insertion)
            group.atoms.push_back(HeteroAtom{a.atom_name, element_case(a.element), a.coord});
    return group;
}

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.rfind("ERROR:\t", 0) == 0) line = line.substr(7);
    return line;
}

}  // namespace

EntrySites entry_sites(const StructureFile& file, const std::string& stored_path, const std::string& entry_name,
                       double cutoff, const LigandRules& rules, bool first_copy) {
    EntrySites out;
    std::set<std::string> names_done;
    for (const LigandCopy& copy : ligand_copies(file.atoms)) {
        if (!makes_site(copy, rules) || (first_copy && names_done.count(copy.name))) continue;
        const std::string word = choice_word(copy);
        try {
            // The copy as an input list line names it must read back as this copy.
            if (!matches(parse_ligand_choice(word, ErrorKind::SiteList), copy))
                throw Error("ERROR:\tits name, chain or number cannot be written in an input list\n");
            LigandSite ligand_site = find_ligand_copy_site(file.path, copy, cutoff, file.atoms);
            if (ligand_site.residues.empty()) {
                out.notes += format("%s: no residue within %g A\n", word.c_str(), cutoff);
                continue;
            }
            EntrySite site;
            site.id = SiteId{entry_name, copy.name, copy.chain, copy.number, copy.insertion};
            site.ligand = copy;
            Protein& protein = site.prepared.site;
            protein.file_name = file.path;
            protein.residue_file_name = kLigandWordPrefix + word;
            protein.residues = listed_residues(ligand_site);
            std::ostringstream log;
            fill_site_residues(protein, file, log);
            prepare_filled_site(protein, log);
            protein.file_name.clear();
            protein.residue_file_name.clear();
            site.prepared.ligand = ligand_atoms(file, copy);
            site.prepared.log_pieces = log_pieces_of(log.str(), file.path);
            site.residue_count = protein.residue_count();
            ligand_site.structure = stored_path;
            site.residue_list = residue_list_text(ligand_site, std::string("kavolta-db ") + kavolta_version);
            out.sites.push_back(std::move(site));
            names_done.insert(copy.name);
        } catch (const Error& e) {
            out.notes += word + ": " + first_line(e.what()) + "\n";
        }
    }
    return out;
}

}  // namespace kavolta
