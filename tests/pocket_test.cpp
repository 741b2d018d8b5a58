// Pockets found from a protein's atoms alone: where known ligands bind, the same on every run, as sites
// anywhere a ligand's site is taken, and clear refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "library/library_schema.h"
#include "site/ligand_perception.h"
#include "site/ligand_site.h"
#include "site/pocket_finder.h"
#include "site/pocket_site.h"
#include "structure/structure_atoms.h"
#include "support.h"

namespace {

using namespace kavolta;
using kavolta::test::data_path;
using kavolta::test::read_file;
using kavolta::test::residue_lines;
using kavolta::test::run_kavolta;
using kavolta::test::run_kavolta_site;
using kavolta::test::RunResult;
using kavolta::test::TempDir;

std::vector<StructureAtom> without_hetero(const std::vector<StructureAtom>& atoms) {
    std::vector<StructureAtom> out;
    for (const StructureAtom& a : atoms)
        if (!a.hetero) out.push_back(a);
    return out;
}

double distance(const Point& a, const Point& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The rank of the first pocket whose centre lies within 4 A of a heavy atom of the ligand; 0 for none.
int rank_found(const std::vector<Pocket>& pockets, const std::vector<StructureAtom>& atoms, const std::string& ligand) {
    const LigandChoice choice = parse_ligand_choice(ligand, ErrorKind::Usage);
    for (std::size_t i = 0; i < pockets.size(); ++i)
        for (const StructureAtom& a : atoms) {
            LigandCopy copy;
            copy.name = a.residue_name;
            copy.chain = a.chain;
            copy.number = a.number;
            copy.insertion = a.insertion;
            if (a.hetero && !a.is_hydrogen() && matches(choice, copy) && distance(a.coord, pockets[i].centre) <= 4.0)
                return static_cast<int>(i + 1);
        }
    return 0;
}

// With every HETATM group removed, the pocket of a known ligand is found among the first pockets.
TEST(Pockets, FindTheRemovedLigandsPlace) {
    const struct {
        const char* structure;
        const char* ligand;
        int within_rank;
    } cases[] = {
        {"mmcif/1cbs.cif.gz", "REA:A:200", 1},      // retinoic acid in its binding protein's cavity
        {"structures/1ldn_A.pdb", "NAD:A:352", 3},  // a dehydrogenase's cofactor cleft
        {"structures/5dt0.pdb", "SKE:A:401", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.structure);
        const std::vector<StructureAtom> atoms = read_structure_atoms(data_path(c.structure));
        const std::vector<Pocket> pockets = find_pockets(c.structure, without_hetero(atoms));
        const int rank = rank_found(pockets, atoms, c.ligand);
        EXPECT_GE(rank, 1);
        EXPECT_LE(rank, c.within_rank);
    }
}

void expect_same(const std::vector<Pocket>& a, const std::vector<Pocket>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].score, b[i].score);
        EXPECT_EQ(a[i].centre.x, b[i].centre.x);
        EXPECT_EQ(a[i].centre.y, b[i].centre.y);
        EXPECT_EQ(a[i].centre.z, b[i].centre.z);
        EXPECT_EQ(a[i].points.size(), b[i].points.size());
    }
}

// Pockets come from the protein's atoms alone, in whatever order the file gives them: the ligands
// (and waters) in the file change nothing, nor does the atoms' order, and every run writes the same bytes.
TEST(Pockets, DependOnTheProteinAtomsAlone) {
    const std::vector<StructureAtom> atoms = read_structure_atoms(data_path("structures/1ldn_A.pdb"));
    const std::vector<Pocket> pockets = find_pockets("1ldn_A", atoms);
    ASSERT_GE(pockets.size(), 2u);
    for (std::size_t i = 1; i < pockets.size(); ++i) EXPECT_GE(pockets[i - 1].score, pockets[i].score);
    expect_same(pockets, find_pockets("1ldn_A", without_hetero(atoms)));
    std::vector<StructureAtom> reversed(atoms.rbegin(), atoms.rend());
    expect_same(pockets, find_pockets("1ldn_A", reversed));

    const RunResult first = run_kavolta_site({"structures/1ldn_A.pdb", "--pockets"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(run_kavolta_site({"structures/1ldn_A.pdb", "--pockets"}).out, first.out);
    EXPECT_NE(first.out.find("\nrank\tscore\tx\ty\tz\tpoints\tvolume_A3\tburiedness\tresidues\n1\t"), std::string::npos)
        << first.out;
}

// The residues of --pocket N: the table's row N, and the site an input list's "pocket:N" names
// (with the same cutoff), which scores as the list kavolta-site writes.
TEST(PocketSites, ListTableAndInputListWordAgree) {
    TempDir dir;
    const std::string structure = "structures/5dt0.pdb";
    const RunResult table = run_kavolta_site({structure, "--pockets", "--cutoff", "5.5"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::istringstream rows(table.out);
    std::string row, second;
    while (std::getline(rows, row))
        if (row.rfind("2\t", 0) == 0) second = row.substr(row.find_last_of('\t') + 1);
    ASSERT_FALSE(second.empty()) << table.out;

    const std::string list = dir.path() + "/pocket2.txt";
    const RunResult written = run_kavolta_site({structure, "--pocket", "2", "--cutoff", "5.5", "-o", list});
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string text = read_file(list);
    EXPECT_NE(text.find("\n# pocket: 2 of "), std::string::npos) << text;
    std::string from_table = second;
    std::replace(from_table.begin(), from_table.end(), ',', '\n');
    std::replace(from_table.begin(), from_table.end(), ':', ' ');
    EXPECT_EQ(residue_lines(text), from_table + "\n");

    const std::string by_word = std::string("structures/1ldn_A.pdb ligand:NAD:A:352\n") + structure + " pocket:2\n";
    const std::string by_list = std::string("structures/1ldn_A.pdb ligand:NAD:A:352\n") + structure + " " + list + "\n";
    const RunResult a = run_kavolta({"-p", "4", "-q", "2", "--ligand-cutoff", "5.5"}, &by_word);
    const RunResult b = run_kavolta({"-p", "4", "-q", "2", "--ligand-cutoff", "5.5"}, &by_list);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
}

// What cannot have pockets, or has not the pocket asked for, is refused with a message naming the file.
TEST(PocketSites, RefusalsNameTheFileAndTheReason) {
    TempDir dir;
    // A peptide: the first 12 residues of a real chain; a coarse model: the C-alpha atoms of a real chain;
    // no pocket: a stretch of 36 residues of a real chain (no fold around a cavity).
    std::istringstream pdb(read_file(data_path("structures/1ldn_A.pdb")));
    std::string line, peptide, coarse, stretch;
    while (std::getline(pdb, line)) {
        if (line.rfind("ATOM", 0) != 0) continue;
        const int number = std::stoi(line.substr(22, 4));
        if (number < 27) peptide += line + "\n";
        if (line.substr(12, 4) == " CA ") coarse += line + "\n";
        if (number <= 50) stretch += line + "\n";
    }
    const std::string peptide_file = dir.write("peptide.pdb", peptide);
    const std::string coarse_file = dir.write("coarse.pdb", coarse);
    const std::string stretch_file = dir.write("stretch.pdb", stretch);
    const std::string out = dir.path() + "/out.txt";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err_start;
    } cases[] = {
        {{peptide_file, "--pockets"}, 1, "ERROR:\tNo pockets in file \"" + peptide_file + "\": it holds 12 protein"},
        {{coarse_file, "--pocket", "1"}, 1, "ERROR:\tNo pockets in file \"" + coarse_file + "\": its 316 residues"},
        {{stretch_file, "--pocket", "1"}, 1, "ERROR:\tNo pocket found in file \"" + stretch_file + "\""},
        {{"structures/1ldn_A.pdb", "--pocket", "999"},
         1,
         "ERROR:\tNo pocket 999 in file \"structures/1ldn_A.pdb\": it has "},
        {{"structures/5dt0.mol2", "--pockets"}, 1, "ERROR:\tPockets need a PDB or mmCIF structure"},
        {{"structures/1ldn_A.pdb", "--pocket", "0"}, 2, "ERROR:\tBad pocket number \"0\""},
        {{"structures/1ldn_A.pdb", "--pocket", "2x"}, 2, "ERROR:\tBad pocket number \"2x\""},
        {{"structures/1ldn_A.pdb", "--pockets", "--ligand", "NAD"}, 2, "ERROR:\t--pockets and --pocket take no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err_start);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out});
        const RunResult r = run_kavolta_site(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The stretch has no pocket: its table says so.
    const RunResult none = run_kavolta_site({stretch_file, "--pockets"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.out.find("\n# none\n"), std::string::npos) << none.out;

    // In an input list, a pocket word needs --ligand-cutoff, and a pocket the structure lacks is an error of its line.
    const std::string list = "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt\nstructures/5dt0.pdb pocket:999\n";
    const RunResult off = run_kavolta({"-p", "0", "-q", "0"}, &list);
    EXPECT_EQ(off.status, 1);
    EXPECT_NE(off.err.find("\"pocket:999\" names a site by a pocket found in the structure only with --ligand-cutoff"),
              std::string::npos)
        << off.err;
    const RunResult missing = run_kavolta({"-p", "0", "-q", "0", "--ligand-cutoff", "6.5"}, &list);
    EXPECT_NE(missing.err.find("No pocket 999 in file \"structures/5dt0.pdb\": it has "), std::string::npos)
        << missing.err;
}

// A library's pocket ids read back as pockets, its ligand ids as ligands, and
// nothing else is taken for either: a pocket's rank is a whole number from 1
// written plainly, and an entry name may hold ':'.
TEST(PocketSiteIds, ReadBackAsWrittenAndNeverAsALigandsId) {
    const struct {
        const char* text;
        bool valid, pocket;
        const char* entry;
        int number;
    } cases[] = {
        {"1abc:POCKET:3", true, true, "1abc", 3},
        {"AF-P12345-F1-model_v4:POCKET:12", true, true, "AF-P12345-F1-model_v4", 12},
        {"a:b:POCKET:1", true, true, "a:b", 1},
        {"1ldn_A:NAD:A:352", true, false, "1ldn_A", 352},
        {"x:1abc:NAD:_:29A", true, false, "x:1abc", 29},
        {"1abc:POCKET:0", false, false, "", 0},
        {"1abc:POCKET:01", false, false, "", 0},
        {"1abc:POCKET:+2", false, false, "", 0},
        {"1abc:POCKET:", false, false, "", 0},
        {":POCKET:1", false, false, "", 0},
        {"1abc:pocket:1", false, false, "", 0},
        {"1abc:POCKET:99999999999", false, false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<SiteId> id = parse_site_id(c.text);
        ASSERT_EQ(id.has_value(), c.valid);
        if (!id) continue;
        EXPECT_EQ(id->pocket, c.pocket);
        EXPECT_EQ(id->entry, c.entry);
        EXPECT_EQ(id->number, c.number);
        EXPECT_EQ(id->text(), c.text);
    }
}

}  // namespace
