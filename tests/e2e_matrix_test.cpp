// kavolta-matrix end to end on the bundled real sites: its rows are the screens of each reference, every split of
// the work gives the same bytes, a library gives the matrix of its sites, the families come out in the tree, and
// refused commands change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "matrix_support.h"

namespace {

using kavolta::test::expect_same;
using kavolta::test::fields_of;
using kavolta::test::lines_of;
using kavolta::test::output_options;
using kavolta::test::outputs_of;
using kavolta::test::read_file;
using kavolta::test::run_matrix;
using kavolta::test::RunResult;
using kavolta::test::TempDir;
using kavolta::test::with;
#ifdef KAVOLTA_MATRIX_MPI_BINARY
using kavolta::test::run_matrix_mpi;
#endif
using Outputs = kavolta::test::MatrixOutputFiles;

const std::string repo_root = kavolta::test::repo_root();

// One site of each bundled family, and the NAD site of another dehydrogenase.
const char* const kFiveSites =
    "tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt\n"
    "tests/data/structures/1emd_A.pdb tests/data/sites/1emd_A_NAD_A314.txt\n"
    "tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_B1.txt\n"
    "tests/data/structures/5dt0.mol2 tests/data/sites/5dt0_SKE_A401.txt\n"
    "tests/data/structures/1hpv.pdb tests/data/sites/1hpv_478_blank200.txt\n";

// Row (i, j) of the matrix's table ends with the row that a screen of site i
// writes for site j, byte for byte, whatever the search: the matrix searches
// each pair as a screen does. The screen's list is site i, then every site,
// so that site j is its target j.
TEST(Matrix, RowsAreTheScreensOfEachReference) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        int sites;
    } cases[] = {
        {"a small grid", {"-p", "8", "-q", "3"}, 5},
        {"scored where the sites stand", {"-p", "0", "-q", "0"}, 5},
        {"the precise search", {"--precise", "--threads", "2"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> sites = lines_of(kFiveSites);
        sites.resize(static_cast<std::size_t>(c.sites));
        std::string list;
        for (const std::string& s : sites) list += s + "\n";
        const std::string list_file = dir.write("list.txt", list);
        const RunResult matrix = run_matrix(with({"-i", list_file, "--table", dir.path() + "/matrix.tsv"}, c.options));
        ASSERT_EQ(matrix.status, 0) << matrix.err;
        // The table's rows by reference and target index.
        std::map<std::pair<std::string, std::string>, std::string> rows;
        const std::vector<std::string> table = lines_of(read_file(dir.path() + "/matrix.tsv"));
        ASSERT_EQ(table.size(), 1u + sites.size() * (sites.size() - 1));
        for (std::size_t k = 1; k < table.size(); ++k) {
            const std::vector<std::string> f = fields_of(table[k]);
            // reference_index, reference_label, reference, reference_site, target_label, then the screen's row.
            const std::size_t screen_row = table[k].find('\t', table[k].find(f[4]) + f[4].size()) + 1;
            rows[{f[0], f[5]}] = table[k].substr(screen_row);
        }
        for (std::size_t i = 1; i <= sites.size(); ++i) {
            const std::string screen_list = dir.write("screen.txt", sites[i - 1] + "\n" + list);
            const RunResult screen = kavolta::test::run_kavolta(
                with({"-i", screen_list, "-o", dir.path() + "/screen.out", "--table", dir.path() + "/screen.tsv"},
                     c.options),
                nullptr, repo_root);
            ASSERT_EQ(screen.status, 0) << screen.err;
            const std::vector<std::string> screened = lines_of(read_file(dir.path() + "/screen.tsv"));
            for (std::size_t j = 1; j <= sites.size(); ++j) {
                if (j == i) continue;
                SCOPED_TRACE("site " + std::to_string(j) + " against site " + std::to_string(i));
                EXPECT_EQ(rows[std::make_pair(std::to_string(i), std::to_string(j))], screened[j]);
            }
        }
    }
}

// Threads, shares merged in any order, MPI ranks and a resumed run give the
// bytes of one run with one thread: every file (the page but for its date)
// and the summary; a site that cannot be read is left out alike. So do they
// with the significance of every pair and the tree clustered on E-values
// (the E-values counting the 4 other sites that loaded).
TEST(Matrix, EverySplitGivesTheSameBytes) {
    TempDir dir;
    const std::string list = dir.write(
        "list.txt", std::string(kFiveSites) + "tests/data/structures/missing.pdb tests/data/sites/2hhb_HEM_A1.txt\n");
    const struct {
        const char* name;
        std::vector<std::string> run;                        // added to the search of every run
        std::vector<std::string> (*outputs)(const std::string& base);  // added to the outputs of dir/NAME.*
    } cases[] = {
        {"d1", {}, [](const std::string&) { return std::vector<std::string>{}; }},
        {"significance, clustered on E-values",
         {"--significance"},
         [](const std::string& base) {
             return std::vector<std::string>{"--cluster-on", "evalue", "--evalues", base + ".evalues.tsv"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> search = with({"-i", list, "-p", "8", "-q", "3", "--keep-going"}, c.run);
        auto outputs = [&](const std::string& name) {
            return with(output_options(dir, name), c.outputs(dir.path() + "/" + name));
        };
        const Outputs expected = outputs_of(dir, "one", run_matrix(with(search, outputs("one"))));
        ASSERT_EQ(expected.run.status, 3) << expected.run.err;
        EXPECT_NE(
            expected.run.err.find("WARNING:\tSkipped site 6, input list line 6: tests/data/structures/missing.pdb"),
            std::string::npos)
            << expected.run.err;
        EXPECT_EQ(lines_of(expected.table).size(), 1u + 5 * 4) << "the pairs of the five sites that load";
        EXPECT_NE(expected.report.find("kavolta-site-5"), std::string::npos) << "the page shows the sites";
        if (!c.run.empty()) {
            EXPECT_NE(expected.json.find("\"significance\":true,\"significance_sites\":4,"), std::string::npos);
            EXPECT_NE(expected.run.out.find(" clusters below E-value 0.1 (average linkage of ln(1 + E)):\n"),
                      std::string::npos)
                << expected.run.out;
            EXPECT_NE(expected.report.find("\"significant_evalue\":0.1"), std::string::npos);
        }

        {
            SCOPED_TRACE("--threads 2");
            expect_same(expected,
                        outputs_of(dir, "threads", run_matrix(with(search, with({"--threads", "2"}, outputs("threads"))))));
        }
        for (int count : {2, 3}) {
            SCOPED_TRACE("shares: " + std::to_string(count));
            std::vector<std::string> merge = with({"--merge"}, outputs("merged"));
            for (int k = count - 1; k >= 0; --k) {
                const std::string share = dir.path() + "/share" + std::to_string(k) + ".jsonl";
                const RunResult r = run_matrix(
                    with(search, {"--shard", std::to_string(k) + "/" + std::to_string(count), "--json", share}));
                ASSERT_EQ(r.status, 3) << r.err;
                merge.push_back(share);
            }
            Outputs merged = outputs_of(dir, "merged", run_matrix(merge));
            EXPECT_EQ(merged.run.status, 0) << merged.run.err;
            merged.run.status = 3;  // the merge itself succeeds
            expect_same(expected, merged);
        }
        {
            // An interrupted run: its JSON file cut in the middle of a pair's line, the other outputs lost.
            SCOPED_TRACE("resumed");
            const std::string json = dir.path() + "/resumed.jsonl";
            kavolta::test::write_file(json, expected.json.substr(0, expected.json.size() / 2));
            expect_same(expected,
                        outputs_of(dir, "resumed", run_matrix(with(search, with({"--resume"}, outputs("resumed"))))));
        }
#ifdef KAVOLTA_MATRIX_MPI_BINARY
        for (int ranks : {2, 3}) {
            SCOPED_TRACE("MPI ranks: " + std::to_string(ranks));
            Outputs mpi = outputs_of(dir, "mpi", run_matrix_mpi(ranks, with(search, outputs("mpi"))));
            EXPECT_EQ(mpi.run.err.substr(0, expected.run.err.size()), expected.run.err);
            expect_same(expected, mpi);
        }
#endif
    }
}

// A library's sites give the matrix of the same sites named by their
// ligands in an input list at the library's cutoff: the same scores and
// superpositions, with the sites loaded from their prepared forms.
TEST(Matrix, LibraryGivesTheMatrixOfItsLigandSites) {
    TempDir dir;
    const std::string entries = dir.path() + "/entries";
    std::filesystem::create_directories(entries);
    for (const char* file : {"1ldn_A.pdb", "1emd_A.pdb", "1o6z_A.pdb"})
        std::filesystem::copy_file(kavolta::test::data_path(std::string("structures/") + file), entries + "/" + file);
    const std::string library = dir.path() + "/sites.db";
    const RunResult built = kavolta::test::run_program(KAVOLTA_DB_BINARY, {"build", library, entries}, nullptr, "");
    ASSERT_EQ(built.status, 0) << built.err;
    const std::string list =
        dir.write("list.txt", entries + "/1emd_A.pdb ligand:NAD:A:314\n" + entries + "/1ldn_A.pdb ligand:NAD:A:352\n" +
                                  entries + "/1o6z_A.pdb ligand:NAD:A:3001\n");
    const std::vector<std::string> search{"-p", "8", "-q", "3"};
    const RunResult from_library =
        run_matrix(with(search, {"--library", library, "--ligand", "NAD", "--table", dir.path() + "/library.tsv",
                                 "--distance", dir.path() + "/library.distance.tsv"}));
    ASSERT_EQ(from_library.status, 0) << from_library.err;
    const RunResult from_list =
        run_matrix(with(search, {"-i", list, "--ligand-cutoff", "6.5", "--table", dir.path() + "/list.tsv",
                                 "--distance", dir.path() + "/list.distance.tsv"}));
    ASSERT_EQ(from_list.status, 0) << from_list.err;
#ifdef KAVOLTA_MATRIX_MPI_BINARY
    {
        // The worker ranks open the library themselves and load the sites from their prepared forms.
        SCOPED_TRACE("MPI, 2 ranks");
        const RunResult mpi = run_matrix_mpi(
            2, with(search, {"--library", library, "--ligand", "NAD", "--table", dir.path() + "/mpi.tsv"}));
        ASSERT_EQ(mpi.status, 0) << mpi.err;
        EXPECT_EQ(read_file(dir.path() + "/mpi.tsv"), read_file(dir.path() + "/library.tsv"));
    }
#endif
    const std::vector<std::string> a = lines_of(read_file(dir.path() + "/library.tsv"));
    const std::vector<std::string> b = lines_of(read_file(dir.path() + "/list.tsv"));
    ASSERT_EQ(a.size(), 7u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 1; k < a.size(); ++k) {
        const std::vector<std::string> x = fields_of(a[k]), y = fields_of(b[k]);
        EXPECT_EQ(x[0], y[0]);
        EXPECT_EQ(x[2], y[2]) << "the reference's structure file";
        std::string id = y[4];  // "1ldn_A.pdb:ligand:NAD:A:352" names library site 1ldn_A:NAD:A:352
        id.replace(id.find(".pdb:ligand:"), 12, ":");
        EXPECT_EQ(x[4], id) << "library sites are labelled by their ids";
        // residues, d1 ... n4, status, message, the matrix and the mode.
        EXPECT_EQ(std::vector<std::string>(x.begin() + 8, x.end()), std::vector<std::string>(y.begin() + 8, y.end()));
    }
    const std::vector<std::string> da = lines_of(read_file(dir.path() + "/library.distance.tsv"));
    const std::vector<std::string> db = lines_of(read_file(dir.path() + "/list.distance.tsv"));
    ASSERT_EQ(da.size(), db.size());
    for (std::size_t k = 1; k < da.size(); ++k)
        EXPECT_EQ(da[k].substr(da[k].find('\t')), db[k].substr(db[k].find('\t')));
}

// The precise search decides ties by a fixed rule: its matrix does not
// depend on threads, shares or ranks either.
TEST(Matrix, ThePreciseMatrixGivesTheSameBytesWhateverTheSplit) {
    TempDir dir;
    std::vector<std::string> sites = lines_of(kFiveSites);
    const std::string list = dir.write("list.txt", sites[0] + "\n" + sites[2] + "\n" + sites[3] + "\n");
    const std::vector<std::string> search{"-i", list, "--precise", "-p", "4", "-q", "2"};
    const Outputs expected = outputs_of(dir, "one", run_matrix(with(search, output_options(dir, "one"))));
    ASSERT_EQ(expected.run.status, 0) << expected.run.err;
    ASSERT_NE(expected.table.find("\tprecise\n"), std::string::npos);
    expect_same(
        expected,
        outputs_of(dir, "threads", run_matrix(with(search, with({"--threads", "2"}, output_options(dir, "threads"))))));
    std::vector<std::string> merge = with({"--merge"}, output_options(dir, "merged"));
    for (const char* share : {"1/2", "0/2"}) {
        const std::string json = dir.path() + "/share" + std::string(share, 1) + ".jsonl";
        ASSERT_EQ(run_matrix(with(search, {"--shard", share, "--json", json})).status, 0);
        merge.push_back(json);
    }
    expect_same(expected, outputs_of(dir, "merged", run_matrix(merge)));
#ifdef KAVOLTA_MATRIX_MPI_BINARY
    expect_same(expected, outputs_of(dir, "mpi", run_matrix_mpi(3, with(search, output_options(dir, "mpi")))));
#endif
}

// Without --keep-going a site that cannot be read ends the run before any
// pair, whatever the split: the same message and status, no output written,
// the outputs of an earlier run kept.
TEST(Matrix, AFailingSiteEndsEverySplitAsItEndsOneThread) {
    TempDir dir;
    const std::string list = dir.write("list.txt", std::string(kFiveSites) +
                                                       "tests/data/structures/missing.pdb "
                                                       "tests/data/sites/2hhb_HEM_A1.txt\n");
    const std::string table = dir.write("earlier.tsv", "kept\n");
    const std::vector<std::string> args{"-i",       list,
                                        "-p",       "8",
                                        "-q",       "3",
                                        "--table",  table,
                                        "--json",   dir.path() + "/m.jsonl",
                                        "--report", dir.path() + "/m.html"};
    const RunResult expected = run_matrix(args);
    ASSERT_EQ(expected.status, 1);
    ASSERT_EQ(expected.err, "ERROR:\tCannot open file tests/data/structures/missing.pdb for reading\n")
        << "the site's error, once";
    struct Split {
        const char* name;
        RunResult run;
    };
    std::vector<Split> splits;
    splits.push_back({"--threads 2", run_matrix(with(args, {"--threads", "2"}))});
#ifdef KAVOLTA_MATRIX_MPI_BINARY
    splits.push_back({"MPI, 3 ranks", run_matrix_mpi(3, args)});
#endif
    for (const Split& split : splits) {
        SCOPED_TRACE(split.name);
        EXPECT_EQ(split.run.status, expected.status);
        EXPECT_EQ(split.run.out, expected.out);
        EXPECT_EQ(split.run.err.substr(0, expected.err.size()), expected.err);
        EXPECT_EQ(read_file(table), "kept\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/m.jsonl"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/m.html"));
    }
}

// The families of the bundled sites in the tree: with the precise search,
// average linkage joins each family before any two families, and a cut at
// 0.45 gives exactly the families. The default cut (d1 < 0.6) joins them all:
// unrelated bundled pockets score d1 0.49 to 0.6 against each other.
TEST(Matrix, BundledFamiliesAreTheClustersOfThePreciseTree) {
    TempDir dir;
    // Each site's family by its structure file (both heme sites are of 2HHB).
    const std::map<std::string, std::string> family = {{"1ldn_A.pdb", "NAD"},   {"1emd_A.pdb", "NAD"},
                                                       {"5mdh_A.mol2", "NAD"},  {"2hhb.pdb", "heme"},
                                                       {"5dt0.pdb", "kinase"},  {"aurka_protein_2c6e.pdb", "kinase"},
                                                       {"1hpv.pdb", "protease"}};
    const std::string list =
        dir.write("list.txt",
                  "tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt\n"
                  "tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_A1.txt\n"
                  "tests/data/structures/5dt0.pdb tests/data/sites/5dt0_SKE_A401.txt\n"
                  "tests/data/structures/1emd_A.pdb tests/data/sites/1emd_A_NAD_A314.txt\n"
                  "tests/data/structures/1hpv.pdb tests/data/sites/1hpv_478_blank200.txt\n"
                  "tests/data/structures/aurka_protein_2c6e.pdb tests/data/sites/aurka_protein_2c6e_LIG_d1.txt\n"
                  "tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_B1.txt\n"
                  "tests/data/structures/5mdh_A.mol2 tests/data/sites/5mdh_A_NAD_A334.txt\n");
    const std::string json = dir.path() + "/m.jsonl";
    const RunResult r = run_matrix({"-i", list, "--precise", "--threads", "2", "--shard", "0/1", "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    // The families in each cluster at a cut, as the merge of the run's one share writes the clusters.
    auto clusters_at = [&](const std::vector<std::string>& cut) {
        const RunResult merged =
            run_matrix(with(with({"--merge", "--clusters", dir.path() + "/clusters.tsv"}, cut), {json}));
        EXPECT_EQ(merged.status, 0) << merged.err;
        std::map<std::string, std::set<std::string>> families;
        for (const std::string& line : lines_of(read_file(dir.path() + "/clusters.tsv"))) {
            const std::vector<std::string> f = fields_of(line);
            if (f[0] != "cluster") families[f[0]].insert(family.at(f[2].substr(0, f[2].find(':'))));
        }
        return families;
    };
    const std::map<std::string, std::set<std::string>> by_cluster = clusters_at({"--cluster-threshold", "0.45"});
    std::set<std::string> families;
    for (const auto& [cluster, names] : by_cluster) {
        EXPECT_EQ(names.size(), 1u) << "cluster " << cluster << " mixes families";
        families.insert(*names.begin());
    }
    EXPECT_EQ(by_cluster.size(), 4u);
    EXPECT_EQ(families, (std::set<std::string>{"NAD", "heme", "kinase", "protease"}));

    const std::map<std::string, std::set<std::string>> at_default = clusters_at({});
    ASSERT_EQ(at_default.size(), 1u) << "d1 < 0.6 joins every bundled family";
    EXPECT_EQ(at_default.begin()->second.size(), 4u);
}

// Commands that cannot run say why, with the status of the fault, and change
// no file: not the outputs of an earlier run, not a JSON file they would resume.
TEST(Matrix, RefusedCommandsSayWhyAndChangeNothing) {
    TempDir dir;
    const std::string list = dir.write("list.txt", kFiveSites);
    const std::string one_site = dir.write("one.txt", lines_of(kFiveSites)[0] + "\n");
    const std::string bad_site = dir.write("bad.txt", std::string(kFiveSites) +
                                                          "tests/data/structures/missing.pdb "
                                                          "tests/data/sites/2hhb_HEM_A1.txt\n");
    const std::string json = dir.write("earlier.jsonl", "{\"record\":\"run\",\"program\":\"kavolta\"}\n");
    const std::string table = dir.write("earlier.tsv", "kept\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"one site",
         {"-i", one_site, "--table", table},
         1,
         "ERROR:\tA matrix needs at least two sites: the input list "},
        {"a site that cannot be read",
         {"-i", bad_site, "-p", "0", "-q", "0", "--table", table},
         1,
         "ERROR:\tCannot open file tests/data/structures/missing.pdb for reading"},
        {"resume of another run",
         {"-i", list, "--resume", "--json", json, "--table", table},
         1,
         "ERROR:\tCannot resume from " + json + ": it was written by another run"},
        {"--ligand without a library",
         {"-i", list, "--ligand", "NAD", "--table", table},
         1,
         "ERROR:\t--ligand and --entry choose sites of a site library"},
        {"a malformed number",
         {"-i", list, "-p", "8x", "--table", table},
         2,
         "ERROR:\t--nrot takes a whole number from 0 to 1000000: \"8x\" is not one."},
        {"a word that is not an option", {list, "--table", table}, 2, "is not an option: name the input list with"},
        {"merge without the share", {"--merge", "--table", table, json}, 1, "is not the JSON file of a share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run_matrix(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(table), "kept\n");
        EXPECT_EQ(read_file(json), "{\"record\":\"run\",\"program\":\"kavolta\"}\n");
    }
}

// A merge checks every share before it opens an output: each share of one
// split once, none missing, all finished and from one run; else it says why
// (status 1) and changes no file.
TEST(Matrix, RefusedMergesSayWhyAndChangeNothing) {
    TempDir dir;
    const std::string list = dir.write("list.txt", kFiveSites);
    auto share = [&](const std::string& name, const std::vector<std::string>& options) {
        const std::string json = dir.path() + "/" + name + ".jsonl";
        const RunResult r = run_matrix(with({"-i", list, "--json", json}, options));
        EXPECT_EQ(r.status, 0) << r.err;
        return json;
    };
    const std::string first = share("first", {"-p", "0", "-q", "0", "--shard", "0/2"});
    const std::string second = share("second", {"-p", "0", "-q", "0", "--shard", "1/2"});
    const std::string other = share("other", {"-p", "1", "-q", "0", "--shard", "1/2"});
    const std::string third = share("third", {"-p", "0", "-q", "0", "--shard", "1/3"});
    const std::string whole = share("whole", {"-p", "0", "-q", "0"});
    const std::string text = read_file(second);
    const std::string unfinished = dir.write("unfinished.jsonl", text.substr(0, text.rfind('\n', text.size() - 2) + 1));
    const std::string table = dir.write("earlier.tsv", "kept\n");
    const struct {
        const char* name;
        std::vector<std::string> shares;
        std::string message;
    } cases[] = {
        {"a share missing", {first}, "ERROR:\tShare(s) 1 of 2 missing: give the JSON file of every share.\n"},
        {"a share given twice",
         {first, second, first},
         "ERROR:\tShare 0 of 2 is given twice: " + first + " and " + first + ".\n"},
        {"shares of another split",
         {first, third},
         "ERROR:\t" + third + " is share 1 of 3, but " + first + " is share 0 of 2: they are not one split.\n"},
        {"shares of different runs",
         {first, other},
         "ERROR:\t" + first + " and " + other +
             " come from different runs (their sites, options or program version differ).\n"},
        {"an unfinished share",
         {first, unfinished},
         "ERROR:\t" + unfinished + " is not finished: it has no closing line (continue its run with --resume).\n"},
        {"a whole matrix",
         {whole},
         "ERROR:\t" + whole + " is the JSON file of a whole matrix, not of one share (--shard I/N).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run_matrix(with({"--merge", "--table", table}, c.shares));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(read_file(table), "kept\n");
    }
    const RunResult merged = run_matrix({"--merge", "--table", table, second, first});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(read_file(table), "kept\n");
}

}  // namespace
