// Residue names to one-letter type codes, and the warning for unknown names.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "structure/residue_type.h"

namespace {

using kavolta::aa_short;

std::string unknown_warning(const std::string& name) {
    return "WARNING:\tDon't know how to treat residue \"" + name +
           "\". Only ALA CYS ASP GLU PHE GLY HIS ILE LYS LEU MET ASN PRO GLN ARG SER THR VAL TRP TYR HID HIE HIP "
           "are valid. Residue will be ignored.\n";
}

TEST(ResidueType, EveryKnownNameGivesItsCodeSilently) {
    const struct {
        const char* name;
        char code;
    } cases[] = {
        {"ALA", 'A'}, {"CYS", 'C'}, {"ASP", 'D'}, {"GLU", 'E'}, {"PHE", 'F'}, {"GLY", 'G'}, {"HIS", 'H'},
        {"ILE", 'I'}, {"LYS", 'K'}, {"LEU", 'L'}, {"MET", 'M'}, {"ASN", 'N'}, {"PRO", 'P'}, {"GLN", 'Q'},
        {"ARG", 'R'}, {"SER", 'S'}, {"THR", 'T'}, {"VAL", 'V'}, {"TRP", 'W'}, {"TYR", 'Y'},
        // histidine protonation states: HID and HIE share the HIS code, HIP has its own
        {"HID", 'H'}, {"HIE", 'H'}, {"HIP", 'J'},
    };
    for (const auto& c : cases) {
        std::ostringstream log;
        EXPECT_EQ(aa_short(c.name, log), c.code) << c.name;
        EXPECT_EQ(log.str(), "") << c.name;
    }
}

TEST(ResidueType, AnyOtherNameGivesQuestionMarkAndTheWarningNamingIt) {
    // Comparison is exact and case-sensitive: no trimming, no prefix match.
    const char* names[] = {"CYX", "MSE", "HOH", "ala", "His", "HIS ", " HIS", "HI", "HISX", "UNK", "NAD", ""};
    for (const char* name : names) {
        std::ostringstream log;
        EXPECT_EQ(aa_short(name, log), '?') << '"' << name << '"';
        EXPECT_EQ(log.str(), unknown_warning(name)) << '"' << name << '"';
    }
}

TEST(ResidueType, WarningIsRepeatedOnEveryCall) {
    std::ostringstream log;
    aa_short("MSE", log);
    aa_short("ALA", log);
    aa_short("MSE", log);
    EXPECT_EQ(log.str(), unknown_warning("MSE") + unknown_warning("MSE"));
}

}  // namespace
