// Bad input through the real binary: every case ends with a clear message and
// an exit status (never a signal, never a hang), and results written before
// the error stay on the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support.h"

using kavolta::test::read_file;
using kavolta::test::run_kavolta;
using kavolta::test::RunResult;
using kavolta::test::TempDir;

namespace {

// One ATOM line in the standard columns; coordinates are given as the text of
// their 8-column fields so that any text can be put there.
std::string atom(int serial, const std::string& name, const std::string& residue, char chain, int number,
                 const std::string& x, const std::string& y, const std::string& z, const std::string& element) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "ATOM  %5d %-4s %3s %c%4d    %8s%8s%8s  1.00  0.00          %2s  \n",
                  serial, name.c_str(), residue.c_str(), chain, number, x.c_str(), y.c_str(), z.c_str(),
                  element.c_str());
    return buffer;
}

std::string atom(int serial, const std::string& name, const std::string& residue, char chain, int number, double x,
                 double y, double z, const std::string& element) {
    auto f = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%8.3f", v);
        return std::string(b);
    };
    return atom(serial, name, residue, chain, number, f(x), f(y), f(z), element);
}

// A three-residue site: ALA A 10, SER A 11, LYS A 12.
const char* const kResidues = "# site\nA 10\nA 11\nA 12\n";

std::string site_pdb() {
    return "HEADER    SMALL SITE\n" + atom(1, " N", "ALA", 'A', 10, 1.0, 2.0, 3.0, "N") +
           atom(2, " CA", "ALA", 'A', 10, 2.2, 2.5, 3.1, "C") + atom(3, " C", "ALA", 'A', 10, 3.0, 1.4, 3.9, "C") +
           atom(4, " O", "ALA", 'A', 10, 3.9, 1.0, 3.2, "O") + atom(5, " CB", "ALA", 'A', 10, 2.6, 3.9, 3.6, "C") +
           atom(6, " N", "SER", 'A', 11, 2.8, 0.9, 5.1, "N") + atom(7, " CA", "SER", 'A', 11, 3.6, -0.1, 5.9, "C") +
           atom(8, " C", "SER", 'A', 11, 5.0, 0.4, 6.2, "C") + atom(9, " O", "SER", 'A', 11, 5.5, 1.4, 5.7, "O") +
           atom(10, " CB", "SER", 'A', 11, 2.9, -0.6, 7.2, "C") +
           atom(11, " OG", "SER", 'A', 11, 1.6, -1.0, 6.8, "O") + atom(12, " N", "LYS", 'A', 12, 5.7, -0.3, 7.1, "N") +
           atom(13, " CA", "LYS", 'A', 12, 7.1, 0.0, 7.4, "C") + atom(14, " C", "LYS", 'A', 12, 7.9, -1.2, 7.9, "C") +
           atom(15, " O", "LYS", 'A', 12, 7.4, -2.3, 8.0, "O") + atom(16, " CB", "LYS", 'A', 12, 7.2, 1.2, 8.4, "C") +
           atom(17, " CG", "LYS", 'A', 12, 8.6, 1.8, 8.5, "C") + atom(18, " CD", "LYS", 'A', 12, 8.7, 3.0, 9.4, "C") +
           atom(19, " CE", "LYS", 'A', 12, 10.1, 3.5, 9.5, "C") + atom(20, " NZ", "LYS", 'A', 12, 10.2, 4.7, 10.3, "N") +
           "TER\nEND\n";
}

// The same site as MOL2; `x_of_first_atom` replaces the x text of atom 1.
std::string site_mol2(const std::string& x_of_first_atom = "1.0000") {
    return "@<TRIPOS>MOLECULE\nsite\n 20 0 3\nPROTEIN\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
           "      1 N    " + x_of_first_atom + "  2.0000  3.0000 N.am  1 ALA10  0.0\n"
           "      2 CA   2.2000  2.5000  3.1000 C.3   1 ALA10  0.0\n"
           "      3 C    3.0000  1.4000  3.9000 C.2   1 ALA10  0.0\n"
           "      4 O    3.9000  1.0000  3.2000 O.2   1 ALA10  0.0\n"
           "      5 CB   2.6000  3.9000  3.6000 C.3   1 ALA10  0.0\n"
           "      6 N    2.8000  0.9000  5.1000 N.am  2 SER11  0.0\n"
           "      7 CA   3.6000 -0.1000  5.9000 C.3   2 SER11  0.0\n"
           "      8 C    5.0000  0.4000  6.2000 C.2   2 SER11  0.0\n"
           "      9 O    5.5000  1.4000  5.7000 O.2   2 SER11  0.0\n"
           "     10 CB   2.9000 -0.6000  7.2000 C.3   2 SER11  0.0\n"
           "     11 OG   1.6000 -1.0000  6.8000 O.3   2 SER11  0.0\n"
           "     12 N    5.7000 -0.3000  7.1000 N.am  3 LYS12  0.0\n"
           "     13 CA   7.1000  0.0000  7.4000 C.3   3 LYS12  0.0\n"
           "     14 C    7.9000 -1.2000  7.9000 C.2   3 LYS12  0.0\n"
           "     15 O    7.4000 -2.3000  8.0000 O.2   3 LYS12  0.0\n"
           "     16 CB   7.2000  1.2000  8.4000 C.3   3 LYS12  0.0\n"
           "     17 CG   8.6000  1.8000  8.5000 C.3   3 LYS12  0.0\n"
           "     18 CD   8.7000  3.0000  9.4000 C.3   3 LYS12  0.0\n"
           "     19 CE  10.1000  3.5000  9.5000 C.3   3 LYS12  0.0\n"
           "     20 NZ  10.2000  4.7000 10.3000 N.4   3 LYS12  0.0\n"
           "@<TRIPOS>SUBSTRUCTURE\n"
           "     1 ALA10   1 RESIDUE 1 A ALA 1\n"
           "     2 SER11   6 RESIDUE 1 A SER 2\n"
           "     3 LYS12  12 RESIDUE 1 A LYS 1\n";
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const char kBinaryBytes[] = "\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0\xff\xfe\n\x80\x81 \x82";
const std::string kBinary(kBinaryBytes, sizeof kBinaryBytes - 1);

const std::vector<std::string> kNoSearch = {"-p", "0", "-q", "0"};

// The results line of a target, or "" when there is none.
std::string results_line(const std::string& out, const std::string& target) {
    std::size_t at = out.find("\n" + target + "\t");
    if (at == std::string::npos) return "";
    std::size_t end = out.find('\n', at + 1);
    return out.substr(at + 1, end - at - 1);
}

// Runs kavolta on files in a fresh directory: `files` maps names to contents,
// the input list comes from "list" through -i.
struct Scene {
    TempDir dir;
    explicit Scene(const std::map<std::string, std::string>& files) {
        for (const auto& [name, content] : files) dir.write(name, content);
    }
    RunResult run(std::vector<std::string> args) const {
        args.push_back("-i");
        args.push_back("list");
        return run_kavolta(args, nullptr, dir.path());
    }
};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void expect_clean_failure(const RunResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << "log:\n" << r.err;
}

}  // namespace

// ---------------------------------------------------------------------------
// Files that are empty, binary or bad: one clear message, exit status 1.

TEST(BadInputFiles, EmptyBinaryAndBrokenFilesGiveAClearError) {
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        std::string message;
    } cases[] = {
        {"empty input list", {{"list", ""}}, "ERROR:\tInput file empty.\n"},
        {"binary input list (one word before the NUL byte)",
         {{"list", kBinary}},
         "ERROR:\tCannot open file  for reading\n"},
        {"binary residue list",
         {{"list", "s.pdb r.txt\n"}, {"r.txt", "\xff 12\n" + kBinary}, {"s.pdb", site_pdb()}},
         "ERROR:\tResidue \xff 12 is missing in file \"s.pdb\".\nERROR:\tResidue \x7f 0 is missing in file "
         "\"s.pdb\".\nERROR:\tResidue \x80 0 is missing in file \"s.pdb\".\nERROR:\tNot all residues were found "
         "in PDB file \"s.pdb\".\n"},
        {"empty PDB",
         {{"list", "s.pdb r.txt\n"}, {"r.txt", kResidues}, {"s.pdb", ""}},
         "ERROR:\tResidue A 10 is missing in file \"s.pdb\".\nERROR:\tResidue A 11 is missing in file "
         "\"s.pdb\".\nERROR:\tResidue A 12 is missing in file \"s.pdb\".\nERROR:\tNot all residues were found in "
         "PDB file \"s.pdb\".\n"},
        {"binary PDB",
         {{"list", "s.pdb r.txt\n"}, {"r.txt", kResidues}, {"s.pdb", kBinary + kBinary}},
         "ERROR:\tNot all residues were found in PDB file \"s.pdb\".\n"},
        {"empty MOL2",
         {{"list", "s.mol2 r.txt\n"}, {"r.txt", kResidues}, {"s.mol2", ""}},
         "ERROR:\tUnable to find the Substructure section in SYBMOL2 file \"s.mol2\"."},
        {"binary MOL2",
         {{"list", "s.mol2 r.txt\n"}, {"r.txt", kResidues}, {"s.mol2", kBinary}},
         "ERROR:\tUnable to find the Substructure section in SYBMOL2 file \"s.mol2\"."},
        {"MOL2 without an ATOM section",
         {{"list", "s.mol2 r.txt\n"},
          {"r.txt", kResidues},
          {"s.mol2", site_mol2().substr(site_mol2().find("@<TRIPOS>SUBSTRUCTURE"))}},
         "ERROR:\tResidue A 10 (Subs 1) is missing in file \"s.mol2\".\nERROR:\tResidue A 11 (Subs 2) is missing "
         "in file \"s.mol2\".\nERROR:\tResidue A 12 (Subs 3) is missing in file \"s.mol2\".\nERROR:\tNot all "
         "residues were found in SYBMOL2 file \"s.mol2\".\n"},
        {"PDB ATOM lines cut after the coordinates (no element columns)",
         {{"list", "s.pdb r.txt\n"},
          {"r.txt", "A 10\n"},
          {"s.pdb", atom(1, " CA", "ALA", 'A', 10, 1.0, 2.0, 3.0, "C").substr(0, 54) + "\n" +
                        atom(2, " CB", "ALA", 'A', 10, 1.0, 2.0, 4.0, "C").substr(0, 66) + "\n"}},
         "WARNING:\tDon't know what to do with element \"\". Ignoring for now!\nWARNING:\tDon't know what to do "
         "with element \"\". Ignoring for now!\nERROR:\tResidue A 10 is missing in file \"s.pdb\".\n"},
        {"PDB ATOM line cut inside the coordinates",
         {{"list", "s.pdb r.txt\n"}, {"r.txt", "A 10\n"}, {"s.pdb", atom(1, " CA", "ALA", 'A', 10, 1, 2, 3, "C").substr(0, 35)}},
         "ERROR:\tResidue A 10 is missing in file \"s.pdb\".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.files);
        RunResult r = scene.run(kNoSearch);
        expect_clean_failure(r, c.message);
    }
}

// An empty reference site is refused (its centre would be 0/0 and every
// target would score 1); an empty target site is scored: nothing matches.
TEST(BadInputFiles, EmptyResidueList) {
    Scene scene({{"list", "s.pdb r.txt\ns.mol2 r.txt\n"}, {"r.txt", "# nothing\n"}, {"s.pdb", site_pdb()},
                 {"s.mol2", site_mol2()}});
    for (const auto& args : {kNoSearch, std::vector<std::string>{"-p", "1", "-q", "1"}}) {
        RunResult r = scene.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ERROR:\tThe residue list r.txt names no residue: the reference site is empty.\n");
    }
    Scene target_empty({{"list", "s.pdb full.txt\ns.mol2 r.txt\n"}, {"r.txt", "# nothing\n"},
                        {"full.txt", kResidues}, {"s.pdb", site_pdb()}, {"s.mol2", site_mol2()}});
    // Where the sites stand, N counts the reference's three triangles; a
    // search keeps no position at all (none beats d1 = 1), so N stays 0.
    RunResult r = target_empty.run(kNoSearch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(results_line(r.out, "s.mol2"), "s.mol2\t0\t1.0000\t1.0000\t1.0000\tnan\t3\t0\t0\t0");
    r = target_empty.run({"-p", "1", "-q", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(results_line(r.out, "s.mol2"), "s.mol2\t0\t1.0000\t1.0000\t1.0000\tnan\t0\t0\t0\t0");
}

// ---------------------------------------------------------------------------
// Files that are unusual but good: the run works.

TEST(BadInputFiles, CrlfLineEndsInEveryFileKindGiveTheSameResults) {
    const std::string list = "s.pdb r.txt\ns.mol2 r.txt\ns.pdb r.txt\n";
    Scene lf({{"list", list}, {"r.txt", kResidues}, {"s.pdb", site_pdb()}, {"s.mol2", site_mol2()}});
    Scene crlf({{"list", with_crlf(list)},
                {"r.txt", with_crlf(kResidues)},
                {"s.pdb", with_crlf(site_pdb())},
                {"s.mol2", with_crlf(site_mol2())}});
    for (const auto& args : {kNoSearch, std::vector<std::string>{"-p", "2", "-q", "2"}}) {
        RunResult a = lf.run(args);
        RunResult b = crlf.run(args);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(b.err, a.err);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(results_line(a.out, "s.mol2").substr(0, 9), "s.mol2\t3\t");
    }
}

TEST(BadInputFiles, LinesLongerThanTheLineBufferArriveInPieces) {
    // The piece after the first 4999 bytes begins with a space (input list,
    // residue list) or is not a record the reader uses (PDB, MOL2), so it is
    // passed over and the run gives the results of the short-line files.
    const std::string pad(6000, ' ');
    const std::string remark = "REMARK " + std::string(6000, 'x') + "\n";
    Scene plain({{"list", "s.pdb r.txt\ns.mol2 r.txt\n"}, {"r.txt", kResidues}, {"s.pdb", site_pdb()},
                 {"s.mol2", site_mol2()}});
    Scene long_lines({{"list", "s.pdb r.txt" + pad + "extra words\ns.mol2 r.txt" + pad + "x\n"},
                      {"r.txt", "A 10" + pad + "tail\nA 11\nA 12\n"},
                      {"s.pdb", remark + site_pdb()},
                      {"s.mol2", "# " + std::string(6000, 'c') + "\n" + site_mol2()}});
    RunResult a = plain.run(kNoSearch);
    RunResult b = long_lines.run(kNoSearch);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, a.out);
}

TEST(BadInputFiles, ResidueWithOnlyBackboneAtomsIsWarnedAboutAndScored) {
    std::string pdb = atom(1, " N", "ALA", 'A', 10, 1.0, 2.0, 3.0, "N") +
                      atom(2, " CA", "ALA", 'A', 10, 2.2, 2.5, 3.1, "C") +
                      atom(3, " C", "ALA", 'A', 10, 3.0, 1.4, 3.9, "C") +
                      atom(4, " O", "ALA", 'A', 10, 3.9, 1.0, 3.2, "O");
    Scene scene({{"list", "s.pdb r.txt\ns.pdb r.txt\n"}, {"r.txt", "A 10\n"}, {"s.pdb", pdb}});
    for (const auto& args : {kNoSearch, std::vector<std::string>{"-p", "2", "-q", "2", "-d", "-a"}}) {
        RunResult r = scene.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("WARNING:\tCB not found residue A 10. Using first atom read instead.\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("WARNING:\tThere were missing CAs and CBs in file \"s.pdb\".\n"), std::string::npos);
        EXPECT_NE(results_line(r.out, "s.pdb"), "") << r.out;
    }
}

TEST(BadInputFiles, NonFiniteCoordinatesOfASiteAtomAreRejected) {
    const std::string list = "s.pdb r.txt\n";
    const struct {
        const char* name;
        std::string file_name;
        std::string content;
        std::string message;
    } cases[] = {
        {"PDB nan", "s.pdb", atom(1, " N", "ALA", 'A', 10, "     nan", "   2.000", "   3.000", "N") + site_pdb(),
         "ERROR:\tAtom N of residue A ALA10 has a coordinate that is not a finite number in file \"s.pdb\".\n"},
        {"PDB inf", "s.pdb", atom(1, " CA", "ALA", 'A', 10, "   1.000", "    -inf", "   3.000", "C") + site_pdb(),
         "ERROR:\tAtom CA of residue A ALA10 has a coordinate that is not a finite number in file \"s.pdb\".\n"},
        {"PDB beyond the double range", "s.pdb",
         atom(1, " CA", "ALA", 'A', 10, "   1.000", "   2.000", "   1e999", "C") + site_pdb(),
         "ERROR:\tAtom CA of residue A ALA10 has a coordinate that is not a finite number in file \"s.pdb\".\n"},
        {"MOL2 nan", "s.mol2", site_mol2("nan"),
         "ERROR:\tAtom N of residue A ALA10 has a coordinate that is not a finite number in file \"s.mol2\".\n"},
        {"MOL2 inf", "s.mol2", site_mol2("inf"),
         "ERROR:\tAtom N of residue A ALA10 has a coordinate that is not a finite number in file \"s.mol2\".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene({{"list", c.file_name + " r.txt\n"}, {"r.txt", kResidues}, {c.file_name, c.content}});
        expect_clean_failure(scene.run(kNoSearch), c.message);
    }
    // Atoms that are not stored (unlisted residues, hydrogens) may hold anything.
    Scene ignored({{"list", list},
                   {"r.txt", kResidues},
                   {"s.pdb", atom(1, " CA", "GLY", 'B', 99, "     nan", "     inf", "     nan", "C") +
                                 atom(2, " H", "ALA", 'A', 10, "     nan", "     inf", "     nan", "H") + site_pdb()}});
    EXPECT_EQ(ignored.run(kNoSearch).status, 0);
}

TEST(BadInputFiles, HugeFiniteCoordinatesAreScoredWithoutACrash) {
    for (const std::string& file : {std::string("s.pdb"), std::string("s.mol2")}) {
        SCOPED_TRACE(file);
        std::string content = file == "s.pdb"
                                  ? atom(1, " N", "ALA", 'A', 10, "   1e300", "  -1e300", "   1e300", "N") + site_pdb()
                                  : site_mol2("1e300");
        Scene scene({{"list", file + " r.txt\n" + file + " r.txt\n"}, {"r.txt", kResidues}, {file, content}});
        for (const auto& args : {kNoSearch, std::vector<std::string>{"-p", "2", "-q", "2", "-d", "-a"}}) {
            RunResult r = scene.run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(results_line(r.out, file), "") << r.out;
        }
    }
}

TEST(BadInputFiles, ResidueNumbersAtAndBeyondTheIntegerLimits) {
    // MOL2 substructure names carry any number; PDB columns cannot, so there
    // the listed residues are reported missing with their numbers. Numbers
    // beyond the 32-bit range are taken as the nearest limit.
    std::string mol2 = site_mol2();
    auto replace = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = mol2.find(from); at != std::string::npos; at = mol2.find(from, at + to.size()))
            mol2.replace(at, from.size(), to);
    };
    replace("ALA10", "ALA2147483647");
    Scene good({{"list", "s.mol2 r.txt\ns.mol2 r.txt\n"}, {"r.txt", "A 2147483647\nA 12\n"}, {"s.mol2", mol2}});
    RunResult r = good.run(kNoSearch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(results_line(r.out, "s.mol2").substr(0, 9), "s.mol2\t2\t");

    // SER99999999999 saturates to the number of ALA2147483647: one residue
    // claimed by two substructures.
    replace("SER11", "SER99999999999");
    Scene beyond({{"list", "s.mol2 r.txt\n"}, {"r.txt", "A 2147483648\nA 12\n"}, {"s.mol2", mol2}});
    expect_clean_failure(beyond.run(kNoSearch), "ERROR:\tAmbiguous SYBMOL2 input. Residue A 2147483647 (Subs 2) was "
                                                "found twice in file \"s.mol2\"\n");

    Scene pdb_scene({{"list", "s.pdb r.txt\n"},
                     {"r.txt", "A -2147483648\nA 2147483647\nA -99999999999\nA 10\n"},
                     {"s.pdb", site_pdb()}});
    expect_clean_failure(pdb_scene.run(kNoSearch),
                         "ERROR:\tResidue A -2147483648 is missing in file \"s.pdb\".\nERROR:\tResidue A 2147483647 "
                         "is missing in file \"s.pdb\".\nERROR:\tResidue A -2147483648 is missing in file "
                         "\"s.pdb\".\nERROR:\tNot all residues were found in PDB file \"s.pdb\".\n");
}

// ---------------------------------------------------------------------------
// File names and files that are not readable files.

TEST(BadInputFiles, FileNamesWithSpacesTakeTheFirstWord) {
    const struct {
        const char* line;
        std::string message;
    } cases[] = {
        {"my site.pdb r.txt\n", "ERROR:\tCannot open file site.pdb for reading\n"},
        {"s.pdb my residues.txt\n", "ERROR:\tCannot open file my for reading\n"},
        {"\"my site.pdb\" r.txt\n", "ERROR:\tCannot open file site.pdb\" for reading\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Scene scene({{"list", c.line},
                     {"my site.pdb", site_pdb()},
                     {"my residues.txt", kResidues},
                     {"s.pdb", site_pdb()},
                     {"r.txt", kResidues}});
        expect_clean_failure(scene.run(kNoSearch), c.message);
    }
}

TEST(BadInputFiles, FileNamesLongerThan499CharactersAreAccepted) {
    // Three nested directories of 200 characters each: paths of over 600.
    const std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
    const std::string pdb = deep + "/s.pdb";
    const std::string residues = deep + "/r.txt";
    ASSERT_GT(pdb.size(), 499u);
    Scene scene({{"list", pdb + " " + residues + "\n" + pdb + " " + residues + "\n"},
                 {pdb, site_pdb()},
                 {residues, kResidues}});
    RunResult r = scene.run(plus(kNoSearch, {"-a"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" - Filename\t:\t" + pdb + "\n"), std::string::npos);
    EXPECT_EQ(results_line(r.out, pdb).substr(0, pdb.size() + 3), pdb + "\t3\t");
    EXPECT_TRUE(std::filesystem::exists(scene.dir.path() + "/s_kv_aligned.pdb"));
}

TEST(BadInputFiles, DirectoriesAndUnreadableFilesAreReportedByName) {
    const struct {
        const char* name;
        std::string list;    // empty: the broken file is the input list given with -i
        std::string broken;  // the file made a directory or unreadable
        std::string message;
    } cases[] = {
        {"input list", "", "broken", "Error : unknow file broken\n"},
        {"residue list", "s.pdb broken\n", "broken", "ERROR:\tCannot open file broken for reading\n"},
        {"PDB", "broken.pdb r.txt\n", "broken.pdb", "ERROR:\tCannot open file broken.pdb for reading\n"},
        {"MOL2", "broken.mol2 r.txt\n", "broken.mol2", "ERROR:\tCannot open file broken.mol2 for reading\n"},
    };
    for (bool directory : {true, false}) {
        if (!directory && geteuid() == 0) continue;  // root reads files of mode 000
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (directory ? " (directory)" : " (mode 000)"));
            Scene scene({{"s.pdb", site_pdb()}, {"r.txt", kResidues}});
            const std::string path = scene.dir.path() + "/" + c.broken;
            if (directory) {
                std::filesystem::create_directory(path);
            } else {
                scene.dir.write(c.broken, c.list.empty() ? "s.pdb r.txt\n" : "A 10\n");
                chmod(path.c_str(), 0);
            }
            if (!c.list.empty()) scene.dir.write("list", c.list);
            RunResult r = run_kavolta(plus(kNoSearch, {"-i", c.list.empty() ? c.broken : "list"}), nullptr,
                                      scene.dir.path());
            expect_clean_failure(r, c.message);
        }
    }
}

// ---------------------------------------------------------------------------
// Option values.

TEST(BadInputOptions, ValuesThatAreNotUsableNumbersAreRejected) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-n", "0"}, "ERROR:\tThe number of passes must be at least 1 (--nb_passes 0).\n"},
        {{"-n", "abc"},
         "WARNING:\tOption -n (--nb_passes) takes a whole number: \"abc\" is read as 0.\n"
         "ERROR:\tThe number of passes must be at least 1 (--nb_passes 0).\n"},
        {{"-n", "-3"}, "ERROR:\tThe number of passes must be at least 1 (--nb_passes -3).\n"},
        {{"-p", "-4"}, "ERROR:\tThe number of rotation steps cannot be negative (--nrot -4).\n"},
        {{"-q", "-2"}, "ERROR:\tThe number of translation steps cannot be negative (--ntrans -2).\n"},
        {{"-r", "-1"}, "ERROR:\tThe total rotation intensity must be a finite number of at least 0 (--irot -1).\n"},
        {{"-r", "nan"}, "ERROR:\tThe total rotation intensity must be a finite number of at least 0 (--irot nan).\n"},
        {{"-t", "-0.5"},
         "ERROR:\tThe total translation intensity must be a finite number of at least 0 (--itrans -0.5).\n"},
        {{"-t", "inf"},
         "ERROR:\tThe total translation intensity must be a finite number of at least 0 (--itrans inf).\n"},
    };
    Scene scene({{"list", "s.pdb r.txt\ns.pdb r.txt\n"}, {"r.txt", kResidues}, {"s.pdb", site_pdb()}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        RunResult r = scene.run(c.args);
        expect_clean_failure(r, c.message);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

TEST(BadInputOptions, ZeroStepsAndIntensitiesFinishWithResults) {
    const std::vector<std::vector<std::string>> cases = {
        {"-r", "0"}, {"-t", "0"}, {"-q", "0"}, {"-p", "0", "-q", "5"}, {"-p", "0"}, {"-p", "abc", "-q", "x"},
        {"-p", "0", "-q", "0", "-n", "0"},  // no search: the number of passes is not used
    };
    Scene scene({{"list", "s.pdb r.txt\ns.mol2 r.txt\n"}, {"r.txt", kResidues}, {"s.pdb", site_pdb()},
                 {"s.mol2", site_mol2()}});
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        RunResult r = scene.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(results_line(r.out, "s.mol2").substr(0, 9), "s.mol2\t3\t") << r.out;
    }
}

// ---------------------------------------------------------------------------
// Results already written stay; failed writes are reported.

TEST(BadInputOutput, ResultsOfEarlierTargetsStayWhenALaterTargetFails) {
    Scene scene({{"list", "s.pdb r.txt\ns.mol2 r.txt\nmissing.pdb r.txt\ns.pdb r.txt\n"},
                 {"r.txt", kResidues},
                 {"s.pdb", site_pdb()},
                 {"s.mol2", site_mol2()}});
    RunResult to_stdout = scene.run(plus(kNoSearch, {"-a"}));
    expect_clean_failure(to_stdout, "ERROR:\tCannot open file missing.pdb for reading\n");
    EXPECT_NE(results_line(to_stdout.out, "s.mol2"), "");
    EXPECT_TRUE(std::filesystem::exists(scene.dir.path() + "/s_kv_aligned.mol2"));

    RunResult to_file = scene.run(plus(kNoSearch, {"-o", "out.txt"}));
    expect_clean_failure(to_file, "ERROR:\tCannot open file missing.pdb for reading\n");
    const std::string out = read_file(scene.dir.path() + "/out.txt");
    EXPECT_EQ(out, to_stdout.out);
}

TEST(BadInputOutput, FailedWritesAreReportedAndEndTheRun) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"output file on a full device", {"-o", "/dev/full"}, "ERROR:\tCannot write the results to /dev/full\n"},
        {"aligned PDB copy on a full device", {"-a"}, "ERROR:\tCannot write s_kv_aligned.pdb\n"},
        {"aligned MOL2 copy is a directory", {"-a"}, "ERROR:\tCannot open s_kv_aligned.mol2 for reading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene({{"list", "s.pdb r.txt\ns.mol2 r.txt\n"}, {"r.txt", kResidues}, {"s.pdb", site_pdb()},
                     {"s.mol2", site_mol2()}});
        if (std::string(c.name).find("PDB copy") != std::string::npos)
            std::filesystem::create_symlink("/dev/full", scene.dir.path() + "/s_kv_aligned.pdb");
        if (std::string(c.name).find("MOL2 copy") != std::string::npos)
            std::filesystem::create_directory(scene.dir.path() + "/s_kv_aligned.mol2");
        RunResult r = scene.run(plus(kNoSearch, c.args));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err.size() >= c.message.size() &&
                    r.err.compare(r.err.size() - c.message.size(), c.message.size(), c.message) == 0)
            << "log:\n" << r.err;
    }
}

TEST(BadInputOutput, StandardOutputOnAFullDeviceIsReported) {
    // run_kavolta cannot hand the binary /dev/full as its standard output, so
    // this goes through the shell.
    Scene scene({{"list", "s.pdb r.txt\n"}, {"r.txt", kResidues}, {"s.pdb", site_pdb()}});
    const std::string command = "cd '" + scene.dir.path() + "' && '" + KAVOLTA_BINARY +
                                "' -p 0 -q 0 -i list >/dev/full 2>err.txt";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(scene.dir.path() + "/err.txt"), "ERROR:\tCannot write the results to the standard output\n");
}

namespace {

// Runs kavolta in tests/data with its log on a terminal (a pseudo-terminal, its output bytes unchanged) and its
// results discarded: the log a user at a terminal reads, and the exit status.
RunResult run_with_terminal_log(const std::vector<std::string>& args) {
    RunResult result;
    int terminal = -1, log = -1;
    if (openpty(&terminal, &log, nullptr, nullptr, nullptr) != 0) return result;
    termios mode{};
    tcgetattr(log, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(log, TCSANOW, &mode);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        if (chdir(KAVOLTA_TEST_DATA) != 0) _exit(125);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(log, 2);
        close(terminal);
        std::vector<char*> argv{const_cast<char*>(KAVOLTA_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KAVOLTA_BINARY, argv.data());
        _exit(125);
    }
    close(log);
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) result.err.append(buffer, static_cast<size_t>(n));
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

// A site of the input list that fails a run: the designed error line, and at a terminal a further line naming the
// list's FILE:LINE and the options that lead on; a log that is not a terminal keeps the designed line alone.
TEST(BadInputFiles, AFailingSiteAtATerminalNamesItsListLineAndWhatLeadsOn) {
    TempDir dir;
    const std::string good = "structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n";
    const std::string missing = "structures/missing.pdb sites/5dt0_SKE_A401.txt\n";
    const std::string target_list = dir.write("targets.txt", good + "# the targets\n" + good + missing);
    const std::string reference_list = dir.write("reference.txt", "# the reference first\n" + missing + good);
    const std::string designed = "ERROR:\tCannot open file structures/missing.pdb for reading\n";
    struct Case {
        const char* what;
        std::string list;
        bool terminal;
        std::string hint;  // the further line after the designed one
    };
    const Case cases[] = {
        {"a target at a terminal", target_list, true,
         "HINT:\t" + target_list + ":4 names this target. --check lists every line of the input list that fails; "
         "--keep-going skips the targets that fail and goes on.\n"},
        {"the reference at a terminal", reference_list, true,
         "HINT:\t" + reference_list + ":2 names the reference. --check lists every line of the input list that "
         "fails.\n"},
        {"a target, the log not a terminal", target_list, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> args{"-i", c.list, "-p", "0", "-q", "0"};
        const RunResult r = c.terminal ? run_with_terminal_log(args) : run_kavolta(args);
        EXPECT_EQ(r.status, 1);
        if (c.terminal) {
            // After the progress line, which the terminal's carriage returns overwrite.
            const std::size_t at = r.err.find(designed);
            ASSERT_NE(at, std::string::npos) << r.err;
            EXPECT_EQ(r.err.substr(at), designed + c.hint);
        } else {
            EXPECT_EQ(r.err, designed);
        }
    }
}
