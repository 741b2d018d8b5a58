// Sites from a ligand: kavolta-site, and input list lines that name their site by a ligand.
#include "site/ligand_site.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "support.h"

namespace {

using kavolta::Error;
using kavolta::ErrorKind;
using kavolta::format;
using kavolta::test::data_path;
using kavolta::test::read_file;
using kavolta::test::residue_lines;
using kavolta::test::run_kavolta;
using kavolta::test::run_kavolta_site;
using kavolta::test::RunResult;
using kavolta::test::TempDir;
using kavolta::test::write_file;

std::string header_value(const std::string& list, const std::string& key) {
    std::size_t at = list.find("# " + key + ": ");
    if (at == std::string::npos) return "";
    at += key.size() + 4;
    return list.substr(at, list.find('\n', at) - at);
}

// Every bundled residue list records its structure, ligand and cutoff in its
// '#' lines; kavolta-site gives the same residues from them.
TEST(KavoltaSite, ReproducesEveryBundledResidueList) {
    int lists = 0;
    for (const char* folder : {"sites", "bench_sites"}) {
        for (const auto& entry : std::filesystem::directory_iterator(data_path(folder))) {
            const std::string bundled = read_file(entry.path().string());
            SCOPED_TRACE(entry.path().string());
            const std::string structure = header_value(bundled, "structure");
            const std::string ligand = header_value(bundled, "ligand");
            std::string name, chain, number;
            std::istringstream words(ligand);
            std::string word;
            words >> name >> word >> chain >> word >> number;
            std::vector<std::string> args{"structures/" + structure.substr(0, structure.find_first_of(" ,")),
                                          "--ligand", name + ":" + chain + ":" + number, "--cutoff",
                                          header_value(bundled, "cutoff").substr(0, 3)};
            if (std::size_t file = ligand.find("(file "); file != std::string::npos)
                args.insert(args.end(),
                            {"--ligand-file", "ligands/" + ligand.substr(file + 6, ligand.size() - file - 7)});
            RunResult r = run_kavolta_site(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(residue_lines(r.out), residue_lines(bundled));
            EXPECT_EQ(header_value(r.out, "structure"), args[0]);
            ++lists;
        }
    }
    EXPECT_GE(lists, 13);
}

TEST(KavoltaSite, ListsLigandsAndTakesTheFirstOfSeveralCopies) {
    RunResult listing = run_kavolta_site({"structures/2hhb.pdb"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_NE(listing.out.find("\nHEM\tA\t1\t43\tHEM:A:1\tligand\nHEM\tB\t1\t43\tHEM:B:1\tligand\n"),
              std::string::npos)
        << listing.out;
    EXPECT_NE(listing.out.find("\nPO4\t-\t1\t1\tPO4:_:1\tadditive\n"), std::string::npos);
    EXPECT_EQ(listing.out.find("HOH"), std::string::npos);  // waters are not ligands

    RunResult first = run_kavolta_site({"structures/2hhb.pdb", "--ligand", "HEM"});
    RunResult chosen = run_kavolta_site({"structures/2hhb.pdb", "--ligand", "HEM:A:1"});
    RunResult chain_b = run_kavolta_site({"structures/2hhb.pdb", "--ligand", "HEM:B"});
    EXPECT_EQ(residue_lines(first.out), residue_lines(read_file(data_path("sites/2hhb_HEM_A1.txt"))));
    EXPECT_EQ(residue_lines(chain_b.out), residue_lines(read_file(data_path("sites/2hhb_HEM_B1.txt"))));
    EXPECT_EQ(header_value(first.out, "ligand"), "HEM chain A number 1 (HETATM records of the structure)");
    EXPECT_EQ(header_value(first.out, "note"),
              "4 copies of ligand HEM; the first in the file is taken (others: B 1, C 1, D 1)");
    EXPECT_EQ(header_value(chosen.out, "note"), "");
    // A blank chain written '_' or '-'; the list writes it '-'.
    RunResult blank = run_kavolta_site({"structures/1hpv.pdb", "--ligand", "478:_:200"});
    EXPECT_EQ(blank.out, run_kavolta_site({"structures/1hpv.pdb", "--ligand", "478:-:200"}).out);
    EXPECT_EQ(header_value(blank.out, "ligand"), "478 chain - number 200 (HETATM records of the structure)");
}

TEST(KavoltaSite, LigandFileInEveryFormatAndOutputFile) {
    TempDir dir;
    // The docked pose as MOL2 and mmCIF (hydrogens included: they never count).
    std::istringstream pose(read_file(data_path("ligands/docked_2c6e_ACP_pH74_netcharge1.pdb")));
    std::string mol2 = "@<TRIPOS>MOLECULE\npose\n@<TRIPOS>ATOM\n";
    std::string cif =
        "data_pose\nloop_\n_atom_site.group_PDB\n_atom_site.type_symbol\n_atom_site.auth_atom_id\n"
        "_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n"
        "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n";
    std::string line;
    int n = 0;
    while (std::getline(pose, line)) {
        if (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
        std::string element = line.substr(76, 2);
        element.erase(0, element.find_first_not_of(' '));
        ++n;
        mol2 += format("%d A%d %s %s %s %s.3 1 LIG1\n", n, n, line.substr(30, 8).c_str(), line.substr(38, 8).c_str(),
                       line.substr(46, 8).c_str(), element.c_str());
        cif += format("HETATM %s X%d LIG d 1 %s %s %s\n", element.c_str(), n, line.substr(30, 8).c_str(),
                      line.substr(38, 8).c_str(), line.substr(46, 8).c_str());
    }
    mol2 += "@<TRIPOS>BOND\n";
    const std::string expected = residue_lines(read_file(data_path("sites/aurka_protein_2c6e_LIG_d1.txt")));
    for (const std::string& file : {dir.write("pose.mol2", mol2), dir.write("pose.cif", cif)}) {
        SCOPED_TRACE(file);
        const std::string out = dir.path() + "/site.txt";
        RunResult r = run_kavolta_site({"structures/aurka_protein_2c6e.pdb", "--ligand-file", file, "-o", out});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(residue_lines(read_file(out)), expected);
        EXPECT_EQ(header_value(read_file(out), "ligand"),
                  "all atoms (file " + file.substr(file.find_last_of('/') + 1) + ")");
    }
}

// A site named by its ligand in the input list scores as the residue list
// that kavolta-site writes for it.
TEST(LigandSitesInTheInputList, ScoreAsTheResidueListKavoltaSiteWrites) {
    TempDir dir;
    const struct {
        const char* structure;
        const char* ligand;
    } sites[] = {
        {"structures/1ldn_A.pdb", "NAD:A:352"}, {"mmcif/1cbs.cif.gz", "REA"},   {"structures/1hpv.pdb", "478:_:200"},
        {"mmcif/6WQA.cif.gz", "ZMA:A:1202"},    {"structures/2hhb.pdb", "HEM"},
    };
    std::string by_ligand, by_list;
    int i = 0;
    for (const auto& s : sites) {
        const std::string list = dir.path() + "/list" + std::to_string(i++) + ".txt";
        RunResult written = run_kavolta_site({s.structure, "--ligand", s.ligand, "--cutoff", "5.5", "-o", list});
        ASSERT_EQ(written.status, 0) << written.err;
        by_ligand += std::string(s.structure) + " ligand:" + s.ligand + "\n";
        by_list += std::string(s.structure) + " " + list + "\n";
    }
    RunResult a = run_kavolta({"-p", "4", "-q", "2", "--ligand-cutoff", "5.5"}, &by_ligand);
    RunResult b = run_kavolta({"-p", "4", "-q", "2"}, &by_list);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_NE(a.out.find("mmcif/6WQA.cif.gz\t"), std::string::npos);

    // Without the option the word is a file name, as it always was.
    RunResult off = run_kavolta({"-p", "0", "-q", "0"}, &by_ligand);
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.err,
              "ERROR:\tCannot open file ligand:NAD:A:352 for reading\n"
              "ERROR:\t\"ligand:NAD:A:352\" names a site by its ligand only with --ligand-cutoff R (the distance in "
              "angstrom, for instance --ligand-cutoff 6.5).\n");
}

TEST(LigandSites, ChoicesAndCutoffsAreReadStrictly) {
    auto choice = [](const std::string& text) {
        try {
            return kavolta::parse_ligand_choice(text, ErrorKind::Usage).text();
        } catch (const Error& e) {
            return std::string(e.what()).substr(0, 15);
        }
    };
    EXPECT_EQ(choice("NAD"), "NAD");
    EXPECT_EQ(choice("NAD:A"), "NAD chain A");
    EXPECT_EQ(choice("NAD:A:352"), "NAD chain A number 352");
    EXPECT_EQ(choice("NAD:_:-3"), "NAD chain - number -3");
    EXPECT_EQ(choice("NAD:AA:29B"), "NAD chain [AA] number 29B");
    for (const char* bad : {"", ":A", "NAD:", "NAD::1", "NAD:A:", "NAD:A:x", "NAD:A:1:2", "NAD:A:12AB", "N D"})
        EXPECT_EQ(choice(bad), "ERROR:\tBad liga") << bad;
    EXPECT_EQ(kavolta::parse_cutoff("4.5", ErrorKind::Usage), 4.5);
    EXPECT_EQ(kavolta::parse_cutoff("1e1", ErrorKind::Usage), 10.0);
    for (const char* bad : {"", "0", "-1", "abc", "6.5A", " 6", "nan", "inf", "1e999"})
        EXPECT_THROW(kavolta::parse_cutoff(bad, ErrorKind::Usage), Error) << bad;
}

TEST(LigandSites, BadInputIsAnErrorNamingTheFileAndWritesNothing) {
    TempDir dir;
    const std::string gz = read_file(data_path("mmcif/1cbs.cif.gz"));
    const std::string cut = dir.write("cut.cif.gz", gz.substr(0, gz.size() / 2));
    const std::string no_atoms = dir.write("none.cif", "data_x\n_cell.length_a 10\n");
    const std::string not_cif = dir.write("bad.cif", "loop_\n_a.b\n'unclosed\n");
    const std::string out = dir.path() + "/out.txt";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{cut, "--ligand", "REA"}, 1, "ERROR:\tCannot read gzip file \"" + cut + "\": the file is cut short.\n"},
        {{no_atoms, "--ligand", "REA"},
         1,
         "ERROR:\tNo _atom_site table with coordinates in mmCIF file \"" + no_atoms + "\".\n"},
        {{"mmcif/1cbs.cif.gz", "--ligand", "ATP"},
         1,
         "ERROR:\tNo ligand ATP in file \"mmcif/1cbs.cif.gz\" (its ligands: REA).\n"},
        {{"mmcif/1cbs.cif.gz", "--ligand", "rea"},
         1,
         "ERROR:\tNo ligand rea in file \"mmcif/1cbs.cif.gz\" (its ligands: REA; \"REA\" differs from \"rea\" only in "
         "case, and names must match exactly).\n"},
        {{"mmcif/2BEG.cif.gz", "--ligand", "REA"},
         1,
         "ERROR:\tNo ligand REA in file \"mmcif/2BEG.cif.gz\" (it holds no HETATM group other than water).\n"},
        {{"mmcif/1cbs.cif.gz", "--ligand", "REA:B"},
         1,
         "ERROR:\tNo ligand REA chain B in file \"mmcif/1cbs.cif.gz\" (copies of REA: A 200).\n"},
        {{"mmcif/1cbs.cif.gz", "--ligand", "REA", "--cutoff", "0.1"},
         1,
         "ERROR:\tNo residue within 0.1 A of ligand REA chain A number 200 in file \"mmcif/1cbs.cif.gz\".\n"},
        {{"structures/5dt0.mol2", "--ligand", "SKE"},
         1,
         "ERROR:\tA site by ligand needs a PDB or mmCIF structure (ATOM and HETATM records), not the MOL2 file "
         "\"structures/5dt0.mol2\".\n"},
        {{"structures/5dt0.pdb.bz2", "--ligand", "SKE"},
         1,
         "ERROR:\tDon't know the format of file \"structures/5dt0.pdb.bz2\".\n"},
        {{"structures/none.pdb", "--ligand", "SKE"}, 1, "ERROR:\tCannot open file structures/none.pdb for reading\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out});
        RunResult r = run_kavolta_site(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    RunResult garbled = run_kavolta_site({not_cif, "--ligand", "REA"});
    EXPECT_EQ(garbled.status, 1);
    EXPECT_EQ(garbled.err.rfind("ERROR:\tCannot read mmCIF file \"" + not_cif + "\": ", 0), 0u) << garbled.err;
    for (const char* cutoff : {"0", "-2", "abc", "nan", "20.5", "1e30", "1e308"}) {
        RunResult r = run_kavolta_site({"mmcif/1cbs.cif.gz", "--ligand", "REA", "--cutoff", cutoff});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
                  format("ERROR:\tBad cutoff \"%s\": give a distance in angstrom greater than 0 and at most 20.\n", cutoff));
        RunResult k = run_kavolta({"--ligand-cutoff", cutoff, "-i", "list_nad.txt"});
        EXPECT_EQ(k.status, 2);
        EXPECT_EQ(k.err, format("ERROR:\tBad cutoff \"%s\": give a distance in angstrom greater than 0 and at most 20.\n", cutoff));
        EXPECT_EQ(k.out, "");
    }

    // In the input list: the reference's ligand missing, a target's ligand missing (--keep-going goes on).
    const std::string list =
        "mmcif/1cbs.cif.gz ligand:REA\nmmcif/6WQA.cif.gz ligand:REA\nmmcif/1cbs.cif.gz ligand:REA\n";
    RunResult k = run_kavolta({"-p", "0", "-q", "0", "--ligand-cutoff", "6.5", "--keep-going"}, &list);
    EXPECT_EQ(k.status, 3);
    EXPECT_NE(k.err.find("ERROR:\tNo ligand REA in file \"mmcif/6WQA.cif.gz\" (its ligands: "), std::string::npos)
        << k.err;
    EXPECT_NE(k.out.find("mmcif/1cbs.cif.gz\t27\t"), std::string::npos) << k.out;
    const std::string bad_word = "mmcif/1cbs.cif.gz ligand:REA:A:x\n";
    RunResult w = run_kavolta({"-p", "0", "-q", "0", "--ligand-cutoff", "6.5"}, &bad_word);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.err.substr(0, 26), "ERROR:\tBad ligand \"REA:A:x");
}

TEST(KavoltaSite, FolderGivesAnInputListOfTheEntriesHoldingTheLigand) {
    TempDir dir;
    for (const char* name : {"mmcif/1cbs.cif.gz", "mmcif/6WQA.cif.gz", "structures/1ldn_A.pdb", "structures/5dt0.pdb",
                             "structures/1emd_A.pdb", "structures/5dt0.mol2"})
        write_file(dir.path() + "/" + std::filesystem::path(name).filename().string(), read_file(data_path(name)));
    write_file(dir.path() + "/notes.txt", "not a structure\n");
    write_file(dir.path() + "/broken.pdb.gz", "not gzip");
    RunResult r = run_kavolta_site({"--folder", dir.path(), "--ligand", "NAD"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(residue_lines(r.out),
              dir.path() + "/1emd_A.pdb ligand:NAD:A:314\n" + dir.path() + "/1ldn_A.pdb ligand:NAD:A:352\n");
    EXPECT_EQ(r.err, "WARNING:\tSkipping \"" + dir.path() + "/broken.pdb.gz\": Cannot read gzip file \"" + dir.path() +
                         "/broken.pdb.gz\": not gzip data.\n");
    // The list runs as it is.
    const std::string list = dir.write("list.txt", r.out);
    RunResult k = run_kavolta({"-p", "4", "-q", "2", "--ligand-cutoff", "6.5", "-i", list});
    EXPECT_EQ(k.status, 0) << k.err;
    EXPECT_NE(k.out.find("/1ldn_A.pdb\t43\t"), std::string::npos) << k.out;
}

// A residue list made from a ligand names it in its "# ligand:" line: the
// views read it back to show that ligand (kavolta-site writes the line, and so
// do the bundled lists). Anything else is no ligand, never an error.
TEST(ResidueListLigand, ReadFromTheHeaderAsKavoltaSiteWritesIt) {
    TempDir dir;
    struct Case {
        std::string list;
        std::string ligand;  // as LigandChoice::text() gives it; empty: none
    };
    const std::vector<Case> cases = {
        {"# structure: 1ldn_A.pdb\n# ligand: NAD chain A number 352 (HETATM records of the structure)\nA 26\n",
         "NAD chain A number 352"},
        {"# ligand: 478 chain - number 200 (HETATM records of the structure)\r\nA 8\r\n", "478 chain - number 200"},
        {"# ligand: HEM chain [AA] number 29B (HETATM records of the structure)\n", "HEM chain [AA] number 29B"},
        {"# ligand: LIG chain d number 1 (file docked.pdb)\n- 14\n", "LIG chain d number 1"},
        {"# ligand: REA (file pose.pdb)\n", "REA"},
        {"# ligand: all atoms (file pose.pdb)\nA 1\n", ""},
        {"# ligand: NAD chain A number x (HETATM records of the structure)\n", ""},
        {"A 26\n# ligand: NAD chain A number 352 (HETATM records of the structure)\n", ""},
        {"# cutoff: 6.5 A\nA 26\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const std::optional<kavolta::LigandChoice> ligand = kavolta::residue_list_ligand(dir.write("site.txt", c.list));
        EXPECT_EQ(ligand ? ligand->text() : "", c.ligand);
    }
    EXPECT_FALSE(kavolta::residue_list_ligand(dir.path() + "/no_such_list.txt"));
    // A list given as a pipe was read already: it is not opened again (which would wait for a writer).
    const std::string pipe = dir.path() + "/list.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(kavolta::residue_list_ligand(pipe));
    // A bundled list, whose ligand is on the blank chain.
    EXPECT_EQ(kavolta::residue_list_ligand(data_path("sites/1hpv_478_blank200.txt"))->text(), "478 chain - number 200");
}

}  // namespace
