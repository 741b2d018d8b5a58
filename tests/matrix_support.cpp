#include "matrix_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kavolta::test {

std::string repo_root() { return std::string(KAVOLTA_TEST_DATA) + "/../.."; }

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

RunResult run_matrix(const std::vector<std::string>& args, const std::string* input) {
    return run_program(KAVOLTA_MATRIX_BINARY, args, input, repo_root());
}

#ifdef KAVOLTA_MATRIX_MPI_BINARY
RunResult run_matrix_mpi(int ranks, const std::vector<std::string>& args) {
    std::vector<std::string> command{KAVOLTA_MPIRUN, "--oversubscribe",     "--allow-run-as-root",
                                     "-np",          std::to_string(ranks), KAVOLTA_MATRIX_MPI_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return run_program(command, nullptr, repo_root());
}
#endif

std::vector<std::string> output_options(const TempDir& dir, const std::string& name) {
    const std::string base = dir.path() + "/" + name;
    return {"--table",  base + ".tsv",   "--square", base + ".square.tsv", "--distance", base + ".distance.tsv",
            "--json",   base + ".jsonl", "--newick", base + ".nwk",        "--clusters", base + ".clusters.tsv",
            "--report", base + ".html"};
}

MatrixOutputFiles outputs_of(const TempDir& dir, const std::string& name, RunResult run) {
    const std::string base = dir.path() + "/" + name;
    MatrixOutputFiles o{std::move(run),
                        read_file(base + ".tsv"),
                        read_file(base + ".square.tsv"),
                        read_file(base + ".distance.tsv"),
                        read_file(base + ".jsonl"),
                        read_file(base + ".nwk"),
                        read_file(base + ".clusters.tsv"),
                        read_file(base + ".html"),
                        read_file(base + ".evalues.tsv")};
    const std::string date = "\"date\":\"";
    if (const std::size_t at = o.report.find(date); at != std::string::npos)
        o.report.erase(at + date.size(), o.report.find('"', at + date.size()) - at - date.size());
    return o;
}

void expect_same(const MatrixOutputFiles& expected, const MatrixOutputFiles& got) {
    EXPECT_EQ(expected.run.status, got.run.status) << got.run.err;
    EXPECT_EQ(expected.run.out, got.run.out);
    EXPECT_EQ(expected.table, got.table);
    EXPECT_EQ(expected.square, got.square);
    EXPECT_EQ(expected.distance, got.distance);
    EXPECT_EQ(expected.json, got.json);
    EXPECT_EQ(expected.newick, got.newick);
    EXPECT_EQ(expected.clusters, got.clusters);
    EXPECT_EQ(expected.report, got.report);
    EXPECT_EQ(expected.evalues, got.evalues);
}

}  // namespace kavolta::test
