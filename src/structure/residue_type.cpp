#include "structure/residue_type.h"

#include <array>
#include <utility>

#include "core/text.h"

namespace kavolta {

namespace {
constexpr std::array<std::pair<std::string_view, char>, 23> kResidueCodes{{
    {"ALA", 'A'}, {"CYS", 'C'}, {"ASP", 'D'}, {"GLU", 'E'}, {"PHE", 'F'}, {"GLY", 'G'}, {"HIS", 'H'}, {"ILE", 'I'},
    {"LYS", 'K'}, {"LEU", 'L'}, {"MET", 'M'}, {"ASN", 'N'}, {"PRO", 'P'}, {"GLN", 'Q'}, {"ARG", 'R'}, {"SER", 'S'},
    {"THR", 'T'}, {"VAL", 'V'}, {"TRP", 'W'}, {"TYR", 'Y'}, {"HID", 'H'}, {"HIE", 'H'}, {"HIP", 'J'},
}};
}  // namespace

char aa_short(std::string_view name, std::ostream& log) {
    for (const auto& [known, code] : kResidueCodes)
        if (name == known) return code;
    log << "WARNING:\tDon't know how to treat residue \"" << name
        << "\". Only ALA CYS ASP GLU PHE GLY HIS ILE LYS LEU MET ASN PRO GLN ARG SER THR VAL TRP "
           "TYR HID HIE HIP are valid. Residue will be ignored.\n";
    return '?';
}

}  // namespace kavolta
