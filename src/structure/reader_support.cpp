#include "structure/reader_support.h"

#include <cmath>
#include <filesystem>

#include "core/text.h"

namespace kavolta::reader_support {

// Letters and digits of a field, in their order.
std::string letters_and_digits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (is_alnum(c)) out.push_back(c);
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Opens a structure or list file for reading; a directory counts as unreadable.
std::ifstream open_for_reading(const std::string& path) {
    std::error_code ec;
    std::ifstream in;
    if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open())
        throw Error(format("ERROR:\tCannot open file %s for reading\n", path.c_str()), ErrorKind::Structure);
    return in;
}

// The working copy a reader fills: the listed residues without atoms.
Protein working_site(const Protein& site) {
    Protein work;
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
                                   residue.number, path),
                            ErrorKind::Structure);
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
        if (site.residues[i].chain == chain && site.residues[i].long_chain.empty() && site.residues[i].number == number)
            return static_cast<int>(i);
    return -1;
}

int find_residue(const Protein& site, char chain, const std::string& long_chain, int number) {
    if (long_chain.empty()) return find_residue(site, chain, number);
    for (std::size_t i = 0; i < site.residues.size(); ++i)
        if (site.residues[i].long_chain == long_chain && site.residues[i].number == number) return static_cast<int>(i);
    return -1;
}

std::string chain_text(char chain, const std::string& long_chain) {
    return long_chain.empty() ? std::string(1, chain) : long_chain;
}

bool names_differ(const std::string& a, const std::string& b) { return a.substr(0, 4) != b.substr(0, 4); }

}  // namespace kavolta::reader_support
