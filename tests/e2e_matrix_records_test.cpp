// What a matrix reads back is checked before it is used: a site whose file changed since a run is never mixed
// into its resume or merge, every pair record of a share or resumed file is checked once (its sites in the
// matrix, its place, its scores) and a bad one is an error naming the file and line, and no two outputs (nor an
// output and an input) may be one file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "matrix_support.h"

namespace {

using kavolta::test::lines_of;
using kavolta::test::read_file;
using kavolta::test::run_matrix;
using kavolta::test::RunResult;
using kavolta::test::TempDir;
using kavolta::test::with;
using kavolta::test::write_file;

const std::string repo_root = kavolta::test::repo_root();

// Three small sites, scored where they stand: 6 pairs.
const std::vector<std::string> kQuick{"-p", "0", "-q", "0"};

std::string three_sites(const std::string& heme_file) {
    return "tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt\n"
           "tests/data/structures/1emd_A.pdb tests/data/sites/1emd_A_NAD_A314.txt\n" +
           heme_file + " tests/data/sites/2hhb_HEM_B1.txt\n";
}

// The first `count` lines of a file's text.
std::string first_lines(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t k = 0; k < count; ++k) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// `text` with its line `line` (from 1) edited: `from` replaced by `to`.
std::string edited(const std::string& text, std::size_t line, const std::string& from, const std::string& to) {
    std::vector<std::string> lines = lines_of(text);
    std::string& l = lines.at(line - 1);
    const std::size_t at = l.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << l;
    if (at != std::string::npos) l.replace(at, from.size(), to);
    std::string out;
    for (const std::string& s : lines) out += s + "\n";
    return out;
}

// A matrix resumed or merged after one of its entries changed in place (same
// name, other bytes) refuses, naming the site and what changed, and changes
// no file: scores of the old file are never mixed with the new one's.
TEST(MatrixRecords, ASiteWhoseFileChangedIsNeverMixedIn) {
    TempDir dir;
    const std::string heme = dir.path() + "/2hhb.pdb";
    std::filesystem::copy_file(repo_root + "/tests/data/structures/2hhb.pdb", heme);
    const std::string list = dir.write("list.txt", three_sites(heme));
    const std::string whole = dir.path() + "/whole.jsonl", first = dir.path() + "/first.jsonl";
    ASSERT_EQ(run_matrix(with({"-i", list, "--json", whole}, kQuick)).status, 0);
    ASSERT_EQ(run_matrix(with({"-i", list, "--json", first, "--shard", "0/2"}, kQuick)).status, 0);
    // Interrupted after two pairs.
    const std::string resumed = dir.write("resumed.jsonl", first_lines(read_file(whole), 1 + 3 + 2));

    // The entry is rebuilt: a remark more, the same atoms.
    write_file(heme, "REMARK 999 REBUILT\n" + read_file(heme));
    const std::string second = dir.path() + "/second.jsonl";
    ASSERT_EQ(run_matrix(with({"-i", list, "--json", second, "--shard", "1/2"}, kQuick)).status, 0);

    const std::string table = dir.write("earlier.tsv", "kept\n");
    const std::string resumed_text = read_file(resumed);
    const RunResult resume = run_matrix(with({"-i", list, "--resume", "--json", resumed, "--table", table}, kQuick));
    EXPECT_EQ(resume.status, 1);
    EXPECT_EQ(resume.err.rfind("ERROR:\tCannot resume from " + resumed + ": its site 3 (" + heme +
                                   " with residue list tests/data/sites/2hhb_HEM_B1.txt) has changed since the file "
                                   "was written: its structure file's SHA-256 was ",
                               0),
              0u)
        << resume.err;
    EXPECT_EQ(read_file(resumed), resumed_text);

    const RunResult merge = run_matrix({"--merge", "--table", table, first, second});
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(merge.err.rfind("ERROR:\t" + first + " and " + second + " come from different inputs: site 3 (" + heme +
                                  " with residue list tests/data/sites/2hhb_HEM_B1.txt) changed between their runs "
                                  "(its structure file's SHA-256 was ",
                              0),
              0u)
        << merge.err;
    EXPECT_EQ(read_file(table), "kept\n");
}

// A pair record of a share (merge) or of an interrupted run's file (resume)
// whose numbers do not fit the matrix is an error naming the file and line,
// before any output changes: never an access out of bounds, never a wrong
// pair taken silently.
TEST(MatrixRecords, BadPairRecordsAreErrorsNamingTheFileAndLine) {
    TempDir dir;
    const std::string list = dir.write("list.txt", three_sites("tests/data/structures/2hhb.pdb"));
    const std::string first = dir.path() + "/first.jsonl", second = dir.path() + "/second.jsonl";
    const std::string whole = dir.path() + "/whole.jsonl";
    ASSERT_EQ(run_matrix(with({"-i", list, "--json", first, "--shard", "0/2"}, kQuick)).status, 0);
    ASSERT_EQ(run_matrix(with({"-i", list, "--json", second, "--shard", "1/2"}, kQuick)).status, 0);
    ASSERT_EQ(run_matrix(with({"-i", list, "--json", whole}, kQuick)).status, 0);
    const std::string share_text = read_file(first), whole_text = first_lines(read_file(whole), 1 + 3 + 3);
    // Line 5 of both files: pair 1, site 2 searched against site 1.
    ASSERT_NE(lines_of(share_text)[4].find("\"number\":1,\"reference\":1,"), std::string::npos) << share_text;
    ASSERT_NE(lines_of(share_text)[4].find("\"index\":2,"), std::string::npos);
    const struct {
        const char* name;
        std::string from, to, problem;
    } cases[] = {
        {"a reference far past the sites", "\"reference\":1,", "\"reference\":2000000,",
         "its reference site 2000000 is not a site of the matrix (1 to 3)"},
        {"reference 0", "\"reference\":1,", "\"reference\":0,",
         "its reference site 0 is not a site of the matrix (1 to 3)"},
        {"target 0", "\"index\":2,", "\"index\":0,", "its target site 0 is not a site of the matrix (1 to 3)"},
        {"a site with itself", "\"reference\":1,", "\"reference\":2,", "it pairs site 2 with itself"},
        {"another pair of the matrix", "\"reference\":1,", "\"reference\":3,",
         "its pair 1 (site 2 against site 3) is not the pair of this run in its place (pair 1: site 2 against site 1)"},
        {"a number out of range", "\"number\":1,", "\"number\":1e300,", "it holds a number out of range"},
        {"a target that is not its site line's", "\"index\":2,", "\"index\":3,",
         "its target is not site 3 of the matrix (tests/data/structures/2hhb.pdb with residue list "
         "tests/data/sites/2hhb_HEM_B1.txt)"},
        {"a d1 out of range", "\"d1\":", "\"d1\":7.5,\"was\":", "its d1 7.5 is not in [0, 1]"},
        {"a P-value in a matrix without significance", "\"d1\":", "\"p_value\":0.5,\"e_value\":1.0,\"d1\":",
         "it has a P-value, but the matrix was run without significance"},
    };
    const std::string table = dir.write("earlier.tsv", "kept\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad_share = dir.write("bad_share.jsonl", edited(share_text, 5, c.from, c.to));
        const RunResult merge = run_matrix({"--merge", "--table", table, bad_share, second});
        EXPECT_EQ(merge.status, 1);
        EXPECT_EQ(merge.err, "ERROR:\t" + bad_share + ", line 5: " + c.problem + ".\n");
        EXPECT_EQ(read_file(table), "kept\n");

        const std::string bad_run = dir.write("bad_run.jsonl", edited(whole_text, 5, c.from, c.to));
        const RunResult resume =
            run_matrix(with({"-i", list, "--resume", "--json", bad_run, "--table", table}, kQuick));
        EXPECT_EQ(resume.status, 1);
        EXPECT_EQ(resume.err, "ERROR:\t" + bad_run + ", line 5: " + c.problem + ".\n");
        EXPECT_EQ(read_file(table), "kept\n");
    }
}

// Two outputs named by one file (whatever the spelling), or an output naming
// a file the command reads, is a usage error before any work: no file is
// made or changed.
TEST(MatrixRecords, OneFileForTwoOutputsIsAUsageError) {
    TempDir dir;
    const std::string list = dir.write("list.txt", three_sites("tests/data/structures/2hhb.pdb"));
    const std::string share = dir.path() + "/share.jsonl", screen = dir.path() + "/screen.jsonl";
    ASSERT_EQ(run_matrix(with({"-i", list, "--json", share, "--shard", "0/1"}, kQuick)).status, 0);
    const std::string screen_list = dir.write("screen.txt", three_sites(repo_root + "/tests/data/structures/2hhb.pdb"));
    const std::string out = dir.path() + "/out";
    const std::string share_text = read_file(share);
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"a screen's table and JSON",
         KAVOLTA_BINARY,
         {"-i", "list.txt", "-p", "0", "-q", "0", "--table", "out", "--json", "out"},
         "ERROR:\t--table out and --json out name the same file: give each output a file of its own.\n"},
        {"two spellings of one file",
         KAVOLTA_BINARY,
         {"-i", "list.txt", "-p", "0", "-q", "0", "--report", "./out", "--pymol", out},
         "ERROR:\t--report ./out and --pymol " + out + " name the same file: give each output a file of its own.\n"},
        {"a matrix's square and JSON",
         KAVOLTA_MATRIX_BINARY,
         {"-i", list, "-p", "0", "-q", "0", "--square", "out", "--json", "./out"},
         "ERROR:\t--square out and --json ./out name the same file: give each output a file of its own.\n"},
        {"a merge writing over its share",
         KAVOLTA_MATRIX_BINARY,
         {"--merge", "--table", share, share},
         "ERROR:\t--table " + share + " names a file that the command reads (a share " + share +
             "): the output would overwrite it.\n"},
        {"a screen merge's results text and table",
         KAVOLTA_MERGE_BINARY,
         {"--outfile", "out", "--table", out, share},
         "ERROR:\t--outfile out and --table " + out + " name the same file: give each output a file of its own.\n"},
    };
    write_file(dir.path() + "/list.txt", read_file(screen_list));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = kavolta::test::run_program(c.program, c.args, nullptr, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(read_file(share), share_text);
    }
}

}  // namespace
