// --significance and --max-evalue end to end: the designed outputs do not change, E-values scale with the sites
// searched, every split of a screen gives the one-thread bytes, and --max-evalue lists only the hits at or below
// its threshold.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

using kavolta::test::data_path;
using kavolta::test::read_file;
using kavolta::test::run_kavolta;
using kavolta::test::run_program;
using kavolta::test::RunResult;
using kavolta::test::TempDir;

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The heme screen (a related site, then two unrelated ones) at a coarse grid, where only the bytes matter, and at
// the default grid, the one its null model was fitted for, where the values do.
const std::vector<std::string> kScreen{"-i", "list_heme.txt", "-p", "4", "-q", "2"};
const std::vector<std::string> kDefaultGrid{"-i", "list_heme.txt"};

struct Outputs {
    RunResult run;
    std::string table, json;
};

Outputs screen(const TempDir& dir, const std::string& name, const std::vector<std::string>& options,
               const std::vector<std::string>& screen = kScreen) {
    const std::string table = dir.path() + "/" + name + ".tsv", json = dir.path() + "/" + name + ".jsonl";
    Outputs o;
    o.run = run_kavolta(with(with(screen, options), {"--table", table, "--json", json}));
    o.table = read_file(table);
    o.json = read_file(json);
    return o;
}

// The JSON records without what --significance adds.
std::string without_significance(const std::string& json) {
    std::string out;
    for (const std::string& line : lines_of(json)) {
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
        j.erase("p_value");
        j.erase("e_value");
        if (j.contains("options"))
            for (const char* key : {"significance", "max_evalue", "significance_sites"}) j["options"].erase(key);
        out += j.dump() + "\n";
    }
    return out;
}

// Without the new options every output stays as it was; with them the results text is the same, the table
// gains two last columns and the JSON two fields per target and its options.
TEST(Significance, DesignedOutputsUnchangedAndNewValuesOnlyAdded) {
    TempDir dir;
    const Outputs plain = screen(dir, "plain", {}, kDefaultGrid);
    const Outputs with_sig = screen(dir, "sig", {"--significance"}, kDefaultGrid);
    ASSERT_EQ(plain.run.status, 0) << plain.run.err;
    ASSERT_EQ(with_sig.run.status, 0) << with_sig.run.err;
    EXPECT_EQ(with_sig.run.out, plain.run.out);
    EXPECT_EQ(with_sig.run.err, plain.run.err);
    EXPECT_EQ(plain.table.find("p_value"), std::string::npos);
    EXPECT_EQ(plain.json.find("p_value"), std::string::npos);
    EXPECT_EQ(plain.json.find("significance"), std::string::npos);

    const std::vector<std::string> plain_rows = lines_of(plain.table), sig_rows = lines_of(with_sig.table);
    ASSERT_EQ(sig_rows.size(), 4u);
    ASSERT_EQ(sig_rows.size(), plain_rows.size());
    for (std::size_t i = 0; i < sig_rows.size(); ++i) {
        const std::size_t cut = sig_rows[i].rfind('\t', sig_rows[i].rfind('\t') - 1);
        EXPECT_EQ(sig_rows[i].substr(0, cut), plain_rows[i]);
    }
    EXPECT_EQ(sig_rows[0].substr(plain_rows[0].size()), "\tp_value\te_value");
    EXPECT_EQ(without_significance(with_sig.json), without_significance(plain.json));

    // The related beta-chain heme site is far more significant than the unrelated sites.
    std::vector<double> e;
    for (const std::string& line : lines_of(with_sig.json)) {
        const auto j = nlohmann::json::parse(line);
        if (j["record"] == "run") {
            EXPECT_EQ(j["options"]["significance_sites"], 3);
        }
        if (j["record"] != "target") continue;
        EXPECT_DOUBLE_EQ(j["e_value"].get<double>(), 3 * j["p_value"].get<double>());
        e.push_back(j["e_value"].get<double>());
    }
    ASSERT_EQ(e.size(), 3u);
    EXPECT_LT(e[0], 1.0);
    EXPECT_LT(e[0] * 100, std::min(e[1], e[2]));
}

// The same targets, listed twice over: the same P-values, twice the E-values.
TEST(Significance, EValuesScaleWithTheSitesSearched) {
    TempDir dir;
    std::string list = read_file(data_path("list_heme.txt"));
    const std::vector<std::string> lines = lines_of(list);
    for (std::size_t i = 2; i < lines.size(); ++i) list += lines[i] + "\n";  // the three targets again
    const std::string twice = dir.write("twice.txt", list);
    const Outputs once = screen(dir, "once", {"--significance"});
    const Outputs doubled = screen(dir, "twice", {"--significance"}, {"-i", twice, "-p", "4", "-q", "2"});
    ASSERT_EQ(doubled.run.status, 0) << doubled.run.err;
    std::vector<nlohmann::json> a, b;
    for (const std::string& line : lines_of(once.json))
        if (nlohmann::json::parse(line)["record"] == "target") a.push_back(nlohmann::json::parse(line));
    for (const std::string& line : lines_of(doubled.json))
        if (nlohmann::json::parse(line)["record"] == "target") b.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const nlohmann::json& first = a[i % 3];
        EXPECT_EQ(b[i]["p_value"], first["p_value"]);
        EXPECT_EQ(b[i]["e_value"].get<double>(), first["p_value"].get<double>() * 6);
        EXPECT_DOUBLE_EQ(b[i]["e_value"].get<double>(), 2 * first["e_value"].get<double>());
    }
}

// Threads, shares merged by kavolta-merge, and a resumed run give the one-thread bytes.
TEST(Significance, EverySplitGivesTheOneThreadBytes) {
    TempDir dir;
    const Outputs one = screen(dir, "one", {"--significance"});
    ASSERT_EQ(one.run.status, 0) << one.run.err;
    const Outputs threads = screen(dir, "threads", {"--significance", "--threads", "2"});
    EXPECT_EQ(threads.table, one.table);
    EXPECT_EQ(threads.json, one.json);
    EXPECT_EQ(threads.run.out, one.run.out);

    std::vector<std::string> merge{KAVOLTA_MERGE_BINARY, "--table", dir.path() + "/merged.tsv", "--json",
                                   dir.path() + "/merged.jsonl"};
    for (int i = 0; i < 2; ++i) {
        const std::string share = dir.path() + "/share" + std::to_string(i) + ".jsonl";
        const RunResult r = run_kavolta(
            with(kScreen, {"--significance", "--shard", std::to_string(i) + "/2", "--json", share, "-o", "/dev/null"}));
        ASSERT_EQ(r.status, 0) << r.err;
        merge.push_back(share);
    }
    const RunResult merged = run_program(merge);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, one.run.out);
    EXPECT_EQ(read_file(dir.path() + "/merged.tsv"), one.table);
    EXPECT_EQ(read_file(dir.path() + "/merged.jsonl"), one.json);

    // Cut inside the second target record: the resumed run writes every output as one run.
    const std::size_t second = one.json.find('\n', one.json.find('\n') + 1) + 1;
    dir.write("resumed.jsonl", one.json.substr(0, second + 20));
    const Outputs resumed = screen(dir, "resumed", {"--significance", "--resume"});
    ASSERT_EQ(resumed.run.status, 0) << resumed.run.err;
    EXPECT_EQ(resumed.table, one.table);
    EXPECT_EQ(resumed.json, one.json);
    EXPECT_EQ(resumed.run.out, one.run.out);
}

// --max-evalue E lists, in every output, the targets of E-value at most E, and only those.
TEST(Significance, MaxEvalueKeepsOnlyTheHitsAtOrBelowIt) {
    TempDir dir;
    const Outputs all = screen(dir, "all", {"--significance"}, kDefaultGrid);
    ASSERT_EQ(all.run.status, 0) << all.run.err;
    std::vector<nlohmann::json> targets;
    for (const std::string& line : lines_of(all.json))
        if (nlohmann::json::parse(line)["record"] == "target") targets.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(targets.size(), 3u);
    // The threshold is the first target's E-value itself: at or below keeps it.
    const double threshold = targets[0]["e_value"].get<double>();
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", threshold);
    const Outputs kept =
        screen(dir, "kept", {"--max-evalue", text, "--report", dir.path() + "/kept.html"}, kDefaultGrid);
    ASSERT_EQ(kept.run.status, 0) << kept.run.err;
    std::string expected_table = lines_of(all.table)[0] + "\n", expected_targets;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i]["e_value"].get<double>() <= threshold) {
            expected_table += lines_of(all.table)[i + 1] + "\n";
            expected_targets += targets[i]["site"].get<std::string>() + "\n";
        }
    EXPECT_EQ(kept.table, expected_table);
    std::string kept_targets;
    for (const std::string& line : lines_of(kept.json)) {
        const auto j = nlohmann::json::parse(line);
        if (j["record"] == "target") kept_targets += j["site"].get<std::string>() + "\n";
        if (j["record"] == "end") {
            EXPECT_EQ(j["targets"], 3);  // every target was searched
        }
    }
    EXPECT_EQ(kept_targets, expected_targets);
    EXPECT_EQ(kept.run.out.find("1hpv"), std::string::npos);
    EXPECT_NE(kept.run.out.find("\nstructures/2hhb.pdb\t"), std::string::npos);  // the results line of the kept target
    EXPECT_EQ(read_file(dir.path() + "/kept.html").find("1hpv_478"), std::string::npos);
}

// Malformed thresholds and settings that cannot give E-values are usage errors that write nothing.
TEST(Significance, RefusedSettingsAreUsageErrors) {
    TempDir dir;
    const std::string table = dir.path() + "/t.tsv";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {with(kScreen, {"--max-evalue", "abc"}), "--max-evalue takes an E-value"},
        {with(kScreen, {"--max-evalue", "-1"}), "--max-evalue takes an E-value"},
        {with(kScreen, {"--max-evalue", "1", "--json", dir.path() + "/r.jsonl", "--resume"}),
         "--max-evalue leaves targets out of the --json file, which --resume needs whole"},
        {with(kScreen, {"--max-evalue", "1", "--shard", "0/2"}), "which kavolta-merge needs whole"},
        {{"-p", "4", "-q", "2", "--significance"}, "give the input list as a file (--infile)"},
    };
    const std::string list = read_file(data_path("list_heme.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult r = run_kavolta(with(c.args, {"--table", table}), &list);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("ERROR:\t", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(table));
    }
}

}  // namespace
