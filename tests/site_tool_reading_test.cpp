// Real files that trip a reader: last columns holding a segment id and a line number instead of the element,
// and residue numbers that several residues of a chain share. kavolta-site, input list words, the residue
// lists it writes, pockets and library builds agree on a site's residues, and every one of them loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "structure/pdb_reader.h"
#include "structure/structure_atoms.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using kavolta::test::data_path;
using kavolta::test::gzip;
using kavolta::test::read_file;
using kavolta::test::residue_lines;
using kavolta::test::run_kavolta;
using kavolta::test::run_kavolta_site;
using kavolta::test::run_program;
using kavolta::test::RunResult;
using kavolta::test::TempDir;

RunResult db(const std::vector<std::string>& args) { return run_program(KAVOLTA_DB_BINARY, args, nullptr, ""); }

// The entries of a library whose `list --entries` row has a message (a site or pocket not made, and why).
std::string entries_with_messages(const std::string& library) {
    const RunResult entries = db({"list", library, "--entries"});
    std::string out;
    std::istringstream lines(entries.out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#' && line.back() != '\t') out += line + "\n";
    return entries.status == 0 ? out : entries.err;
}

// The rows of a run's results without their first field (the structure's name): rows of the same site read
// from differently named files compare equal.
std::vector<std::string> scores(const std::string& out) {
    std::vector<std::string> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (line.find('\t') != std::string::npos && line.rfind("Target\t", 0) != 0 && line.rfind(" - ", 0) != 0)
            rows.push_back(line.substr(line.find('\t')));
    return rows;
}

// The element of an atom line, as kavolta-site reads it and as the plain ".pdb" reading of a residue list does.
TEST(PdbElements, RightJustifiedColumnsElseTheAtomName) {
    const struct {
        const char* line;
        const char* site_tool;  // pdb_line_element, PdbElements::ColumnsOrName
        const char* columns;    // PdbElements::Columns, as designed
    } cases[] = {
        {"ATOM      1  N   PRO A   1      13.120  39.003   5.159  1.00 55.41      1HPV 186", "N", "1"},
        {"ATOM     39  N   ASN G   6      -7.206  17.820  24.791  1.00  0.00      1GPDF  6", "N", "F"},
        {"ATOM     43  CB  ASN G   6      -8.212  15.816  25.815  1.00  0.00      1GPDF 10\r\n", "C", "F"},
        {"ATOM      1  N   HIS B1009      41.733  50.104  20.403  1.00 33.92", "N", ""},
        {"ATOM      2  CA  HIS B1009      41.234  48.767  19.977  1.00 33.18           C  ", "C", "C"},
        {"HETATM 4384 FE   HEM D 148      -2.000  10.000   3.000  1.00 20.00          FE\n", "FE", "FE"},
        {"HETATM 4385 CA    CA A 301       1.000   2.000   3.000  1.00 20.00", "CA", ""},
        {"ATOM      3 1HB  ALA A   2       1.000   2.000   3.000  1.00 20.00      A    ", "H", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(kavolta::pdb_line_element(c.line), c.site_tool);
        EXPECT_EQ(kavolta::readPDBLine(c.line, kavolta::PdbElements::ColumnsOrName).element, c.site_tool);
        EXPECT_EQ(kavolta::readPDBLine(c.line).element, c.columns);
    }
}

// Cuts of three real entries whose ATOM lines end in a segment id and a line number ("1HPV 186", "1GPDF  6")
// or after the temperature factor: the site of the ligand is the same by kavolta-site's list (gzipped or
// ".ent"), by the input list's word and in a library, where it used to be missing every residue. The plain
// ".pdb" reading of a residue list keeps its rule: columns 77-78 as they are.
TEST(SitesOfFilesWithoutElementColumns, LoadAlikeByListWordAndLibrary) {
    TempDir dir;
    const struct {
        const char* entry;
        const char* ligand;
        const char* library_site;
    } sites[] = {
        {"1hpv_cut", "478:_:200", "1hpv_cut:478:_:200"},
        {"1gpd_cut", "NAD:G:1", "1gpd_cut:NAD:G:1"},
        {"1G6C_cut", "TZP:E:2005", "1G6C_cut:TZP:E:2005"},
    };
    const std::string folder = dir.path() + "/entries";
    fs::create_directories(folder);
    std::string input = "quirks/1hpv_cut.pdb ligand:478:_:200\n";
    for (const auto& s : sites) {
        SCOPED_TRACE(s.entry);
        const std::string plain = std::string("quirks/") + s.entry + ".pdb";
        const std::string text = read_file(data_path(plain));
        const std::string gzipped = dir.write(std::string(s.entry) + ".pdb.gz", gzip(text));
        const std::string ent = dir.write(std::string(s.entry) + ".ent", text);
        dir.write(std::string("entries/") + s.entry + ".pdb", text);
        const std::string list = dir.path() + "/" + s.entry + ".txt";
        const RunResult written = run_kavolta_site({plain, "--ligand", s.ligand, "-o", list});
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.err, "");
        input += plain + " ligand:" + s.ligand + "\n" + gzipped + " " + list + "\n" + ent + " " + list + "\n";

        const std::string designed = plain + " " + list + "\n";
        const RunResult refused = run_kavolta({"-p", "0", "-q", "0"}, &designed);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("ERROR:\tNot all residues were found in PDB file \"" + plain + "\".\n"),
                  std::string::npos)
            << refused.err;
    }
    const RunResult run = run_kavolta({"-p", "4", "-q", "2", "--ligand-cutoff", "6.5"}, &input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    const std::vector<std::string> rows = scores(run.out);
    ASSERT_EQ(rows.size(), 3 * std::size(sites)) << run.out;
    for (std::size_t i = 0; i < rows.size(); i += 3) {
        EXPECT_EQ(rows[i + 1], rows[i]);
        EXPECT_EQ(rows[i + 2], rows[i]);
    }

    const std::string library = dir.path() + "/sites.db";
    const RunResult built = db({"build", library, folder, "--quiet"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(entries_with_messages(library), "");
    for (const auto& s : sites) {
        const RunResult stored = db({"site", library, s.library_site});
        ASSERT_EQ(stored.status, 0) << stored.err;
        EXPECT_EQ(residue_lines(stored.out), residue_lines(read_file(dir.path() + "/" + s.entry + ".txt")));
    }
}

// Thrombin (1A4W) numbers its inserted residues 60A, 60B, ... beside 60, and a residue list names a residue by
// chain and number: a number that several residues share is left out of ligands' and pockets' sites alike and
// named in a note (it used to be read as one residue of their atoms together, or to fail on too many atoms),
// and every pocket loads.
TEST(SitesOfResiduesSharingANumber, AreLeftOutNamedAndEveryPocketLoads) {
    TempDir dir;
    const std::string structure = "quirks/1a4w.pdb.gz";
    const struct {
        std::vector<std::string> args;
        std::string note;
        std::string unlisted;
    } cases[] = {
        {{"--ligand", "ANS:H:373"},
         "# note: residues whose number another residue of the chain shares (an insertion code), not listed: "
         "H 97(ARG)\n",
         "\nH 97\n"},
        {{"--pocket", "1"},
         "# note: residues whose number another residue of the chain shares (an insertion code), not listed: "
         "H 60(LEU) H 221(ASP)\n",
         "\nH 60\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{structure};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_kavolta_site(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.unlisted), std::string::npos) << r.out;
    }

    const RunResult table = run_kavolta_site({structure, "--pockets"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::string input = structure + " ligand:ANS:H:373\n";
    int pockets = 0;
    std::istringstream rows(table.out);
    std::string row;
    while (std::getline(rows, row))
        if (!row.empty() && row[0] >= '1' && row[0] <= '9')
            input += structure + " pocket:" + std::to_string(++pockets) + "\n";
    ASSERT_GT(pockets, 1) << table.out;
    const RunResult run = run_kavolta({"-p", "4", "-q", "2", "--ligand-cutoff", "6.5"}, &input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    EXPECT_EQ(scores(run.out).size(), static_cast<std::size_t>(pockets)) << run.out;

    const std::string library = dir.path() + "/pockets.db";
    ASSERT_EQ(db({"build", library, data_path(structure), "--pockets", "--quiet"}).status, 0);
    EXPECT_EQ(entries_with_messages(library), "");
}

}  // namespace
