// kavolta-matrix --significance and --cluster-on evalue end to end on the bundled real sites: a pair's P- and
// E-value are the screen's for the same search, the option only adds its fields, the E-value clustering
// separates families that the d1 clustering joins, and what cannot be mixed is refused. (Every split giving the
// same bytes with significance: Matrix.EverySplitGivesTheSameBytes.)
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "matrix_support.h"

namespace {

using kavolta::test::fields_of;
using kavolta::test::lines_of;
using kavolta::test::output_options;
using kavolta::test::outputs_of;
using kavolta::test::read_file;
using kavolta::test::run_matrix;
using kavolta::test::RunResult;
using kavolta::test::TempDir;
using kavolta::test::with;
using Outputs = kavolta::test::MatrixOutputFiles;
using nlohmann::ordered_json;

const std::string repo_root = kavolta::test::repo_root();

// One site of each bundled family, and the NAD site of another dehydrogenase.
const std::vector<std::string> kFiveSites{
    "tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt",
    "tests/data/structures/1emd_A.pdb tests/data/sites/1emd_A_NAD_A314.txt",
    "tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_B1.txt",
    "tests/data/structures/5dt0.mol2 tests/data/sites/5dt0_SKE_A401.txt",
    "tests/data/structures/1hpv.pdb tests/data/sites/1hpv_478_blank200.txt",
};

std::string list_text(const std::vector<std::string>& sites) {
    std::string text;
    for (const std::string& s : sites) text += s + "\n";
    return text;
}

// A table row without its first `skip` fields.
std::string after_fields(const std::string& row, std::size_t skip) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < skip; ++k) at = row.find('\t', at) + 1;
    return row.substr(at);
}

// The pair (i, j) of a matrix searches site j against site i as a screen whose reference is site i searches it;
// a screen of site i against the N - 1 other sites counts N - 1 sites searched, as the matrix does for each
// reference: the row's P-value and E-value are the screen's, to the byte, in the default and the precise mode.
TEST(MatrixSignificance, PairsHaveTheScreensPAndEValues) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::size_t sites;
    } cases[] = {
        {"a small grid", {"-p", "8", "-q", "3"}, 5},
        {"the precise search", {"--precise", "--threads", "2"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<std::string> sites(kFiveSites.begin(), kFiveSites.begin() + static_cast<long>(c.sites));
        const std::string list = dir.write("list.txt", list_text(sites));
        const RunResult matrix =
            run_matrix(with({"-i", list, "--significance", "--table", dir.path() + "/matrix.tsv"}, c.options));
        ASSERT_EQ(matrix.status, 0) << matrix.err;
        const std::vector<std::string> table = lines_of(read_file(dir.path() + "/matrix.tsv"));
        ASSERT_EQ(table.size(), 1 + sites.size() * (sites.size() - 1));
        EXPECT_EQ(fields_of(table[0]).back(), "e_value");
        // The matrix's rows by reference and target index, from the screen's `mode` column on: the index
        // columns differ (the screen's targets are numbered in its own list), nothing else may.
        std::map<std::pair<std::size_t, std::size_t>, std::string> rows;
        for (std::size_t k = 1; k < table.size(); ++k) {
            const std::vector<std::string> f = fields_of(table[k]);
            rows[{std::stoul(f[0]), std::stoul(f[5])}] = after_fields(table[k], 6);
        }
        for (std::size_t i = 1; i <= sites.size(); ++i) {
            std::vector<std::string> screen_sites{sites[i - 1]};
            std::vector<std::size_t> site_of_target{0};
            for (std::size_t j = 1; j <= sites.size(); ++j)
                if (j != i) {
                    screen_sites.push_back(sites[j - 1]);
                    site_of_target.push_back(j);
                }
            const std::string screen_list = dir.write("screen.txt", list_text(screen_sites));
            const RunResult screen = kavolta::test::run_kavolta(
                with({"-i", screen_list, "--significance", "-o", dir.path() + "/screen.out", "--table",
                      dir.path() + "/screen.tsv"},
                     c.options),
                nullptr, repo_root);
            ASSERT_EQ(screen.status, 0) << screen.err;
            const std::vector<std::string> screened = lines_of(read_file(dir.path() + "/screen.tsv"));
            ASSERT_EQ(screened.size(), sites.size());
            for (std::size_t t = 1; t < screened.size(); ++t) {
                SCOPED_TRACE("site " + std::to_string(site_of_target[t]) + " against site " + std::to_string(i));
                EXPECT_EQ(rows[std::make_pair(i, site_of_target[t])], after_fields(screened[t], 1));
            }
        }
    }
}

// A JSON line without the significance's fields (and the run line without its options).
std::string without_significance(const std::string& line) {
    ordered_json j = ordered_json::parse(line);
    j.erase("p_value");
    j.erase("e_value");
    if (j.contains("options")) {
        j["options"].erase("significance");
        j["options"].erase("significance_sites");
    }
    return j.dump();
}

// --significance adds two columns to the table, two fields to the pair lines and two options to the run line,
// and nothing else: the other bytes of the table and JSON, the squares, the tree, the clusters and the summary
// are those of the run without it (clustered on d1).
TEST(MatrixSignificance, TheOptionOnlyAddsItsFields) {
    TempDir dir;
    const std::string list = dir.write("list.txt", list_text(kFiveSites));
    const std::vector<std::string> search{"-i", list, "-p", "8", "-q", "3"};
    const Outputs plain = outputs_of(dir, "plain", run_matrix(with(search, output_options(dir, "plain"))));
    const Outputs with_p = outputs_of(
        dir, "significance", run_matrix(with(search, with({"--significance"}, output_options(dir, "significance")))));
    ASSERT_EQ(plain.run.status, 0) << plain.run.err;
    ASSERT_EQ(with_p.run.status, 0) << with_p.run.err;
    EXPECT_EQ(plain.run.out, with_p.run.out);
    EXPECT_EQ(plain.square, with_p.square);
    EXPECT_EQ(plain.distance, with_p.distance);
    EXPECT_EQ(plain.newick, with_p.newick);
    EXPECT_EQ(plain.clusters, with_p.clusters);
    const std::vector<std::string> a = lines_of(plain.table), b = lines_of(with_p.table);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(b[0], a[0] + "\tp_value\te_value");
    for (std::size_t k = 1; k < a.size(); ++k) {
        const std::vector<std::string> f = fields_of(b[k]);
        EXPECT_EQ(b[k], a[k] + "\t" + f[f.size() - 2] + "\t" + f.back());
        const double p = std::stod(f[f.size() - 2]), e = std::stod(f.back());
        EXPECT_TRUE(p > 0 && p <= 1) << b[k];
        EXPECT_NEAR(e, 4 * p, 4 * p * 1e-3) << "E = P x the 4 other sites, each to 4 digits";
    }
    const std::vector<std::string> x = lines_of(plain.json), y = lines_of(with_p.json);
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t k = 0; k < x.size(); ++k) EXPECT_EQ(ordered_json::parse(x[k]).dump(), without_significance(y[k]));
    EXPECT_NE(y[0].find("\"significance\":true,\"significance_sites\":4,"), std::string::npos) << y[0];
}

// Two families that the d1 clustering joins at its default threshold (unrelated pockets of similar size score
// d1 0.54 to 0.59 against each other) are two clusters on E-values at the default threshold, E = 0.1, in the
// default and in the precise mode alike.
TEST(MatrixSignificance, EValuesSeparateFamiliesThatD1Joins) {
    TempDir dir;
    const std::string list = dir.write("list.txt",
                                       "tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt NAD_1ldn\n"
                                       "tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_A1.txt HEM_A\n"
                                       "tests/data/structures/1emd_A.pdb tests/data/sites/1emd_A_NAD_A314.txt NAD_1emd\n"
                                       "tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_B1.txt HEM_B\n");
    // The tree's order may put either family first.
    const std::vector<std::string> families{"1\tNAD_1ldn, NAD_1emd\n2\tHEM_A, HEM_B\n",
                                            "1\tHEM_A, HEM_B\n2\tNAD_1ldn, NAD_1emd\n"};
    const struct {
        const char* name;
        std::vector<std::string> search;
    } cases[] = {
        {"the default grid", {}},
        {"the precise search", {"--precise"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = dir.path() + "/share.jsonl";
        const RunResult run = run_matrix(
            with({"-i", list, "--threads", "2", "--significance", "--shard", "0/1", "--json", json}, c.search));
        ASSERT_EQ(run.status, 0) << run.err;
        const RunResult d1 = run_matrix({"--merge", json});
        EXPECT_NE(d1.out.find("1 clusters below distance 0.6 (average linkage):\n1\t"), std::string::npos) << d1.out;
        const RunResult e = run_matrix({"--merge", "--cluster-on", "evalue", json});
        const std::string expected = "2 clusters below E-value 0.1 (average linkage of ln(1 + E)):\n";
        ASSERT_NE(e.out.find(expected), std::string::npos) << e.out;
        const std::string clusters = e.out.substr(e.out.find(expected) + expected.size());
        EXPECT_TRUE(clusters == families[0] || clusters == families[1]) << e.out;
    }
}

// Options and records that cannot go together are refused, saying why, changing no file: a malformed
// --cluster-on is a usage error (status 2); a negative E threshold, a merge that clusters on E-values of shares
// run without them, a resume or merge that would mix runs with and without significance, and a pair record
// whose significance does not fit its run are errors (status 1).
TEST(MatrixSignificance, WhatCannotBeMixedIsRefused) {
    TempDir dir;
    const std::string list = dir.write("list.txt", list_text({kFiveSites[0], kFiveSites[1], kFiveSites[2]}));
    const std::vector<std::string> quick{"-i", list, "-p", "0", "-q", "0"};
    auto share = [&](const std::string& name, const std::vector<std::string>& options) {
        const std::string json = dir.path() + "/" + name + ".jsonl";
        const RunResult r = run_matrix(with(with(quick, {"--json", json}), options));
        EXPECT_EQ(r.status, 0) << r.err;
        return json;
    };
    const std::string plain0 = share("plain0", {"--shard", "0/2"}), plain1 = share("plain1", {"--shard", "1/2"});
    const std::string sig1 = share("sig1", {"--shard", "1/2", "--significance"});
    const std::string plain = share("plain", {}), significant = share("significant", {"--significance"});
    // Cut after the run line, 3 site lines and 2 pairs: what an interrupted run leaves.
    auto cut = [&](const std::string& name, const std::string& from, const std::string& find, const std::string& to) {
        std::vector<std::string> lines = lines_of(read_file(from));
        lines.resize(6);
        if (!find.empty()) {
            std::string& l = lines[4];
            l.replace(l.find(find), find.size(), to);
        }
        return dir.write(name, list_text(lines));
    };
    const std::string plain_cut = cut("plain_cut.jsonl", plain, "", "");
    const std::string p_removed = cut("p_removed.jsonl", significant, "\"p_value\":", "\"no_p_value\":");
    const std::string p_out = cut("p_out.jsonl", significant, "\"p_value\":", "\"p_value\":1.5,\"was\":");
    const std::string table = dir.write("earlier.tsv", "kept\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"--cluster-on of another word", with(quick, {"--cluster-on", "pvalue", "--table", table}), 2,
         "ERROR:\t--cluster-on takes d1 or evalue (what the tree clusters): \"pvalue\" is neither.\n"},
        {"--cluster-on without a word", with(quick, {"--table", table, "--cluster-on"}), 2, "--cluster-on"},
        {"--cluster-on of an empty word", with(quick, {"--cluster-on=", "--table", table}), 2,
         "ERROR:\t--cluster-on takes d1 or evalue (what the tree clusters): \"\" is neither.\n"},
        {"a negative E-value threshold",
         with(quick, {"--cluster-on", "evalue", "--cluster-threshold", "-0.1", "--table", table}), 1,
         "ERROR:\tThe cluster threshold must be a finite number of at least 0 (--cluster-threshold -0.1).\n"},
        {"a merge clustering on E-values of shares without them",
         {"--merge", "--cluster-on", "evalue", "--table", table, plain0, plain1}, 1,
         "ERROR:\t--cluster-on evalue needs the E-values of the pairs: " + plain0 +
             " holds none (run the matrix with --significance).\n"},
        {"a merge writing E-values of shares without them",
         {"--merge", "--evalues", table, plain0, plain1}, 1, "ERROR:\t--evalues needs the E-values of the pairs: "},
        {"a merge of shares with and without significance", {"--merge", "--table", table, plain0, sig1}, 1,
         "ERROR:\t" + plain0 + " and " + sig1 +
             " come from different runs (their sites, options or program version differ).\n"},
        {"a resume with significance of a run without",
         with(quick, {"--significance", "--resume", "--json", plain_cut, "--table", table}), 1,
         "ERROR:\tCannot resume from " + plain_cut + ": it was written by another run"},
        {"no P-value in a run with significance",
         with(quick, {"--significance", "--resume", "--json", p_removed, "--table", table}), 1,
         "ERROR:\t" + p_removed +
             ", line 5: it has no P-value, which every scored pair of a matrix with significance has.\n"},
        {"a P-value out of range", with(quick, {"--significance", "--resume", "--json", p_out, "--table", table}),
         1, "ERROR:\t" + p_out + ", line 5: its P-value 1.5 is not in [0, 1].\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> before;
        for (const std::string& f : {plain_cut, p_removed, p_out}) before[f] = read_file(f);
        const RunResult r = run_matrix(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(table), "kept\n");
        for (const auto& [f, text] : before) EXPECT_EQ(read_file(f), text) << f;
    }
}

}  // namespace
