// End-to-end reading of input lists, residue lists and structure files by the
// real binary, without search (-p 0 -q 0): exact output, log and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "support.h"

namespace {

using kavolta::format;
using kavolta::test::run_kavolta;
using kavolta::test::RunResult;
using kavolta::test::TempDir;

// Runs compare their output byte for byte, so every space and dash here counts. The banner opens
// standard output ahead of the reference report, and with -v it also opens the log.
const char* const kBanner =
    "-------------------------------------------------------------\n"
    "               Kavolta Version 4.0\n"
    "\n"
    "                       Jan. 2009\n"
    "\n"
    "              Binding site superposition and\n"
    "                 fingerprint similarity\n"
    "                by the Kavolta developers\n"
    "-------------------------------------------------------------\n";

// Builds the whole text expected for a reference. The caller passes `centre` already padded to its
// columns and with its own line end; the line end added here then makes the blank line that closes
// the report.
std::string report(const std::string& file, int count, const char* centre) {
    return std::string(kBanner) + "Reference:\n - Filename\t:\t" + file + "\n - Residue count\t:\t" +
           std::to_string(count) + "\n - Site center\t:\t" + centre + "\n";
}

// Stands between the reference report and the first target row. The tests rely on that place,
// either to build the expected start of the output or to cut the output where the report ends.
const char* const kResultsHeader = "Target\tResidue_count\tDistance1\tDistance2\tDistance3\tDistance4\tN\tN2\tN3\tN4\n";

// Runs without search in tests/data (or `cwd`), the input list on standard input.
RunResult run_list(const std::string& list, const std::string& cwd = "", std::vector<std::string> extra = {}) {
    // With no rotation or translation steps the target stays where loading put it, so the expected
    // distances do not depend on a search. `extra` goes after these options.
    std::vector<std::string> args{"-p", "0", "-q", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kavolta(args, &list, cwd);
}

// The last list reduces to one entry: the comment, the empty line and the line starting with a
// space are skipped, while a leading tab is accepted and the words after the second name are
// ignored. That makes the MOL2 file the reference.
TEST(E2eReading, ReferenceReportAfterTheBannerWithTheFileCentre) {
    const struct {
        const char* list;
        std::string out;
    } cases[] = {
        {"structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n",
         report("structures/5dt0.pdb", 29, "x:   -5.177\ty:  -30.486\tz:    7.519\n")},
        // blank chain ("- 14" lines) and hydrogens in every residue
        {"structures/aurka_protein_2c6e.pdb sites/aurka_protein_2c6e_LIG_d1.txt\n",
         report("structures/aurka_protein_2c6e.pdb", 31, "x:    1.677\ty:   12.469\tz:   31.706\n")},
        // the same site read from MOL2 has the same centre
        {"# comment\n\n structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n\tstructures/1ldn_A.mol2 "
         "sites/1ldn_A_NAD_A352.txt more words\n",
         report("structures/1ldn_A.mol2", 43, "x:    9.049\ty:   11.189\tz:   -0.548\n")},
    };
    for (const auto& c : cases) {
        RunResult r = run_list(c.list);
        EXPECT_EQ(r.status, 0) << c.list;
        // Comparing the whole output also shows that a list holding only a reference prints no
        // results header.
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(E2eReading, VerboseLoadMessageNamesBothFilesAndTheCentre) {
    RunResult r = run_list("structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt\n", "", {"-v"});
    EXPECT_EQ(r.status, 0);
    // The note about STDIN appears because the list is piped in and no -i is given. Both messages
    // carry the WARNING label although the run succeeds with status 0.
    EXPECT_EQ(r.err, std::string(kBanner) + "WARNING:\tReading input file from STDIN\n" +
                         "WARNING:\tRead file structures/1ldn_A.pdb with residues in file sites/1ldn_A_NAD_A352.txt. 43 "
                         "residues in site G = [   9.049   11.189   -0.548]\n");
}

TEST(E2eReading, SameSiteFromPdbAndMol2ScoresZero) {
    RunResult r = run_list("structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt\n"
                           "structures/1ldn_A.mol2 sites/1ldn_A_NAD_A352.txt\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The expected text stops after the four distances, which are zero because both formats give
    // the same site. The N columns that follow are left unchecked.
    const std::string head = report("structures/1ldn_A.pdb", 43, "x:    9.049\ty:   11.189\tz:   -0.548\n") +
                             kResultsHeader + "structures/1ldn_A.mol2\t43\t0.0000\t0.0000\t0.0000\t0.0000\t";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
}

TEST(E2eReading, InputLineLongerThan4999CharactersContinuesAsANewLine) {
    std::string line = "structures/5dt0.pdb sites/5dt0_SKE_A401.txt";
    // Padding with spaces to exactly 4999 characters makes the MOL2 name start at character 5000,
    // where the reader begins a new line. Were it read as one line, the second pair of names would
    // be ignored as extra words and no target row would appear.
    line.resize(4999, ' ');
    RunResult r = run_list(line + "structures/5dt0.mol2 sites/5dt0_SKE_A401.txt\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string head = report("structures/5dt0.pdb", 29, "x:   -5.177\ty:  -30.486\tz:    7.519\n") +
                             kResultsHeader + "structures/5dt0.mol2\t29\t0.0000\t";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
}

TEST(E2eReading, ErrorsWhileLoadingTheReference) {
    TempDir dir;
    // A 26 and A 27 exist in the structure, so exactly three errors are expected, in the order of
    // this list. The "-" stands for a blank chain, which the message prints as a space: "Residue
    // 28".
    const std::string bad_list = dir.write("bad.txt", "# site\nA 26\nA 9999\nB 27\n- 28\nA 27\n");
    // A 26 is found, so the only residue reported is the one with the blank chain.
    const std::string blank_chain = dir.write("blank.txt", "A 26\n- 27\n");
    const struct {
        const char* what;
        // A std::string rather than a char pointer, because one list starts with a NUL character:
        // through a pointer it would end there and merely repeat the empty list. A lone carriage
        // return, by contrast, is not a skipped line but an entry with an empty name, hence the
        // two spaces in its error.
        std::string list;
        std::string err;
    } cases[] = {
        {"an empty list", "", "ERROR:\tInput file empty.\n"},
        {"only skipped lines, the last without line end", "# only comments\n\n structures/5dt0.pdb x.txt\n#end",
         "ERROR:\tInput file empty.\n"},
        {"a NUL as first character", std::string(1, '\0') + "structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n",
         "ERROR:\tInput file empty.\n"},
        {"a line of only a carriage return", "\r\nstructures/5dt0.pdb sites/5dt0_SKE_A401.txt\n",
         "ERROR:\tCannot open file  for reading\n"},
        {"a residue list that does not exist", "structures/5dt0.pdb sites/none.txt\n",
         "ERROR:\tCannot open file sites/none.txt for reading\n"},
        {"a directory as residue list", "structures/5dt0.pdb sites\n", "ERROR:\tCannot open file sites for reading\n"},
        {"a directory as structure file", "structures sites/5dt0_SKE_A401.txt\n",
         "ERROR:\tDon't know the format of file \"structures\".\n"},
        {"a structure file name in upper case", "structures/5DT0.PDB sites/5dt0_SKE_A401.txt\n",
         "ERROR:\tDon't know the format of file \"structures/5DT0.PDB\".\n"},
        {"a structure file compressed other than by gzip", "structures/5dt0.pdb.bz2 sites/5dt0_SKE_A401.txt\n",
         "ERROR:\tDon't know the format of file \"structures/5dt0.pdb.bz2\".\n"},
        {"a structure file that does not exist", "structures/none.mol2 sites/5dt0_SKE_A401.txt\n",
         "ERROR:\tCannot open file structures/none.mol2 for reading\n"},
        {"every missing residue is named before the summary", "structures/1ldn_A.pdb " + bad_list + "\n",
         "ERROR:\tResidue A 9999 is missing in file \"structures/1ldn_A.pdb\".\n"
         "ERROR:\tResidue B 27 is missing in file \"structures/1ldn_A.pdb\".\n"
         "ERROR:\tResidue   28 is missing in file \"structures/1ldn_A.pdb\".\n"
         "ERROR:\tNot all residues were found in PDB file \"structures/1ldn_A.pdb\".\n"},
        {"a blank chain never matches in a MOL2 file", "structures/1ldn_A.mol2 " + blank_chain + "\n",
         "ERROR:\tResidue   27 (Subs -1) is missing in file \"structures/1ldn_A.mol2\".\n"
         "ERROR:\tNot all residues were found in SYBMOL2 file \"structures/1ldn_A.mol2\".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = run_list(c.list);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // A reference that fails to load leaves standard output empty, without even the banner.
        EXPECT_EQ(r.out, "");
    }
}

TEST(E2eReading, Mol2FileWithoutSubstructureSection) {
    RunResult r = run_kavolta({"-p", "0", "-q", "0", "-i", "list_error_obabel_mol2.txt"});
    EXPECT_EQ(r.status, 1);
    // Unlike the other errors, this message ends without a line end, and the exact comparison
    // holds it to that.
    EXPECT_EQ(r.err, "ERROR:\tUnable to find the Substructure section in SYBMOL2 file "
                     "\"obabel_mol2/1ldn_A_obabel.mol2\".");
    EXPECT_EQ(r.out, "");
}

TEST(E2eReading, TargetErrorKeepsWhatWasWritten) {
    TempDir dir;
    const std::string list = dir.write("bad.txt", "A 26\nA 9999\n");
    RunResult r = run_list("structures/5dt0.pdb sites/5dt0_SKE_A401.txt\nstructures/1ldn_A.mol2 " + list + "\n");
    EXPECT_EQ(r.status, 1);
    // The reference report is already out when the target fails, but the results header is not, so
    // the output ends with the report.
    EXPECT_EQ(r.out, report("structures/5dt0.pdb", 29, "x:   -5.177\ty:  -30.486\tz:    7.519\n"));
    EXPECT_EQ(r.err, "ERROR:\tResidue A 9999 (Subs -1) is missing in file \"structures/1ldn_A.mol2\".\n"
                     "ERROR:\tNot all residues were found in SYBMOL2 file \"structures/1ldn_A.mol2\".\n");
}

// ATOM line in the standard PDB columns.
std::string atom(const char* name, const char* residue, int number, double x, double y, double z,
                 const char* element = " C") {
    // Atom names must come as four characters with their leading space, such as " CA ", since the
    // padding is added on the right. The chain is fixed to A and the serial number to 1.
    return format("ATOM  %5d %-4s %-3s A%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n", 1, name, residue, number, x,
                  y, z, 1.0, 20.0, element);
}

TEST(E2eReading, MissingAtomsWarningsOfReferenceAndTargetDiffer) {
    TempDir dir;
    // Reference: ALA without CB. Target: ALA complete, SER without CA and CB. A MSE residue in both lists
    // counts in the centre's divisor and adds nothing.
    dir.write("ref.pdb", atom(" N  ", "ALA", 1, 0, 0, 0, " N") + atom(" CA ", "ALA", 1, 1, 2, 3) +
                             atom(" CA ", "MSE", 3, 50, 50, 50) + atom(" CA ", "GLY", 2, 4, 5, 6));
    // SER has N as its single atom, so that atom stands in for both its CA and its CB, with one
    // warning for each.
    dir.write("tgt.pdb", atom(" N  ", "ALA", 1, 0, 0, 0, " N") + atom(" CA ", "ALA", 1, 1, 2, 3) +
                             atom(" CB ", "ALA", 1, 1, 2, 4) + atom(" N  ", "SER", 2, 4, 5, 6, " N") +
                             atom(" CA ", "MSE", 3, 50, 50, 50));
    dir.write("site.txt", "A 1\nA 2\nA 3\n");
    RunResult r = run_list("ref.pdb site.txt\ntgt.pdb site.txt\n", dir.path());
    EXPECT_EQ(r.status, 0);
    // The CA atoms of ALA and GLY add up to (5, 7, 9), and the three listed residues divide that
    // into 1.667, 2.333 and 3.000. Leaving MSE out of the divisor would give 2.5, 3.5 and 4.5.
    EXPECT_EQ(r.out.substr(0, r.out.find(kResultsHeader)),
              report("ref.pdb", 3, "x:    1.667\ty:    2.333\tz:    3.000\n"));
    const std::string mse =
        "WARNING:\tDon't know how to treat residue \"MSE\". Only ALA CYS ASP GLU PHE GLY HIS ILE LYS LEU MET ASN PRO "
        "GLN ARG SER THR VAL TRP TYR HID HIE HIP are valid. Residue will be ignored.\n";
    // In each file the MSE warning comes first, even in the target where its atom is the last
    // line; missing atoms are reported after it. GLY has no CB and draws no warning. The summaries
    // differ on purpose of the comparison: "CAa" for the reference, "CAs" for the target.
    const std::string loading = mse + "WARNING:\tCB not found residue A 1. Using first atom read instead.\n"
                                      "WARNING:\tThere were missing CAa and CBs in file \"ref.pdb\".\n" +
                                mse +
                                "WARNING:\tCA not found for residue A 2. Using first atom read instead.\n"
                                "WARNING:\tCB not found residue A 2. Using first atom read instead.\n"
                                "WARNING:\tThere were missing CAs and CBs in file \"tgt.pdb\".\n";
    // Only the loading messages are compared; whatever the log holds after them is left open.
    EXPECT_EQ(r.err.substr(0, loading.size()), loading);
}

}  // namespace
