// End to end: the results as records (table and JSON), the superposition
// matrix, screens that go on past a failed target, aligned copies under
// unique names, and the command-line and output failures mended with them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "support.h"

namespace kavolta {
namespace {

using test::read_file;
using test::run_kavolta;
using test::RunResult;
using test::TempDir;

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The table as a list of rows, each a map from column name to field.
std::vector<std::map<std::string, std::string>> table_rows(const std::string& text) {
    const std::vector<std::string> lines = lines_of(text);
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) return rows;
    const std::vector<std::string> header = split(lines[0], '\t');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = split(lines[i], '\t');
        EXPECT_EQ(fields.size(), header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) row[header[k]] = fields[k];
        rows.push_back(row);
    }
    return rows;
}

struct Superposition {
    Matrix3 r{};
    Point t;
};

Superposition from_table(const std::map<std::string, std::string>& row) {
    Superposition s;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s.r[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                std::stod(row.at("r" + std::to_string(i + 1) + std::to_string(j + 1)));
    s.t = Point{std::stod(row.at("t1")), std::stod(row.at("t2")), std::stod(row.at("t3"))};
    return s;
}

Superposition from_json(const nlohmann::json& record) {
    Superposition s;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) s.r[i][j] = record.at("rotation").at(i).at(j).get<double>();
    const auto& t = record.at("translation");
    s.t = Point{t.at(0).get<double>(), t.at(1).get<double>(), t.at(2).get<double>()};
    return s;
}

// The coordinates of the ATOM and HETATM lines of a PDB text, in order.
std::vector<Point> pdb_coordinates(const std::string& text) {
    std::vector<Point> points;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
        points.push_back(
            Point{std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))});
    }
    return points;
}

// A copy of a PDB text with every atom moved by `t`.
std::string moved_pdb(const std::string& text, const Transfo& t) {
    std::string out;
    for (std::string line : lines_of(text)) {
        if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() >= 54) {
            const Point p = transfo_apply(
                t, Point{std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))});
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%8.3f%8.3f%8.3f", p.x, p.y, p.z);
            line.replace(30, 24, buffer);
        }
        out += line + "\n";
    }
    return out;
}

// Applying the matrix of the table (and of the JSON) to every atom of the
// target structure file gives its aligned copy, plus the reference's site
// centre: x_ref = R x + t moves the target file onto the reference file.
TEST(ResultRecords, MatrixMovesTheTargetFileOntoTheReferenceFile) {
    TempDir dir;
    const std::string reference_pdb = read_file(test::data_path("structures/5dt0.pdb"));
    dir.write("ref.pdb", reference_pdb);
    // A turned and shifted copy (angles off the grid) and a real other structure of the pocket.
    dir.write("moved.pdb", moved_pdb(reference_pdb, Transfo::from(Angle{0.5, -0.3, 1.1}, Point{1.3, -0.7, 2.1})));
    dir.write("other.pdb", read_file(test::data_path("structures/aurka_protein_2c6e.pdb")));
    dir.write("ref.txt", read_file(test::data_path("sites/5dt0_SKE_A401.txt")));
    dir.write("other.txt", read_file(test::data_path("sites/aurka_protein_2c6e_LIG_d1.txt")));
    const std::string list = "ref.pdb ref.txt\nmoved.pdb ref.txt\nother.pdb other.txt\n";
    RunResult r =
        run_kavolta({"-a", "--aligned-dir", "copies", "--table", "t.tsv", "--json", "r.jsonl"}, &list, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;

    const auto rows = table_rows(read_file(dir.path() + "/t.tsv"));
    const std::vector<std::string> json_lines = lines_of(read_file(dir.path() + "/r.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(json_lines.size(), 4u);  // run, two targets, end
    const nlohmann::json run = nlohmann::json::parse(json_lines[0]);
    const Point center{run["reference"]["center"][0].get<double>(), run["reference"]["center"][1].get<double>(),
                       run["reference"]["center"][2].get<double>()};

    const char* const targets[] = {"moved.pdb", "other.pdb"};
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(targets[k]);
        const nlohmann::json record = nlohmann::json::parse(json_lines[k + 1]);
        const std::vector<Point> original = pdb_coordinates(read_file(dir.path() + "/" + targets[k]));
        const std::string copy_name = dir.path() + "/copies/" + std::to_string(k + 1) + "_" +
                                      std::string(targets[k]).substr(0, std::string(targets[k]).size() - 4) +
                                      "_kv_aligned.pdb";
        const std::vector<Point> aligned = pdb_coordinates(read_file(copy_name));
        ASSERT_EQ(original.size(), aligned.size());
        ASSERT_GT(original.size(), 1000u);
        for (const Superposition& s : {from_table(rows[k]), from_json(record)}) {
            double worst = 0.0;
            for (std::size_t i = 0; i < original.size(); ++i) {
                const Point m = matrix_apply(s.r, original[i]);
                const Point expected{aligned[i].x + center.x, aligned[i].y + center.y, aligned[i].z + center.z};
                worst = std::max({worst, std::fabs(m.x + s.t.x - expected.x), std::fabs(m.y + s.t.y - expected.y),
                                  std::fabs(m.z + s.t.z - expected.z)});
            }
            EXPECT_LT(worst, 0.002);
        }
    }
    // The moved copy is found again: its matrix undoes the move to within the grid's reach.
    EXPECT_EQ(rows[0].at("status"), "ok");
    EXPECT_EQ(rows[0].at("mode"), "default");
}

// Table and JSON read back by real parsers (Python's csv and json modules)
// on file names with quotes, backslashes and bytes that are not UTF-8.
TEST(ResultRecords, TableAndJsonReadBackByRealParsersOnAwkwardNames) {
    TempDir dir;
    const std::string mol2 = read_file(test::data_path("structures/5dt0.mol2"));
    const std::string site = read_file(test::data_path("sites/5dt0_SKE_A401.txt"));
    const std::vector<std::string> names = {"q\"uote.mol2", "back\\slash.mol2", "latin\xe9\xff.mol2", "ok#hash.mol2"};
    for (const std::string& n : names) dir.write(n, mol2);
    dir.write("ref.mol2", mol2);
    dir.write("s\"ite\\.txt", site);
    std::string list = "ref.mol2 s\"ite\\.txt\n";
    for (const std::string& n : names) list += n + " s\"ite\\.txt\n";
    RunResult r = run_kavolta({"-p", "4", "-q", "2", "--table", "t.tsv", "--json", "r.jsonl"}, &list, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;

    // The names as Python sees them, one per line, hex-encoded, then the row count of each file.
    const std::string script = R"PY(
import csv, json, sys
def unescape(s):
    out, i = bytearray(), 0
    b = s.encode('utf-8', 'surrogateescape')
    while i < len(b):
        if b[i:i+1] == b'\\':
            out += {b'\\': b'\\', b't': b'\t', b'n': b'\n', b'r': b'\r'}[b[i+1:i+2]]; i += 2
        else:
            out += b[i:i+1]; i += 1
    return bytes(out)
with open('t.tsv', newline='', encoding='utf-8', errors='surrogateescape') as f:
    rows = list(csv.DictReader(f, delimiter='\t', quoting=csv.QUOTE_NONE))
for row in rows:
    print('table', unescape(row['target']).hex(), unescape(row['site']).hex(), row['d1'], row['status'])
with open('r.jsonl', encoding='utf-8') as f:
    records = [json.loads(line) for line in f]
assert records[0]['record'] == 'run' and records[-1]['record'] == 'end'
for rec in records[1:-1]:
    name = bytes.fromhex(rec['target_bytes']) if 'target_bytes' in rec else rec['target'].encode('utf-8')
    site = bytes.fromhex(rec['site_bytes']) if 'site_bytes' in rec else rec['site'].encode('utf-8')
    print('json', name.hex(), site.hex(), '%.4f' % rec['d1'], rec['status'])
)PY";
    dir.write("read_back.py", script);
    const std::string command = "cd '" + dir.path() + "' && python3 read_back.py > parsed.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir.path() + "/parsed.txt");
    const std::vector<std::string> parsed = lines_of(read_file(dir.path() + "/parsed.txt"));
    ASSERT_EQ(parsed.size(), 2 * names.size());
    auto hex = [](const std::string& s) {
        std::string h;
        char b[3];
        for (unsigned char c : s) {
            std::snprintf(b, sizeof b, "%02x", c);
            h += b;
        }
        return h;
    };
    const auto rows = table_rows(read_file(dir.path() + "/t.tsv"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string expected = hex(names[i]) + " " + hex("s\"ite\\.txt") + " " + rows[i].at("d1") + " ok";
        EXPECT_EQ(parsed[i], "table " + expected);
        EXPECT_EQ(parsed[names.size() + i], "json " + expected);
    }
}

// With --keep-going a missing file, a missing residue and an unknown suffix
// among good targets are reported and skipped: the results text is that of
// the screen without them, each bad row says why, and the exit status is 3.
// Without it the first error ends the run as before.
TEST(ResultRecords, KeepGoingSkipsFailedTargets) {
    TempDir dir;
    const std::string site = read_file(test::data_path("sites/5dt0_SKE_A401.txt"));
    dir.write("ref.pdb", read_file(test::data_path("structures/5dt0.pdb")));
    dir.write("t.mol2", read_file(test::data_path("structures/5dt0.mol2")));
    dir.write("site.txt", site);
    dir.write("extra.txt", site + "A 999\n");
    dir.write("t.xyz", "not a structure\n");
    const std::string good = "ref.pdb site.txt\nt.mol2 site.txt\n";
    const std::string bad_lines = "missing.pdb site.txt\nt.mol2 extra.txt\nt.xyz site.txt\n";
    const std::string all = good + bad_lines + "ref.pdb site.txt\n";
    const std::vector<std::string> grid = {"-p", "4", "-q", "2"};

    const std::string good_only = good + "ref.pdb site.txt\n";
    RunResult expected = run_kavolta(grid, &good_only, dir.path());
    ASSERT_EQ(expected.status, 0) << expected.err;

    std::vector<std::string> args = grid;
    for (const char* a : {"--keep-going", "--table", "t.tsv", "--json", "r.jsonl"}) args.push_back(a);
    RunResult r = run_kavolta(args, &all, dir.path());
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, expected.out);
    EXPECT_NE(r.err.find("ERROR:\tCannot open file missing.pdb for reading\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("WARNING:\tSkipped target 2 (input list line 3: missing.pdb with residue list site.txt).\n"),
              std::string::npos)
        << r.err;

    const auto rows = table_rows(read_file(dir.path() + "/t.tsv"));
    ASSERT_EQ(rows.size(), 5u);
    const std::string statuses[] = {"ok", "structure", "missing_residue", "format", "ok"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].at("index"), std::to_string(i + 1));
        EXPECT_EQ(rows[i].at("status"), statuses[i]);
        EXPECT_EQ(rows[i].at("message").empty(), statuses[i] == "ok");
        EXPECT_EQ(rows[i].at("d1").empty(), statuses[i] != "ok");
    }
    EXPECT_EQ(rows[2].at("message"),
              "Residue A 999 (Subs -1) is missing in file \"t.mol2\". Not all residues were found in SYBMOL2 file "
              "\"t.mol2\". "
              "(input list line 4: t.mol2 with residue list extra.txt)");
    EXPECT_EQ(rows[3].at("message"),
              "Don't know the format of file \"t.xyz\". (input list line 5: t.xyz with residue list site.txt)");
    const std::vector<std::string> json_lines = lines_of(read_file(dir.path() + "/r.jsonl"));
    ASSERT_EQ(json_lines.size(), 7u);
    const nlohmann::json end = nlohmann::json::parse(json_lines.back());
    EXPECT_EQ(end["targets"], 5);
    EXPECT_EQ(end["failed"], 3);
    EXPECT_EQ(nlohmann::json::parse(json_lines[3])["status"], "missing_residue");

    // Without --keep-going: the first bad target ends the run, its error last.
    RunResult stop = run_kavolta(grid, &all, dir.path());
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(stop.err, "ERROR:\tCannot open file missing.pdb for reading\n");
    EXPECT_EQ(stop.out, expected.out.substr(0, stop.out.size()));
}

// Two targets whose files share a base name (the usual layout of site
// databases) keep a copy each under --aligned-dir; with -a alone the second
// copy replaces the first, and the log says so.
TEST(ResultRecords, AlignedCopiesUnderUniqueNames) {
    TempDir dir;
    const std::string site = read_file(test::data_path("sites/5dt0_SKE_A401.txt"));
    std::filesystem::create_directories(dir.path() + "/1abc");
    std::filesystem::create_directories(dir.path() + "/2xyz");
    dir.write("ref.pdb", read_file(test::data_path("structures/5dt0.pdb")));
    dir.write("1abc/protein.mol2", read_file(test::data_path("structures/5dt0.mol2")));
    dir.write("2xyz/protein.mol2", read_file(test::data_path("structures/5dt0.mol2")));
    dir.write("site.txt", site);
    const std::string list = "ref.pdb site.txt\n1abc/protein.mol2 site.txt\n2xyz/protein.mol2 site.txt\n";
    RunResult r = run_kavolta({"-p", "0", "-q", "0", "-a", "--aligned-dir", "out/copies"}, &list, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* name : {"0_ref_kv_aligned.pdb", "1_protein_kv_aligned.mol2", "2_protein_kv_aligned.mol2"})
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/out/copies/" + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/protein_kv_aligned.mol2"));

    RunResult plain = run_kavolta({"-p", "0", "-q", "0", "-a"}, &list, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err,
              "WARNING:\tThe aligned copy protein_kv_aligned.mol2 of \"2xyz/protein.mol2\" replaces one written "
              "earlier in this run (use --aligned-dir to keep both).\n");
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/protein_kv_aligned.mol2"));

    RunResult alone = run_kavolta({"--aligned-dir", "x"}, &list, dir.path());
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "ERROR:\t--aligned-dir is for the aligned copies: give it with -a.\n");
}

// Failures that used to pass for success, or to run into undefined behaviour.
TEST(ResultRecords, FailuresAreFailures) {
    TempDir dir;
    dir.write("ref.pdb", read_file(test::data_path("structures/5dt0.pdb")));
    dir.write("site.txt", read_file(test::data_path("sites/5dt0_SKE_A401.txt")));
    const std::string list = "ref.pdb site.txt\nref.pdb site.txt\n";

    // A log that cannot be written fails the run, as an output that cannot be written does.
    RunResult log_full = run_kavolta({"-p", "0", "-q", "0", "-v", "-e", "/dev/full"}, &list, dir.path());
    EXPECT_EQ(log_full.status, 1);

    // A grid beyond 10^12 positions is refused before any work.
    RunResult huge = run_kavolta({"-p", "10000", "-q", "100000"}, &list, dir.path());
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.out, "");
    EXPECT_EQ(huge.err,
              "ERROR:\tThe search grid is too large: more than 1000000000000 positions per target (--nrot 10000, "
              "--ntrans 100000).\n");
    RunResult largest = run_kavolta({"-p", "64", "-q", "2", "-n", "1"}, &list, dir.path());
    EXPECT_EQ(largest.status, 0) << largest.err;

    // A table that cannot be opened is an error before any work.
    RunResult table = run_kavolta({"--table", "no/such/dir/t.tsv"}, &list, dir.path());
    EXPECT_EQ(table.status, 1);
    EXPECT_EQ(table.out, "");
    EXPECT_EQ(table.err, "ERROR:\tCannot open no/such/dir/t.tsv for writing (--table).\n");
}

// -h shows the usage text; a word that is not an option is named in a
// warning; an input list read from a terminal is announced once.
TEST(ResultRecords, CommandLineHelpsNewUsers) {
    RunResult h = run_kavolta({"-h"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.err.substr(0, 20), "Kavolta Version 4.0\n");

    TempDir dir;
    const std::string command = "cd '" + dir.path() + "' && timeout 20 script -qec '" + KAVOLTA_BINARY +
                                " -p 0 -q 0 list.txt' /dev/null < /dev/null > screen.txt 2>&1";
    std::system(command.c_str());
    const std::string screen = read_file(dir.path() + "/screen.txt");
    EXPECT_NE(screen.find("WARNING:\tIgnoring \"list.txt\": it is not an option."), std::string::npos) << screen;
    EXPECT_NE(screen.find("WARNING:\tReading the input list from the terminal"), std::string::npos) << screen;

    // From a pipe, nothing is said about the terminal.
    const std::string empty;
    RunResult piped = run_kavolta({"-p", "0", "-q", "0"}, &empty);
    EXPECT_EQ(piped.err, "ERROR:\tInput file empty.\n");
}

}  // namespace
}  // namespace kavolta
