#include "structure/mol2_reader.h"

#include <vector>

#include "core/text.h"
#include "structure/reader_support.h"
#include "structure/residue_type.h"

namespace kavolta {

using namespace reader_support;

void split_substructure_name(std::string_view text, std::string& residue_name, int& number, bool& has_number) {
    std::size_t k = 0;
    while (k < text.size() && !is_digit(text[k]) && !is_space(text[k])) ++k;
    residue_name = std::string(text.substr(0, std::min<std::size_t>(k, kResidueNameWidth)));
    number = parse_int(text.substr(k), &has_number);
}

namespace {

// Whether a line opens the second molecule of the file: the first molecule
// only is read (counted in `molecules`).
bool starts_later_molecule(const std::string& line, int& molecules) {
    if (!starts_with(line, "@<TRIPOS>MOLECULE")) return false;
    return ++molecules > 1;
}

}  // namespace

void input_read_mol2(Protein& site, std::ostream& log, MissingChains missing) {
    std::ifstream in = open_for_reading(site.file_name);
    read_mol2_stream(site, in, log, missing);
}

void read_mol2_stream(Protein& site, std::istream& in, std::ostream& log, MissingChains missing_chains) {
    Protein work = working_site(site);
    ChainsSeen chains;
    const char* path = site.file_name.c_str();
    std::vector<int> substructure(work.residues.size(), -1);

    // SUBSTRUCTURE pass: tie listed residues to substructure numbers.
    LineReader reader(in);
    std::string line;
    bool inside = false;
    bool found_section = false;
    int molecules = 0;
    while (reader.next(line)) {
        if (!inside) {
            if (starts_later_molecule(line, molecules)) break;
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
        chains.add(std::string(1, chain));
        int index = find_residue(work, chain, number);
        if (index < 0) continue;
        int& recorded = substructure[static_cast<std::size_t>(index)];
        if (recorded != -1 && recorded != subst)
            throw Error(
                format("ERROR:\tAmbiguous SYBMOL2 input. Residue %c %d (Subs %d) was found twice in file \"%s\"\n",
                       chain, number, subst, path),
                ErrorKind::Structure);
        Residue& r = work.residues[static_cast<std::size_t>(index)];
        r.name = residue_name;
        r.type = aa_short(r.name, log);
        r.chain = chain;
        r.number = number;
        recorded = subst;
    }
    if (!found_section)
        throw Error(format("ERROR:\tUnable to find the Substructure section in SYBMOL2 file \"%s\".", path),
                    ErrorKind::Structure);

    // ATOM pass: the atoms of the tied substructures.
    in.clear();
    in.seekg(0);
    LineReader atoms(in);
    inside = false;
    int previous = 9999;
    int current = -1;
    molecules = 0;
    while (atoms.next(line)) {
        if (!inside) {
            if (starts_later_molecule(line, molecules)) break;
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
                    throw Error(format("ERROR:\tAmbiguous SYBMOL2 input. Residue %c %s%d (Subs %d) was found twice in "
                                       "file \"%s\"\n",
                                       r.chain, r.name.c_str(), r.number, subst, path),
                                ErrorKind::Structure);
            }
        }
        if (current >= 0) {
            Residue& r = work.residues[static_cast<std::size_t>(current)];
            if (r.atom_count() >= kMaxAtomsPerResidue)
                throw Error(format("ERROR:\tExceeding the maximum number of atoms for residue %c %s%d (Subs %d) in "
                                   "SYBMOL2 file \"%s\"\n",
                                   r.chain, r.name.c_str(), r.number, subst, path),
                            ErrorKind::Structure);
            Point coord{parse_double(fields[2]), parse_double(fields[3]), parse_double(fields[4])};
            add_atom(r, element, std::string(fields[1]), coord, log, path);
        }
        previous = subst;
    }

    const std::string missing =
        missing_residue_messages(work, site.file_name, chains, missing_chains, [&](std::size_t i) {
            const Residue& r = work.residues[i];
            return format("ERROR:\tResidue %c %d (Subs %d) is missing in file \"%s\".\n", r.chain, r.number,
                          substructure[i], path);
        });
    if (!missing.empty())
        throw Error(missing + format("ERROR:\tNot all residues were found in SYBMOL2 file \"%s\".\n", path),
                    ErrorKind::MissingResidue);

    for (Residue& r : work.residues) r.atoms.shrink_to_fit();
    site.residues = std::move(work.residues);
}

}  // namespace kavolta
