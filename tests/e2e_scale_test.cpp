// Screens split every way (targets in parallel threads, shares merged by kavolta-merge, MPI ranks, a run
// killed and resumed) give exactly the bytes of one run with one thread, on real screens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using kavolta::test::read_file;
using kavolta::test::RunResult;
using kavolta::test::TempDir;

const std::string repo_root = std::string(KAVOLTA_TEST_DATA) + "/../..";

// Every bundled site against the NAD site of 1LDN, with a target that cannot
// be read (its name not UTF-8) after the third one.
std::string screen_list(bool with_failure) {
    std::istringstream in(read_file(repo_root + "/examples/screen_all.txt"));
    std::string list, line;
    int sites = 0;
    while (std::getline(in, line)) {
        list += line + "\n";
        if (!line.empty() && line[0] != '#' && ++sites == 4 && with_failure)
            list += "tests/data/structures/missing_\xff.pdb tests/data/sites/1ldn_A_NAD_A352.txt\n";
    }
    return list;
}

// The report, viewer scripts and transferred ligands of a run written under `name` in `dir`, the report's date
// removed, and the transferred ligands' file named "NAME.cif" in the scripts (each run names its own).
struct Views {
    std::string report, pymol, chimerax, transfer;
    bool operator==(const Views&) const = default;
};
std::vector<std::string> view_options(const TempDir& dir, const std::string& name) {
    const std::string base = dir.path() + "/" + name;
    return {"--report", base + ".html", "--pymol", base + ".pml", "--chimerax", base + ".cxc",
            "--transfer-ligands", base + ".cif"};
}
Views views_of(const TempDir& dir, const std::string& name) {
    const std::string base = dir.path() + "/" + name;
    std::string report = read_file(base + ".html");
    const std::string date = "\"date\":\"";
    if (const std::size_t at = report.find(date); at != std::string::npos)
        report.erase(at + date.size(), report.find('"', at + date.size()) - at - date.size());
    Views v{report, read_file(base + ".pml"), read_file(base + ".cxc"), read_file(base + ".cif")};
    for (std::string* script : {&v.pymol, &v.chimerax})
        for (std::size_t at = script->find(base + ".cif"); at != std::string::npos; at = script->find(base + ".cif", at))
            script->replace(at, base.size() + 4, "NAME.cif");
    return v;
}
void expect_same_views(const Views& expected, const Views& got) {
    EXPECT_NE(expected.report.find("kavolta-atoms-"), std::string::npos) << "the report shows sites";
    EXPECT_EQ(expected.transfer.rfind("data_t", 0), 0u) << "the hits' ligands are transferred";
    EXPECT_EQ(expected.report, got.report);
    EXPECT_EQ(expected.pymol, got.pymol);
    EXPECT_EQ(expected.chimerax, got.chimerax);
    EXPECT_EQ(expected.transfer, got.transfer);
}

struct Outputs {
    RunResult run;
    std::string table, json;
    Views views;
};

// Runs `command` (program first) on the list in `dir`, with --table, --json,
// --report, --pymol and --chimerax there.
Outputs run_screen(const TempDir& dir, std::vector<std::string> command, const std::string& name) {
    const std::string table = dir.path() + "/" + name + ".tsv", json = dir.path() + "/" + name + ".jsonl";
    for (const std::string& option : {std::string("--infile"), dir.path() + "/list.txt", std::string("--table"), table,
                                      std::string("--json"), json})
        command.push_back(option);
    for (const std::string& option : view_options(dir, name)) command.push_back(option);
    Outputs o;
    o.run = kavolta::test::run_program(command, nullptr, repo_root);
    o.table = read_file(table);
    o.json = read_file(json);
    o.views = views_of(dir, name);
    return o;
}

std::vector<std::string> kavolta_command(std::vector<std::string> args) {
    args.insert(args.begin(), KAVOLTA_BINARY);
    return args;
}

// The log is compared when `log` says so; Log::Start takes what follows it
// as mpirun's own note on the exit status of a rank.
enum class Log { Same, Start, Skip };
void expect_same(const Outputs& expected, const Outputs& got, Log log = Log::Same) {
    EXPECT_EQ(expected.run.status, got.run.status);
    EXPECT_EQ(expected.run.out, got.run.out);
    if (log == Log::Same) {
        EXPECT_EQ(expected.run.err, got.run.err);
    } else if (log == Log::Start) {
        EXPECT_EQ(expected.run.err, got.run.err.substr(0, expected.run.err.size()));
    }
    EXPECT_EQ(expected.table, got.table);
    EXPECT_EQ(expected.json, got.json);
    EXPECT_EQ(expected.views.report, got.views.report);
    EXPECT_EQ(expected.views.pymol, got.views.pymol);
    EXPECT_EQ(expected.views.chimerax, got.views.chimerax);
    EXPECT_EQ(expected.views.transfer, got.views.transfer);
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the list in shares of `count` (given to the merge in reverse order) and merges them.
Outputs sharded(const TempDir& dir, const std::vector<std::string>& options, int count) {
    std::vector<std::string> merge =
        with({KAVOLTA_MERGE_BINARY, "--table", dir.path() + "/merged.tsv", "--json", dir.path() + "/merged.jsonl"},
             view_options(dir, "merged"));
    for (int i = count - 1; i >= 0; --i) {
        const std::string name = "share" + std::to_string(i);
        const Outputs share = run_screen(
            dir, kavolta_command(with(options, {"--shard", std::to_string(i) + "/" + std::to_string(count)})), name);
        EXPECT_NE(share.run.status, 1) << share.run.err;
        merge.push_back(dir.path() + "/" + name + ".jsonl");
    }
    Outputs o;
    o.run = kavolta::test::run_program(merge, nullptr, repo_root);
    o.table = read_file(dir.path() + "/merged.tsv");
    o.json = read_file(dir.path() + "/merged.jsonl");
    o.views = views_of(dir, "merged");
    return o;
}

#ifdef KAVOLTA_MPI_BINARY
std::vector<std::string> mpi_command(int ranks, const std::vector<std::string>& options) {
    return with(
        {KAVOLTA_MPIRUN, "--oversubscribe", "--allow-run-as-root", "-np", std::to_string(ranks), KAVOLTA_MPI_BINARY},
        options);
}
#endif

TEST(ScaleSplits, ThreadsSharesAndRanksGiveTheOneThreadBytes) {
    TempDir dir;
    dir.write("list.txt", screen_list(true));
    const std::vector<std::string> options{"-d", "-p", "4", "-q", "2", "--keep-going"};
    const Outputs expected = run_screen(dir, kavolta_command(options), "one");
    ASSERT_EQ(expected.run.status, 3) << expected.run.err;
    ASSERT_NE(expected.json.find("target_bytes"), std::string::npos);
    ASSERT_NE(expected.run.out.find("Full Fingerprint"), std::string::npos);
    for (const char* threads : {"2", "3", "0"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        expect_same(expected, run_screen(dir, kavolta_command(with(options, {"--threads", threads})), "threads"));
    }
    for (int count : {2, 3}) {
        SCOPED_TRACE("shares: " + std::to_string(count));
        Outputs merged = sharded(dir, options, count);
        merged.run.status = 3;  // the merge itself succeeds
        expect_same(expected, merged, Log::Skip);
        EXPECT_EQ(merged.run.err, "");
    }
#ifdef KAVOLTA_MPI_BINARY
    SCOPED_TRACE("MPI, 3 ranks");
    expect_same(expected, run_screen(dir, mpi_command(3, options), "mpi"), Log::Start);
#endif
}

// The precise search runs per target and decides ties by a fixed rule: its
// rows do not depend on threads, shares or ranks either.
TEST(ScaleSplits, ThePreciseSearchGivesTheSameBytesWhateverTheSplit) {
    TempDir dir;
    std::istringstream in(screen_list(false));
    std::string list, line;
    int sites = 0;
    while (std::getline(in, line) && sites < 4)
        if (!line.empty() && line[0] != '#') {
            list += line + "\n";
            ++sites;
        }
    dir.write("list.txt", list);
    const std::vector<std::string> options{"--precise", "-p", "4", "-q", "2"};
    const Outputs expected = run_screen(dir, kavolta_command(options), "one");
    ASSERT_EQ(expected.run.status, 0) << expected.run.err;
    ASSERT_NE(expected.table.find("\tprecise\n"), std::string::npos);
    expect_same(expected, run_screen(dir, kavolta_command(with(options, {"--threads", "2"})), "threads"));
    Outputs merged = sharded(dir, options, 2);
    expect_same(expected, merged, Log::Skip);
#ifdef KAVOLTA_MPI_BINARY
    expect_same(expected, run_screen(dir, mpi_command(3, options), "mpi"), Log::Start);
#endif
}

// Without --keep-going a target that fails ends the run where a one-thread run ends, whatever the split.
TEST(ScaleSplits, AFailingTargetEndsEverySplitAsItEndsOneThread) {
    TempDir dir;
    dir.write("list.txt", screen_list(true));
    const std::vector<std::string> options{"-p", "4", "-q", "2"};
    const Outputs expected = run_screen(dir, kavolta_command(options), "one");
    ASSERT_EQ(expected.run.status, 1);
    ASSERT_NE(expected.run.err.find("missing_"), std::string::npos);
    expect_same(expected, run_screen(dir, kavolta_command(with(options, {"--threads", "2"})), "threads"));
#ifdef KAVOLTA_MPI_BINARY
    expect_same(expected, run_screen(dir, mpi_command(3, options), "mpi"), Log::Start);
#endif
}

#ifdef KAVOLTA_MPI_BINARY
// A run that stops early (a failed target) while two workers still score,
// the later target finishing first: rank 0 takes back every record before it
// tells the workers to stop. A worker told to stop while it sends a record
// over the eager limit (-d) would block for ever: mpirun is given a time
// limit, so that the test fails instead of hanging.
TEST(ScaleMpi, AnEarlyStopWaitsForEveryBusyWorkerWhateverTheirOrder) {
    TempDir dir;
    const std::string slow = dir.path() + "/slow.pdb";
    ASSERT_EQ(mkfifo(slow.c_str(), 0644), 0);
    dir.write("list.txt",
              "tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt\n"
              "tests/data/structures/missing.pdb tests/data/sites/1ldn_A_NAD_A352.txt\n" +
                  slow + " tests/data/sites/1emd_A_NAD_A314.txt\n" +
                  "tests/data/structures/1o6z_A.pdb tests/data/sites/1o6z_A_NAD_A3001.txt\n");
    // The second target's structure arrives through a pipe, a while after the
    // third target's record: the workers finish in the order 1, 3, 2.
    std::thread feeder([&] {
        const std::string text = read_file(repo_root + "/tests/data/structures/1emd_A.pdb");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (int tries = 0; tries < 600; ++tries) {
            const int fd = open(slow.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                fcntl(fd, F_SETFL, 0);
                for (std::size_t at = 0; at < text.size();) {
                    const ssize_t n = write(fd, text.data() + at, text.size() - at);
                    if (n <= 0) break;
                    at += static_cast<std::size_t>(n);
                }
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Messages up to 32 KB go out eagerly by default; the limit is set lower
    // than a record with details (about 10 KB).
    std::vector<std::string> command = mpi_command(4, {"-d", "-i", dir.path() + "/list.txt"});
    command.insert(command.begin() + 1, {"--mca", "btl_vader_rndv_eager_limit", "4096"});
    command.insert(command.begin(), {"/usr/bin/timeout", "-k", "10", "120"});
    const RunResult r = kavolta::test::run_program(command, nullptr, repo_root);
    feeder.join();
    EXPECT_EQ(r.status, 1) << r.err;  // 124: the job hung and was stopped
    EXPECT_NE(r.err.find("missing.pdb"), std::string::npos) << r.err;
}

// A command-line error ends every rank cleanly: rank 0 reports it once, the
// job ends with the usage status 2 and no rank aborts.
TEST(ScaleMpi, ACommandLineErrorEndsEveryRankWithStatus2) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--ligand-cutoff", "abc"}, std::vector<std::string>{"--threads", "2x"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> command = mpi_command(3, args);
        command.insert(command.begin(), {"/usr/bin/timeout", "-k", "10", "120"});
        const RunResult r = kavolta::test::run_program(command, nullptr, repo_root);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("ERROR:\t", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("ERROR:\t", 1), std::string::npos) << "reported once:\n" << r.err;
        for (const char* abort : {"terminate called", "Aborted", "SIGABRT", "backtrace"})
            EXPECT_EQ(r.err.find(abort), std::string::npos) << r.err;
    }
}
#endif

// --threads has a bound; a thread that cannot start (no memory left for its
// stack) is an error naming it, after the threads started are joined: never
// an abort.
TEST(ScaleThreads, ThreadsAreBoundedAndAFailedStartIsAnError) {
    const RunResult beyond = kavolta::test::run_kavolta({"-i", "list_nad.txt", "--threads", "1025"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err, "ERROR:\tThe number of threads can be at most 1024 (--threads 1025).\n");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    const RunResult r = kavolta::test::run_program(
        {"/bin/sh", "-c", "ulimit -v 300000; exec \"$0\" -i list_nad.txt -p 4 -q 2 --threads 200", KAVOLTA_BINARY},
        nullptr, std::string(KAVOLTA_TEST_DATA));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("ERROR:\tCannot start thread ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" of 200: "), std::string::npos) << r.err;
}

TEST(ScaleMerge, RefusesSharesMissingRepeatedUnfinishedOrFromAnotherRun) {
    TempDir dir;
    dir.write("list.txt", screen_list(false));
    const std::vector<std::string> options{"-p", "4", "-q", "2"};
    auto share = [&](const std::string& name, const std::string& shard, const std::vector<std::string>& more = {}) {
        run_screen(dir, kavolta_command(with(with(options, {"--shard", shard}), more)), name);
        return dir.path() + "/" + name + ".jsonl";
    };
    const std::string a = share("a", "0/3"), b = share("b", "1/3"), c = share("c", "2/3");
    const std::string other_options = share("p5", "2/3", {"-p", "5"});
    const std::string whole = dir.path() + "/whole.jsonl";
    run_screen(dir, kavolta_command(options), "whole");
    const std::string cut = dir.write("cut.jsonl", read_file(c).substr(0, read_file(c).size() - 30));
    std::string other_list_text = read_file(c);
    other_list_text.replace(other_list_text.find("\"list_digest\":\"") + 15, 4, "0000");
    const std::string other_list = dir.write("other_list.jsonl", other_list_text);
    // Shares whose place in the split is out of range: each number read from a share is checked before use.
    auto with_shard = [&](const std::string& name, const std::string& shard) {
        std::string text = read_file(c);
        const std::string place = "\"shard\":[2,3]";
        text.replace(text.find(place), place.size(), "\"shard\":" + shard);
        return dir.write(name, text);
    };
    const std::string negative = with_shard("negative.jsonl", "[-1,3]");
    const std::string beyond = with_shard("beyond.jsonl", "[7,3]");
    const std::string none = with_shard("none.jsonl", "[0,0]");
    const std::string huge = with_shard("huge.jsonl", "[2,99999999999]");

    const struct {
        std::vector<std::string> files;
        std::string error;
    } cases[] = {
        {{a, b}, "Share(s) 2 of 3 missing"},
        {{a, b, c, b}, "Share 1 of 3 is given twice"},
        {{a, b, other_options}, "come from different runs"},
        {{a, b, other_list}, "come from different input lists"},
        {{a, b, cut}, "is not finished"},
        {{a, b, whole}, "not of one share"},
        {{a, b, dir.path() + "/absent.jsonl"}, "Cannot read"},
        {{a, b, negative}, "which is not a share I of N"},
        {{a, b, c, beyond}, "which is not a share I of N"},
        {{none}, "which is not a share I of N"},
        {{a, b, huge}, "which is not a share I of N"},
        {{}, "No share given"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.error);
        const RunResult r = kavolta::test::run_program(with({KAVOLTA_MERGE_BINARY}, t.files));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("ERROR:\t", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(t.error), std::string::npos) << r.err;
    }
    EXPECT_EQ(kavolta::test::run_program({KAVOLTA_MERGE_BINARY, a, b, c}).status, 0);
    // A share read through a pipe cannot be read from its end: said so, not taken for an unfinished file.
    const RunResult piped = kavolta::test::run_program(
        {"/bin/sh", "-c", "cat \"$3\" | \"$0\" \"$1\" \"$2\" /dev/stdin", KAVOLTA_MERGE_BINARY, a, b, c});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "ERROR:\t/dev/stdin is not a regular file: give the JSON file of a share.\n");
}

TEST(ScaleOptions, BadSharesAndAResumeWithoutJsonAreRefused) {
    for (const char* shard : {"3/3", "1", "-1/2", "0/0", "a/b", "1/2/3"}) {
        const RunResult r = kavolta::test::run_kavolta({"--shard", shard, "-i", "list_nad.txt"});
        EXPECT_EQ(r.status, 1) << shard;
        EXPECT_NE(r.err.find("--shard takes I/N"), std::string::npos) << r.err;
    }
    const RunResult r = kavolta::test::run_kavolta({"--resume", "-i", "list_nad.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--resume continues from the JSON file"), std::string::npos) << r.err;
}

// A refused or failed command leaves earlier results as they were: a resume
// refused (another run's JSON file), a merge missing a share, a run whose
// report cannot be opened. It leaves no empty file of its own behind either.
TEST(ScaleRefusals, ARefusedCommandLeavesEarlierResultsAndNoEmptyFiles) {
    TempDir dir;
    dir.write("list.txt", screen_list(false));
    const std::vector<std::string> options{"-p", "4", "-q", "2"};
    const std::string share = dir.path() + "/a.jsonl";
    run_screen(dir, kavolta_command(with(options, {"--shard", "0/2"})), "a");
    const std::string list = dir.path() + "/list.txt";
    const std::string out = dir.path() + "/out.txt", table = dir.path() + "/t.tsv", json = dir.path() + "/r.jsonl";
    const std::string new_table = dir.path() + "/new.tsv", new_json = dir.path() + "/new.jsonl";
    const std::string earlier = "earlier results\n";
    using Files = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* what;
        std::vector<std::string> command;
        Files before;                     // files and their text, which stay
        std::vector<std::string> absent;  // files that must not be made
    } cases[] = {
        {"resume refused",
         with(kavolta_command(options), {"-i", list, "-o", out, "--table", table, "--json", json, "--resume"}),
         {{out, earlier}, {table, earlier}, {json, read_file(share)}},
         {}},
        {"merge missing a share",
         {KAVOLTA_MERGE_BINARY, "--outfile", out, "--table", table, "--json", new_json, share},
         {{out, earlier}, {table, earlier}},
         {new_json}},
        {"report cannot be opened",
         with(kavolta_command(options),
              {"-i", list, "--table", new_table, "--json", json, "--pymol", table, "--report", dir.path()}),
         {{table, earlier}, {json, earlier}},
         {new_table}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [file, text] : c.before) kavolta::test::write_file(file, text);
        const RunResult r = kavolta::test::run_program(c.command, nullptr, repo_root);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("ERROR:\t", 0), 0u) << r.err;
        for (const auto& [file, text] : c.before) EXPECT_EQ(read_file(file), text) << file;
        for (const std::string& file : c.absent) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
}

// Starts a screen, kills it (SIGKILL) once `records` target lines are in its JSON file.
void kill_part_way(const TempDir& dir, const std::vector<std::string>& args, int records) {
    const std::string json = dir.path() + "/run.jsonl";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(repo_root.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<std::string> copies = with(
            {KAVOLTA_BINARY, "--infile", dir.path() + "/list.txt", "--table", dir.path() + "/run.tsv", "--json", json},
            args);
        std::vector<char*> argv;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(125);
    }
    for (int waited = 0; waited < 3000; ++waited) {
        const std::string text = read_file(json);
        if (std::count(text.begin(), text.end(), '\n') >= records + 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the screen ended before it was killed";
}

TEST(ScaleResume, AKilledScreenResumedGivesTheUninterruptedFiles) {
    TempDir dir;
    dir.write("list.txt", screen_list(true));
    const std::vector<std::string> options{"-d", "-p", "10", "-q", "5", "--keep-going", "--threads", "2"};
    const Outputs expected = run_screen(dir, kavolta_command(options), "whole");
    kill_part_way(dir, with(options, view_options(dir, "run")), 3);
    const std::string killed = read_file(dir.path() + "/run.jsonl");
    ASSERT_LT(killed.size(), expected.json.size());
    const Outputs resumed = run_screen(dir, kavolta_command(with(options, {"--resume"})), "run");
    EXPECT_EQ(resumed.run.status, 3) << resumed.run.err;
    EXPECT_EQ(resumed.run.out, expected.run.out);
    EXPECT_EQ(resumed.table, expected.table);
    EXPECT_EQ(resumed.json, expected.json);
    // The view outputs hold the kept targets too.
    expect_same_views(expected.views, resumed.views);
}

// A resumed run may write its outputs elsewhere (the report and scripts
// under other names here): where outputs go is not part of what a run
// computes. Resuming a finished run leaves every output as an uninterrupted
// run leaves it.
TEST(ScaleResume, AHalfWrittenLastLineIsRedoneAndAnotherRunRefused) {
    TempDir dir;
    dir.write("list.txt", screen_list(false));
    const std::vector<std::string> options{"-p", "4", "-q", "2", "--shard", "1/2"};
    const Outputs expected = run_screen(dir, kavolta_command(options), "whole");
    // Cut in the middle of the third target line, and after a whole line; not at all (a finished run).
    std::size_t third = 0;
    for (int k = 0; k < 3; ++k) third = expected.json.find('\n', third) + 1;
    for (std::size_t cut : {third + 20, third, std::size_t{0}, expected.json.size()}) {
        SCOPED_TRACE(cut);
        kavolta::test::write_file(dir.path() + "/run.jsonl", expected.json.substr(0, cut));
        kavolta::test::write_file(dir.path() + "/run.tsv", "stale");
        const Outputs resumed = run_screen(dir, kavolta_command(with(options, {"--resume"})), "run");
        EXPECT_EQ(resumed.run.status, 0) << resumed.run.err;
        EXPECT_EQ(resumed.run.out, expected.run.out);
        EXPECT_EQ(resumed.table, expected.table);
        EXPECT_EQ(resumed.json, expected.json);
        expect_same_views(expected.views, resumed.views);
    }
    kavolta::test::write_file(dir.path() + "/run.jsonl", expected.json.substr(0, third));
    for (const auto& other : {with(options, {"-p", "5"}), std::vector<std::string>{"-p", "4", "-q", "2"}}) {
        const Outputs refused = run_screen(dir, kavolta_command(with(other, {"--resume"})), "run");
        EXPECT_EQ(refused.run.status, 1);
        EXPECT_NE(refused.run.err.find("written by another run"), std::string::npos) << refused.run.err;
    }
    std::string list = screen_list(false);
    list.replace(list.find("1emd_A.pdb"), 4, "1o6z");  // target 2, the first of share 1
    dir.write("list.txt", list);
    const Outputs other_list = run_screen(dir, kavolta_command(with(options, {"--resume"})), "run");
    EXPECT_EQ(other_list.run.status, 1);
    EXPECT_NE(other_list.run.err.find("is not that of the input list given"), std::string::npos) << other_list.run.err;
}

}  // namespace
