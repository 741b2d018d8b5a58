#include "structure/mmcif_reader.h"

#include <cmath>
#include <cstdlib>
#include <gemmi/cif.hpp>
#include <gemmi/resinfo.hpp>
#include <gemmi/to_cif.hpp>
#include <map>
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
    kEntity,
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
    "?label_entity_id",
};

// A message of gemmi or of the CIF grammar, on one line and of bounded length.
std::string one_line(const std::string& text, std::size_t limit = 200) {
    std::string out;
    for (char c : text) {
        if (out.size() >= limit) break;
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

// The block with the _atom_site table, and the table.
struct AtomSite {
    cif::Block* block;
    cif::Table table;
};

// The _atom_site table of the first block that has one.
AtomSite atom_site_table(cif::Document& doc, const std::string& path) {
    for (cif::Block& block : doc.blocks) {
        cif::Table table = block.find("_atom_site.", kColumns);
        if (table.ok()) return AtomSite{&block, table};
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

namespace {

// The _entity.type of every entity id of the block.
std::map<std::string, EntityType> entity_types(cif::Block& block) {
    std::map<std::string, EntityType> types;
    cif::Table table = block.find("_entity.", {"id", "type"});
    for (std::size_t i = 0; i < table.length(); ++i) {
        cif::Table::Row row = table[static_cast<int>(i)];
        const std::string type = cif::as_string(row[1]);
        types[cif::as_string(row[0])] = type == "polymer"       ? EntityType::Polymer
                                        : type == "non-polymer" ? EntityType::NonPolymer
                                        : type == "branched"    ? EntityType::Branched
                                        : type == "water"       ? EntityType::Water
                                                                : EntityType::Unknown;
    }
    return types;
}

// Whether a residue name is a standard amino acid or nucleotide, which the
// PDB format writes as ATOM records (modified residues are HETATM records).
bool is_standard_polymer_residue(const std::string& name) {
    if (name == "HID" || name == "HIE" || name == "HIP") return true;
    const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(name);
    return info.found() && (info.is_amino_acid() || info.is_nucleic_acid()) && info.is_standard();
}

// Whether a row is a HETATM record when the file has no _atom_site.group_PDB
// (gemmi's own mmCIF writer leaves it out): by the row's entity, and by the
// residue name where the file gives no entity, under the PDB convention.
bool is_hetero_row(EntityType entity, const std::string& residue_name) {
    switch (entity) {
        case EntityType::NonPolymer:
        case EntityType::Branched:
        case EntityType::Water:
            return true;
        case EntityType::Polymer:
        case EntityType::Unknown:
            break;
    }
    return !is_standard_polymer_residue(residue_name);
}

// A file without _atom_site.group_PDB whose entities call protein residues
// something else (gemmi's converter makes every residue of a chain that starts
// with an ACE cap a non-polymer entity) would have no protein at all: a
// standard amino acid with its backbone atoms N, CA and C is taken as protein
// whatever its entity says.
void take_amino_acids_as_protein(std::vector<StructureAtom>& atoms) {
    std::size_t start = 0;
    while (start < atoms.size()) {
        const StructureAtom& first = atoms[start];
        std::size_t end = start + 1;
        while (end < atoms.size() && atoms[end].chain == first.chain && atoms[end].number == first.number &&
               atoms[end].insertion == first.insertion && atoms[end].residue_name == first.residue_name)
            ++end;
        if (first.hetero && first.entity != EntityType::Water) {
            const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(first.residue_name);
            int backbone = 0;
            for (std::size_t i = start; i < end; ++i)
                for (const char* name : {"N", "CA", "C"})
                    if (atoms[i].atom_name == name) backbone |= 1 << (name[1] == 'A' ? 1 : name[0] == 'N' ? 0 : 2);
            if (backbone == 7 && info.found() && info.is_amino_acid() && info.is_standard())
                for (std::size_t i = start; i < end; ++i) {
                    atoms[i].hetero = false;
                    atoms[i].entity = EntityType::Polymer;
                }
        }
        start = end;
    }
}

std::string first_value(cif::Block& block, const std::string& tag) {
    cif::Column column = block.find_values(tag);
    for (const std::string& value : column)
        if (!cif::is_null(value)) return cif::as_string(value);
    return "";
}

std::optional<double> first_number(cif::Block& block, std::initializer_list<const char*> tags) {
    for (const char* tag : tags) {
        const std::string text = first_value(block, tag);
        char* end = nullptr;
        const double value = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
        if (!text.empty() && end != nullptr && *end == '\0' && std::isfinite(value) && value > 0.0) return value;
    }
    return std::nullopt;
}

EntryInfo mmcif_entry_info(cif::Block& block) {
    EntryInfo info;
    info.id = first_value(block, "_entry.id");
    info.title = one_line(first_value(block, "_struct.title"), 2000);
    cif::Column methods = block.find_values("_exptl.method");
    for (const std::string& value : methods) {
        if (cif::is_null(value)) continue;
        if (!info.method.empty()) info.method += ", ";
        info.method += cif::as_string(value);
    }
    info.resolution =
        first_number(block, {"_refine.ls_d_res_high", "_reflns.d_resolution_high", "_em_3d_reconstruction.resolution"});
    return info;
}

}  // namespace

MmcifEntry read_mmcif_entry(const std::string& text, const std::string& path) {
    cif::Document doc = parse(text, path);
    auto [block, table] = atom_site_table(doc, path);
    const std::map<std::string, EntityType> entities = entity_types(*block);
    const bool has_group = table.has_column(kGroup);
    MmcifEntry entry;
    entry.info = mmcif_entry_info(*block);
    std::vector<StructureAtom>& atoms = entry.atoms;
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
        if (!group.empty() && group != "ATOM" && group != "HETATM") continue;
        a.atom_name = author_or_label(row, kAuthAtom, kLabelAtom);
        a.residue_name = author_or_label(row, kAuthComp, kLabelComp);
        if (auto found = entities.find(text_of(row, kEntity)); found != entities.end()) a.entity = found->second;
        a.hetero = has_group ? group == "HETATM" : is_hetero_row(a.entity, a.residue_name);
        a.chain = author_or_label(row, kAuthChain, kLabelChain);
        if (a.chain.empty()) a.chain = std::string(1, ' ');
        a.number = parse_int(author_or_label(row, kAuthNumber, kLabelNumber));
        a.insertion = one_char(text_of(row, kInsertion));
        a.altloc = one_char(text_of(row, kAltloc));
        a.element = upper(letters_and_digits(text_of(row, kElement)));
        a.coord = Point{parse_double(text_of(row, kX)), parse_double(text_of(row, kY)), parse_double(text_of(row, kZ))};
        atoms.push_back(std::move(a));
    }
    if (!has_group) take_amino_acids_as_protein(atoms);
    return entry;
}

std::vector<StructureAtom> read_mmcif_atoms(const std::string& text, const std::string& path) {
    return read_mmcif_entry(text, path).atoms;
}

void fill_mmcif_site(Protein& site, const std::vector<StructureAtom>& atoms, std::ostream& log) {
    AtomRecordFiller filler(site, "mmCIF", log, MissingChains::ChainOnce);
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

void input_read_mmcif(Protein& site, std::ostream& log) {
    fill_mmcif_site(site, read_mmcif_atoms(read_structure_text(site.file_name), site.file_name), log);
}

std::string mmcif_with_moved_atoms(const std::string& text, const std::string& path,
                                   const std::function<Point(const Point&)>& move) {
    cif::Document doc = parse(text, path);
    cif::Table table = atom_site_table(doc, path).table;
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
