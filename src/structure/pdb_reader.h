// The PDB reader: fills a site's listed residues from the ATOM records of a PDB file.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "structure/missing_residues.h"
#include "structure/protein.h"

namespace kavolta {

// `length` characters of `text` from `start`, or none when the text is empty
// or shorter than start + length.
std::optional<std::string> substr(std::string_view text, std::size_t start, std::size_t length);

struct PdbLine {
    std::string atom_name;
    std::string residue_name;
    char chain = ' ';
    std::string long_chain;  // a chain name of several characters (mmCIF only); empty otherwise
    int number = 0;
    Point coord;
    std::string element;
};

// Where an ATOM line's element comes from.
enum class PdbElements {
    // Columns 77-78 as they are (their letters and digits): the reading of a
    // plain ".pdb" file with a residue list, in which blank or other columns
    // store no atom.
    Columns,
    // Columns 77-78 when they hold a right-justified element, else the atom
    // name's element (pdb_line_element): how kavolta-site reads atoms, so that
    // the residues it lists from files whose last columns carry a segment id
    // or a line number have their atoms.
    ColumnsOrName,
};

// Cuts the fields of one ATOM line. A field whose columns lie beyond the end
// of the line is read as empty (a number as 0).
PdbLine readPDBLine(std::string_view line, PdbElements elements = PdbElements::Columns);

// Fills the listed residues of a site from ATOM records handed over in file
// order: the rule of the PDB reader, shared by the mmCIF reader so that both
// give the same site. `format_name` ("PDB", "mmCIF") goes into the messages;
// `missing` says how listed residues that are not there are reported.
class AtomRecordFiller {
public:
    AtomRecordFiller(const Protein& site, const char* format_name, std::ostream& log,
                     MissingChains missing = MissingChains::EachResidue);
    void add(const PdbLine& record);
    // Checks that every listed residue was found and hands the residues to `site`.
    void finish(Protein& site);

private:
    Protein work_;
    std::string format_name_;
    std::ostream& log_;
    MissingChains missing_;
    ChainsSeen chains_;
    char previous_chain_ = '?';
    std::string previous_long_chain_;
    int previous_number_ = 9999;
    int current_ = -1;
};

// Fills every listed residue from the PDB file `site.file_name`.
void input_read_pdb(Protein& site, std::ostream& log, MissingChains missing = MissingChains::EachResidue,
                    PdbElements elements = PdbElements::Columns);
// The same from PDB text already open (an inflated file); `site.file_name` names it in messages.
void read_pdb_stream(Protein& site, std::istream& in, std::ostream& log,
                     MissingChains missing = MissingChains::EachResidue, PdbElements elements = PdbElements::Columns);

}  // namespace kavolta
