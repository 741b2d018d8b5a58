#include "structure/structure_atoms.h"

#include <sstream>

#include "core/text.h"
#include "structure/mol2_reader.h"
#include "structure/reader_support.h"
#include "structure/structure_file.h"
#include "structure/structure_reader.h"
#include "structure/structure_text.h"

namespace kavolta {

using namespace reader_support;

namespace {

std::string trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string upper(std::string text) {
    for (char& c : text) c = upper(c);
    return text;
}

}  // namespace

std::string pdb_line_element(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Right-justified, as the format has it: " C", "FE". Other text there
    // ("F " of "1GPDF  6", digits of a line number) is no element.
    if (line.size() >= 78 && is_alpha(line[77]) && (line[76] == ' ' || is_alpha(line[76])))
        return upper(trimmed(line.substr(76, 2)));
    std::string name(line.substr(std::min<std::size_t>(12, line.size()), 4));
    name.resize(4, ' ');
    if (is_alpha(name[0]))
        return is_digit(name[1]) ? std::string(1, upper(name[0])) : upper(trimmed(std::string_view(name).substr(0, 2)));
    std::string rest = trimmed(name);
    std::size_t k = 0;
    while (k < rest.size() && is_digit(rest[k])) ++k;
    return k < rest.size() ? std::string(1, upper(rest[k])) : std::string();
}

std::vector<StructureAtom> pdb_text_atoms(const std::string& text) {
    std::vector<StructureAtom> atoms;
    std::istringstream in(text);
    LineReader reader(in);
    std::string line;
    while (reader.next(line)) {
        if (starts_with(line, "ENDMDL")) break;  // the first model only
        const bool hetero = starts_with(line, "HETATM");
        if (!hetero && !starts_with(line, "ATOM")) continue;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const std::size_t length = line.size();
        if (line.size() < 80) line.resize(80, ' ');
        StructureAtom a;
        a.hetero = hetero;
        a.atom_name = trimmed(line.substr(12, 4));
        a.altloc = line[16];
        a.residue_name = trimmed(line.substr(17, 3));
        a.chain = std::string(1, line[21]);
        a.number = parse_int(line.substr(22, 4));
        a.insertion = line[26];
        a.coord =
            Point{parse_double(line.substr(30, 8)), parse_double(line.substr(38, 8)), parse_double(line.substr(46, 8))};
        a.element = pdb_line_element(std::string_view(line).substr(0, length));
        atoms.push_back(std::move(a));
    }
    return atoms;
}

std::vector<StructureAtom> mol2_text_atoms(const std::string& text) {
    std::vector<StructureAtom> atoms;
    std::istringstream in(text);
    LineReader reader(in);
    std::string line;
    bool inside = false;
    while (reader.next(line)) {
        if (!inside) {
            inside = starts_with(line, "@<TRIPOS>ATOM");
            continue;
        }
        if (starts_with(line, "@<TRIPOS")) break;
        std::string_view fields[8];
        int count = 0;
        split_words(line, fields, 8, count);
        if (count < 6) continue;
        StructureAtom a;
        a.hetero = true;
        a.atom_name = std::string(fields[1]);
        a.coord = Point{parse_double(fields[2]), parse_double(fields[3]), parse_double(fields[4])};
        a.element = upper(std::string(fields[5].substr(0, fields[5].find('.'))));
        if (count >= 8) {
            bool has_number = false;
            split_substructure_name(fields[7], a.residue_name, a.number, has_number);
        }
        a.chain = std::string(1, ' ');
        atoms.push_back(std::move(a));
    }
    return atoms;
}


std::vector<StructureAtom> read_structure_atoms(const std::string& path) { return read_structure_file(path).atoms; }

}  // namespace kavolta
