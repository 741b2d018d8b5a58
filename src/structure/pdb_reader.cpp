#include "structure/pdb_reader.h"

#include "core/text.h"
#include "structure/reader_support.h"
#include "structure/residue_type.h"
#include "structure/structure_atoms.h"

namespace kavolta {

using namespace reader_support;

std::optional<std::string> substr(std::string_view text, std::size_t start, std::size_t length) {
    if (text.empty() || text.size() < start + length) return std::nullopt;
    return std::string(text.substr(start, length));
}

PdbLine readPDBLine(std::string_view line, PdbElements elements) {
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
        if (elements == PdbElements::ColumnsOrName)
            f.element = pdb_line_element(line);
        else if (line.size() > 76)
            f.element = letters_and_digits(line.substr(76, 2));
    }
    return f;
}

AtomRecordFiller::AtomRecordFiller(const Protein& site, const char* format_name, std::ostream& log,
                                   MissingChains missing)
    : work_(working_site(site)), format_name_(format_name), log_(log), missing_(missing) {}

void AtomRecordFiller::add(const PdbLine& f) {
    const char* path = work_.file_name.c_str();
    bool same_block =
        f.chain == previous_chain_ && f.long_chain == previous_long_chain_ && f.number == previous_number_;
    if (!same_block) {
        chains_.add(chain_text(f.chain, f.long_chain));
        current_ = find_residue(work_, f.chain, f.long_chain, f.number);
        if (current_ >= 0) {
            Residue& r = work_.residues[static_cast<std::size_t>(current_)];
            if (!r.name.empty() && names_differ(r.name, f.residue_name))
                throw Error(
                    format("ERROR:\tAmbiguous %s input. Residue ", format_name_.c_str()) +
                        chain_text(f.chain, f.long_chain) +
                        format(" %s%d was found twice in file \"%s\"\n", f.residue_name.c_str(), f.number, path),
                    ErrorKind::Structure);
            r.name = f.residue_name;
            r.type = aa_short(r.name, log_);
            r.chain = f.chain;
            r.long_chain = f.long_chain;
            r.number = f.number;
        }
    }
    if (current_ >= 0) {
        Residue& r = work_.residues[static_cast<std::size_t>(current_)];
        if (r.atom_count() >= kMaxAtomsPerResidue)
            throw Error(
                format("ERROR:\tExceeding the maximum number of atoms for residue ") +
                    chain_text(f.chain, f.long_chain) +
                    format(" %s%d in %s file \"%s\"\n", f.residue_name.c_str(), f.number, format_name_.c_str(), path),
                ErrorKind::Structure);
        add_atom(r, f.element, f.atom_name, f.coord, log_, path);
    }
    previous_chain_ = f.chain;
    previous_long_chain_ = f.long_chain;
    previous_number_ = f.number;
}

void AtomRecordFiller::finish(Protein& site) {
    const char* path = work_.file_name.c_str();
    const std::string missing = missing_residue_messages(work_, work_.file_name, chains_, missing_, [&](std::size_t i) {
        const Residue& r = work_.residues[i];
        return "ERROR:\tResidue " + chain_text(r.chain, r.long_chain) +
               format(" %d is missing in file \"%s\".\n", r.number, path);
    });
    if (!missing.empty())
        throw Error(
            missing + format("ERROR:\tNot all residues were found in %s file \"%s\".\n", format_name_.c_str(), path),
            ErrorKind::MissingResidue);

    for (Residue& r : work_.residues) r.atoms.shrink_to_fit();
    site.residues = std::move(work_.residues);
}

void read_pdb_stream(Protein& site, std::istream& in, std::ostream& log, MissingChains missing, PdbElements elements) {
    AtomRecordFiller filler(site, "PDB", log, missing);
    LineReader reader(in);
    std::string line;
    while (reader.next(line)) {
        // The first model only: the atoms of later models are the same residues again.
        if (starts_with(line, "ENDMDL")) break;
        if (!starts_with(line, "ATOM")) continue;
        filler.add(readPDBLine(line, elements));
    }
    filler.finish(site);
}

void input_read_pdb(Protein& site, std::ostream& log, MissingChains missing, PdbElements elements) {
    std::ifstream in = open_for_reading(site.file_name);
    read_pdb_stream(site, in, log, missing, elements);
}

}  // namespace kavolta
