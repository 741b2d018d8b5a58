// The MOL2 reader: substructure names, the SUBSTRUCTURE pass that ties listed
// residues to substructures, the ATOM pass, and real structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "screen/run.h"
#include "site/residue_list.h"
#include "structure/mol2_reader.h"
#include "structure/pdb_reader.h"
#include "structure/structure_reader.h"
#include "core/text.h"
#include "support.h"

namespace {

using kavolta::Error;
using kavolta::format;
using kavolta::Protein;
using kavolta::Residue;
using kavolta::test::data_path;
using kavolta::test::TempDir;

struct Mol2Atom {
    std::string name = "CA";
    double x = 1.0, y = 2.0, z = 3.0;
    std::string type = "C.3";
    int subst = 1;
    std::string subst_name = "ALA45";
};

std::string atom_line(const Mol2Atom& a) {
    return format("%7d %-6s %10.4f %10.4f %10.4f %-5s %5d %-8s %8.4f\n", 1, a.name.c_str(), a.x, a.y, a.z,
                  a.type.c_str(), a.subst, a.subst_name.c_str(), 0.0);
}

// Tab-separated as molecular viewers write it: number, name, root atom, type, dictionary type, chain, ...
std::string subst_line(int number, const char* name, const char* chain, const char* type = "RESIDUE") {
    return format("%d\t%s\t1\t%s\t1 %s\tXXX\n", number, name, type, chain);
}

// A whole file; the SUBSTRUCTURE section comes last.
std::string mol2_file(const std::string& atoms, const std::string& substructures) {
    return "@<TRIPOS>MOLECULE\ntest\n 3 0 2\nPROTEIN\nNO_CHARGES\n\n@<TRIPOS>ATOM\n" + atoms +
           "@<TRIPOS>BOND\n     1     1     2    1\n@<TRIPOS>SUBSTRUCTURE\n" + substructures;
}

using Listed = std::vector<std::pair<char, int>>;

struct Read {
    Protein site;
    std::string path;
    std::string log;
    std::string error;  // empty when the reading succeeded
};

Read read_mol2(const std::string& text, const Listed& listed) {
    TempDir dir;
    Read r;
    r.path = dir.write("site.mol2", text);
    r.site = kavolta::Protein{};
    r.site.file_name = r.path;
    for (auto [chain, number] : listed) {
        Residue res;
        res = kavolta::Residue{};
        res.chain = chain;
        res.number = number;
        r.site.residues.push_back(res);
    }
    std::ostringstream log;
    try {
        kavolta::input_read_mol2(r.site, log);
    } catch (const Error& e) {
        r.error = e.what();
    }
    r.log = log.str();
    return r;
}

// Replaces every %s by the path.
std::string with_path(std::string text, const std::string& path) {
    for (std::size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, path);
    return text;
}

std::vector<std::string> atom_names(const Residue& r) {
    std::vector<std::string> names;
    for (const auto& a : r.atoms) names.push_back(a.name);
    return names;
}

const char* const kNotAll = "ERROR:\tNot all residues were found in SYBMOL2 file \"%s\".\n";

// ---------------------------------------------------------------------------

TEST(Mol2Names, SplitSubstructureName) {
    const struct {
        const char* text;
        const char* name;
        int number;
        bool has_number;
    } cases[] = {
        {"ALA45", "ALA", 45, true},      {"HOH1001", "HOH", 1001, true}, {"ALA52A", "ALA", 52, true},
        {"SOLV12", "SOL", 12, true},     {"ALA-3", "ALA", 3, true},      {"1ABC", "", 1, true},
        {"A7", "A", 7, true},            {"ALA", "ALA", 0, false},       {"", "", 0, false},
        {"NAD352", "NAD", 352, true},
    };
    for (const auto& c : cases) {
        std::string name = "junk";
        int number = -99;
        bool has_number = !c.has_number;
        kavolta::split_substructure_name(c.text, name, number, has_number);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(has_number, c.has_number) << c.text;
    }
}

TEST(Mol2Reader, FillsListedResiduesFromTheirSubstructures) {
    const std::string atoms = atom_line({.name = "N", .x = 36.159, .type = "N.am"}) +
                              atom_line({.name = "CA", .x = -1.5, .y = 0.25, .z = 1e-4}) +
                              atom_line({.name = "HD11XY", .type = "C.3"}) +  // name cut to 5 characters
                              atom_line({.name = "CA", .subst = 2, .subst_name = "GLY46"}) +
                              atom_line({.name = "O", .type = "O.3", .subst = 3, .subst_name = "HOH1001"}) +
                              atom_line({.name = "OG", .x = 7.0, .type = "O.3", .subst = 4, .subst_name = "SER45"});
    const std::string subst = subst_line(1, "ALA45", "A") + subst_line(2, "GLY46", "A") +
                              subst_line(3, "HOH1001", "A", "GROUP") + subst_line(4, "SER45", "B");
    Read r = read_mol2(mol2_file(atoms, subst), {{'B', 45}, {'A', 45}});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.log, "");
    ASSERT_EQ(r.site.residue_count(), 2);
    const Residue& ser = r.site.residues[0];
    EXPECT_EQ(ser.chain, 'B');
    EXPECT_EQ(ser.number, 45);
    EXPECT_EQ(ser.name, "SER");
    EXPECT_EQ(ser.type, 'S');
    ASSERT_EQ(atom_names(ser), (std::vector<std::string>{"OG"}));
    EXPECT_EQ(ser.atoms[0].element, 'O');
    EXPECT_DOUBLE_EQ(ser.atoms[0].coord.x, 7.0);
    const Residue& ala = r.site.residues[1];
    EXPECT_EQ(ala.name, "ALA");
    EXPECT_EQ(ala.type, 'A');
    ASSERT_EQ(atom_names(ala), (std::vector<std::string>{"N", "CA", "HD11X"}));
    EXPECT_EQ(ala.atoms[0].element, 'N');
    EXPECT_DOUBLE_EQ(ala.atoms[0].coord.x, 36.159);
    EXPECT_DOUBLE_EQ(ala.atoms[1].coord.x, -1.5);
    EXPECT_DOUBLE_EQ(ala.atoms[1].coord.y, 0.25);
    EXPECT_DOUBLE_EQ(ala.atoms[1].coord.z, 1e-4);
    EXPECT_EQ(ala.index_ca, -1);
    EXPECT_EQ(ala.index_cb, -1);
}

TEST(Mol2Reader, ElementIsTheFirstCharacterOfTheAtomType) {
    const struct {
        const char* type;
        char stored;         // NUL: nothing stored
        const char* warned;  // element named in the warning, or null
    } cases[] = {
        {"C.3", 'C', nullptr}, {"C.ar", 'C', nullptr}, {"Cl", 'C', nullptr}, {"Ca", 'C', nullptr},
        {"N.am", 'N', nullptr}, {"Na", 'N', nullptr},  {"O.co2", 'O', nullptr}, {"S.3", 'S', nullptr},
        {"Se", 'S', nullptr},  {"H", 0, nullptr},      {"LP", 0, nullptr},   {"Br", 0, "B"},
        {"Du", 0, "D"},        {"Fe", 0, "F"},         {"Zn", 0, "Z"},       {"c.3", 0, "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Read r = read_mol2(mol2_file(atom_line({.name = "N", .type = "N.am"}) +
                                         atom_line({.name = "X1", .x = 4.5, .type = c.type}),
                                     subst_line(1, "ALA45", "A")),
                           {{'A', 45}});
        ASSERT_EQ(r.error, "");
        const Residue& res = r.site.residues[0];
        ASSERT_EQ(res.atom_count(), c.stored ? 2 : 1);
        if (c.stored) {
            EXPECT_EQ(res.atoms[1].element, c.stored);
            EXPECT_DOUBLE_EQ(res.atoms[1].coord.x, 4.5);
        }
        EXPECT_EQ(r.log, c.warned ? format("WARNING:\tDon't know what to do with element \"%s\". Ignoring for now!\n",
                                           c.warned)
                                  : "");
    }
}

TEST(Mol2Reader, FileWithoutSubstructureHeaderStopsTheRun) {
    const std::string atoms = "@<TRIPOS>MOLECULE\nx\n@<TRIPOS>ATOM\n" + atom_line({});
    const std::string cases[] = {
        "",
        atoms,
        atoms + "@<TRIPOS>SUBSTRUCTUR\n" + subst_line(1, "ALA45", "A"),
        atoms + " @<TRIPOS>SUBSTRUCTURE\n" + subst_line(1, "ALA45", "A"),
    };
    for (const std::string& text : cases) {
        Read r = read_mol2(text, {{'A', 45}});
        // The message has no line end.
        EXPECT_EQ(r.error, "ERROR:\tUnable to find the Substructure section in SYBMOL2 file \"" + r.path + "\".")
            << text;
    }
}

// How SUBSTRUCTURE lines tie listed residues to substructure numbers.
TEST(Mol2Reader, SubstructureTies) {
    const std::string ala = atom_line({.name = "CA", .subst = 1, .subst_name = "ALA45"});
    const struct {
        const char* what;
        std::string atoms;
        std::string substructures;
        Listed listed;
        std::string error;  // %s is the path
    } cases[] = {
        {"a GROUP line ties nothing", ala, subst_line(1, "ALA45", "A", "GROUP"), {{'A', 45}},
         std::string("ERROR:\tResidue A 45 (Subs -1) is missing in file \"%s\".\n") + kNotAll},
        {"type comparison is exact", ala, subst_line(1, "ALA45", "A", "residue"), {{'A', 45}},
         std::string("ERROR:\tResidue A 45 (Subs -1) is missing in file \"%s\".\n") + kNotAll},
        {"a blank chain never matches: the chain is the first character of field 6", ala,
         subst_line(1, "ALA45", "****"), {{' ', 45}},
         std::string("ERROR:\tResidue   45 (Subs -1) is missing in file \"%s\".\n") + kNotAll},
        {"'*' matches a chain field of ****", ala, subst_line(1, "ALA45", "****"), {{'*', 45}}, ""},
        {"the chain is only the first character of field 6", ala, subst_line(1, "ALA45", "AB"), {{'A', 45}}, ""},
        {"two lines with the same number for one residue are accepted", ala,
         subst_line(1, "ALA45", "A") + subst_line(1, "ALA45", "A"), {{'A', 45}}, ""},
        {"two lines with different numbers stop the run", ala,
         subst_line(1, "ALA45", "A") + subst_line(7, "ALA45", "A"), {{'A', 45}},
         "ERROR:\tAmbiguous SYBMOL2 input. Residue A 45 (Subs 7) was found twice in file \"%s\"\n"},
        {"a residue listed twice: the second entry is never tied", ala, subst_line(1, "ALA45", "A"),
         {{'A', 45}, {'A', 45}}, std::string("ERROR:\tResidue A 45 (Subs -1) is missing in file \"%s\".\n") + kNotAll},
        {"ALA52A is residue 52", atom_line({.subst_name = "ALA52A"}), subst_line(1, "ALA52A", "A"), {{'A', 52}}, ""},
        {"ALA-3 is residue 3", atom_line({.subst_name = "ALA-3"}), subst_line(1, "ALA-3", "A"), {{'A', 3}}, ""},
        {"ALA-3 is not residue -3", atom_line({.subst_name = "ALA-3"}), subst_line(1, "ALA-3", "A"), {{'A', -3}},
         std::string("ERROR:\tResidue A -3 (Subs -1) is missing in file \"%s\".\n") + kNotAll},
        {"a name without digits ties no residue", atom_line({.subst_name = "ALA"}),
         subst_line(2, "GLY0", "B") + subst_line(1, "ALA", "A"), {{'A', 0}},
         std::string("ERROR:\tResidue A 0 (Subs -1) is missing in file \"%s\".\n") + kNotAll},
        {"short, blank and non-numbered lines are passed over", ala,
         "\n1\tALA45\t1\tRESIDUE\t1\n   \nX\tALA45\t1\tRESIDUE\t1 A\tALA\n" + subst_line(1, "ALA45", "A"),
         {{'A', 45}}, ""},
        {"a non-numbered line does not count as a conflicting tie", ala,
         subst_line(1, "ALA45", "A") + "X\tALA45\t1\tRESIDUE\t1 A\tALA\n", {{'A', 45}}, ""},
        {"the section ends at the next @<TRIPOS header", ala,
         "@<TRIPOS>SET\n" + subst_line(1, "ALA45", "A"), {{'A', 45}},
         std::string("ERROR:\tResidue A 45 (Subs -1) is missing in file \"%s\".\n") + kNotAll},
        {"the header ends the section even when cut to @<TRIPOS", ala, "@<TRIPOS\n" + subst_line(1, "ALA45", "A"),
         {{'A', 45}}, std::string("ERROR:\tResidue A 45 (Subs -1) is missing in file \"%s\".\n") + kNotAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Read r = read_mol2(mol2_file(c.atoms, c.substructures), c.listed);
        EXPECT_EQ(r.error, with_path(c.error, r.path));
        if (c.error.empty()) {
            EXPECT_EQ(atom_names(r.site.residues[0]), std::vector<std::string>{"CA"});
            EXPECT_EQ(r.site.residues[0].name, "ALA");
        }
    }
}

// How ATOM lines reach the residues tied to their substructure numbers.
TEST(Mol2Reader, AtomPass) {
    const std::string ties = subst_line(1, "ALA45", "A") + subst_line(2, "GLY46", "A");
    const std::string ca = atom_line({.name = "CA"});
    const std::string cb = atom_line({.name = "CB"});
    const struct {
        const char* what;
        std::string atoms;
        std::string substructures;
        std::vector<std::string> names;  // atoms of A 45
        std::string error;
    } cases[] = {
        {"within one run the substructure name is not checked again", ca + atom_line({.subst_name = "GLY45"}), ties,
         {"CA", "CA"}, ""},
        {"a new run with another name stops the run",
         ca + atom_line({.subst = 2, .subst_name = "GLY46"}) + atom_line({.name = "CB", .subst_name = "GLY45"}), ties,
         {}, "ERROR:\tAmbiguous SYBMOL2 input. Residue A ALA45 (Subs 1) was found twice in file \"%s\"\n"},
        {"only the name part is compared", ca + atom_line({.subst = 2, .subst_name = "GLY46"}) +
                                               atom_line({.name = "CB", .subst_name = "ALA99"}),
         ties, {"CA", "CB"}, ""},
        {"the atoms of one substructure may come in several runs",
         ca + atom_line({.subst = 2, .subst_name = "GLY46"}) + cb + atom_line({.subst = 7, .subst_name = "HOH7"}) + ca,
         ties, {"CA", "CB", "CA"}, ""},
        {"blank, short and non-numbered lines are passed over", ca + "\n" + "  3 CB 1.0 2.0 3.0 C.3 1\n" +
                                                                    "  4 CB 1.0 2.0 3.0 C.3 X ALA45\n" + cb,
         ties, {"CA", "CB"}, ""},
        {"a run of substructure 9999 at the start continues the start state",
         atom_line({.subst = 9999}) + atom_line({.name = "CB", .subst = 9999}), subst_line(9999, "ALA45", "A"), {},
         "ERROR:\tResidue A 45 (Subs 9999) is missing in file \"%s\".\n" + std::string(kNotAll)},
        {"substructure 9999 after another line is read", atom_line({.subst = 3, .subst_name = "HOH3"}) +
                                                             atom_line({.subst = 9999}),
         subst_line(9999, "ALA45", "A"), {"CA"}, ""},
        {"an atom line never matches a residue no substructure claimed", atom_line({.subst = -1}),
         subst_line(1, "GLY46", "A"), {},
         "ERROR:\tResidue A 45 (Subs -1) is missing in file \"%s\".\n" + std::string(kNotAll)},
        {"only the first ATOM section is read", ca + "@<TRIPOS>ATOM\n" + cb, ties, {"CA"}, ""},
        {"ATOM section last in the file", ca, "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = mol2_file(c.atoms, c.substructures);
        if (c.substructures.empty())  // SUBSTRUCTURE section first, ATOM section runs to the end of the file
            text = "@<TRIPOS>SUBSTRUCTURE\n" + ties + "@<TRIPOS>ATOM\n" + c.atoms;
        Read r = read_mol2(text, {{'A', 45}});
        EXPECT_EQ(r.error, with_path(c.error, r.path));
        if (!c.error.empty()) continue;
        const Residue& res = r.site.residues[0];
        if (c.substructures.empty())
            EXPECT_EQ(atom_names(res), std::vector<std::string>{"CA"});
        else
            EXPECT_EQ(atom_names(res), c.names);
        EXPECT_EQ(res.name, "ALA");
    }
}

TEST(Mol2Reader, FiftyAtomsPerResidueAndTheFiftyFirstStopsBeforeTheElementTest) {
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += atom_line({.x = static_cast<double>(i)});
    const std::string ties = subst_line(1, "ALA45", "A");
    const std::string limit =
        "ERROR:\tExceeding the maximum number of atoms for residue A ALA45 (Subs 1) in SYBMOL2 file \"%s\"\n";
    const struct {
        const char* what;
        std::string atoms;
        std::string error;
    } cases[] = {
        {"50 atoms fit; H and LP lines are no atoms", atom_line({.type = "H"}) + atom_line({.type = "LP"}) + fifty, ""},
        {"a 51st carbon", fifty + atom_line({}), limit},
        {"a 51st hydrogen", fifty + atom_line({.type = "H"}), limit},
        {"a 51st atom of unknown element: no warning", fifty + atom_line({.type = "Fe"}), limit},
        {"the 51st atom in a later run", fifty + atom_line({.subst = 5, .subst_name = "HOH5"}) +
                                             atom_line({.type = "Du", .subst_name = "ALA45"}),
         limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Read r = read_mol2(mol2_file(c.atoms, ties), {{'A', 45}});
        EXPECT_EQ(r.error, with_path(c.error, r.path));
        EXPECT_EQ(r.log, "");
        if (c.error.empty()) {
            EXPECT_EQ(r.site.residues[0].atom_count(), 50);
        }
    }
}

TEST(Mol2Reader, AllMissingResiduesAreListedBeforeTheSummary) {
    const std::string atoms = atom_line({}) + atom_line({.type = "H", .subst = 2, .subst_name = "GLY46"});
    const std::string subst = subst_line(1, "ALA45", "A") + subst_line(2, "GLY46", "A") +
                              subst_line(3, "LYS47", "A") + subst_line(4, "HOH48", "A", "GROUP");
    Read r = read_mol2(mol2_file(atoms, subst), {{'A', 46}, {'A', 45}, {'A', 47}, {'A', 48}, {'B', 45}});
    EXPECT_EQ(r.error, with_path("ERROR:\tResidue A 46 (Subs 2) is missing in file \"%s\".\n"
                                 "ERROR:\tResidue A 47 (Subs 3) is missing in file \"%s\".\n"
                                 "ERROR:\tResidue A 48 (Subs -1) is missing in file \"%s\".\n"
                                 "ERROR:\tResidue B 45 (Subs -1) is missing in file \"%s\".\n" +
                                     std::string(kNotAll),
                                 r.path));
    for (const Residue& res : r.site.residues) EXPECT_EQ(res.atom_count(), 0);
}

TEST(Mol2Reader, UnknownResidueNameWarnsAtEveryTie) {
    Read r = read_mol2(mol2_file(atom_line({.subst_name = "MSE45"}),
                                 subst_line(1, "MSE45", "A") + subst_line(1, "MSE45", "A")),
                       {{'A', 45}});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.site.residues[0].type, '?');
    const std::string warning =
        "WARNING:\tDon't know how to treat residue \"MSE\". Only ALA CYS ASP GLU PHE GLY HIS ILE LYS LEU MET ASN PRO "
        "GLN ARG SER THR VAL TRP TYR HID HIE HIP are valid. Residue will be ignored.\n";
    EXPECT_EQ(r.log, warning + warning);
}

TEST(Mol2Reader, UnreadableFileStopsTheRun) {
    TempDir dir;
    for (const std::string& path : {dir.path() + "/absent.mol2", dir.path()}) {
        Protein site;
        site = kavolta::Protein{};
        site.file_name = path;
        std::ostringstream log;
        try {
            kavolta::input_read_mol2(site, log);
            ADD_FAILURE() << path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "ERROR:\tCannot open file " + path + " for reading\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Real structures

Protein read_real_site(const std::string& structure, const std::string& residue_list, std::ostream& log) {
    Protein site;
    site = kavolta::Protein{};
    site.file_name = data_path(structure);
    site.residue_file_name = data_path(residue_list);
    kavolta::read_residue_list(site);
    kavolta::input_read_protein(site, log);
    return site;
}

// Name, element and coordinates of every atom, sorted.
std::vector<std::tuple<std::string, char, double, double, double>> sorted_atoms(const Residue& r) {
    std::vector<std::tuple<std::string, char, double, double, double>> atoms;
    for (const auto& a : r.atoms) atoms.emplace_back(a.name, a.element, a.coord.x, a.coord.y, a.coord.z);
    std::sort(atoms.begin(), atoms.end());
    return atoms;
}

TEST(Mol2ReaderRealData, SameAtomsAndCoordinatesAsThePdbFile) {
    const struct {
        const char* pdb;
        const char* mol2;
        const char* list;
    } cases[] = {
        {"structures/1ldn_A.pdb", "structures/1ldn_A.mol2", "sites/1ldn_A_NAD_A352.txt"},
        {"structures/5dt0.pdb", "structures/5dt0.mol2", "sites/5dt0_SKE_A401.txt"},
        {"structures/5mdh_A.pdb", "structures/5mdh_A.mol2", "sites/5mdh_A_NAD_A334.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mol2);
        std::ostringstream pdb_log, mol2_log;
        const Protein from_pdb = read_real_site(c.pdb, c.list, pdb_log);
        const Protein from_mol2 = read_real_site(c.mol2, c.list, mol2_log);
        EXPECT_EQ(pdb_log.str(), "");
        EXPECT_EQ(mol2_log.str(), "");
        ASSERT_EQ(from_mol2.residue_count(), from_pdb.residue_count());
        for (std::size_t i = 0; i < from_pdb.residues.size(); ++i) {
            const Residue& p = from_pdb.residues[i];
            const Residue& m = from_mol2.residues[i];
            SCOPED_TRACE(format("%c %d", p.chain, p.number));
            EXPECT_EQ(m.chain, p.chain);
            EXPECT_EQ(m.number, p.number);
            EXPECT_EQ(m.name, p.name);
            EXPECT_EQ(m.type, p.type);
            // The MOL2 writer may order a residue's atoms differently.
            EXPECT_EQ(sorted_atoms(m), sorted_atoms(p));
        }
    }
}

TEST(Mol2ReaderRealData, FileWithoutSubstructureSectionIsRejected) {
    std::ostringstream log;
    try {
        read_real_site("obabel_mol2/1ldn_A_obabel.mol2", "sites/1ldn_A_NAD_A352.txt", log);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "ERROR:\tUnable to find the Substructure section in SYBMOL2 file \"" +
                                             data_path("obabel_mol2/1ldn_A_obabel.mol2") + "\".");
        EXPECT_EQ(e.status(), 1);
    }
}

}  // namespace
