// The command line, parsed in process: settings, step recomputation, usage
// text, version line and stream redirection requests.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "programs/options.h"
#include "report/banner.h"
#include "core/text.h"

namespace kavolta {
namespace {

// Records every reopen request; fails on one chosen name as a real
// redirection of a missing file would.
class RecordingRedirector : public StreamRedirector {
public:
    std::vector<std::pair<char, std::string>> calls;
    std::string failing_name;

    void reopen_input(const std::string& name) override { record('i', name); }
    void reopen_output(const std::string& name) override { record('o', name); }
    void reopen_log(const std::string& name) override { record('e', name); }

private:
    void record(char stream, const std::string& name) {
        if (name == failing_name) throw Error(format("Error : unknow file %s\n", name.c_str()));
        calls.emplace_back(stream, name);
    }
};

struct Parsed {
    CommandLine command_line;
    std::string log;
    std::string parser_stderr;  // the option parser's own diagnostics
    std::vector<std::pair<char, std::string>> reopened;
};

Parsed parse(std::vector<std::string> args, RecordingRedirector redirect = {}) {
    args.insert(args.begin(), "kavolta");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::ostringstream log;
    Parsed p;
    testing::internal::CaptureStderr();
    try {
        p.command_line = parse_command_line(static_cast<int>(args.size()), argv.data(), log, redirect);
    } catch (...) {
        testing::internal::GetCapturedStderr();
        throw;
    }
    p.parser_stderr = testing::internal::GetCapturedStderr();
    p.log = log.str();
    p.reopened = redirect.calls;
    return p;
}

const double kTwoPi = 8.0 * std::atan2(1.0, 1.0);

const std::string kHelpText =
    "Kavolta Version 4.0\n"
    "\n"
    "Usage:\tKavolta [options] --infile [file] --outfile [file]\n"
    "\n"
    "Description:\n"
    "\tKavolta aligns the site of the first line of the input\n"
    "\tfile (as defined by a PDB/SYBMOL2 file and a file listing\n"
    "\tthe chains and numbers of the residues constituting the site)\n"
    "\tto all the other proteins listed in the input file.\n"
    "\n"
    "Options:\n"
    "\t--infile|i  [file]      : path and name of the input file\t[DEFAULT is stdin]\n"
    "\t--outfile|o [file]      : path and name of the output file\t[DEFAULT is stdout]\n"
    "\t--errfile|e [file]      : path and name of the error/log file\t[DEFAULT is stderr]\n"
    "\n"
    "\t--nb_passes|n [int]     : Number of passes in the alignment phase\t[DEFAULT is 3]\n"
    "\t--nrot|p    [int]       : defines the number of rotation steps\t[DEFAULT is 16]\n"
    "\t--ntrans|q  [int]       : defines the number of translation steps\t[DEFAULT is 5]\n"
    "\t--irot|r    [double]    : defines the total rotation intensity\t[DEFAULT is 6.28319]\n"
    "\t--itrans|t  [double]    : defines the total translation intensity\t[DEFAULT is 4]\n"
    "\n"
    "\t--output_details|d      : print details in the output (matched residues and FP)\t[DEFAULT is 0]\n"
    "\t--align_protein_files|a : write the aligned proteins in a pdb file (in the current directory) \t[DEFAULT is 0]\n"
    "\t--verbose|v             : sets verbosity level to 1\t\t[DEFAULT is 0]\n"
    "\t--version|V             : prints this version\n"
    "\t--help|?                : prints this message\n"
    "\n"
    "File formats:\n"
    "\to Input file (Kavolta can read PDB and SYBMOL2 formats--the substructure section in the SYBMOL2 file is "
    "mandatory)\n"
    "\tquery.mol2 query_list_of_residues.txt\n"
    "\tcandidate1.pdb candidate1_list_of_residues.txt\n"
    "\tcandidate2.pdb candidate2_list_of_residues.txt ...\n"
    "\t\n"
    "\to Residue list file (blank lines and lines starting with '#' or spaces are ignored)\n"
    "\tChain Number\n"
    "\tA 45 (lists the residue # 45 of chain A)\n"
    "\t- 124 (list the residue # 124 of a unamed chain--space in the pdb file)\n"
    "\n"
    "\to Output:\n"
    "\td1 is a global measure of binding site similarity (normalised with N). Sites are considered similar if d1 "
    "< 0.6\n"
    "\td2 detects rather loacal similarity (and is normalized using N2). Sites are considered similar if d2 < 0.2\n"
    "\td3 is identical to d2, but it uses the distance to the center of the rotamer specific side chain atom rather "
    "than the CB\n"
    "\td4 is the RMSD of the distances between the rotamer specific side chain atoms of the aligned residues\n"
    "\tN  is the number of triangles, non-null for either sites\n"
    "\tN2 is the number of triangles, non-null for both sites \n"
    "\tN3 is the number of triangles, non-null for both sites and leading to local distances <= 0.2\n"
    "\tN4 is the number of triangles, non-null for both sites and polar\n"
    "\n";

std::string help_text() {
    std::ostringstream out;
    print_help(out);
    return out.str();
}

TEST(Options, DefaultsWithoutOptions) {
    Parsed p = parse({});
    ASSERT_FALSE(p.command_line.exit_status.has_value());
    const RunSettings& s = p.command_line.settings;
    EXPECT_EQ(s.nb_passes, 3);
    EXPECT_EQ(s.explore.nrot, 16);
    EXPECT_EQ(s.explore.ntrans, 5);
    EXPECT_EQ(s.explore.irot, kTwoPi);
    EXPECT_EQ(s.explore.itrans, 4.0);
    EXPECT_EQ(s.explore.rot_step, kTwoPi / 16);
    EXPECT_EQ(s.explore.trans_step, 1.0);
    EXPECT_FALSE(s.verbose);
    EXPECT_FALSE(s.output_details);
    EXPECT_FALSE(s.align_protein_files);
    EXPECT_EQ(s.threads, 1);
    EXPECT_TRUE(s.infile.empty() && s.outfile.empty() && s.errfile.empty());
    EXPECT_TRUE(s.search());
    EXPECT_EQ(p.log, "");
    EXPECT_TRUE(p.reopened.empty());
}

// Every option in its short, long, long-with-"=" and abbreviated form sets the
// same field.
TEST(Options, EveryOptionInEveryForm) {
    const std::vector<std::vector<std::vector<std::string>>> forms = {
        {{"-n", "7"}, {"--nb_passes", "7"}, {"--nb_passes=7"}, {"--nb", "7"}, {"-n7"}},
        {{"-p", "8"}, {"--nrot", "8"}, {"--nrot=8"}, {"--nr", "8"}, {"-p8"}},
        {{"-q", "3"}, {"--ntrans", "3"}, {"--ntrans=3"}, {"--nt=3"}},
        {{"-r", "3.5"}, {"--irot", "3.5"}, {"--irot=3.5"}, {"--ir", "3.5"}},
        {{"-t", "6"}, {"--itrans", "6"}, {"--itrans=6"}, {"--it=6"}},
        {{"-v"}, {"--verbose"}, {"--verb"}},
        {{"-d"}, {"--output_details"}, {"--output"}},
        {{"-a"}, {"--align_protein_files"}, {"--al"}},
        {{"--threads", "4"}, {"--threads=4"}, {"--thr", "4"}},
        {{"--precise"}, {"--pr"}, {"--pre"}, {"--prec"}},  // --pr and --pre: not --prefilter
        // --l and --li keep abbreviating --ligand-cutoff, which they did before --library came.
        {{"--ligand-cutoff", "4.5"}, {"--l", "4.5"}, {"--li=4.5"}, {"--lig", "4.5"}},
        {{"--library", "x.db", "--library-ligand", "NAD,NAI", "--library-entry", "1abc"},
         {"--library=x.db", "--library-ligand=NAD,NAI", "--library-e", "1abc"}},
        {{"--prefilter", "2%", "--prefilter-only"}, {"--prefilter=2%", "--prefilter-o"}},
        // --e and --s keep abbreviating --errfile and --shard, which they did before --exclude-* and --sort came.
        {{"--errfile", "log.txt"}, {"--e", "log.txt"}, {"--e=log.txt"}, {"--er", "log.txt"}},
        {{"--shard", "1/2"}, {"--s", "1/2"}, {"--sh=1/2"}},
        {{"--sort", "--top", "5", "--quiet", "--exclude-entry", "--reference-site", "1abc:NAD:A:1"},
         {"--so", "--to=5", "--qu", "--exclude-e", "--ref", "1abc:NAD:A:1"}},
        {{"--significance", "--max-evalue", "0.5"}, {"--si", "--max-evalue=5e-1"}, {"--sig", "--max", ".5"}},
    };
    for (std::size_t option = 0; option < forms.size(); ++option) {
        for (const auto& args : forms[option]) {
            SCOPED_TRACE(args[0]);
            Parsed p = parse(args);
            ASSERT_FALSE(p.command_line.exit_status.has_value()) << p.log;
            const RunSettings& s = p.command_line.settings;
            switch (option) {
                case 0: EXPECT_EQ(s.nb_passes, 7); break;
                case 1:
                    EXPECT_EQ(s.explore.nrot, 8);
                    EXPECT_EQ(s.explore.rot_step, kTwoPi / 8);
                    break;
                case 2:
                    EXPECT_EQ(s.explore.ntrans, 3);
                    EXPECT_EQ(s.explore.trans_step, 2.0);
                    break;
                case 3:
                    EXPECT_EQ(s.explore.irot, 3.5);
                    EXPECT_EQ(s.explore.rot_step, 3.5 / 16);
                    break;
                case 4:
                    EXPECT_EQ(s.explore.itrans, 6.0);
                    EXPECT_EQ(s.explore.trans_step, 1.5);
                    break;
                case 5: EXPECT_TRUE(s.verbose); break;
                case 6: EXPECT_TRUE(s.output_details); break;
                case 7: EXPECT_TRUE(s.align_protein_files); break;
                case 8: EXPECT_EQ(s.threads, 4); break;
                case 9:
                    EXPECT_TRUE(s.precise);
                    EXPECT_TRUE(s.search());
                    break;
                case 10: EXPECT_EQ(s.ligand_cutoff, 4.5); break;
                case 11:
                    EXPECT_EQ(s.library, "x.db");
                    EXPECT_EQ(s.library_ligands, (std::vector<std::string>{"NAD", "NAI"}));
                    EXPECT_EQ(s.library_entries, std::vector<std::string>{"1abc"});
                    break;
                case 12:
                    EXPECT_EQ(s.prefilter->text, "2%");
                    EXPECT_TRUE(s.prefilter_only);
                    break;
                case 13: EXPECT_EQ(s.errfile, "log.txt"); break;
                case 14:
                    ASSERT_TRUE(s.shard.has_value());
                    EXPECT_EQ(s.shard->index, 1);
                    EXPECT_EQ(s.shard->count, 2);
                    break;
                case 15:
                    EXPECT_TRUE(s.sort);
                    EXPECT_EQ(s.top, 5);
                    EXPECT_TRUE(s.quiet);
                    EXPECT_EQ(s.exclude, SelfExclusion::Entry);
                    EXPECT_EQ(s.reference_site, "1abc:NAD:A:1");
                    break;
                case 16:
                    EXPECT_TRUE(s.significance);
                    EXPECT_EQ(s.max_evalue, 0.5);
                    break;
            }
        }
    }
}

TEST(Options, StreamOptionsStoreTheNameAndReopenInOrder) {
    Parsed p = parse({"-i", "list.txt", "--outfile=out.txt", "--err", "log.txt", "-o", "second.txt"});
    ASSERT_FALSE(p.command_line.exit_status.has_value());
    const RunSettings& s = p.command_line.settings;
    EXPECT_EQ(s.infile, "list.txt");
    EXPECT_EQ(s.outfile, "second.txt");
    EXPECT_EQ(s.errfile, "log.txt");
    const std::vector<std::pair<char, std::string>> expected = {
        {'i', "list.txt"}, {'o', "out.txt"}, {'e', "log.txt"}, {'o', "second.txt"}};
    EXPECT_EQ(p.reopened, expected);
}

TEST(Options, FileThatCannotBeOpenedEndsParsingWithItsError) {
    RecordingRedirector redirect;
    redirect.failing_name = "missing/out.txt";
    try {
        parse({"-o", "missing/out.txt", "-e", "log.txt"}, redirect);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Error : unknow file missing/out.txt\n");
        EXPECT_EQ(e.status(), 1);
    }
}

TEST(Options, RepeatedOptionsOverrideEarlierValues) {
    Parsed p = parse({"-n", "2", "--nb_passes", "5", "-p", "4", "-p", "6", "--threads", "2", "--threads", "0"});
    const RunSettings& s = p.command_line.settings;
    EXPECT_EQ(s.nb_passes, 5);
    EXPECT_EQ(s.explore.nrot, 6);
    EXPECT_EQ(s.explore.rot_step, kTwoPi / 6);
    EXPECT_EQ(s.threads, 0);
}

TEST(Options, StepsDoNotDependOnTheOrderOfTheOptions) {
    struct Case {
        std::vector<std::string> args;
        double rot_step;
        double trans_step;
    };
    const Case cases[] = {
        {{"-t", "6", "-q", "3"}, kTwoPi / 16, 3.0},
        {{"-q", "3", "-t", "6"}, kTwoPi / 16, 3.0},
        {{"-q", "1", "-t", "8"}, kTwoPi / 16, 1.0},
        {{"-t", "8", "-q", "1"}, kTwoPi / 16, 1.0},
        {{"-q", "0"}, kTwoPi / 16, 1.0},
        {{"-q", "-4", "-t", "9"}, kTwoPi / 16, 1.0},
        {{"-p", "8"}, kTwoPi / 8, 1.0},
        {{"-r", "3", "-p", "4"}, 0.75, 1.0},
        {{"-p", "4", "-r", "3"}, 0.75, 1.0},
        {{"-p", "3", "-q", "9", "-r", "1.5", "-t", "2"}, 0.5, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Parsed p = parse(c.args);
        EXPECT_EQ(p.command_line.settings.explore.rot_step, c.rot_step);
        EXPECT_EQ(p.command_line.settings.explore.trans_step, c.trans_step);
    }
}

TEST(Options, NoRotationAndNoTranslationMeansNoSearch) {
    EXPECT_FALSE(parse({"-p", "0", "-q", "0"}).command_line.settings.search());
    EXPECT_TRUE(parse({"-p", "0"}).command_line.settings.search());
    EXPECT_TRUE(parse({"-q", "0"}).command_line.settings.search());
    EXPECT_TRUE(parse({"-p", "0", "-q", "0", "--precise"}).command_line.settings.search());
    // Zero rotation steps give an infinite step and no message.
    Parsed p = parse({"-p", "0"});
    EXPECT_TRUE(std::isinf(p.command_line.settings.explore.rot_step));
    EXPECT_EQ(p.log, "");
}

// The designed options read their numbers as atoi and atof do; a word that
// is not all number is taken all the same, with a warning that names the
// option, the word and the value taken ("-threads 2" is -t hreads).
TEST(Options, NumbersFollowTheAtoiAndAtofRules) {
    struct Case {
        std::vector<std::string> args;
        int nb_passes;
        int nrot;
        double itrans;
        std::string log;
    };
    const Case cases[] = {
        {{"-n", "abc"}, 0, 16, 4.0, "WARNING:\tOption -n (--nb_passes) takes a whole number: \"abc\" is read as 0.\n"},
        {{"-n", "  12xyz"},
         12,
         16,
         4.0,
         "WARNING:\tOption -n (--nb_passes) takes a whole number: \"  12xyz\" is read as 12.\n"},
        {{"-n", "+9"}, 9, 16, 4.0, ""},
        {{"-n", " 9 "}, 9, 16, 4.0, ""},
        {{"-p", "-3"}, 3, -3, 4.0, ""},
        {{"-p", "7.9"}, 3, 7, 4.0, "WARNING:\tOption -p (--nrot) takes a whole number: \"7.9\" is read as 7.\n"},
        {{"-t", "2.5e1"}, 3, 16, 25.0, ""},
        {{"-t", "1.5abc"}, 3, 16, 1.5, "WARNING:\tOption -t (--itrans) takes a number: \"1.5abc\" is read as 1.5.\n"},
        {{"-t", "x"}, 3, 16, 0.0, "WARNING:\tOption -t (--itrans) takes a number: \"x\" is read as 0.\n"},
        {{"-threads", "2"},
         3,
         16,
         0.0,
         "WARNING:\tOption -t (--itrans) takes a number: \"hreads\" is read as 0.\n"
         "WARNING:\tIgnoring \"2\": it is not an option. The input list is read with --infile (-i) or from the "
         "standard input.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Parsed p = parse(c.args);
        ASSERT_FALSE(p.command_line.exit_status.has_value());
        EXPECT_EQ(p.command_line.settings.nb_passes, c.nb_passes);
        EXPECT_EQ(p.command_line.settings.explore.nrot, c.nrot);
        EXPECT_EQ(p.command_line.settings.explore.itrans, c.itrans);
        EXPECT_EQ(p.log, c.log);
        EXPECT_EQ(p.parser_stderr, "");
    }
}

// The long options' numbers are whole numbers and nothing else: a malformed
// one is a usage error (status 2), never a number read in part.
// The command line `args` is refused while it is read, with exactly `error` and `status`.
void expect_refused(const std::vector<std::string>& args, const std::string& error, int status) {
    SCOPED_TRACE(testing::PrintToString(args));
    try {
        parse(args);
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), error);
        EXPECT_EQ(e.status(), status);
    }
}

TEST(Options, LongOptionsRefuseMalformedNumbers) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--threads", "2x"}, "ERROR:\t--threads takes a whole number: \"2x\" is not one.\n"},
        {{"--threads", ""}, "ERROR:\t--threads takes a whole number: \"\" is not one.\n"},
        {{"--threads", " 2"}, "ERROR:\t--threads takes a whole number: \" 2\" is not one.\n"},
        {{"--threads", "99999999999"}, "ERROR:\t--threads takes a whole number: \"99999999999\" is not one.\n"},
        {{"--view-top", "abc"}, "ERROR:\t--view-top takes a whole number: \"abc\" is not one.\n"},
        {{"--view-top", "1.5"}, "ERROR:\t--view-top takes a whole number: \"1.5\" is not one.\n"},
        {{"--max-evalue", ""},
         "ERROR:\t--max-evalue takes an E-value, a number at least 0 (such as 1 or 1e-3): \"\" is not one.\n"},
        {{"--max-evalue", "-1"},
         "ERROR:\t--max-evalue takes an E-value, a number at least 0 (such as 1 or 1e-3): \"-1\" is not one.\n"},
        {{"--max-evalue", "1e"},
         "ERROR:\t--max-evalue takes an E-value, a number at least 0 (such as 1 or 1e-3): \"1e\" is not one.\n"},
        {{"--max-evalue", " 1"},
         "ERROR:\t--max-evalue takes an E-value, a number at least 0 (such as 1 or 1e-3): \" 1\" is not one.\n"},
        {{"--max-evalue", "nan"},
         "ERROR:\t--max-evalue takes an E-value, a number at least 0 (such as 1 or 1e-3): \"nan\" is not one.\n"},
        {{"--max-evalue", "inf"},
         "ERROR:\t--max-evalue takes an E-value, a number at least 0 (such as 1 or 1e-3): \"inf\" is not one.\n"},
        {{"--max-evalue", "0.1x"},
         "ERROR:\t--max-evalue takes an E-value, a number at least 0 (such as 1 or 1e-3): \"0.1x\" is not one.\n"},
    };
    for (const auto& c : cases) expect_refused(c.args, c.error, 2);
    EXPECT_EQ(parse({"--threads", "3", "--view-top", "-1"}).command_line.settings.threads, 3);
}

// The options that later steps would otherwise read again from text are read
// once, here, into the values those steps use; a text that is not one is
// refused while the command line is read, with the message and status it
// always had.
TEST(Options, SharesAndPrefilterAreReadOnceIntoTypedValues) {
    const RunSettings s = parse({"--shard", "1/4", "--prefilter", "2%"}).command_line.settings;
    ASSERT_TRUE(s.shard.has_value());
    EXPECT_EQ(s.shard->index, 1);
    EXPECT_EQ(s.shard->count, 4);
    ASSERT_TRUE(s.prefilter.has_value());
    EXPECT_EQ(s.prefilter->text, "2%");  // as the run line shows it
    EXPECT_EQ(s.prefilter->keep.value, 2.0);
    EXPECT_TRUE(s.prefilter->keep.percent);
    EXPECT_FALSE(parse({}).command_line.settings.shard.has_value());
    const struct {
        std::vector<std::string> args;
        std::string error;
        int status;
    } cases[] = {
        {{"--shard", "4/4"}, "ERROR:\t--shard takes I/N, the share I (0 to N-1) of N shares: \"4/4\" is not one.\n", 1},
        {{"--shard", "1/"}, "ERROR:\t--shard takes I/N, the share I (0 to N-1) of N shares: \"1/\" is not one.\n", 1},
        {{"--prefilter", "0"},
         "ERROR:\t--prefilter takes the number of library sites to search (a whole number, at least 1) or a share of "
         "the library (a percentage such as 2%, up to 100%): \"0\" is neither.\n",
         2},
    };
    for (const auto& c : cases) expect_refused(c.args, c.error, c.status);
}

// The designed usage text comes first, unchanged; the long-only options
// follow under a heading of their own.
TEST(Options, HelpTextIsExact) {
    std::ostringstream out;
    print_help(out);
    const std::string help = out.str();
    ASSERT_EQ(help.substr(0, kHelpText.size()), kHelpText);
    const std::string further = help.substr(kHelpText.size());
    const std::string heading = "Further options (long form only):\n";
    EXPECT_EQ(further.substr(0, heading.size()), heading);
    for (const char* option :
         {"--threads", "--table", "--json", "--keep-going", "--aligned-dir", "--precise", "--library ",
          "--library-ligand", "--library-entry", "--prefilter ", "--prefilter-only", "--significance",
          "--max-evalue", "-h "})
        EXPECT_NE(further.find(std::string("\t") + option), std::string::npos) << option;
    // The formats read, each named.
    for (const char* suffix : {"(.pdb, .ent)", "(.mol2", "(.cif, .mmcif)", "gzipped (.gz)", "ligand:NAME"})
        EXPECT_NE(further.find(suffix), std::string::npos) << suffix;
}

// Help, unknown options, ambiguous abbreviations and missing arguments all
// end with the usage text; the parser's diagnostic precedes it for all but
// help. Help ends with status 0, the others, being failures, with 2.
TEST(Options, UsageCasesEndWithTheUsageText) {
    struct Case {
        std::vector<std::string> args;
        std::string diagnostic_mentions;  // empty: no diagnostic
    };
    const Case cases[] = {
        {{"--help"}, ""},
        {{"-?"}, ""},
        {{"--he"}, ""},
        {{"--n", "3"}, "--n"},
        {{"--nonsense"}, "--nonsense"},
        {{"-x"}, "x"},
        {{"-n"}, "n"},
        {{"--nrot"}, "--nrot"},
        {{"-d", "-e"}, "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.command_line.exit_status.has_value());
        EXPECT_EQ(*p.command_line.exit_status, c.diagnostic_mentions.empty() ? 0 : 2);
        EXPECT_EQ(p.log, help_text());
        if (c.diagnostic_mentions.empty()) {
            EXPECT_EQ(p.parser_stderr, "");
        } else {
            EXPECT_NE(p.parser_stderr.find(c.diagnostic_mentions), std::string::npos) << p.parser_stderr;
        }
    }
}

TEST(Options, HelpShowsBuiltInDefaultsAndIgnoresLaterOptions) {
    Parsed p = parse({"-p", "8", "-n", "9", "-r", "1", "-t", "2", "-q", "7", "-e", "log.txt", "--help", "-o",
                      "out.txt", "-V"});
    ASSERT_EQ(p.command_line.exit_status, 0);
    EXPECT_EQ(p.log, help_text());
    // The redirection before --help is in force; the one after is never made.
    const std::vector<std::pair<char, std::string>> expected = {{'e', "log.txt"}};
    EXPECT_EQ(p.reopened, expected);
}

TEST(Options, VersionWritesOnlyTheVersionLine) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"-V"}, {"--version"}, {"-v", "-V", "--help"}}) {
        SCOPED_TRACE(args[0]);
        Parsed p = parse(args);
        ASSERT_EQ(p.command_line.exit_status, 0);
        EXPECT_EQ(p.log, "Kavolta Version 4.0\n");
    }
}

TEST(Options, VerboseWritesBannerAndStdinNoteAfterTheLastOption) {
    std::ostringstream banner;
    print_credentials(banner);

    Parsed from_stdin = parse({"-v"});
    ASSERT_FALSE(from_stdin.command_line.exit_status.has_value());
    EXPECT_EQ(from_stdin.log, banner.str() + "WARNING:\tReading input file from STDIN\n");

    Parsed from_file = parse({"-v", "-i", "list.txt"});
    EXPECT_EQ(from_file.log, banner.str());

    EXPECT_EQ(parse({"-i", "list.txt"}).log, "");
}

TEST(Options, BannerLayout) {
    std::ostringstream out;
    print_credentials(out);
    const std::string hyphens(61, '-');
    const std::string text = out.str();
    const std::string head = hyphens + "\n               Kavolta Version 4.0\n\n                       Jan. 2009\n\n";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    ASSERT_GE(text.size(), head.size() + hyphens.size() + 1);
    EXPECT_EQ(text.substr(text.size() - hyphens.size() - 1), hyphens + "\n");
}

TEST(Options, PositionalWordsAreIgnored) {
    Parsed p = parse({"list.txt", "-d", "other.txt"});
    ASSERT_FALSE(p.command_line.exit_status.has_value());
    EXPECT_TRUE(p.command_line.settings.output_details);
    EXPECT_TRUE(p.command_line.settings.infile.empty());
    EXPECT_TRUE(p.reopened.empty());
}

TEST(Options, ParsingTwiceStartsAfresh) {
    parse({"-n", "5", "-d", "extra"});
    Parsed p = parse({"-p", "2"});
    EXPECT_EQ(p.command_line.settings.nb_passes, 3);
    EXPECT_FALSE(p.command_line.settings.output_details);
    EXPECT_EQ(p.command_line.settings.explore.nrot, 2);
}

}  // namespace
}  // namespace kavolta
