// Reading the input list and residue list files and loading a site: line
// pieces, skip rules, residue lines, the suffix rule, the site centre, the
// move to the origin, the missing-atoms warnings and the reference report.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs/options.h"
#include "report/banner.h"
#include "screen/run.h"
#include "site/site_loader.h"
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
using kavolta::RunSettings;
using kavolta::test::TempDir;

std::vector<std::string> pieces_of(const std::string& text) {
    std::istringstream in(text);
    kavolta::LineReader reader(in);
    std::vector<std::string> pieces;
    std::string piece;
    while (reader.next(piece)) pieces.push_back(piece);
    return pieces;
}

// ATOM line in the standard PDB columns (element in 77-78).
std::string atom(const char* name, const char* residue, int number, double x, double y, double z,
                 const char* element = " C", char chain = 'A') {
    return format("ATOM  %5d %-4s %-3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n", 1, name, residue, chain,
                  number, x, y, z, 1.0, 20.0, element);
}

std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// ---------------------------------------------------------------------------
// Lines, words and skip rules

TEST(LineReader, LongLinesArriveInPiecesOf4999Characters) {
    const std::string a4998(4998, 'a'), a4999(4999, 'a'), b(4999, 'b');
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"empty stream", "", {}},
        {"line ends stay on their line", "x\n\ny z\n", {"x\n", "\n", "y z\n"}},
        {"a last line without line end", "x\ny", {"x\n", "y"}},
        {"4998 characters and the line end fit", a4998 + "\n", {a4998 + "\n"}},
        {"4999 characters: the line end is a piece of its own", a4999 + "\nz\n", {a4999, "\n", "z\n"}},
        {"a line of 10000 characters", a4999 + b + "cc\n", {a4999, b, "cc\n"}},
        {"exactly 4999 characters at the end", a4999, {a4999}},
        {"carriage returns are kept", "x\r\n\r\n", {"x\r\n", "\r\n"}},
    };
    for (const auto& c : cases) EXPECT_EQ(pieces_of(c.text), c.pieces) << c.what;
}

TEST(InputLines, SkipRules) {
    const struct {
        std::string line;
        bool skipped;
    } cases[] = {
        {"", true},           {"#", true},          {"# comment\n", true}, {"\n", true},
        {" a.pdb a.txt\n", true}, {"a.pdb a.txt\n", false}, {"\ta.pdb a.txt\n", false}, {"\r\n", false},
        {"-\n", false},       {"x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kavolta::is_skipped_line(c.line), c.skipped) << '"' << c.line << '"';
}

TEST(InputLines, SplitWordsOnWhiteSpace) {
    const struct {
        const char* text;
        int max;
        std::vector<std::string> words;
    } cases[] = {
        {"a.pdb a.txt\n", 2, {"a.pdb", "a.txt"}},
        {"\ta.pdb\t \ta.txt  more words\n", 2, {"a.pdb", "a.txt"}},
        {"only\n", 2, {"only"}},
        {"\r\n", 2, {}},
        {"", 2, {}},
        {"a\vb\fc\rd", 8, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        std::string_view words[8];
        int count = -1;
        kavolta::split_words(c.text, words, c.max, count);
        EXPECT_EQ(std::vector<std::string>(words, words + count), c.words) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Residue list files

std::vector<std::pair<char, int>> residues_from(const std::string& content) {
    TempDir dir;
    Protein site;
    site = kavolta::Protein{};
    site.residue_file_name = dir.write("site.txt", content);
    kavolta::read_residue_list(site);
    std::vector<std::pair<char, int>> out;
    for (const Residue& r : site.residues) {
        EXPECT_EQ(r.type, '\0');
        EXPECT_EQ(r.atom_count(), 0);
        EXPECT_EQ(r.index_ca, -1);
        out.emplace_back(r.chain, r.number);
    }
    return out;
}

TEST(ResidueList, ChainCharacterThenNumber) {
    using List = std::vector<std::pair<char, int>>;
    std::string long_line = "A 45";
    long_line.resize(4999, ' ');
    const struct {
        const char* what;
        std::string content;
        List residues;
    } cases[] = {
        {"A 45", "A 45\n", {{'A', 45}}},
        {"- is the blank chain", "- 124\n", {{' ', 124}}},
        {"a space in front skips the line", " A 45\n", {}},
        {"no space needed", "A45\n", {{'A', 45}}},
        {"a second letter leaves the number at 0", "AB 45\n", {{'A', 0}}},
        {"a tab in front is a residue line with chain tab", "\t12\n\tA 45\n", {{'\t', 12}, {'\t', 0}}},
        {"carriage return lines are residue lines", "\r\nA 7\r\n", {{'\r', 0}, {'A', 7}}},
        {"comments and empty lines are skipped", "# A 1\n\nA 2\n#\n", {{'A', 2}}},
        {"anything after the number is ignored", "A 45 ALA CA\nB -3x\n", {{'A', 45}, {'B', -3}}},
        {"white space before the number may be anything", "A\t \t8\n", {{'A', 8}}},
        {"a sign needs its digits", "A - 5\nA -\n", {{'A', 0}, {'A', 0}}},
        {"digit as chain", "1 2\n", {{'1', 2}}},
        {"a residue listed twice is stored twice, in file order", "B 2\nA 1\nB 2\n", {{'B', 2}, {'A', 1}, {'B', 2}}},
        {"a last line without line end counts", "A 1\nA 2", {{'A', 1}, {'A', 2}}},
        {"text after a NUL is ignored", std::string("A\0 45\nB 6\n", 10) + std::string("\0C 7\n", 5),
         {{'A', 0}, {'B', 6}}},
        {"a line longer than 4999 characters goes on as a line of its own", long_line + "B 7\n",
         {{'A', 45}, {'B', 7}}},
        {"a further piece that begins with a space is skipped", long_line + " B 7\n", {{'A', 45}}},
        {"only comments: no residues", "# nothing\n", {}},
        {"empty file: no residues", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(residues_from(c.content), c.residues) << c.what;
}

TEST(ResidueList, UnopenableFileStopsTheRun) {
    TempDir dir;
    for (const std::string& name : {dir.path() + "/absent.txt", dir.path(), std::string()}) {
        Protein site;
        site = kavolta::Protein{};
        site.residue_file_name = name;
        EXPECT_EQ(error_of([&] { kavolta::read_residue_list(site); }), "ERROR:\tCannot open file " + name + " for reading\n");
    }
}

// ---------------------------------------------------------------------------
// The suffix rule

TEST(StructureFormat, ChosenBySuffixCaseSensitively) {
    using kavolta::StructureFormat;
    const struct {
        const char* name;
        int format;  // 0 PDB, 1 MOL2, 2 mmCIF, -1 unknown
    } cases[] = {
        {"a.pdb", 0},          {".pdb", 0},         {"dir.mol2/site.pdb", 0}, {"x.mol2", 1},
        {".mol2", 1},          {"site.PDB", -1},    {"site.pdb.gz", 0},       {"site.MOL2", -1},
        {"pdb", -1},           {"db", -1},          {"", -1},                 {"site.mol", -1},
        {"site.ent", 0},       {"mol2", -1},        {"site.pdb ", -1},        {"pdb1abc.ent.gz", 0},
        {"x.mol2.gz", 1},      {"1abc.cif", 2},     {"1abc.cif.gz", 2},       {"1abc.mmcif", 2},
        {"1abc.mmcif.gz", 2},  {"site.gz", -1},     {".gz", -1},              {"site.CIF", -1},
        {"site.pdb.GZ", -1},   {"site.cif.gz.bak", -1}, {"site.tar.gz", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.format < 0) {
            EXPECT_EQ(error_of([&] { kavolta::structure_format(c.name); }),
                      format("ERROR:\tDon't know the format of file \"%s\".\n", c.name));
        } else {
            EXPECT_EQ(kavolta::structure_format(c.name) == StructureFormat::Mol2, c.format == 1);
            EXPECT_EQ(kavolta::structure_format(c.name) == StructureFormat::Mmcif, c.format == 2);
        }
    }
}

TEST(StructureFormat, ReaderFollowsTheFileName) {
    TempDir dir;
    const std::string pdb_text = atom(" CA ", "ALA", 1, 1, 2, 3);
    // PDB content under a .mol2 name goes to the MOL2 reader, which finds no SUBSTRUCTURE section.
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"a.pdb", ""},
        {"x.mol2", "ERROR:\tUnable to find the Substructure section in SYBMOL2 file \"%s\"."},
        {"a.PDB", "ERROR:\tDon't know the format of file \"%s\".\n"},
    };
    for (const auto& c : cases) {
        Protein site;
        site = kavolta::Protein{};
        site.file_name = dir.write(c.name, pdb_text);
        Residue r;
        r = kavolta::Residue{};
        r.chain = 'A';
        r.number = 1;
        site.residues.push_back(r);
        std::ostringstream log;
        std::string expected = c.error;
        if (!expected.empty()) expected.replace(expected.find("%s"), 2, site.file_name);
        EXPECT_EQ(error_of([&] { kavolta::input_read_protein(site, log); }), expected) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(site.residues[0].atom_count(), 1);
        }
    }
}

// ---------------------------------------------------------------------------
// Site centre and the move to the origin

Residue residue_with_ca(char type, double x, double y, double z) {
    Residue r;
    r = kavolta::Residue{};
    r.type = type;
    kavolta::Atom n, ca;
    n.name = "N";
    n.element = 'N';
    n.coord = {100, 100, 100};
    ca.name = "CA";
    ca.element = 'C';
    ca.coord = {x, y, z};
    r.atoms = {n, ca};
    r.index_ca = 1;
    r.index_cb = 1;
    r.center_of_mass = {x + 1, y + 1, z + 1};
    return r;
}

TEST(SiteCenter, SumOfKnownCalphasDividedByAllListedResidues) {
    Protein site;
    site = kavolta::Protein{};
    site.residues = {residue_with_ca('A', 1, 2, 3), residue_with_ca('?', 1000, 1000, 1000),
                     residue_with_ca('G', 4, -8, 6), residue_with_ca('S', 7, 10, -1)};
    const kavolta::Point g = kavolta::site_center(site);
    EXPECT_DOUBLE_EQ(g.x, 12.0 / 4);
    EXPECT_DOUBLE_EQ(g.y, 4.0 / 4);
    EXPECT_DOUBLE_EQ(g.z, 8.0 / 4);
}

TEST(SiteCenter, NoResiduesGiveNotANumber) {
    Protein site;
    site = kavolta::Protein{};
    const kavolta::Point g = kavolta::site_center(site);
    EXPECT_TRUE(std::isnan(g.x) && std::isnan(g.y) && std::isnan(g.z));
}

TEST(SiteCenter, ProteinToOriginTranslatesByMinusTheCentreAndKeepsIt) {
    Protein site;
    site = kavolta::Protein{};
    site.residues = {residue_with_ca('A', 1, 2, 3), residue_with_ca('?', 50, 60, 70)};
    site.center = {1, 1, 1};
    kavolta::protein_to_origin(site);
    EXPECT_DOUBLE_EQ(site.center.x, 1.0);
    const Residue& moved = site.residues[0];
    EXPECT_DOUBLE_EQ(moved.atoms[1].coord.x, 0.0);
    EXPECT_DOUBLE_EQ(moved.atoms[1].coord.y, 1.0);
    EXPECT_DOUBLE_EQ(moved.atoms[1].coord.z, 2.0);
    EXPECT_DOUBLE_EQ(moved.atoms[0].coord.x, 99.0);
    EXPECT_DOUBLE_EQ(moved.center_of_mass.z, 3.0);
    // A residue of type '?' stays where it is.
    EXPECT_DOUBLE_EQ(site.residues[1].atoms[1].coord.x, 50.0);
    EXPECT_DOUBLE_EQ(site.residues[1].center_of_mass.x, 51.0);
}

// ---------------------------------------------------------------------------
// Loading a site

// A1 ALA complete, A2 GLY, A3 MSE (unknown), A4 SER without CB.
struct SiteFiles {
    TempDir dir;
    std::string pdb, list;
    SiteFiles() {
        pdb = dir.write("site.pdb", atom(" N  ", "ALA", 1, 0, 0, 0, " N") + atom(" CA ", "ALA", 1, 1, 2, 3) +
                                        atom(" CB ", "ALA", 1, 1, 3, 3) + atom(" CA ", "GLY", 2, 5, 6, 7) +
                                        atom(" CA ", "MSE", 3, 100, 100, 100) + atom(" N  ", "SER", 4, 9, 9, 9, " N") +
                                        atom(" CA ", "SER", 4, 6, -4, 2) + atom(" OG ", "SER", 4, 7, -4, 2, " O"));
        list = dir.write("site.txt", "# test site\nA 1\nA 2\nA 3\nA 4\n");
    }
    std::string line() const { return pdb + " " + list + "\n"; }
};

const std::string kMseWarning =
    "WARNING:\tDon't know how to treat residue \"MSE\". Only ALA CYS ASP GLU PHE GLY HIS ILE LYS LEU MET ASN PRO GLN "
    "ARG SER THR VAL TRP TYR HID HIE HIP are valid. Residue will be ignored.\n";
const std::string kNoCb = "WARNING:\tCB not found residue A 4. Using first atom read instead.\n";

RunSettings settings(bool search, bool verbose = false) {
    RunSettings s;
    if (!search) {
        s.explore.nrot = 0;
        s.explore.ntrans = 0;
    }
    s.verbose = verbose;
    return s;
}

TEST(LoadSite, WithoutSearchTheSiteStaysInFileCoordinates) {
    SiteFiles files;
    for (bool reference : {true, false}) {
        Protein site;
        std::ostringstream log;
        site = kavolta::load_site(kavolta::parse_site_line(files.line()), (reference ? kavolta::SiteRole::Reference : kavolta::SiteRole::Target), kavolta::SiteLoading{(settings(false, true)).verbose, (settings(false, true)).search()}, log);
        EXPECT_EQ(site.file_name, files.pdb);
        EXPECT_EQ(site.residue_file_name, files.list);
        ASSERT_EQ(site.residue_count(), 4);
        // (1 + 5 + 6, 2 + 6 - 4, 3 + 7 + 2) / 4: the MSE residue adds nothing but counts.
        EXPECT_DOUBLE_EQ(site.center.x, 3.0);
        EXPECT_DOUBLE_EQ(site.center.y, 1.0);
        EXPECT_DOUBLE_EQ(site.center.z, 3.0);
        EXPECT_DOUBLE_EQ(site.residues[0].atoms[1].coord.x, 1.0);
        EXPECT_EQ(site.residues[0].index_ca, 1);
        EXPECT_EQ(site.residues[0].index_cb, 2);
        EXPECT_EQ(site.residues[3].index_cb, 0);
        EXPECT_EQ(log.str(),
                  kMseWarning + kNoCb +
                      format("WARNING:\tRead file %s with residues in file %s. 4 residues in site G = [   3.000    "
                             "1.000    3.000]\n",
                             files.pdb.c_str(), files.list.c_str()) +
                      format(reference ? "WARNING:\tThere were missing CAa and CBs in file \"%s\".\n"
                                       : "WARNING:\tThere were missing CAs and CBs in file \"%s\".\n",
                             files.pdb.c_str()));
    }
}

TEST(LoadSite, WithSearchTheSiteMovesToTheOriginAndKeepsItsCentre) {
    SiteFiles files;
    Protein site;
    std::ostringstream log;
    site = kavolta::load_site(kavolta::parse_site_line("\t" + files.line()), kavolta::SiteRole::Target, kavolta::SiteLoading{(settings(true)).verbose, (settings(true)).search()}, log);  // a tab-first line is a site line
    EXPECT_DOUBLE_EQ(site.center.x, 3.0);
    EXPECT_DOUBLE_EQ(site.center.y, 1.0);
    const Residue& ala = site.residues[0];
    EXPECT_DOUBLE_EQ(ala.atoms[1].coord.x, -2.0);
    EXPECT_DOUBLE_EQ(ala.atoms[1].coord.y, 1.0);
    EXPECT_DOUBLE_EQ(ala.atoms[1].coord.z, 0.0);
    // The side-chain centre is recomputed from the moved atoms.
    EXPECT_DOUBLE_EQ(ala.center_of_mass.y, 2.0);
    EXPECT_DOUBLE_EQ(site.residues[2].atoms[0].coord.x, 100.0);  // type '?' is not moved
    EXPECT_EQ(log.str(), kMseWarning + kNoCb +
                             format("WARNING:\tThere were missing CAs and CBs in file \"%s\".\n", files.pdb.c_str()));
}

TEST(LoadSite, CompleteSiteHasNoMissingAtomsWarning) {
    TempDir dir;
    const std::string pdb = dir.write("ok.pdb", atom(" CA ", "ALA", 1, 1, 2, 3) + atom(" CB ", "ALA", 1, 1, 2, 4) +
                                                    atom(" CA ", "GLY", 2, 3, 2, 1));
    const std::string list = dir.write("ok.txt", "A 1\nA 2\n");
    Protein site;
    std::ostringstream log;
    site = kavolta::load_site(kavolta::parse_site_line(pdb + " " + list + " ignored words\n"), kavolta::SiteRole::Reference, kavolta::SiteLoading{(settings(true)).verbose, (settings(true)).search()}, log);
    EXPECT_EQ(log.str(), "");
    EXPECT_DOUBLE_EQ(site.center.x, 2.0);
}

TEST(LoadSite, ErrorsOfTheSiteLine) {
    SiteFiles files;
    const struct {
        const char* what;
        std::string line;
        std::string error;
    } cases[] = {
        {"one word: empty residue list name", files.pdb + "\n", "ERROR:\tCannot open file  for reading\n"},
        {"no words at all", "\r\n", "ERROR:\tCannot open file  for reading\n"},
        {"residue list is a directory", files.pdb + " " + files.dir.path() + "\n",
         "ERROR:\tCannot open file " + files.dir.path() + " for reading\n"},
        {"the residue list is read before the suffix rule", "site.PDB nowhere.txt\n",
         "ERROR:\tCannot open file nowhere.txt for reading\n"},
        {"unknown suffix", "site.PDB " + files.list + "\n", "ERROR:\tDon't know the format of file \"site.PDB\".\n"},
        {"structure file missing", files.dir.path() + "/none.pdb " + files.list + "\n",
         "ERROR:\tCannot open file " + files.dir.path() + "/none.pdb for reading\n"},
    };
    for (const auto& c : cases) {
        Protein site;
        std::ostringstream log;
        EXPECT_EQ(error_of([&] { site = kavolta::load_site(kavolta::parse_site_line(c.line), kavolta::SiteRole::Reference, kavolta::SiteLoading{(settings(false)).verbose, (settings(false)).search()}, log); }), c.error) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The run: finding the reference line and the reference report

struct RunOutput {
    std::string out, log, error;
};

RunOutput run_with(const std::string& input, const RunSettings& s) {
    std::istringstream in(input);
    std::ostringstream out, log;
    RunOutput r;
    r.error = error_of([&] { kavolta::run(s, in, out, log); });
    r.out = out.str();
    r.log = log.str();
    return r;
}

TEST(RunInput, ListWithoutSiteLineIsEmpty) {
    const std::string cases[] = {
        "",
        "# comment\n",
        "\n\n",
        " site.pdb site.txt\n",
        "# a\n\n site.pdb site.txt\n# last line without line end",
        std::string(1, '\0') + "site.pdb site.txt\n",
    };
    for (const std::string& input : cases) {
        RunOutput r = run_with(input, settings(false));
        EXPECT_EQ(r.error, "ERROR:\tInput file empty.\n") << input;
        EXPECT_EQ(r.out, "");
    }
}

TEST(RunInput, ReferenceReportFollowsTheBannerWithTheFileCentre) {
    TempDir dir;
    const std::string pdb = dir.write("ref.pdb", atom(" CA ", "ALA", 1, 1, 2, 3) + atom(" CB ", "ALA", 1, 2, 2, 3) +
                                                     atom(" CA ", "GLY", 2, -999.5, 0.0004, 999.0));
    const std::string list = dir.write("ref.txt", "A 1\nA 2\n");
    std::ostringstream banner;
    kavolta::print_credentials(banner);
    const std::string report = banner.str() + "Reference:\n - Filename\t:\t" + pdb +
                               "\n - Residue count\t:\t2\n - Site center\t:\tx: -499.250\ty:    1.000\tz:  501.000\n\n";
    // The same report with and without the move to the origin, after skipped lines.
    for (bool search : {false, true}) {
        RunOutput r = run_with("# list\n\n  \n" + pdb + " " + list + "\n", settings(search));
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.out, report);
        EXPECT_EQ(r.log, "");
    }
}

TEST(RunInput, FailedReferenceWritesNothingOnTheOutput) {
    TempDir dir;
    const std::string list = dir.write("ref.txt", "A 1\nB 2\n");
    const std::string pdb = dir.write("ref.pdb", atom(" CA ", "ALA", 1, 1, 2, 3));
    RunOutput r = run_with(pdb + " " + list + "\n", settings(false));
    EXPECT_EQ(r.error, format("ERROR:\tResidue B 2 is missing in file \"%s\".\n"
                              "ERROR:\tNot all residues were found in PDB file \"%s\".\n",
                              pdb.c_str(), pdb.c_str()));
    EXPECT_EQ(r.out, "");
}

}  // namespace
