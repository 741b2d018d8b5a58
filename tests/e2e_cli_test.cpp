// The command line of the real binary: which stream receives what, exit
// statuses, and stream redirection.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "programs/options.h"
#include "report/banner.h"
#include "support.h"

namespace kavolta {
namespace {

using test::read_file;
using test::run_kavolta;
using test::TempDir;

std::string help_text() {
    std::ostringstream s;
    print_help(s);
    return s.str();
}

std::string banner() {
    std::ostringstream s;
    print_credentials(s);
    return s.str();
}

// A small list scored without search (fast): the 5dt0 site against its MOL2 copy.
std::string small_list() {
    return test::data_path("structures/5dt0.pdb") + " " + test::data_path("sites/5dt0_SKE_A401.txt") + "\n" +
           test::data_path("structures/5dt0.mol2") + " " + test::data_path("sites/5dt0_SKE_A401.txt") + "\n";
}

TEST(CommandLineBinary, VersionAndHelpGoToStandardErrorOnly) {
    const std::string input = small_list();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--version"}, "Kavolta Version 4.0\n"},
        {{"-V", "-p", "0", "-q", "0"}, "Kavolta Version 4.0\n"},
        {{"-v", "--version"}, "Kavolta Version 4.0\n"},
        {{"--help"}, help_text()},
        {{"-p", "8", "-?"}, help_text()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = run_kavolta(c.args, &input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CommandLineBinary, VersionLineGoesIntoTheLogFile) {
    TempDir dir;
    auto r = run_kavolta({"-e", "log.txt", "--version"}, nullptr, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.path() + "/log.txt"), "Kavolta Version 4.0\n");
}

// An unknown option, a missing argument or an ambiguous abbreviation: the
// parser's diagnostic, then the usage text, status 0; all on the log file when
// one was named before.
TEST(CommandLineBinary, ParserDiagnosticsGoToTheLogFile) {
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    const Case cases[] = {
        {{"-e", "log.txt", "--bogus"}, "bogus"},
        {{"--errfile=log.txt", "--n", "2"}, "--n"},
        {{"-e", "log.txt", "-o"}, "o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        auto r = run_kavolta(c.args, nullptr, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        const std::string log = read_file(dir.path() + "/log.txt");
        const std::string help = help_text();
        ASSERT_GT(log.size(), help.size()) << log;
        const std::string diagnostic = log.substr(0, log.size() - help.size());
        EXPECT_NE(diagnostic.find(c.mentions), std::string::npos) << diagnostic;
        EXPECT_EQ(log.substr(diagnostic.size()), help);
    }
}

TEST(CommandLineBinary, DiagnosticWithoutLogFileGoesToStandardError) {
    auto r = run_kavolta({"--bogus"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_GT(r.err.size(), help_text().size());
    EXPECT_NE(r.err.find("bogus"), std::string::npos);
    EXPECT_EQ(r.err.substr(r.err.size() - help_text().size()), help_text());
}

// A stream file that cannot be opened ends the run with status 1 before any
// input is read: the input here would otherwise give "Input file empty".
TEST(CommandLineBinary, StreamFileThatCannotBeOpened) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-o", "no_such_dir/out.txt"}, "Error : unknow file no_such_dir/out.txt\n"},
        {{"--outfile=no_such_dir/out.txt", "-i", "no_list.txt"}, "Error : unknow file no_such_dir/out.txt\n"},
        {{"-i", "no_such_list.txt"}, "Error : unknow file no_such_list.txt\n"},
        {{"-i", "."}, "Error : unknow file .\n"},
        // With the log file itself unusable, the message reaches the standard error.
        {{"-e", "no_such_dir/log.txt"}, "Error : unknow file no_such_dir/log.txt\n"},
    };
    const std::string empty_input = "# nothing\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        auto r = run_kavolta(c.args, &empty_input, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/no_such_dir"));
    }
}

TEST(CommandLineBinary, VerboseWritesBannerThenStdinNoteBeforeReadingInput) {
    const std::string empty_input = "";
    auto r = run_kavolta({"-v"}, &empty_input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, banner() + "WARNING:\tReading input file from STDIN\n" + "ERROR:\tInput file empty.\n");

    TempDir dir;
    dir.write("list.txt", "");
    r = run_kavolta({"-v", "-i", "list.txt"}, nullptr, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, banner() + "ERROR:\tInput file empty.\n");
}

// A word that is not an option is ignored: the list still comes from the
// standard input, even when the word names a readable input list.
TEST(CommandLineBinary, PositionalWordIsIgnored) {
    TempDir dir;
    dir.write("list.txt", small_list());
    const std::string empty_input = "\n# no site\n";
    auto r = run_kavolta({"-p", "0", "-q", "0", "list.txt"}, &empty_input, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "WARNING:\tIgnoring \"list.txt\": it is not an option. The input list is read with --infile (-i) or "
              "from the standard input.\n"
              "ERROR:\tInput file empty.\n");

    const std::string input = small_list();
    auto ok = run_kavolta({"stray", "-p", "0", "-q", "0", "words"}, &input, dir.path());
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("5dt0.mol2\t29\t0.0000\t0.0000\t0.0000\t0.0000\t"), std::string::npos) << ok.out;
}

// Output, input and log redirections: results in the output file, warnings
// in the log file, nothing on the standard streams. A repeated -o truncates
// the first file and writes into the second.
TEST(CommandLineBinary, RedirectedStreams) {
    TempDir dir;
    dir.write("list.txt", small_list());
    dir.write("first.txt", "old content\n");
    auto r = run_kavolta({"-p", "0", "-q", "0", "-v", "-o", "first.txt", "-i", "list.txt", "-e", "log.txt",
                          "--outfile", "second.txt"},
                         nullptr, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.path() + "/first.txt"), "");
    const std::string out = read_file(dir.path() + "/second.txt");
    EXPECT_EQ(out.compare(0, banner().size(), banner()), 0) << out;
    EXPECT_NE(out.find("5dt0.mol2\t29\t0.0000"), std::string::npos) << out;
    const std::string log = read_file(dir.path() + "/log.txt");
    EXPECT_EQ(log.compare(0, banner().size(), banner()), 0) << log;
    EXPECT_NE(log.find("WARNING:\tRead file "), std::string::npos) << log;
    EXPECT_EQ(log.find("Reading input file from STDIN"), std::string::npos) << log;
}

}  // namespace
}  // namespace kavolta
