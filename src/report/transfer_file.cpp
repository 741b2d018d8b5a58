/*
 * Writes each hit's moved ligand as an SDF record or an mmCIF block, the format being chosen by
 * the output file's suffix. TransferWriter keeps the reference's name from begin, so begin must
 * come before the first write, and then builds one complete record per ligand as a string. Both
 * builders find element symbols in the same way, but only SDF needs bonds, which are worked out
 * from distances. The stream is checked after each record and again at the end.
 */
#include "report/transfer_file.h"

#include <algorithm>
#include <cctype>
#include <gemmi/cifdoc.hpp>
#include <gemmi/elem.hpp>
#include <gemmi/to_cif.hpp>
#include <sstream>

#include "core/text.h"
#include "report/quoting.h"

namespace kavolta {

namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The element of an atom, as the file gives it or, when it does not say, the
// letters its name starts with ("C12" -> "C").
gemmi::Element element_of(const ViewAtom& a) {
    if (!a.element.empty()) return gemmi::Element(a.element);
    std::string letters;
    for (char c : a.name) {
        // Only the leading letters count: "C12" gives "C", and a name that starts with a digit
        // gives none and so an unknown element.
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        letters += c;
    }
    // Two letters are tried before one, so "CL1" is chlorine, while "OXT" first tries "OX", which
    // is no element, and falls back to oxygen.
    gemmi::Element e(letters.substr(0, 2));
    return e.elem == gemmi::El::X && !letters.empty() ? gemmi::Element(letters.substr(0, 1)) : e;
}

// A name as the element column writes it: "C", "Fe"; "X" for an atom whose element is not known.
std::string symbol_of(const ViewAtom& a) { return element_of(a).name(); }

// Text from a file as one line of SDF data: printable ASCII, and no "$$$$" at its start.
std::string sdf_text(const std::string& text) {
    // A leading "$" is written as \x24 so that a value cannot be taken for the record's end. An
    // empty value becomes "." because a blank line ends an SDF data item.
    std::string line = comment_text(text);
    if (!line.empty() && line[0] == '$') line = "\\x24" + line.substr(1);
    return line.empty() ? "." : line;
}

}  // namespace

std::optional<TransferFormat> transfer_format(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ends_with(lower, ".cif") || ends_with(lower, ".mmcif")) return TransferFormat::Mmcif;
    if (ends_with(lower, ".sdf") || ends_with(lower, ".mol")) return TransferFormat::Sdf;
    return std::nullopt;
}

TransferFormat transfer_format_of(const std::string& path, const char* option) {
    if (const std::optional<TransferFormat> f = transfer_format(path)) return *f;
    throw Error(format("ERROR:\t%s %s: the file's suffix chooses its format: .cif or .mmcif for mmCIF, .sdf or .mol "
                       "for SDF.\n",
                       option, path.c_str()),
                ErrorKind::Usage);
}

std::vector<std::pair<int, int>> distance_bonds(const std::vector<ViewAtom>& atoms) {
    std::vector<float> radius;
    // A radius of -1 marks an unknown element for the pair loop below.
    for (const ViewAtom& a : atoms)
        radius.push_back(element_of(a).elem == gemmi::El::X ? -1.0f : element_of(a).covalent_r());
    std::vector<std::pair<int, int>> bonds;
    for (std::size_t i = 0; i < atoms.size(); ++i)
        for (std::size_t k = i + 1; k < atoms.size(); ++k) {
            if (radius[i] < 0 || radius[k] < 0) continue;  // an unknown element bonds nothing
            const Point& p = atoms[i].coord;
            const Point& q = atoms[k].coord;
            const double d2 = square(p.x - q.x) + square(p.y - q.y) + square(p.z - q.z);
            // The test compares squares, so no root is taken. With two radii of 0.76 the reach is
            // 1.97, so atoms 1.54 apart (2.37 against 3.88) are bonded and atoms 2.5 apart are
            // not.
            const double reach = static_cast<double>(radius[i]) + static_cast<double>(radius[k]) + 0.45;
            if (d2 >= 0.4 * 0.4 && d2 <= reach * reach) bonds.emplace_back(static_cast<int>(i), static_cast<int>(k));
        }
    return bonds;
}

std::string sdf_record(const TransferredLigand& ligand, const std::string& reference) {
    const std::vector<ViewAtom>& atoms = ligand.group.atoms;
    const std::vector<std::pair<int, int>> bonds = distance_bonds(atoms);
    // The counts line and the bond lines have fields three characters wide, so a count of 1000
    // would run into its neighbour. The check stands before any text is built, so no partial
    // record is returned.
    if (atoms.size() > 999 || bonds.size() > 999)
        throw Error(format("ERROR:\tThe ligand %s of target %lld has %zu atoms and %zu bonds: an SDF (V2000) record "
                           "holds at most 999 of each; write mmCIF (.cif) instead.\n",
                           comment_text(ligand.ligand).c_str(), ligand.index, atoms.size(), bonds.size()),
                    ErrorKind::Output);
    std::string s = ligand.block + "\n";
    s += "  Kavolta           3D\n";
    // The title, program and comment lines must be exactly three, since readers find the counts
    // line by its position. The comment is cut to 80 characters.
    s += sdf_text(format("%s of %s moved onto the reference", ligand.ligand.c_str(), ligand.target.c_str()))
             .substr(0, 80) +
         "\n";
    s += format("%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", atoms.size(), bonds.size());
    for (const ViewAtom& a : atoms)
        s += format("%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", a.coord.x, a.coord.y, a.coord.z,
                    symbol_of(a).c_str());
    // Bond lines count atoms from 1 while distance_bonds counts from 0, so the pair (0, 1) is
    // written as 1 and 2. The bond type is 1 throughout, because the pairs carry no bond order.
    for (const auto& [i, k] : bonds) s += format("%3d%3d  1  0\n", i + 1, k + 1);
    s += "M  END\n";
    // A data item is a header line, one line of value and a blank line that closes it.
    auto item = [&](const char* name, const std::string& value) {
        s += format("> <%s>\n%s\n\n", name, sdf_text(value).c_str());
    };
    item("kavolta_target_index", std::to_string(ligand.index));
    item("kavolta_target", ligand.target);
    item("kavolta_site", ligand.site);
    item("kavolta_ligand", ligand.ligand);
    item("kavolta_reference", reference);
    s += "$$$$\n";
    return s;
}

std::string mmcif_block(const TransferredLigand& ligand, const std::string& reference) {
    namespace cif = gemmi::cif;
    cif::Document doc;
    doc.blocks.emplace_back(ligand.block);
    cif::Block& block = doc.blocks.back();
    // An empty text becomes "?", the CIF mark for an unknown value; other texts are made printable
    // first and then quoted where CIF needs it.
    auto quoted = [](const std::string& text) {
        return text.empty() ? std::string("?") : cif::quote(comment_text(text));
    };
    block.set_pair("_entry.id", ligand.block);
    block.set_pair("_kavolta_transfer.target_index", std::to_string(ligand.index));
    block.set_pair("_kavolta_transfer.target", quoted(ligand.target));
    block.set_pair("_kavolta_transfer.site", quoted(ligand.site));
    block.set_pair("_kavolta_transfer.ligand", quoted(ligand.ligand));
    block.set_pair("_kavolta_transfer.reference", quoted(reference));
    cif::Loop& loop = block.init_mmcif_loop(
        "_atom_site.", {"group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
                        "label_asym_id", "label_entity_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y",
                        "Cartn_z", "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num"});
    const ViewLigand& g = ligand.group;
    // A blank chain is written as ".", and the same word fills both the label and the auth column
    // below, so the two agree.
    const std::string chain = g.chain.empty() || g.chain == " " ? "." : cif::quote(comment_text(g.chain));
    const std::string insertion = g.insertion == ' ' ? "?" : cif::quote(comment_text(std::string(1, g.insertion)));
    // Atom ids start at 1 in each block. The row's values must stay in the order of the column
    // names given to init_mmcif_loop.
    int serial = 0;
    for (const ViewAtom& a : g.atoms)
        loop.add_row({"HETATM", std::to_string(++serial), symbol_of(a), cif::quote(comment_text(a.name)), ".",
                      cif::quote(comment_text(g.name)), chain, "1", ".", insertion, format("%.3f", a.coord.x),
                      format("%.3f", a.coord.y), format("%.3f", a.coord.z), "1", "0", std::to_string(g.number), chain,
                      "1"});
    std::ostringstream out;
    cif::write_cif_to_stream(out, doc, cif::Style::PreferPairs);
    return out.str();
}

void TransferWriter::begin(const RunInfo& run) { reference_ = run.reference; }

void TransferWriter::write(const TargetResult& result) {
    const std::optional<TransferredLigand> ligand = transferred_ligand(result);
    // A record without a transferred ligand writes nothing and is not counted, so it leaves no
    // stray blank line.
    if (!ligand) return;
    if (format_ == TransferFormat::Sdf) {
        out_ << sdf_record(*ligand, reference_);
    } else {
        // The separator goes before each block but the first, so the file neither starts nor ends
        // with an extra one.
        if (blocks_ > 0) out_ << '\n';
        out_ << mmcif_block(*ligand, reference_);
    }
    ++blocks_;
    check();
}

void TransferWriter::end(const RunSummary&) { check(); }

void TransferWriter::check() {
    // Buffered output can fail late, so the stream is flushed before its state is tested.
    out_.flush();
    if (!out_)
        throw Error(format("ERROR:\tCannot write the transferred ligands to %s\n", name_.c_str()), ErrorKind::Output);
}

}  // namespace kavolta
