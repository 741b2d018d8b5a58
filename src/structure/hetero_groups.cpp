#include "structure/hetero_groups.h"

#include <fstream>
#include <map>
#include <tuple>

#include "core/error.h"
#include "core/text.h"
#include "structure/mol2_reader.h"
#include "structure/pdb_reader.h"
#include "structure/reader_support.h"
#include "structure/structure_reader.h"

namespace kavolta {

namespace {

using namespace reader_support;

bool is_water(const std::string& name) { return name == "HOH" || name == "WAT" || name == "DOD" || name == "H2O"; }
bool is_hydrogen(const std::string& element) { return element == "H" || element == "D"; }

// "FE" -> "Fe": the element as viewers spell it.
std::string element_case(std::string e) {
    for (std::size_t i = 1; i < e.size(); ++i)
        if (e[i] >= 'A' && e[i] <= 'Z') e[i] = static_cast<char>(e[i] - 'A' + 'a');
    return e;
}

std::vector<HeteroGroup> pdb_groups(const std::string& path) {
    std::vector<HeteroGroup> groups;
    std::ifstream in = open_for_reading(path);
    LineReader reader(in);
    std::string line;
    while (reader.next(line)) {
        if (starts_with(line, "ENDMDL")) break;
        if (!starts_with(line, "HETATM") || line.size() < 54) continue;
        // Alternate locations: the first one only.
        if (line.size() > 16 && line[16] != ' ' && line[16] != 'A' && line[16] != '1') continue;
        const PdbLine f = readPDBLine(line);
        if (is_water(f.residue_name)) continue;
        std::string element = element_case(f.element);
        if (element.empty()) {
            // Columns 13-14 hold the element when the line does not (right-justified for one letter).
            const std::string name = letters_and_digits(line.substr(12, 2));
            element = element_case(line[12] == ' ' ? name.substr(0, 1) : name);
        }
        if (is_hydrogen(element) || (element.empty() && !f.atom_name.empty() && f.atom_name[0] == 'H')) continue;
        if (groups.empty() || groups.back().chain != f.chain || groups.back().number != f.number ||
            groups.back().name != f.residue_name)
            groups.push_back(HeteroGroup{f.residue_name, f.chain, f.number, {}});
        groups.back().atoms.push_back(HeteroAtom{f.atom_name, element, f.coord});
    }
    return groups;
}

std::vector<HeteroGroup> mol2_groups(const std::string& path) {
    std::ifstream in = open_for_reading(path);
    LineReader reader(in);
    std::string line;
    // Substructure number -> (is a RESIDUE, chain).
    std::map<int, std::pair<bool, char>> substructures;
    std::vector<HeteroGroup> groups;
    enum { None, Atoms, Substructures } section = None;
    std::vector<std::tuple<int, std::string, HeteroAtom>> atoms;  // substructure, its name, the atom
    while (reader.next(line)) {
        if (starts_with(line, "@<TRIPOS>")) {
            section = starts_with(line, "@<TRIPOS>ATOM")           ? Atoms
                      : starts_with(line, "@<TRIPOS>SUBSTRUCTURE") ? Substructures
                                                                   : None;
            continue;
        }
        if (section == Substructures) {
            std::string_view fields[6];
            int count = 0;
            split_words(line, fields, 6, count);
            bool ok = false;
            const int subst = count >= 4 ? parse_int(fields[0], &ok) : 0;
            if (ok) substructures[subst] = {fields[3] == "RESIDUE", count >= 6 ? fields[5][0] : ' '};
        } else if (section == Atoms) {
            std::string_view fields[8];
            int count = 0;
            split_words(line, fields, 8, count);
            if (count < 8) continue;
            bool ok = false;
            const int subst = parse_int(fields[6], &ok);
            if (!ok) continue;
            const std::string_view type = fields[5];
            std::string element = element_case(std::string(type.substr(0, type.find('.'))));
            if (is_hydrogen(element) || element == "Du" || element == "LP") continue;
            atoms.emplace_back(
                subst, std::string(fields[7]),
                HeteroAtom{std::string(fields[1]), element,
                           Point{parse_double(fields[2]), parse_double(fields[3]), parse_double(fields[4])}});
        }
    }
    for (auto& [subst, name, atom] : atoms) {
        auto found = substructures.find(subst);
        if (found == substructures.end() || found->second.first) continue;
        std::string residue_name;
        int number = 0;
        bool has_number = false;
        split_substructure_name(name, residue_name, number, has_number);
        if (is_water(residue_name)) continue;
        if (groups.empty() || groups.back().number != number || groups.back().name != residue_name)
            groups.push_back(HeteroGroup{residue_name, found->second.second, number, {}});
        groups.back().atoms.push_back(std::move(atom));
    }
    return groups;
}

}  // namespace

std::vector<HeteroGroup> read_hetero_groups(const std::string& file_name) {
    try {
        const StructureFormat format = structure_format(file_name);
        if (format == StructureFormat::Pdb) return pdb_groups(file_name);
        if (format == StructureFormat::Mol2) return mol2_groups(file_name);
    } catch (const Error&) {
    }
    return {};
}

}  // namespace kavolta
