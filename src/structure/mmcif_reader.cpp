#include "structure/mmcif_reader.h"

#include <gemmi/cif.hpp>
#include <gemmi/to_cif.hpp>
#include <sstream>

#include "core/text.h"
#include "structure/pdb_reader.h"
#include "structure/reader_support.h"
#include "structure/structure_text.h"

namespace kavolta {

using namespace reader_support;
namespace cif = gemmi::cif;

namespace {

enum Column {
    kX,
    kY,
    kZ,
    kGroup,
    kElement,
    kAuthAtom,
    kLabelAtom,
    kAuthComp,
    kLabelComp,
    kAuthChain,
    kLabelChain,
    kAuthNumber,
    kLabelNumber,
    kInsertion,
    kAltloc,
    kModel,
};

const std::vector<std::string> kColumns{
    "Cartn_x",        "Cartn_y",
    "Cartn_z",        "?group_PDB",
    "?type_symbol",   "?auth_atom_id",
    "?label_atom_id", "?auth_comp_id",
    "?label_comp_id", "?auth_asym_id",
    "?label_asym_id", "?auth_seq_id",
    "?label_seq_id",  "?pdbx_PDB_ins_code",
    "?label_alt_id",  "?pdbx_PDB_model_num",
};

// A message of gemmi or of the CIF grammar, on one line and of bounded length.
std::string one_line(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (out.size() >= 200) break;
        out.push_back(c == '\n' || c == '\r' || c == '\t' || c == '\0' ? ' ' : c);
    }
    return out;
}

cif::Document parse(const std::string& text, const std::string& path) {
    try {
        return cif::read_memory(text.data(), text.size(), path.c_str());
    } catch (const std::exception& e) {
        throw Error(format("ERROR:\tCannot read mmCIF file \"%s\": %s\n", path.c_str(), one_line(e.what()).c_str()),
                    ErrorKind::Structure);
    }
}

// The _atom_site table of the first block that has one.
cif::Table atom_site_table(cif::Document& doc, const std::string& path) {
    for (cif::Block& block : doc.blocks) {
        cif::Table table = block.find("_atom_site.", kColumns);
        if (table.ok()) return table;
    }
    throw Error(format("ERROR:\tNo _atom_site table with coordinates in mmCIF file \"%s\".\n", path.c_str()),
                ErrorKind::Structure);
}

std::string text_of(cif::Table::Row& row, int column) { return row.has(column) ? cif::as_string(row[column]) : ""; }

// The author field, or the label field when the file gives no author field.
std::string author_or_label(cif::Table::Row& row, int author, int label) {
    if (row.has2(author)) return cif::as_string(row[author]);
    return text_of(row, label);
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

char one_char(const std::string& text) { return text.empty() ? ' ' : text[0]; }

}  // namespace

std::vector<StructureAtom> read_mmcif_atoms(const std::string& text, const std::string& path) {
    cif::Document doc = parse(text, path);
    cif::Table table = atom_site_table(doc, path);
    std::vector<StructureAtom> atoms;
    atoms.reserve(table.length());
    std::string first_model;
    bool first = true;
    for (std::size_t i = 0; i < table.length(); ++i) {
        cif::Table::Row row = table[static_cast<int>(i)];
        std::string model = text_of(row, kModel);
        if (first) first_model = model;
        first = false;
        if (model != first_model) continue;  // the first model only
        StructureAtom a;
        std::string group = text_of(row, kGroup);
        a.hetero = group == "HETATM";
        if (!group.empty() && group != "ATOM" && group != "HETATM") continue;
        a.atom_name = author_or_label(row, kAuthAtom, kLabelAtom);
        a.residue_name = author_or_label(row, kAuthComp, kLabelComp);
        a.chain = author_or_label(row, kAuthChain, kLabelChain);
        if (a.chain.empty()) a.chain = std::string(1, ' ');
        a.number = parse_int(author_or_label(row, kAuthNumber, kLabelNumber));
        a.insertion = one_char(text_of(row, kInsertion));
        a.altloc = one_char(text_of(row, kAltloc));
        a.element = upper(letters_and_digits(text_of(row, kElement)));
        a.coord = Point{parse_double(text_of(row, kX)), parse_double(text_of(row, kY)), parse_double(text_of(row, kZ))};
        atoms.push_back(std::move(a));
    }
    return atoms;
}

void input_read_mmcif(Protein& site, std::ostream& log) {
    const std::vector<StructureAtom> atoms = read_mmcif_atoms(read_structure_text(site.file_name), site.file_name);
    AtomRecordFiller filler(site, "mmCIF", log);
    for (const StructureAtom& a : atoms) {
        if (a.hetero) continue;
        // The fields as the PDB columns would hold them.
        PdbLine f;
        f.atom_name = letters_and_digits(std::string_view(a.atom_name).substr(0, 4));
        f.residue_name = letters_and_digits(std::string_view(a.residue_name).substr(0, kResidueNameWidth));
        f.chain = a.chain[0];
        if (a.chain.size() > 1) f.long_chain = a.chain;
        f.number = a.number;
        f.coord = a.coord;
        f.element = a.element.substr(0, 2);
        filler.add(f);
    }
    filler.finish(site);
}

std::string mmcif_with_moved_atoms(const std::string& text, const std::string& path,
                                   const std::function<Point(const Point&)>& move) {
    cif::Document doc = parse(text, path);
    cif::Table table = atom_site_table(doc, path);
    for (std::size_t i = 0; i < table.length(); ++i) {
        cif::Table::Row row = table[static_cast<int>(i)];
        Point p{parse_double(cif::as_string(row[kX])), parse_double(cif::as_string(row[kY])),
                parse_double(cif::as_string(row[kZ]))};
        Point q = move(p);
        row[kX] = format("%.3f", q.x);
        row[kY] = format("%.3f", q.y);
        row[kZ] = format("%.3f", q.z);
    }
    std::ostringstream out;
    cif::write_cif_to_stream(out, doc, cif::Style::PreferPairs);
    return out.str();
}

}  // namespace kavolta
