// Aligned copies of PDB and MOL2 files: file names, header lines, moved
// coordinates and lines passed through unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "report/aligned_writer.h"
#include "support.h"

namespace kavolta {
namespace {

// A copy under the file's own aligned name in the current directory, as -a writes it.
void align_pdb_file(const std::string& path, const kavolta::Transfo& t, const kavolta::Point& center) {
    kavolta::align_pdb_file(path, kavolta::aligned_file_name(path, ".pdb", kavolta::PDB_EXT_ALIGN), t, center);
}
void align_mol2_file(const std::string& path, const kavolta::Transfo& t, const kavolta::Point& center) {
    kavolta::align_mol2_file(path, kavolta::aligned_file_name(path, ".mol2", kavolta::MOL_EXT_ALIGN), t, center);
}


using test::read_file;
using test::TempDir;

// Runs the test body in a fresh directory and goes back afterwards: the
// writers create their files in the current directory.
class InTempDir : public testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(old_cwd_); }

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::filesystem::path old_cwd_;
};

Transfo identity() {
    Transfo t;
    t = Transfo{};
    return t;
}

// A PDB ATOM or HETATM line with the coordinates in columns 31-54.
std::string pdb_atom(const char* record, int serial, const char* name, double x, double y, double z,
                     const char* tail = "  1.00 20.00           C") {
    return format("%-6s%5d %-4s ALA A  17    %8.3f%8.3f%8.3f%s\n", record, serial, name, x, y, z, tail);
}

TEST(AlignedFileName, BaseNameInTheCurrentDirectory) {
    struct Case {
        const char* path;
        const char* extension;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"1abc.pdb", ".pdb", PDB_EXT_ALIGN, "1abc_kv_aligned.pdb"},
        {"sites/1abc.pdb", ".pdb", PDB_EXT_ALIGN, "1abc_kv_aligned.pdb"},
        {"/data/sites/1abc.pdb", ".pdb", PDB_EXT_ALIGN, "1abc_kv_aligned.pdb"},
        {"../../x.pdb", ".pdb", PDB_EXT_ALIGN, "x_kv_aligned.pdb"},
        {"sites/query.mol2", ".mol2", MOL_EXT_ALIGN, "query_kv_aligned.mol2"},
        {"dir.pdb/site.mol2", ".mol2", MOL_EXT_ALIGN, "site_kv_aligned.mol2"},
        // Only a final extension is replaced; otherwise the suffix is appended.
        {"a.pdb.bak", ".pdb", PDB_EXT_ALIGN, "a.pdb.bak_kv_aligned.pdb"},
        {"x.PDB", ".pdb", PDB_EXT_ALIGN, "x.PDB_kv_aligned.pdb"},
        {"a.pdb.pdb", ".pdb", PDB_EXT_ALIGN, "a.pdb_kv_aligned.pdb"},
        {"../..", ".pdb", PDB_EXT_ALIGN, ".._kv_aligned.pdb"},
        {"sites/", ".pdb", PDB_EXT_ALIGN, "_kv_aligned.pdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string name = aligned_file_name(c.path, c.extension, c.suffix);
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
}

using AlignPdbFile = InTempDir;

TEST_F(AlignPdbFile, IdentityCopyIsTheFileMinusTheCentre) {
    const Point c{1.5, -2.25, 10.0};
    const std::string input = "HEADER    TRANSFERASE                             01-JAN-09   1ABC\n"
                              "REMARK   2 RESOLUTION.    2.00 ANGSTROMS.\n" +
                              pdb_atom("ATOM", 1, "N", 11.104, 6.134, -6.504) +
                              pdb_atom("ATOM", 2, "CA", -0.5, 0.0, 100.125) +
                              "ANISOU    2  CA  ALA A  17     2406   1892  -1237    -51    -39    -33       C\n"
                              "TER       3      ALA A  17\n" +
                              pdb_atom("HETATM", 4, "O", 3.0, 4.0, 5.0, "  1.00 30.00           O  ") +
                              "CONECT    4    2\n"
                              "END\n";
    dir().write("in/site.pdb", input);
    align_pdb_file("in/site.pdb", identity(), c);

    const std::string expected = "REMARK    Modified by Kavolta Version 4.0\n"
                                 "REMARK    Site center: x:    1.500\ty:   -2.250\tz:   10.000\n"
                                 "REMARK    Translation : x:    0.000\ty:    0.000\tz:    0.000\n"
                                 "REMARK    Rotation angle : alpha:    0.000\tbeta:    0.000\tgamma:    0.000\n"
                                 "HEADER    TRANSFERASE                             01-JAN-09   1ABC\n"
                                 "REMARK   2 RESOLUTION.    2.00 ANGSTROMS.\n" +
                                 pdb_atom("ATOM", 1, "N", 9.604, 8.384, -16.504) +
                                 pdb_atom("ATOM", 2, "CA", -2.0, 2.25, 90.125) +
                                 "ANISOU    2  CA  ALA A  17     2406   1892  -1237    -51    -39    -33       C\n"
                                 "TER       3      ALA A  17\n" +
                                 pdb_atom("HETATM", 4, "O", 1.5, 6.25, -5.0, "  1.00 30.00           O  ") +
                                 "CONECT    4    2\n"
                                 "END\n";
    EXPECT_EQ(read_file("site_kv_aligned.pdb"), expected);
    EXPECT_FALSE(std::filesystem::exists("in/site_kv_aligned.pdb"));
}

TEST_F(AlignPdbFile, CentreThenRotationThenTranslation) {
    // A quarter turn about z takes (x, y, z) to (y, -x, z).
    const double quarter = 2.0 * std::atan2(1.0, 1.0);
    Transfo t;
    t = Transfo::from({0.0, 0.0, quarter}, {1.0, 2.0, 3.0});
    const std::string input = pdb_atom("ATOM", 1, "CB", 4.0, 7.0, -1.0);
    dir().write("q.pdb", input);
    align_pdb_file("q.pdb", t, Point{1.0, 1.0, 1.0});
    const std::string text = read_file("q_kv_aligned.pdb");
    const std::string header = "REMARK    Modified by Kavolta Version 4.0\n"
                               "REMARK    Site center: x:    1.000\ty:    1.000\tz:    1.000\n"
                               "REMARK    Translation : x:    1.000\ty:    2.000\tz:    3.000\n"
                               "REMARK    Rotation angle : alpha:    0.000\tbeta:    0.000\tgamma:    1.571\n";
    // centred (3, 6, -2), turned (6, -3, -2), shifted (7, -1, 1)
    EXPECT_EQ(text, header + pdb_atom("ATOM", 1, "CB", 7.0, -1.0, 1.0));
}

// A coordinate whose text is longer than eight characters keeps only its
// first eight; the columns after 54 stay in place.
TEST_F(AlignPdbFile, WideCoordinatesAreCutToEightCharacters) {
    const std::string input = pdb_atom("ATOM", 1, "CA", 0.0, 9999.999, 0.0);
    dir().write("w.pdb", input);
    align_pdb_file("w.pdb", identity(), Point{1234.5678, -0.5, 0.0004});
    const std::string text = read_file("w_kv_aligned.pdb");
    const std::string line = text.substr(text.rfind("ATOM"));
    EXPECT_EQ(line.substr(30, 24), "-1234.5610000.49  -0.000");
    EXPECT_EQ(line.substr(0, 30), input.substr(0, 30));
    EXPECT_EQ(line.substr(54), input.substr(54));
}

// Our choice: an atom line whose three coordinate columns do not all lie
// before its line end is copied unchanged; a complete one without a final
// line end is still moved.
TEST_F(AlignPdbFile, ShortAtomLinesAreCopiedUnchanged) {
    const std::string full = pdb_atom("ATOM", 1, "CA", 1.0, 2.0, 3.0, "");  // 54 characters and the line end
    const std::string cut_z = full.substr(0, 53) + "\n";
    const std::string cut_z_crlf = full.substr(0, 53) + "\r\n";
    const std::string cut_y = full.substr(0, 40) + "\n";
    const std::string last = full.substr(0, 54);  // no line end at all
    dir().write("s.pdb", cut_z + cut_z_crlf + cut_y + "HETATM\n" + last);
    align_pdb_file("s.pdb", identity(), Point{1.0, 1.0, 1.0});
    const std::string text = read_file("s_kv_aligned.pdb");
    const std::size_t body = text.find("ATOM");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(text.substr(body),
              cut_z + cut_z_crlf + cut_y + "HETATM\n" + pdb_atom("ATOM", 1, "CA", 0.0, 1.0, 2.0, "").substr(0, 54));
}

TEST_F(AlignPdbFile, OpenFailures) {
    try {
        align_pdb_file("missing/site.pdb", identity(), Point{});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "ERROR:\tCannot open missing/site.pdb for reading");
        EXPECT_EQ(e.status(), 1);
    }
    EXPECT_FALSE(std::filesystem::exists("site_kv_aligned.pdb"));

    // The output name is taken by a directory.
    dir().write("in/x.pdb", pdb_atom("ATOM", 1, "CA", 1.0, 2.0, 3.0));
    std::filesystem::create_directory("x_kv_aligned.pdb");
    try {
        align_pdb_file("in/x.pdb", identity(), Point{});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "ERROR:\tCannot open x_kv_aligned.pdb for reading");
    }
}

using AlignMol2File = InTempDir;

std::string mol2_atom(int number, const char* name, double x, double y, double z, const char* rest) {
    return format("%7d %-8s %9.4f %9.4f %9.4f%s", number, name, x, y, z, rest);
}

TEST_F(AlignMol2File, OnlyAtomSectionLinesAreRewritten) {
    const std::string molecule_head = "@<TRIPOS>MOLECULE\n"
                                      "site\n"
                                      " 3 2 1 0 0\n"
                                      "PROTEIN\n"
                                      "NO_CHARGES\n"
                                      "\n";
    const std::string tail = "@<TRIPOS>BOND\n"
                             "     1     1     2    1\n"
                             "@<TRIPOS>SUBSTRUCTURE\n"
                             "     1 ALA17      1 RESIDUE           1 A     ALA\n";
    const std::string input = "# made by hand\n" + molecule_head +
                              "@<TRIPOS>ATOM\n"
                              "      1 N          11.1040    6.1340   -6.5040 N.3     1  ALA17       0.0000\n"
                              "  2 CA 1.5 2 3.25\tC.3\t1\tALA17 -0.1234\n"
                              "\n"
                              "3 CB 1.0 2.0\n"
                              "12345678 LONGATOMNAME -1000 0 0 C.3 1 ALA17\n"
                              "  4 O 0 0 0" +
                              "\n" + tail + molecule_head +
                              "@<TRIPOS>ATOM\n"
                              "1 OXT 5.0 5.0 5.0 O.co2 2 GLY18 -0.5\n" + tail;
    dir().write("lig/site.mol2", input);
    align_mol2_file("lig/site.mol2", identity(), Point{1.0, 2.0, -0.5});

    const std::string expected =
        "#\tModified by Kavolta Version 4.0\n"
        "#\tSite center: x:    1.000\ty:    2.000\tz:   -0.500\n"
        "#\tTranslation : x:    0.000\ty:    0.000\tz:    0.000\n"
        "#\tRotation angle : alpha:    0.000\tbeta:    0.000\tgamma:    0.000\n"
        "\n"
        "# made by hand\n" +
        molecule_head + "@<TRIPOS>ATOM\n" + mol2_atom(1, "N", 10.104, 4.134, -6.004, " N.3     1  ALA17       0.0000\n") +
        mol2_atom(2, "CA", 0.5, 0.0, 3.75, "\tC.3\t1\tALA17 -0.1234\n") +
        // Our choice: lines without five fields are copied unchanged.
        "\n"
        "3 CB 1.0 2.0\n" +
        mol2_atom(12345678, "LONGATOMNAME", -1001.0, -2.0, 0.5, " C.3 1 ALA17\n") + mol2_atom(4, "O", -1.0, -2.0, 0.5, "") +
        "\n" + tail + molecule_head + "@<TRIPOS>ATOM\n" + mol2_atom(1, "OXT", 4.0, 3.0, 5.5, " O.co2 2 GLY18 -0.5\n") +
        tail;
    EXPECT_EQ(read_file("site_kv_aligned.mol2"), expected);
}

TEST_F(AlignMol2File, MovedByCentreThenTransformation) {
    Transfo t;
    t = Transfo::from({0.0, 0.0, 2.0 * std::atan2(1.0, 1.0)}, {-1.0, 0.5, 2.0});
    dir().write("m.mol2", "@<TRIPOS>ATOM\n   7 CG2   4.0 7.0 -1.0 C.3 1 VAL3 0.0\n");
    align_mol2_file("m.mol2", t, Point{1.0, 1.0, 1.0});
    const std::string text = read_file("m_kv_aligned.mol2");
    // centred (3, 6, -2), turned (6, -3, -2), shifted (5, -2.5, 0)
    EXPECT_EQ(text.substr(text.find("@<TRIPOS>ATOM")),
              "@<TRIPOS>ATOM\n" + mol2_atom(7, "CG2", 5.0, -2.5, 0.0, " C.3 1 VAL3 0.0\n"));
    EXPECT_NE(text.find("#\tRotation angle : alpha:    0.000\tbeta:    0.000\tgamma:    1.571\n\n@<TRIPOS>ATOM"),
              std::string::npos);
}

TEST_F(AlignMol2File, OpenFailures) {
    try {
        align_mol2_file("nowhere/q.mol2", identity(), Point{});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "ERROR:\tCannot open nowhere/q.mol2 for reading");
        EXPECT_EQ(e.status(), 1);
    }
    EXPECT_FALSE(std::filesystem::exists("q_kv_aligned.mol2"));

    dir().write("in/q.mol2", "@<TRIPOS>ATOM\n");
    std::filesystem::create_directory("q_kv_aligned.mol2");
    try {
        align_mol2_file("in/q.mol2", identity(), Point{});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "ERROR:\tCannot open q_kv_aligned.mol2 for reading");
    }
}

}  // namespace
}  // namespace kavolta
