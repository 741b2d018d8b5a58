#include "library/entry_sites.h"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>

#include "core/text.h"
#include "core/version.h"
#include "site/ligand_site.h"
#include "site/pocket_site.h"
#include "site/site_loader.h"
#include "site/site_view.h"

namespace kavolta {

namespace {

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.rfind("ERROR:\t", 0) == 0) line = line.substr(7);
    return line;
}

// The prepared form of a site of `file` made of `residues`, as loading it from
// the file makes it: the residues read and prepared, and the view that loading
// makes (its own ligand chosen by `ligand`, when it has one).
PreparedSite prepare_entry_site(const StructureFile& file, const std::string& residue_word,
                                std::vector<Residue> residues, const std::optional<LigandChoice>& ligand,
                                const std::string& ligand_text, std::vector<ViewLigand> groups) {
    PreparedSite prepared;
    Protein& protein = prepared.site;
    protein.file_name = file.path;
    protein.residue_file_name = residue_word;
    protein.residues = std::move(residues);
    std::ostringstream log;
    fill_site_residues(protein, file, log);
    prepare_filled_site(protein, log);
    protein.file_name.clear();
    protein.residue_file_name.clear();
    SiteView view = make_site_view(protein, ligand, ligand_text, std::move(groups));
    prepared.view_ligands = std::move(view.ligands);
    prepared.ligand_text = std::move(view.ligand);
    prepared.ligand_index = view.ligand_index;
    prepared.log_pieces = log_pieces_of(log.str(), file.path);
    return prepared;
}

// Why an entry with hetero groups has no ligand site: none of them is a group
// the rules gather (empty for an entry without hetero groups, which says so by itself).
std::string no_site_note(const std::vector<LigandCopy>& copies, const LigandRules& rules) {
    if (copies.empty()) return "";
    std::vector<std::pair<std::string, int>> kinds;
    for (const LigandCopy& c : copies) {
        std::string kind(hetero_kind_name(c.kind));
        if (c.kind == HeteroKind::Ligand || c.kind == HeteroKind::Ion ||
            (c.kind == HeteroKind::Additive && rules.keep_additives))
            kind = format("%s below %d heavy atoms", kind.c_str(), rules.min_heavy_atoms);
        auto at = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
        if (at == kinds.end())
            kinds.emplace_back(kind, 1);
        else
            ++at->second;
    }
    std::string counted;
    for (const auto& [kind, count] : kinds)
        counted += format("%s%s: %d", counted.empty() ? "" : ", ", kind.c_str(), count);
    return "no ligand site: none of its hetero groups makes one by the library's rules (" + counted +
           "; kavolta-site FILE lists them)\n";
}

}  // namespace

EntrySites entry_sites(const StructureFile& file, const std::string& stored_path, const std::string& entry_name,
                       double cutoff, const LigandRules& rules, bool first_copy) {
    EntrySites out;
    std::set<std::string> names_done;
    const std::vector<ViewLigand> groups = view_groups(file.atoms);
    for (const LigandCopy& copy : ligand_copies(file.atoms)) {
        if (!makes_site(copy, rules) || (first_copy && names_done.count(copy.name))) continue;
        const std::string word = choice_word(copy);
        try {
            // The copy as an input list line names it must read back as this copy.
            const LigandChoice choice = parse_ligand_choice(word, ErrorKind::SiteList);
            if (!matches(choice, copy))
                throw Error("ERROR:\tits name, chain or number cannot be written in an input list\n");
            LigandSite ligand_site = find_ligand_copy_site(file.path, copy, cutoff, file.atoms);
            if (ligand_site.residues.empty()) {
                out.notes += format("%s: no residue within %g A\n", word.c_str(), cutoff);
                continue;
            }
            EntrySite site;
            site.id = SiteId{entry_name, copy.name, copy.chain, copy.number, copy.insertion};
            site.ligand = copy;
            site.prepared = prepare_entry_site(file, kLigandWordPrefix + word, listed_residues(ligand_site), choice,
                                               ligand_site.ligand, groups);
            site.residue_count = site.prepared.site.residue_count();
            ligand_site.structure = stored_path;
            site.residue_list = residue_list_text(ligand_site, std::string("kavolta-db ") + kavolta_version);
            out.sites.push_back(std::move(site));
            names_done.insert(copy.name);
        } catch (const Error& e) {
            out.notes += word + ": " + first_line(e.what()) + "\n";
        }
    }
    if (out.sites.empty() && out.notes.empty()) out.notes = no_site_note(ligand_copies(file.atoms), rules);
    return out;
}

EntrySites entry_pocket_sites(const StructureFile& file, const std::string& stored_path,
                              const std::string& entry_name, double cutoff, int most) {
    EntrySites out;
    std::vector<Pocket> pockets;
    try {
        pockets = find_pockets(file.path, file.atoms);
    } catch (const Error& e) {
        out.notes += "pockets: " + first_line(e.what()) + "\n";
        return out;
    }
    const std::size_t count = most > 0 ? std::min(pockets.size(), static_cast<std::size_t>(most)) : pockets.size();
    if (count == 0) return out;
    const std::vector<ViewLigand> groups = view_groups(file.atoms);
    const std::string made_by = std::string("kavolta-db ") + kavolta_version;
    for (std::size_t i = 0; i < count; ++i) {
        const int rank = static_cast<int>(i + 1);
        const std::string word = kPocketWordPrefix + std::to_string(rank);
        LigandSite pocket_residues = pocket_site(file.path, pockets, rank, cutoff, file.atoms);
        if (pocket_residues.residues.empty()) {
            out.notes += format("%s: no residue within %g A\n", word.c_str(), cutoff);
            continue;
        }
        try {
            EntrySite site;
            site.id = SiteId::of_pocket(entry_name, rank);
            site.prepared = prepare_entry_site(file, word, listed_residues(pocket_residues), std::nullopt, "", groups);
            site.residue_count = site.prepared.site.residue_count();
            pocket_residues.structure = stored_path;
            site.residue_list = pocket_list_text(pocket_residues, pockets[i], rank, pockets.size(), made_by);
            out.sites.push_back(std::move(site));
        } catch (const Error& e) {
            out.notes += word + ": " + first_line(e.what()) + "\n";
        }
    }
    return out;
}

}  // namespace kavolta
