#include "site/ligand_site.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gemmi/neighbor.hpp>
#include <map>
#include <set>
#include <tuple>

#include "core/name_case.h"
#include "core/text.h"
#include "structure/structure_reader.h"

namespace kavolta {

namespace {

constexpr std::array<std::string_view, 23> kStandardResidues{
    "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS",
    "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL", "HID", "HIE", "HIP",
};

template <std::size_t N>
bool is_one_of(const std::string& name, const std::array<std::string_view, N>& names) {
    for (std::string_view n : names)
        if (name == n) return true;
    return false;
}

std::string chain_word(const std::string& chain) {
    if (chain == " ") return "-";
    if (chain.size() > 1) return "[" + chain + "]";
    return chain;
}

std::string number_text(int number, char insertion) {
    return insertion == ' ' ? std::to_string(number) : std::to_string(number) + insertion;
}

bool is_finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

std::string LigandChoice::text() const {
    std::string out = name;
    if (chain) out += " chain " + chain_word(*chain);
    if (number) out += " number " + number_text(*number, insertion);
    return out;
}

LigandChoice parse_ligand_choice(const std::string& text, ErrorKind kind) {
    auto bad = [&] {
        return Error(
            format("ERROR:\tBad ligand \"%s\": give NAME[:CHAIN[:NUMBER]], for example NAD:A:352 (CHAIN _ or - "
                   "for a blank chain).\n",
                   text.c_str()),
            kind);
    };
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == ':')
            parts.emplace_back();
        else if (is_space(c) || c == '\0')
            throw bad();
        else
            parts.back().push_back(c);
    }
    if (parts.size() > 3 || parts[0].empty()) throw bad();
    LigandChoice choice;
    choice.name = parts[0];
    if (parts.size() > 1) {
        if (parts[1].empty()) throw bad();
        choice.chain = parts[1] == "_" || parts[1] == "-" ? std::string(1, ' ') : parts[1];
    }
    if (parts.size() > 2) {
        bool ok = false;
        std::size_t used = 0;
        const std::string& n = parts[2];
        choice.number = parse_int(n, &ok, &used);
        if (!ok || (n[0] != '-' && !is_digit(n[0]))) throw bad();
        if (used + 1 == n.size() && !is_digit(n[used]))
            choice.insertion = n[used];
        else if (used != n.size())
            throw bad();
    }
    return choice;
}

bool is_valid_cutoff(double cutoff) { return std::isfinite(cutoff) && cutoff > 0.0 && cutoff <= kMaxLigandCutoff; }

double parse_cutoff(const std::string& text, ErrorKind kind) {
    char* end = nullptr;
    const double value = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || is_space(text[0]) || !is_valid_cutoff(value))
        throw Error(format("ERROR:\tBad cutoff \"%s\": give a distance in angstrom greater than 0 and at most %g.\n",
                           text.c_str(), kMaxLigandCutoff),
                    kind);
    return value;
}

bool matches(const LigandChoice& choice, const LigandCopy& copy) {
    return copy.name == choice.name && (!choice.chain || *choice.chain == copy.chain) &&
           (!choice.number || (*choice.number == copy.number && choice.insertion == copy.insertion));
}

std::string choice_word(const LigandCopy& copy) {
    return copy.name + ":" + (copy.chain == " " ? std::string("_") : copy.chain) + ":" +
           number_text(copy.number, copy.insertion);
}

namespace {

std::string copy_text(const LigandCopy& c) {
    return c.name + " chain " + chain_word(c.chain) + " number " + number_text(c.number, c.insertion);
}

// What the file holds instead of a ligand that is not there: the copies of
// the name when only the chain or number differ, else the names of its
// groups, saying so when a name differs only in case.
std::string what_the_file_holds(const LigandChoice& choice, const std::vector<LigandCopy>& copies) {
    constexpr std::size_t kMostShown = 30;
    std::vector<std::string> same_name, names;
    for (const LigandCopy& c : copies) {
        if (c.name == choice.name) same_name.push_back(chain_word(c.chain) + " " + number_text(c.number, c.insertion));
        if (std::find(names.begin(), names.end(), c.name) == names.end()) names.push_back(c.name);
    }
    const std::string same_but_case = name_differing_in_case(choice.name, names);
    auto joined = [&](const std::vector<std::string>& items) {
        std::string out;
        for (std::size_t i = 0; i < items.size() && i < kMostShown; ++i) out += (i ? ", " : "") + items[i];
        if (items.size() > kMostShown) out += format(", and %zu more", items.size() - kMostShown);
        return out;
    };
    if (!same_name.empty()) return format(" (copies of %s: %s)", choice.name.c_str(), joined(same_name).c_str());
    if (names.empty()) return " (it holds no HETATM group other than water)";
    std::string out = " (its ligands: " + joined(names);
    if (!same_but_case.empty())
        out += "; " + case_difference_note(same_but_case, choice.name);
    return out + ")";
}

std::vector<Point> heavy_atoms_of(const std::vector<StructureAtom>& atoms, const LigandCopy& copy);

// The heavy atoms of the chosen ligand copy: the first in the file that
// matches the choice and has a heavy atom.
std::vector<Point> chosen_ligand(const LigandSiteRequest& request, const std::vector<StructureAtom>& atoms,
                                 LigandSite& site) {
    const LigandChoice& choice = *request.ligand;
    const std::vector<LigandCopy> copies = ligand_copies(atoms);
    std::vector<LigandCopy> found;
    for (const LigandCopy& c : copies)
        if (matches(choice, c)) found.push_back(c);
    if (found.empty())
        throw Error(format("ERROR:\tNo ligand %s in file \"%s\"%s.\n", choice.text().c_str(), request.structure.c_str(),
                           what_the_file_holds(choice, copies).c_str()),
                    ErrorKind::SiteList);
    const auto without_heavy = std::stable_partition(
        found.begin(), found.end(), [](const LigandCopy& c) { return c.kind != HeteroKind::NoHeavyAtom; });
    if (without_heavy == found.begin())
        throw Error(format("ERROR:\tLigand %s has no heavy atom (hydrogens only) in file \"%s\".\n",
                           copy_text(found.front()).c_str(), request.structure.c_str()),
                    ErrorKind::SiteList);
    found.erase(without_heavy, found.end());
    const LigandCopy& copy = found.front();
    site.ligand = copy_text(copy);
    if (found.size() > 1) {
        std::string others;
        for (std::size_t i = 1; i < found.size(); ++i)
            others += (i > 1 ? ", " : "") + chain_word(found[i].chain) + " " +
                      number_text(found[i].number, found[i].insertion);
        site.notes.push_back(format("%zu copies of ligand %s; the first in the file is taken (others: %s)",
                                    found.size(), choice.text().c_str(), others.c_str()));
    }
    return heavy_atoms_of(atoms, copy);
}

}  // namespace

namespace {

void add_residues_near(LigandSite& site, const std::vector<Point>& ligand, const std::string& ligand_path,
                       const std::vector<StructureAtom>& atoms);

}  // namespace

LigandSite with_residues_near(LigandSite site, const std::vector<Point>& ligand, const std::string& ligand_path,
                              const std::vector<StructureAtom>& atoms) {
    add_residues_near(site, ligand, ligand_path, atoms);
    return site;
}

namespace {

// Adds to `site` the standard amino-acid residues of `atoms` with a heavy
// atom within site.cutoff of a ligand atom, in file order. `ligand_path`
// names the file of the ligand's atoms in errors.
void add_residues_near(LigandSite& site, const std::vector<Point>& ligand, const std::string& ligand_path,
                       const std::vector<StructureAtom>& atoms) {
    Point low = ligand.front(), high = ligand.front();
    for (const Point& p : ligand) {
        if (!is_finite(p))
            throw Error(format("ERROR:\tA ligand atom has a coordinate that is not a finite number in file \"%s\".\n",
                               ligand_path.c_str()),
                        ErrorKind::SiteList);
        low = Point{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = Point{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    if (high.x - low.x > kMaxLigandSpan || high.y - low.y > kMaxLigandSpan || high.z - low.z > kMaxLigandSpan)
        throw Error(format("ERROR:\tThe ligand's atoms lie more than %.0f A apart in file \"%s\".\n", kMaxLigandSpan,
                           ligand_path.c_str()),
                    ErrorKind::SiteList);

    // The ligand's heavy atoms go into gemmi's neighbour grid (one cell about
    // the cutoff wide, plus a margin for its single precision); each heavy
    // atom of a standard residue asks the grid for candidates, and the
    // distance is then decided in double precision (<= cutoff).
    const double cut2 = site.cutoff * site.cutoff;
    gemmi::Model model("1");
    model.chains.emplace_back("L");
    model.chains[0].residues.emplace_back(gemmi::ResidueId{});
    for (std::size_t i = 0; i < ligand.size(); ++i) {
        gemmi::Atom atom;
        atom.pos = gemmi::Position(ligand[i].x, ligand[i].y, ligand[i].z);
        atom.serial = static_cast<int>(i);
        model.chains[0].residues[0].atoms.push_back(atom);
    }
    const double radius = site.cutoff + 0.5;
    gemmi::NeighborSearch grid(model, gemmi::UnitCell(), radius);
    grid.populate();
    auto near = [&](const Point& p) {
        if (!is_finite(p) || p.x < low.x - radius || p.y < low.y - radius || p.z < low.z - radius ||
            p.x > high.x + radius || p.y > high.y + radius || p.z > high.z + radius)
            return false;
        bool hit = false;
        grid.for_each(gemmi::Position(p.x, p.y, p.z), '\0', static_cast<float>(radius),
                      [&](gemmi::NeighborSearch::Mark& m, float) {
                          if (hit) return;
                          const Point& q = ligand[static_cast<std::size_t>(
                              model.chains[0].residues[0].atoms[static_cast<std::size_t>(m.atom_idx)].serial)];
                          const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                          hit = dx * dx + dy * dy + dz * dz <= cut2;
                      });
        return hit;
    };

    struct Candidate {
        SiteResidueId id;
        char insertion;
        std::string name;
        bool hit;
        bool stored;  // has an atom the site reader keeps (C, N, O, S)
    };
    std::vector<Candidate> order;
    std::map<std::tuple<std::string, int, char>, std::size_t> index;
    // A residue list names a residue by chain and number, and the site reader
    // takes every ATOM record of that chain and number as the residue: a
    // number that two residues share (60 beside 60A, or two names) names none.
    std::map<std::pair<std::string, int>, std::pair<char, std::string>> first_of_number;
    std::set<std::pair<std::string, int>> shared_numbers;
    for (const StructureAtom& a : atoms) {
        if (a.hetero) continue;
        const auto key = std::make_pair(a.chain, a.number);
        const auto [first, fresh] = first_of_number.emplace(key, std::make_pair(a.insertion, a.residue_name));
        if (!fresh && first->second != std::make_pair(a.insertion, a.residue_name)) shared_numbers.insert(key);
        if (a.is_hydrogen() || !is_one_of(a.residue_name, kStandardResidues)) continue;
        auto [at, added] = index.emplace(std::make_tuple(a.chain, a.number, a.insertion), order.size());
        if (added)
            order.push_back(Candidate{SiteResidueId{a.chain, a.number}, a.insertion, a.residue_name, false, false});
        Candidate& c = order[at->second];
        if (!c.hit && near(a.coord)) c.hit = true;
        if (a.element == "C" || a.element == "N" || a.element == "O" || a.element == "S") c.stored = true;
    }
    std::string with_insertion, sharing, without_stored;
    for (const Candidate& c : order) {
        if (!c.hit) continue;
        const std::string named =
            " " + chain_word(c.id.chain) + " " + number_text(c.id.number, c.insertion) + "(" + c.name + ")";
        if (c.insertion != ' ')
            with_insertion += named;
        else if (shared_numbers.count(std::make_pair(c.id.chain, c.id.number)))
            sharing += named;
        else if (!c.stored)
            without_stored += named;
        else
            site.residues.push_back(c.id);
    }
    if (!with_insertion.empty())
        site.notes.push_back("residues with insertion codes within the cutoff, not listed:" + with_insertion);
    if (!sharing.empty())
        site.notes.push_back(
            "residues whose number another residue of the chain shares (an insertion code), not listed:" + sharing);
    if (!without_stored.empty())
        site.notes.push_back("residues without a carbon, nitrogen, oxygen or sulphur atom, not listed:" +
                             without_stored);
}

std::vector<Point> heavy_atoms_of(const std::vector<StructureAtom>& atoms, const LigandCopy& copy) {
    std::vector<Point> ligand;
    for (const StructureAtom& a : atoms)
        if (a.hetero && !a.is_hydrogen() && a.residue_name == copy.name && a.chain == copy.chain &&
            a.number == copy.number && a.insertion == copy.insertion)
            ligand.push_back(a.coord);
    return ligand;
}

}  // namespace

LigandSite find_ligand_site(const LigandSiteRequest& request, const std::vector<StructureAtom>& atoms,
                            const std::vector<StructureAtom>* ligand_file_atoms) {
    LigandSite site;
    site.structure = request.structure;
    site.cutoff = request.cutoff;
    std::vector<Point> ligand;
    if (ligand_file_atoms) {
        for (const StructureAtom& a : *ligand_file_atoms)
            if (!a.is_hydrogen()) ligand.push_back(a.coord);
        if (ligand.empty())
            throw Error(format("ERROR:\tNo heavy atom in ligand file \"%s\".\n", request.ligand_file.c_str()),
                        ErrorKind::SiteList);
        site.ligand = request.ligand ? request.ligand->text() : std::string("all atoms");
        std::size_t slash = request.ligand_file.find_last_of('/');
        site.ligand_source = "file " + request.ligand_file.substr(slash == std::string::npos ? 0 : slash + 1);
    } else {
        ligand = chosen_ligand(request, atoms, site);
        site.ligand_source = "HETATM records of the structure";
    }
    add_residues_near(site, ligand, ligand_file_atoms ? request.ligand_file : request.structure, atoms);
    return site;
}

LigandSite find_ligand_copy_site(const std::string& structure, const LigandCopy& copy, double cutoff,
                                 const std::vector<StructureAtom>& atoms) {
    LigandSite site;
    site.structure = structure;
    site.cutoff = cutoff;
    site.ligand = copy_text(copy);
    site.ligand_source = "HETATM records of the structure";
    const std::vector<Point> ligand = heavy_atoms_of(atoms, copy);
    if (ligand.empty())
        throw Error(format("ERROR:\tLigand %s has no heavy atom (hydrogens only) in file \"%s\".\n",
                           copy_text(copy).c_str(), structure.c_str()),
                    ErrorKind::SiteList);
    add_residues_near(site, ligand, structure, atoms);
    return site;
}

LigandSite find_ligand_site(const LigandSiteRequest& request) {
    if (structure_format(request.structure) == StructureFormat::Mol2)
        throw Error(format("ERROR:\tA site by ligand needs a PDB or mmCIF structure (ATOM and HETATM records), not the "
                           "MOL2 file \"%s\".\n",
                           request.structure.c_str()),
                    ErrorKind::SiteList);
    const std::vector<StructureAtom> atoms = read_structure_atoms(request.structure);
    LigandSite site;
    if (request.ligand_file.empty()) {
        site = find_ligand_site(request, atoms, nullptr);
    } else {
        const std::vector<StructureAtom> ligand = read_structure_atoms(request.ligand_file);
        site = find_ligand_site(request, atoms, &ligand);
    }
    if (site.residues.empty())
        throw Error(format("ERROR:\tNo residue within %g A of ligand %s in file \"%s\".\n", request.cutoff,
                           site.ligand.c_str(), request.structure.c_str()),
                    ErrorKind::SiteList);
    return site;
}

std::string residue_list_text(const LigandSite& site, const std::string& made_by) {
    return residue_list_text(site, "ligand: " + site.ligand + " (" + site.ligand_source + ")",
                             "heavy atom of the ligand", made_by);
}

std::string residue_list_text(const LigandSite& site, const std::string& made_from, const std::string& near,
                              const std::string& made_by) {
    std::string out = "# structure: " + site.structure + "\n";
    out += "# " + made_from + "\n";
    out += format("# cutoff: %g A, any heavy atom of a standard amino-acid ATOM residue to any %s; %zu residues\n",
                  site.cutoff, near.c_str(), site.residues.size());
    out += "# made by " + made_by + "\n";
    for (const std::string& note : site.notes) out += "# note: " + note + "\n";
    for (const SiteResidueId& r : site.residues) out += chain_word(r.chain) + " " + std::to_string(r.number) + "\n";
    return out;
}

std::optional<LigandChoice> ligand_of_text(std::string_view text) {
    // NAME[ chain WORD[ number NUMBER]][ (SOURCE)], as LigandChoice::text() writes it.
    std::string_view words[6];
    int count = 0;
    split_words(text, words, 6, count);
    if (count == 0) return std::nullopt;
    std::string choice(words[0]);
    int i = 1;
    if (i + 1 < count && words[i] == "chain") {
        std::string_view chain = words[i + 1];
        if (chain.size() > 2 && chain.front() == '[' && chain.back() == ']') chain = chain.substr(1, chain.size() - 2);
        choice += ":" + std::string(chain);
        i += 2;
        if (i + 1 < count && words[i] == "number") {
            choice += ":" + std::string(words[i + 1]);
            i += 2;
        }
    }
    if (i < count && words[i].front() != '(') return std::nullopt;
    try {
        return parse_ligand_choice(choice, ErrorKind::SiteList);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<LigandChoice> residue_list_ligand(const std::string& path) {
    // The list was read already: a pipe or a device would not give its text again, or would block.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    LineReader reader(in);
    std::string line;
    const std::string_view tag = "# ligand: ";
    while (reader.next(line)) {
        if (line.empty() || line[0] != '#') {
            if (line.empty() || line[0] == '\n' || line[0] == ' ') continue;
            return std::nullopt;  // the residues begin: the header is over
        }
        if (line.compare(0, tag.size(), tag) != 0) continue;
        return ligand_of_text(std::string_view(line).substr(tag.size()));
    }
    return std::nullopt;
}

std::vector<Residue> listed_residues(const LigandSite& site) {
    std::vector<Residue> residues;
    for (const SiteResidueId& id : site.residues) {
        Residue r;
        r.chain = id.chain[0];
        if (id.chain.size() > 1) r.long_chain = id.chain;
        r.number = id.number;
        residues.push_back(std::move(r));
    }
    return residues;
}

bool is_ligand_word(const std::string& word) { return word.rfind(kLigandWordPrefix, 0) == 0; }

}  // namespace kavolta
