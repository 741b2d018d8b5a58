#include "input/structure_reader.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "input/residue_type.h"
#include "input/text.h"

namespace kavolta {

namespace {

// Letters and digits of a field, in their order.
std::string letters_and_digits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (is_alnum(c)) out.push_back(c);
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Opens a structure or list file for reading; a directory counts as unreadable.
std::ifstream open_for_reading(const std::string& path) {
    std::error_code ec;
    std::ifstream in;
    if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open()) throw Error(format("ERROR:\tCannot open file %s for reading\n", path.c_str()));
    return in;
}

// The working copy a reader fills: the listed residues without atoms.
Protein working_site(const Protein& site) {
    Protein work;
    protein_initialize(work);
    work.file_name = site.file_name;
    work.residue_file_name = site.residue_file_name;
    work.center = site.center;
    work.residues = site.residues;
    for (Residue& r : work.residues) {
        r.atoms.clear();
        r.atoms.reserve(kMaxAtomsPerResidue);
    }
    return work;
}

enum class ElementClass { Store, DropSilently, Unknown };

ElementClass classify_element(std::string_view element) {
    if (element == "C" || element == "N" || element == "O" || element == "S") return ElementClass::Store;
    if (element == "H" || element == "L") return ElementClass::DropSilently;
    return ElementClass::Unknown;
}

// Classifies the element and stores the atom when it is one of C, N, O, S.
// A coordinate that is not a finite number (nan, inf, or beyond the double
// range) in an atom to be stored stops the run.
void add_atom(Residue& residue, std::string_view element, const std::string& name, const Point& coord,
              std::ostream& log, const char* path) {
    switch (classify_element(element)) {
        case ElementClass::Store: {
            if (!std::isfinite(coord.x) || !std::isfinite(coord.y) || !std::isfinite(coord.z))
                throw Error(format("ERROR:\tAtom %s of residue %c %s%d has a coordinate that is not a finite number "
                                   "in file \"%s\".\n",
                                   name.substr(0, kAtomNameWidth).c_str(), residue.chain, residue.name.c_str(),
                                   residue.number, path));
            Atom atom;
            atom.element = element[0];
            atom.name = name.substr(0, kAtomNameWidth);
            atom.coord = coord;
            residue.atoms.push_back(std::move(atom));
            break;
        }
        case ElementClass::DropSilently:
            break;
        case ElementClass::Unknown:
            log << "WARNING:\tDon't know what to do with element \"" << element << "\". Ignoring for now!\n";
            break;
    }
}

int find_residue(const Protein& site, char chain, int number) {
    for (std::size_t i = 0; i < site.residues.size(); ++i)
        if (site.residues[i].chain == chain && site.residues[i].number == number) return static_cast<int>(i);
    return -1;
}

bool names_differ(const std::string& a, const std::string& b) {
    return a.substr(0, 4) != b.substr(0, 4);
}

}  // namespace

std::optional<std::string> substr(std::string_view text, std::size_t start, std::size_t length) {
    if (text.empty() || text.size() < start + length) return std::nullopt;
    return std::string(text.substr(start, length));
}

PdbLine readPDBLine(std::string_view line) {
    PdbLine f;
    auto field = [&](std::size_t start, std::size_t length) { return substr(line, start, length).value_or(""); };
    f.atom_name = letters_and_digits(field(12, 4));
    f.residue_name = letters_and_digits(field(17, 3));
    auto chain = substr(line, 21, 1);
    f.chain = chain ? (*chain)[0] : '\0';
    f.number = parse_int(field(22, 4));
    // Coordinates only when all three fields lie within the line.
    if (line.size() >= 54) {
        f.coord = Point{parse_double(field(30, 8)), parse_double(field(38, 8)), parse_double(field(46, 8))};
        // The element takes what the line holds of columns 77-78 (a last line
        // may lack its line end).
        if (line.size() > 76) f.element = letters_and_digits(line.substr(76, 2));
    }
    return f;
}

void input_read_pdb(Protein& site, std::ostream& log) {
    Protein work = working_site(site);
    std::ifstream in = open_for_reading(site.file_name);
    const char* path = site.file_name.c_str();

    char previous_chain = '?';
    int previous_number = 9999;
    int current = -1;
    LineReader reader(in);
    std::string line;
    while (reader.next(line)) {
        if (!starts_with(line, "ATOM")) continue;
        PdbLine f = readPDBLine(line);
        bool same_block = f.chain == previous_chain && f.number == previous_number;
        if (!same_block) {
            current = find_residue(work, f.chain, f.number);
            if (current >= 0) {
                Residue& r = work.residues[static_cast<std::size_t>(current)];
                if (!r.name.empty() && names_differ(r.name, f.residue_name))
                    throw Error(format("ERROR:\tAmbiguous PDB input. Residue %c %s%d was found twice in file \"%s\"\n",
                                       f.chain, f.residue_name.c_str(), f.number, path));
                r.name = f.residue_name;
                r.type = aa_short(r.name, log);
                r.chain = f.chain;
                r.number = f.number;
            }
        }
        if (current >= 0) {
            Residue& r = work.residues[static_cast<std::size_t>(current)];
            if (r.atom_count() >= kMaxAtomsPerResidue)
                throw Error(format(
                    "ERROR:\tExceeding the maximum number of atoms for residue %c %s%d in PDB file \"%s\"\n", f.chain,
                    f.residue_name.c_str(), f.number, path));
            add_atom(r, f.element, f.atom_name, f.coord, log, path);
        }
        previous_chain = f.chain;
        previous_number = f.number;
    }

    std::string missing;
    for (const Residue& r : work.residues)
        if (r.atom_count() == 0)
            missing += format("ERROR:\tResidue %c %d is missing in file \"%s\".\n", r.chain, r.number, path);
    if (!missing.empty())
        throw Error(missing + format("ERROR:\tNot all residues were found in PDB file \"%s\".\n", path));

    for (Residue& r : work.residues) r.atoms.shrink_to_fit();
    site.residues = std::move(work.residues);
}

void split_substructure_name(std::string_view text, std::string& residue_name, int& number, bool& has_number) {
    std::size_t k = 0;
    while (k < text.size() && !is_digit(text[k]) && !is_space(text[k])) ++k;
    residue_name = std::string(text.substr(0, std::min<std::size_t>(k, kResidueNameWidth)));
    number = parse_int(text.substr(k), &has_number);
}

void input_read_mol2(Protein& site, std::ostream& log) {
    Protein work = working_site(site);
    std::ifstream in = open_for_reading(site.file_name);
    const char* path = site.file_name.c_str();
    std::vector<int> substructure(work.residues.size(), -1);

    // SUBSTRUCTURE pass: tie listed residues to substructure numbers.
    LineReader reader(in);
    std::string line;
    bool inside = false;
    bool found_section = false;
    while (reader.next(line)) {
        if (!inside) {
            if (starts_with(line, "@<TRIPOS>SUBSTRUCTURE")) inside = found_section = true;
            continue;
        }
        if (starts_with(line, "@<TRIPOS")) break;
        std::string_view fields[6];
        int count = 0;
        split_words(line, fields, 6, count);
        if (count < 6) continue;  // blank or incomplete line
        bool ok = false;
        int subst = parse_int(fields[0], &ok);
        if (!ok) continue;
        std::string residue_name;
        int number = 0;
        bool has_number = false;
        split_substructure_name(fields[1], residue_name, number, has_number);
        if (!has_number) continue;
        if (fields[3] != "RESIDUE") continue;
        char chain = fields[5][0];
        int index = find_residue(work, chain, number);
        if (index < 0) continue;
        int& recorded = substructure[static_cast<std::size_t>(index)];
        if (recorded != -1 && recorded != subst)
            throw Error(format("ERROR:\tAmbiguous SYBMOL2 input. Residue %c %d (Subs %d) was found twice in file \"%s\"\n",
                               chain, number, subst, path));
        Residue& r = work.residues[static_cast<std::size_t>(index)];
        r.name = residue_name;
        r.type = aa_short(r.name, log);
        r.chain = chain;
        r.number = number;
        recorded = subst;
    }
    if (!found_section)
        throw Error(format("ERROR:\tUnable to find the Substructure section in SYBMOL2 file \"%s\".", path));

    // ATOM pass: the atoms of the tied substructures.
    in.clear();
    in.seekg(0);
    LineReader atoms(in);
    inside = false;
    int previous = 9999;
    int current = -1;
    while (atoms.next(line)) {
        if (!inside) {
            if (starts_with(line, "@<TRIPOS>ATOM")) inside = true;
            continue;
        }
        if (starts_with(line, "@<TRIPOS")) break;
        std::string_view fields[8];
        int count = 0;
        split_words(line, fields, 8, count);
        if (count < 8) continue;  // blank or incomplete line
        bool ok = false;
        int subst = parse_int(fields[6], &ok);
        if (!ok) continue;
        std::string residue_name;
        int ignored_number = 0;
        bool ignored = false;
        split_substructure_name(fields[7], residue_name, ignored_number, ignored);
        std::string element(1, fields[5][0]);
        if (subst != previous) {
            current = -1;
            for (std::size_t i = 0; i < substructure.size(); ++i)
                if (substructure[i] != -1 && substructure[i] == subst) {
                    current = static_cast<int>(i);
                    break;
                }
            if (current >= 0) {
                const Residue& r = work.residues[static_cast<std::size_t>(current)];
                if (names_differ(r.name, residue_name))
                    throw Error(format(
                        "ERROR:\tAmbiguous SYBMOL2 input. Residue %c %s%d (Subs %d) was found twice in file \"%s\"\n",
                        r.chain, r.name.c_str(), r.number, subst, path));
            }
        }
        if (current >= 0) {
            Residue& r = work.residues[static_cast<std::size_t>(current)];
            if (r.atom_count() >= kMaxAtomsPerResidue)
                throw Error(format("ERROR:\tExceeding the maximum number of atoms for residue %c %s%d (Subs %d) in "
                                   "SYBMOL2 file \"%s\"\n",
                                   r.chain, r.name.c_str(), r.number, subst, path));
            Point coord{parse_double(fields[2]), parse_double(fields[3]), parse_double(fields[4])};
            add_atom(r, element, std::string(fields[1]), coord, log, path);
        }
        previous = subst;
    }

    std::string missing;
    for (std::size_t i = 0; i < work.residues.size(); ++i) {
        const Residue& r = work.residues[i];
        if (r.atom_count() == 0)
            missing += format("ERROR:\tResidue %c %d (Subs %d) is missing in file \"%s\".\n", r.chain, r.number,
                              substructure[i], path);
    }
    if (!missing.empty())
        throw Error(missing + format("ERROR:\tNot all residues were found in SYBMOL2 file \"%s\".\n", path));

    for (Residue& r : work.residues) r.atoms.shrink_to_fit();
    site.residues = std::move(work.residues);
}

StructureFormat structure_format(const std::string& name) {
    auto ends_with = [&](std::string_view suffix) {
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (name.size() >= 4 && ends_with(".pdb")) return StructureFormat::Pdb;
    if (name.size() >= 5 && ends_with(".mol2")) return StructureFormat::Mol2;
    throw Error(format("ERROR:\tDon't know the format of file \"%s\".\n", name.c_str()));
}

void input_read_protein(Protein& site, std::ostream& log) {
    if (structure_format(site.file_name) == StructureFormat::Pdb)
        input_read_pdb(site, log);
    else
        input_read_mol2(site, log);
}

}  // namespace kavolta
