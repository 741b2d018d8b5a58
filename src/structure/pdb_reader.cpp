#include "structure/pdb_reader.h"

#include "core/text.h"
#include "structure/reader_support.h"
#include "structure/residue_type.h"

namespace kavolta {

using namespace reader_support;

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
                                       f.chain, f.residue_name.c_str(), f.number, path),
                                ErrorKind::Structure);
                r.name = f.residue_name;
                r.type = aa_short(r.name, log);
                r.chain = f.chain;
                r.number = f.number;
            }
        }
        if (current >= 0) {
            Residue& r = work.residues[static_cast<std::size_t>(current)];
            if (r.atom_count() >= kMaxAtomsPerResidue)
                throw Error(
                    format("ERROR:\tExceeding the maximum number of atoms for residue %c %s%d in PDB file \"%s\"\n",
                           f.chain, f.residue_name.c_str(), f.number, path),
                    ErrorKind::Structure);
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
        throw Error(missing + format("ERROR:\tNot all residues were found in PDB file \"%s\".\n", path),
                    ErrorKind::MissingResidue);

    for (Residue& r : work.residues) r.atoms.shrink_to_fit();
    site.residues = std::move(work.residues);
}

}  // namespace kavolta
