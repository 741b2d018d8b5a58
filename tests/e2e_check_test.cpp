// --check through the real binary: every site of an input list is loaded
// without a search, every problem is reported at once with its line, the exit
// status says whether a run can start, and no result file is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

using kavolta::test::read_file;
using kavolta::test::run_kavolta;
using kavolta::test::RunResult;
using kavolta::test::TempDir;

// A list with a problem of each kind between sites that load, run from tests/data.
struct ScreenWithProblems {
    TempDir dir;
    std::string chain_b = dir.write("chain_b.txt", "# two residues of a chain 5DT0 lacks\nA 137\nB 10\nB 11\n");
    std::string list = dir.write("list.txt",
                                 "# the reference, then the targets\n"
                                 "structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n"
                                 "structures/missing.pdb sites/5dt0_SKE_A401.txt\n"
                                 "structures/5dt0.pdb " +
                                     chain_b +
                                     "\n"
                                     "mmcif_converted/1ldn_A.cif.gz ligand:NAI\n"
                                     "\n"
                                     "structures/5dt0.txt sites/5dt0_SKE_A401.txt\n"
                                     "mmcif_converted/1ldn_A.cif.gz ligand:NAD:A:352\n"
                                     "structures/1ldn_A.mol2 sites/1ldn_A_NAD_A352.txt\n");
    std::string problems =
        "ERROR:\tInput list line 3 (structures/missing.pdb, sites/5dt0_SKE_A401.txt): Cannot open file "
        "structures/missing.pdb for reading\n"
        "ERROR:\tInput list line 4 (structures/5dt0.pdb, " +
        chain_b +
        "): Chain B is not in file "
        "\"structures/5dt0.pdb\": none of its 2 listed residues is there (the file's chains: A). Not all residues "
        "were found in PDB file \"structures/5dt0.pdb\".\n"
        "ERROR:\tInput list line 5 (mmcif_converted/1ldn_A.cif.gz, ligand:NAI): No ligand NAI in file "
        "\"mmcif_converted/1ldn_A.cif.gz\" (its ligands: FBP, OXM, NAD).\n"
        "ERROR:\tInput list line 7 (structures/5dt0.txt, sites/5dt0_SKE_A401.txt): Don't know the format of file "
        "\"structures/5dt0.txt\".\n";
};

TEST(Check, ReportsEveryProblemWithItsLineAndWritesNothing) {
    ScreenWithProblems screen;
    const std::string results = screen.dir.write("results.txt", "results of an earlier run\n");
    const std::string table = screen.dir.path() + "/table.tsv";
    const std::string page = screen.dir.path() + "/report.html";
    const std::string summary =
        "Checked 7 sites (the reference and 6 targets): 4 do not load (input list lines 3, 4, 5, 7); a run with "
        "--keep-going would skip them.\n";
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        const RunResult r = run_kavolta({"--check", "-i", screen.list, "--ligand-cutoff", "6.5", "--threads", threads,
                                         "-o", results, "--table", table, "--report", page});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, screen.problems + summary);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(results), "results of an earlier run\n");
        EXPECT_FALSE(std::filesystem::exists(table));
        EXPECT_FALSE(std::filesystem::exists(page));
    }
}

// The status tells whether a run can start: 0 every site loads, 3 some
// targets do not (a --keep-going run skips them), 1 the reference does not.
TEST(Check, StatusSaysWhetherARunCanStart) {
    TempDir dir;
    struct Case {
        std::string list;
        std::vector<std::string> options;
        int status;
        std::string log;
    };
    const std::string missing_reference =
        "ERROR:\tInput list line 1 (structures/missing.pdb, sites/5dt0_SKE_A401.txt): Cannot open file "
        "structures/missing.pdb for reading\n";
    const std::vector<Case> cases = {
        {"structures/5dt0.pdb sites/5dt0_SKE_A401.txt\nstructures/5dt0.mol2 sites/5dt0_SKE_A401.txt\n",
         {},
         0,
         "Checked 2 sites (the reference and 1 target): every site loads.\n"},
        {"structures/missing.pdb sites/5dt0_SKE_A401.txt\nstructures/5dt0.mol2 sites/5dt0_SKE_A401.txt\n",
         {},
         1,
         missing_reference + "Checked 2 sites (the reference and 1 target): 1 does not load (input list line 1); the "
                             "reference among them, so no run can start.\n"},
        // A ligand word needs --ligand-cutoff: the check says so, as the run would.
        {"structures/5dt0.pdb sites/5dt0_SKE_A401.txt\nstructures/5dt0.pdb ligand:SKE\n",
         {},
         3,
         "ERROR:\tInput list line 2 (structures/5dt0.pdb, ligand:SKE): Cannot open file ligand:SKE for reading "
         "\"ligand:SKE\" names a site by its ligand only with --ligand-cutoff R (the distance in angstrom, for "
         "instance --ligand-cutoff 6.5).\n"
         "Checked 2 sites (the reference and 1 target): 1 does not load (input list line 2); a run with --keep-going "
         "would skip it.\n"},
        // The share's targets only, numbered as in the whole list.
        {"structures/5dt0.pdb sites/5dt0_SKE_A401.txt\nstructures/missing.pdb sites/5dt0_SKE_A401.txt\n"
         "structures/5dt0.mol2 sites/5dt0_SKE_A401.txt\n",
         {"--shard", "1/2"},
         0,
         "Checked 2 sites (the reference and 1 target of share 1/2): every site loads.\n"},
        // A reference that names no residue: no run can start from it.
        {"structures/5dt0.pdb " + dir.write("empty.txt", "# no residue\n") +
             "\nstructures/5dt0.mol2 sites/5dt0_SKE_A401.txt\n",
         {},
         1,
         "ERROR:\tInput list line 1 (structures/5dt0.pdb, " + dir.path() + "/empty.txt): The residue list " +
             dir.path() +
             "/empty.txt names no residue: the reference site is empty.\nChecked 2 sites (the reference "
             "and 1 target): 1 does not load (input list line 1); the reference among them, so no run can start.\n"},
        // What a run refuses, the check refuses.
        {"", {}, 1, "ERROR:\tInput file empty.\n"},
        {"structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n",
         {"-n", "0"},
         1,
         "ERROR:\tThe number of passes must be at least 1 (--nb_passes 0).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<std::string> args = {"--check", "-i", dir.write("list.txt", c.list)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run_kavolta(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.log);
    }
}

// Without --check the same list runs as before: the plain PDB file's missing
// chain keeps its designed lines, one per residue.
TEST(Check, RunsWithoutItKeepTheDesignedMessages) {
    ScreenWithProblems screen;
    const RunResult r =
        run_kavolta({"-i", screen.list, "--ligand-cutoff", "6.5", "-p", "0", "-q", "0", "--keep-going"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("ERROR:\tResidue B 10 is missing in file \"structures/5dt0.pdb\".\nERROR:\tResidue B 11 is "
                         "missing in file \"structures/5dt0.pdb\".\nERROR:\tNot all residues were found in PDB file "
                         "\"structures/5dt0.pdb\".\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Chain B"), std::string::npos);
}

}  // namespace
