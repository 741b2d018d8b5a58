// The collection workflow end to end, on a library of the bundled entries: an empty filter says why (status 4), in
// kavolta, kavolta-db list and kavolta-matrix; a ligand: query takes the library's cutoff; the query's own site is
// marked and left out on request; a library site is a reference by its id; sorted and top-N answers; the library's
// stored warnings are counted once, listed in full by kavolta-db list --warnings, and --quiet leaves warnings out.
// Every run scores the sites where they stand (-p 0 -q 0): the search itself is not what is tested.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bundled_entries.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using kavolta::test::copy_bundled_entries;
using kavolta::test::count_of;
using kavolta::test::data_path;
using kavolta::test::read_file;
using kavolta::test::run_program;
using kavolta::test::RunResult;
using kavolta::test::TempDir;
using kavolta::test::write_file;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); ; tab = line.find('\t', start)) {
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// A folder with the bundled structures, a copy of 1ldn_A without the CB atom
// of one site residue (reading it warns), a library of every ligand site and
// the query "structures/1ldn_A.pdb ligand:NAD", built once.
class Workflow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        copy_bundled_entries(folder_());
        // 1ldn_nocb.pdb: 1ldn_A.pdb without the CB of the first listed residue of its NAD site that has one.
        std::string first_residue;
        for (const std::string& line : lines_of(read_file(data_path("sites/1ldn_A_NAD_A352.txt"))))
            if (!line.empty() && line[0] != '#' && line[0] != ' ') {
                first_residue = line;
                break;
            }
        std::string pdb;
        const std::string number = first_residue.substr(2);
        bool dropped = false;
        for (const std::string& line : lines_of(read_file(data_path("structures/1ldn_A.pdb")))) {
            const bool cb = line.rfind("ATOM", 0) == 0 && line.substr(12, 4) == " CB " && line[21] == first_residue[0] &&
                            std::stoi(line.substr(22, 4)) == std::stoi(number);
            if (cb && !dropped) {
                dropped = true;
                continue;
            }
            pdb += line + "\n";
        }
        ASSERT_TRUE(dropped) << first_residue;
        fs::create_directories(folder_() + "/warned");
        write_file(folder_() + "/warned/1ldn_nocb.pdb", pdb);
        write_file(folder_() + "/query.txt", "structures/1ldn_A.pdb ligand:NAD\n");
        const RunResult built = db({"build", "sites.db", "structures", "mmcif", "warned"});
        ASSERT_EQ(built.status, 0) << built.err;
        for (const std::string& line : lines_of(db({"list", "sites.db"}).out))
            if (line[0] != '#') ids_.push_back(line.substr(0, line.find('\t')));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        ids_.clear();
    }

    static const std::string& folder_() { return dir_->path(); }
    static RunResult db(const std::vector<std::string>& args) {
        return run_program(KAVOLTA_DB_BINARY, args, nullptr, folder_());
    }
    // kavolta on the query (or as `args` say), unsearched, writing the table.
    static RunResult kavolta(std::vector<std::string> args, bool query = true) {
        std::vector<std::string> command = {KAVOLTA_BINARY, "--library", "sites.db", "-p", "0", "-q", "0"};
        if (query) command.insert(command.end(), {"-i", "query.txt"});
        command.insert(command.end(), args.begin(), args.end());
        return run_program(command, nullptr, folder_());
    }
    static std::string file(const std::string& name) { return read_file(folder_() + "/" + name); }
    // The table's rows as fields, without the header.
    static std::vector<std::vector<std::string>> rows(const std::string& table) {
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : lines_of(table))
            if (line.rfind("index\t", 0) != 0) out.push_back(fields(line));
        return out;
    }

    static TempDir* dir_;
    static std::vector<std::string> ids_;  // every site of the library, in library order
};
TempDir* Workflow::dir_ = nullptr;
std::vector<std::string> Workflow::ids_;

// Column numbers of the library screen's table.
constexpr std::size_t kSite = 2, kD1 = 4, kSelf = 27;

TEST_F(Workflow, AnEmptyFilterSaysWhyAndEndsWithItsOwnStatus) {
    ASSERT_GE(ids_.size(), 16u);
    const struct {
        std::vector<std::string> filter;
        std::vector<std::string> said;  // in the log, in this order
    } cases[] = {
        {{"--library-ligand", "nad"},
         {"WARNING:\t--library-ligand nad: no site of site library sites.db has the ligand nad (\"NAD\" differs from "
          "\"nad\" only in case, and names must match exactly).\n",
          "WARNING:\tSite library sites.db holds " + std::to_string(ids_.size()) +
              " sites, and --library-ligand nad keeps none of them: nothing is screened.\n"}},
        {{"--library-entry", "9zzz"},
         {"WARNING:\t--library-entry 9zzz: no site of site library sites.db is of the entry 9zzz (kavolta-db list "
          "sites.db --entries lists them).\n",
          "keeps none of them: nothing is screened.\n"}},
        // Each name keeps sites, the two together none: only the summary.
        {{"--library-ligand", "REA", "--library-entry", "2hhb"},
         {"WARNING:\tSite library sites.db holds " + std::to_string(ids_.size()) +
          " sites, and --library-ligand REA with --library-entry 2hhb keeps none of them: nothing is screened.\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter[1]);
        std::vector<std::string> args = c.filter;
        args.insert(args.end(), {"--table", "empty.tsv"});
        const RunResult run = kavolta(args);
        EXPECT_EQ(run.status, 4) << run.err;
        std::size_t at = 0;
        for (const std::string& s : c.said) {
            at = run.err.find(s, at);
            EXPECT_NE(at, std::string::npos) << s << "\nin\n" << run.err;
        }
        EXPECT_EQ(count_of(run.err, "WARNING:"), c.said.size()) << run.err;
        EXPECT_EQ(rows(file("empty.tsv")).size(), 0u);
    }
    // A filter that keeps sites says nothing of the kind and ends with 0.
    const RunResult kept = kavolta({"--library-ligand", "NAD"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err.find("keeps none"), std::string::npos);
    EXPECT_EQ(kept.err.find("no site of"), std::string::npos);
}

TEST_F(Workflow, ListingAndMatrixExplainAnEmptyFilterToo) {
    const RunResult listed = db({"list", "sites.db", "--ligand", "nad"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "# site\tresidues\theavy_atoms\tkind\tentry\n");
    EXPECT_NE(listed.err.find("(\"NAD\" differs from \"nad\" only in case"), std::string::npos) << listed.err;
    EXPECT_NE(listed.err.find("nothing is listed"), std::string::npos) << listed.err;

    const RunResult matrix = run_program({KAVOLTA_MATRIX_BINARY, "--library", "sites.db", "--ligand", "nad", "-p", "0",
                                          "-q", "0", "--table", "matrix.tsv"},
                                         nullptr, folder_());
    EXPECT_EQ(matrix.status, 4);
    EXPECT_NE(matrix.err.find("\"NAD\" differs from \"nad\" only in case"), std::string::npos) << matrix.err;
    EXPECT_NE(matrix.err.find("ERROR:\tA matrix needs at least two sites: the site library sites.db holds " +
                              std::to_string(ids_.size()) + ", and its --ligand and --entry filters keep 0.\n"),
              std::string::npos)
        << matrix.err;
    EXPECT_FALSE(fs::exists(folder_() + "/matrix.tsv"));
}

// The query names its site by a ligand: at the library's cutoff it is the
// library's own site of that ligand (d1 0 where both stand); another cutoff
// is taken, with a warning.
TEST_F(Workflow, ALigandQueryTakesTheLibraryCutoff) {
    const RunResult taken = kavolta({"--table", "cutoff.tsv"});
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(taken.err.find("--ligand-cutoff"), std::string::npos) << taken.err;
    bool own = false;
    for (const auto& r : rows(file("cutoff.tsv")))
        if (r[kSite] == "1ldn_A:NAD:A:352") {
            own = true;
            EXPECT_EQ(r[kD1], "0.0000");
            EXPECT_EQ(r[kSelf], "site");
        }
    EXPECT_TRUE(own);
    EXPECT_EQ(kavolta({"--ligand-cutoff", "6.5"}).err.find("--ligand-cutoff"), std::string::npos);
    const RunResult other = kavolta({"--ligand-cutoff", "4", "--table", "cutoff4.tsv"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.err.find("WARNING:\tThe reference's site is made at --ligand-cutoff 4 A, but site library "
                             "sites.db was built at 6.5 A"),
              std::string::npos)
        << other.err;
    // --check takes it too: the reference loads without --ligand-cutoff.
    const RunResult checked = kavolta({"--check"});
    EXPECT_EQ(checked.status, 0) << checked.err;
}

TEST_F(Workflow, TheQuerysOwnSiteIsMarkedAndLeftOutOnRequest) {
    ASSERT_EQ(kavolta({"--table", "all.tsv", "--json", "all.jsonl"}).status, 0);
    const auto all = rows(file("all.tsv"));
    ASSERT_EQ(all.size(), ids_.size());
    EXPECT_EQ(lines_of(file("all.tsv"))[0].substr(lines_of(file("all.tsv"))[0].rfind('\t')), "\tself");
    std::vector<std::string> own_entry;
    for (const std::string& id : ids_)
        if (id.rfind("1ldn_A:", 0) == 0) own_entry.push_back(id);
    for (const auto& r : all) {
        SCOPED_TRACE(r[kSite]);
        // 1ldn_nocb is the same structure in another file: not the query's entry.
        const bool same_entry = std::count(own_entry.begin(), own_entry.end(), r[kSite]) > 0;
        EXPECT_EQ(r[kSelf], r[kSite] == "1ldn_A:NAD:A:352" ? "site" : same_entry ? "entry" : "");
    }
    EXPECT_EQ(count_of(file("all.jsonl"), "\"self\":\"site\""), 1u);
    EXPECT_EQ(count_of(file("all.jsonl"), "\"self\":null"), ids_.size() - own_entry.size());

    const struct {
        const char* option;
        std::vector<std::string> left_out;
    } cases[] = {{"--exclude-self", {"1ldn_A:NAD:A:352"}}, {"--exclude-entry", own_entry}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_EQ(kavolta({c.option, "--table", "left.tsv"}).status, 0);
        const auto left = rows(file("left.tsv"));
        ASSERT_EQ(left.size(), ids_.size() - c.left_out.size());
        long long index = 0;
        for (const auto& r : left) {
            EXPECT_EQ(r[0], std::to_string(++index));  // numbered without the sites left out
            EXPECT_EQ(std::count(c.left_out.begin(), c.left_out.end(), r[kSite]), 0) << r[kSite];
        }
    }
    EXPECT_EQ(run_program({KAVOLTA_BINARY, "-i", "query.txt", "--exclude-self", "--ligand-cutoff", "6.5"}, nullptr,
                          folder_())
                  .status,
              2);
}

TEST_F(Workflow, ALibrarySiteIsAReferenceByItsId) {
    ASSERT_EQ(kavolta({"--table", "by_ligand.tsv", "-o", "by_ligand.txt"}).status, 0);
    const RunResult by_id =
        kavolta({"--reference-site", "1ldn_A:NAD:A:352", "--table", "by_id.tsv", "-o", "by_id.txt"}, false);
    ASSERT_EQ(by_id.status, 0) << by_id.err;
    EXPECT_EQ(file("by_id.tsv"), file("by_ligand.tsv"));
    EXPECT_EQ(file("by_id.txt"), file("by_ligand.txt"));

    const RunResult wrong_case = kavolta({"--reference-site", "1LDN_A:NAD:A:352"}, false);
    EXPECT_EQ(wrong_case.status, 1);
    EXPECT_NE(wrong_case.err.find("ERROR:\tSite library sites.db holds no site 1LDN_A:NAD:A:352 (\"1ldn_A:NAD:A:352\" "
                                  "differs from \"1LDN_A:NAD:A:352\" only in case"),
              std::string::npos)
        << wrong_case.err;
    EXPECT_EQ(kavolta({"--reference-site", "1ldn_A:NAD:A:352"}).status, 2);  // and an input list
}

// --sort and --top against the straightforward order of the unsorted run:
// by d1 at full precision (the JSON's), equal d1 in library order.
TEST_F(Workflow, SortedAndTopAnswersListTheBestFirst) {
    ASSERT_EQ(kavolta({"--table", "plain.tsv", "-o", "plain.txt", "--json", "plain.jsonl"}).status, 0);
    const auto plain = rows(file("plain.tsv"));
    std::vector<std::pair<double, std::size_t>> order;  // d1, row
    for (const std::string& line : lines_of(file("plain.jsonl"))) {
        const std::size_t d1 = line.find("\"d1\":");
        if (line.find("\"record\":\"target\"") == std::string::npos || d1 == std::string::npos) continue;
        order.emplace_back(std::stod(line.substr(d1 + 5)), order.size());
    }
    ASSERT_EQ(order.size(), plain.size());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::vector<std::string>> expected;
    for (const auto& o : order) expected.push_back(plain[o.second]);
    ASSERT_EQ(kavolta({"--sort", "--table", "sorted.tsv", "-o", "sorted.txt"}).status, 0);
    EXPECT_EQ(rows(file("sorted.tsv")), expected);
    EXPECT_EQ(file("sorted.txt"), file("plain.txt"));  // the results text keeps the library order

    ASSERT_EQ(kavolta({"--top", "3", "--table", "top.tsv", "--json", "top.jsonl"}).status, 0);
    EXPECT_EQ(rows(file("top.tsv")), std::vector<std::vector<std::string>>(expected.begin(), expected.begin() + 3));
    const auto json = lines_of(file("top.jsonl"));
    ASSERT_EQ(json.size(), 5u);  // run, three targets, end
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(json[1 + i].find("\"index\":" + expected[i][0] + ","), std::string::npos) << json[1 + i];
    EXPECT_NE(json[4].find("\"targets\":" + std::to_string(ids_.size())), std::string::npos) << json[4];

    // Shares are sorted when merged: the bytes of the unsplit run's.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(kavolta({"--shard", std::to_string(i) + "/2", "--json", "share" + std::to_string(i) + ".jsonl"}).status,
                  0);
    const RunResult merged = run_program({KAVOLTA_MERGE_BINARY, "--top", "3", "--table", "merged.tsv", "--json",
                                          "merged.jsonl", "share1.jsonl", "share0.jsonl"},
                                         nullptr, folder_());
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(file("merged.tsv"), file("top.tsv"));
    EXPECT_EQ(file("merged.jsonl"), file("top.jsonl"));

    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--top", "0"}, {"--sort", "--shard", "0/2"}, {"--top", "2", "--resume", "--json", "x"}})
        EXPECT_EQ(kavolta(refused).status, 2) << refused[0] << " " << refused[1];
}

TEST_F(Workflow, LibraryWarningsAreCountedOnceAndListedInFull) {
    const RunResult listed = db({"list", "sites.db", "--warnings"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto warnings = lines_of(listed.out);
    ASSERT_GE(warnings.size(), 2u) << listed.out;  // the header and at least the missing CB
    EXPECT_EQ(warnings[0], "# site\twarning");
    std::size_t nocb = 0;
    for (std::size_t i = 1; i < warnings.size(); ++i) nocb += warnings[i].rfind("1ldn_nocb:NAD:A:352\t", 0) == 0;
    EXPECT_GE(nocb, 1u) << listed.out;

    // Without -v: one line with the count, no site's warning of its own.
    const RunResult plain = kavolta({});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("Library site"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find(" warnings, not shown: -v shows them, kavolta-db list sites.db --warnings those of reading "
                             "the sites.\n"),
              std::string::npos)
        << plain.err;
    EXPECT_NE(plain.err.find(" gave " + std::to_string(warnings.size() - 1) + " warnings"), std::string::npos)
        << plain.err;
    // With -v, each where its site is read; with --quiet, none at all.
    const RunResult verbose = kavolta({"-v"});
    EXPECT_EQ(verbose.err.find("not shown"), std::string::npos);
    EXPECT_NE(verbose.err.find(fields(warnings[1])[1]), std::string::npos) << verbose.err;
    const RunResult quiet = kavolta({"--quiet", "--library-ligand", "nad"});
    EXPECT_EQ(quiet.status, 4);
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
