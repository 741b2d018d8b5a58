// The outputs for looking at results: the HTML report's data, the PyMOL and
// ChimeraX scripts, the hetero groups shown beside a site, and the progress
// line, which only a terminal log gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "core/text.h"
#include "report/progress_line.h"
#include "report/viewer_scripts.h"
#include "screen/view_outputs.h"
#include "site/ligand_site.h"
#include "structure/hetero_groups.h"
#include "structure/structure_text.h"
#include "support.h"

namespace kavolta {
namespace {

using test::data_path;
using test::read_file;
using test::run_kavolta;
using test::TempDir;

const char* const kKinaseList =
    "structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n"
    "structures/5dt0.mol2 sites/5dt0_SKE_A401.txt\n"
    "structures/aurka_protein_2c6e.pdb sites/aurka_protein_2c6e_LIG_d1.txt\n"
    "structures/missing.pdb sites/5dt0_SKE_A401.txt\n"
    "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt\n";

// The data of a report page, from its JSON script elements: {"run", "targets"
// (each with its "atoms" when the page has them), "summary"}.
nlohmann::json report_data(const std::string& page) {
    nlohmann::json data;
    data["targets"] = nlohmann::json::array();
    // Scanned by hand: a regular expression over a page of several hundred
    // kilobytes recurses deeply enough to overflow the stack.
    const std::string open = "<script type=\"application/json\" ";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const std::size_t quote = page.find('"', page.find('=', at + open.size()) + 1);
        const std::size_t name_end = page.find('"', quote + 1);
        const std::size_t body = page.find('>', name_end) + 1;
        const std::size_t end = page.find("</script>", body);
        if (quote == std::string::npos || name_end == std::string::npos || end == std::string::npos) break;
        const std::string name = page.substr(quote + 1, name_end - quote - 1);
        const nlohmann::json value = nlohmann::json::parse(page.substr(body, end - body));
        if (name == "kavolta-run")
            data["run"] = value;
        else if (name == "kavolta-summary")
            data["summary"] = value;
        else if (name == "kavolta-target")
            data["targets"].push_back(value);
        else if (name.rfind("kavolta-atoms-", 0) == 0)
            for (auto& t : data["targets"])
                if (std::to_string(t["index"].get<long long>()) == name.substr(14)) t["atoms"] = value;
    }
    return data;
}

// (chain, number, atom name) -> position, from a page's site atoms.
std::map<std::string, std::array<double, 3>> atom_positions(const nlohmann::json& groups) {
    std::map<std::string, std::array<double, 3>> out;
    for (const auto& g : groups) {
        const auto& names = g[3];
        const auto& xyz = g[5];
        for (std::size_t k = 0; k < names.size(); ++k)
            out[g[0].get<std::string>() + std::to_string(g[1].get<int>()) + names[k].get<std::string>()] = {
                xyz[3 * k].get<double>() / 1000, xyz[3 * k + 1].get<double>() / 1000,
                xyz[3 * k + 2].get<double>() / 1000};
    }
    return out;
}

TEST(HtmlReport, EmbedsRankedRecordsSiteAtomsMovedOntoTheReferenceAndLigands) {
    TempDir dir;
    const std::string list = dir.write("list.txt", kKinaseList);
    const std::string page_path = dir.path() + "/report.html";
    const auto r = run_kavolta({"-i", list, "-o", dir.path() + "/out.txt", "--keep-going", "--report", page_path});
    ASSERT_EQ(r.status, 3) << r.err;
    const std::string page = read_file(page_path);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("</html>\n"), std::string::npos);
    // Nothing is loaded from elsewhere: no external script, style or font.
    EXPECT_EQ(std::regex_search(page, std::regex(R"(<(script|link|img)[^>]*(src|href)=)")), false);
    EXPECT_NE(page.find("University of Pittsburgh"), std::string::npos) << "the viewer library's licence is kept";

    const nlohmann::json data = report_data(page);
    EXPECT_EQ(data["run"]["reference"], "structures/5dt0.pdb");
    EXPECT_EQ(data["summary"]["targets"], 4);
    EXPECT_EQ(data["summary"]["failed"], 1);
    EXPECT_EQ(data["summary"]["stopped"], false);
    const auto& targets = data["targets"];
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[2]["status"], "structure");
    EXPECT_FALSE(targets[2].contains("atoms"));

    // The reference's ligand SKE is beside its site; waters are not shown.
    std::vector<std::string> ligands;
    for (const auto& g : data["run"]["atoms"]["ligands"]) ligands.push_back(g[2]);
    EXPECT_NE(std::find(ligands.begin(), ligands.end(), "SKE"), ligands.end());
    EXPECT_EQ(std::find(ligands.begin(), ligands.end(), "HOH"), ligands.end());
    EXPECT_EQ(data["run"]["atoms"]["residues"].size(), 29u);

    // The MOL2 copy of the reference, superposed, lies on the reference atom for atom, its ligand too.
    const auto& copy = targets[0];
    EXPECT_EQ(copy["d"][0], 0.0);
    const auto reference = atom_positions(data["run"]["atoms"]["residues"]);
    const auto moved = atom_positions(copy["atoms"]["residues"]);
    ASSERT_EQ(moved.size(), reference.size());
    for (const auto& [key, p] : moved) {
        const auto& q = reference.at(key);
        EXPECT_LT(std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]), 0.002) << key;
    }
    ASSERT_EQ(copy["atoms"]["ligands"].size(), 1u);
    EXPECT_EQ(copy["atoms"]["ligands"][0][2], "SKE");
    EXPECT_GT(copy["pairs"].size(), 10u);
    // The table's matrix, at full precision.
    EXPECT_EQ(targets[1]["rotation"].size(), 3u);
    EXPECT_EQ(targets[1]["translation"].size(), 3u);
}

TEST(HtmlReport, RunStoppedByAnErrorStillGetsAClosedPage) {
    TempDir dir;
    const std::string list = dir.write("list.txt", kKinaseList);
    const std::string page_path = dir.path() + "/report.html";
    const auto r =
        run_kavolta({"-i", list, "-o", dir.path() + "/out.txt", "-p", "4", "-q", "2", "--report", page_path});
    ASSERT_NE(r.status, 0);
    const nlohmann::json data = report_data(read_file(page_path));
    EXPECT_EQ(data["summary"]["stopped"], true);
    EXPECT_EQ(data["targets"].size(), 2u);
}

TEST(ViewerScripts, LoadTheBestTargetsByD1WithTheTablesMatrix) {
    TempDir dir;
    const std::string list = dir.write("list.txt", kKinaseList);
    const auto r = run_kavolta({"-i", list, "-o", dir.path() + "/out.txt", "-p", "4", "-q", "2", "--keep-going",
                                "--table", dir.path() + "/t.tsv", "--pymol", dir.path() + "/s.pml", "--chimerax",
                                dir.path() + "/s.cxc", "--view-top", "2"});
    ASSERT_EQ(r.status, 3) << r.err;
    // The table's rows of the two best scored targets.
    std::vector<std::vector<std::string>> rows;
    std::istringstream table(read_file(dir.path() + "/t.tsv"));
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0, tab;
        while ((tab = line.find('\t', start)) != std::string::npos) {
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(line.substr(start));
        if (fields[12] == "ok") rows.push_back(fields);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return std::stod(a[4]) < std::stod(b[4]); });
    ASSERT_EQ(rows.size(), 3u);

    const std::string pml = read_file(dir.path() + "/s.pml");
    const std::string cxc = read_file(dir.path() + "/s.cxc");
    EXPECT_NE(pml.find("kavolta_load('structures/5dt0.pdb', 'reference_5dt0')"), std::string::npos);
    EXPECT_NE(cxc.find("open \"structures/5dt0.pdb\"\nrename #1 reference_5dt0\n"), std::string::npos);
    for (std::size_t rank = 0; rank < 3; ++rank) {
        const auto& f = rows[rank];
        const std::string base = f[1].substr(f[1].rfind('/') + 1, f[1].rfind('.') - f[1].rfind('/') - 1);
        const std::string name = "r00" + std::to_string(rank + 1) + "_" + base;
        const std::string pymol_move = "kavolta_move('" + name + "', [[" + f[14] + ", " + f[15] + ", " + f[16] +
                                       "], [" + f[17] + ", " + f[18] + ", " + f[19] + "], [" + f[20] + ", " + f[21] +
                                       ", " + f[22] + "]], [" + f[23] + ", " + f[24] + ", " + f[25] + "])";
        const std::string model = "#" + std::to_string(rank + 2);
        const std::string chimerax_move = "view matrix models " + model + "," + f[14] + "," + f[15] + "," + f[16] +
                                          "," + f[23] + "," + f[17] + "," + f[18] + "," + f[19] + "," + f[24] + "," +
                                          f[20] + "," + f[21] + "," + f[22] + "," + f[25] + "\n";
        const bool kept = rank < 2;
        EXPECT_EQ(pml.find(pymol_move) != std::string::npos, kept) << pymol_move;
        EXPECT_EQ(cxc.find("rename " + model + " " + name + "\n") != std::string::npos, kept) << name;
        EXPECT_EQ(cxc.find(chimerax_move) != std::string::npos, kept) << chimerax_move;
    }
    EXPECT_EQ(pml.find("missing"), std::string::npos) << "a failed target is not loaded";
}

// The site selection of each object that a PyMOL script shows: name -> selection.
std::map<std::string, std::string> pymol_sites(const std::string& script) {
    std::map<std::string, std::string> sites;
    const std::string call = "\nkavolta_show('";
    for (std::size_t at = script.find(call); at != std::string::npos; at = script.find(call, at + 1)) {
        const std::size_t name_end = script.find('\'', at + call.size());
        const std::string name = script.substr(at + call.size(), name_end - at - call.size());
        const std::size_t site = script.find(" and (", name_end) + 6;
        sites[name] = script.substr(site, script.find("', '", site) - site);
    }
    return sites;
}

// Every format and site form that a run reads shows the same site in the
// report and in the scripts: a residue list or a ligand word, PDB or mmCIF,
// plain or gzipped. Each record carries its site as the run loaded it.
TEST(ViewOutputs, EveryFormatAndSiteFormShowsTheSameSite) {
    TempDir dir;
    const std::string pdb = read_file(data_path("structures/5dt0.pdb"));
    const std::string cif = read_structure_text(data_path("mmcif/1cbs.cif.gz"));
    dir.write("5dt0.pdb", pdb);
    dir.write("5dt0.pdb.gz", test::gzip(pdb));
    dir.write("1cbs.cif", cif);
    dir.write("1cbs.cif.gz", test::gzip(cif));
    LigandSiteRequest rea;
    rea.structure = dir.path() + "/1cbs.cif";
    rea.ligand = parse_ligand_choice("REA", ErrorKind::Usage);
    dir.write("1cbs_REA.txt", residue_list_text(find_ligand_site(rea), "the test"));
    dir.write("5dt0_SKE.txt", read_file(data_path("sites/5dt0_SKE_A401.txt")));
    // Each structure in every form, the first as a residue list of a plain file.
    const std::vector<std::pair<std::string, std::vector<std::string>>> forms = {
        {"SKE", {"5dt0.pdb 5dt0_SKE.txt", "5dt0.pdb ligand:SKE", "5dt0.pdb.gz 5dt0_SKE.txt", "5dt0.pdb.gz ligand:SKE"}},
        {"REA",
         {"1cbs.cif 1cbs_REA.txt", "1cbs.cif ligand:REA", "1cbs.cif.gz 1cbs_REA.txt", "1cbs.cif.gz ligand:REA:A:200"}},
    };
    std::string list = "5dt0.pdb 5dt0_SKE.txt\n";
    for (const auto& [ligand, lines] : forms)
        for (const std::string& line : lines) list += line + "\n";
    dir.write("list.txt", list);
    const auto r = test::run_program(
        KAVOLTA_BINARY,
        {"-i", "list.txt", "--ligand-cutoff", "6.5", "--report", "r.html", "--pymol", "s.pml", "--chimerax", "s.cxc"},
        nullptr, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json data = report_data(read_file(dir.path() + "/r.html"));
    const std::map<std::string, std::string> pymol = pymol_sites(read_file(dir.path() + "/s.pml"));
    const std::string chimerax = read_file(dir.path() + "/s.cxc");
    ASSERT_EQ(data["targets"].size(), 8u);
    std::size_t index = 0;
    for (const auto& [ligand, lines] : forms) {
        const nlohmann::json& first = data["targets"][index];
        ASSERT_TRUE(first.contains("atoms")) << lines[0];
        for (const std::string& line : lines) {
            SCOPED_TRACE(line);
            const nlohmann::json& t = data["targets"][index++];
            ASSERT_TRUE(t.contains("atoms"));
            EXPECT_GT(t["atoms"]["residues"].size(), 20u);
            EXPECT_EQ(t["atoms"]["residues"], first["atoms"]["residues"]);
            std::vector<std::string> names;
            for (const auto& g : t["atoms"]["ligands"]) names.push_back(g[2]);
            EXPECT_NE(std::find(names.begin(), names.end(), ligand), names.end()) << t["atoms"]["ligands"];
            EXPECT_EQ(t["atoms"]["ligands"], first["atoms"]["ligands"]);
            // A site named by its ligand says which ligand it was made from.
            if (line.find("ligand:") != std::string::npos) {
                const int group = t["atoms"]["ligand_group"];
                EXPECT_EQ(t["atoms"]["ligands"][group][2], ligand);
            }
        }
    }
    // In the scripts, every form selects the same residues (the objects are ranked by d1; each name ends with
    // its file's base name).
    std::map<std::string, std::set<std::string>> selections;
    for (const auto& [name, selection] : pymol) {
        EXPECT_EQ(selection.find("none"), std::string::npos) << name;
        selections[name.find("5dt0") != std::string::npos ? "SKE" : "REA"].insert(selection);
    }
    EXPECT_EQ(selections["SKE"].size(), 1u);
    EXPECT_EQ(selections["REA"].size(), 1u);
    EXPECT_EQ(pymol.size(), 9u);
    EXPECT_NE(chimerax.find("show (#9/A:"), std::string::npos) << chimerax;
}

// Any path that exists is opened: the scripts quote it by each language's
// rules. Python (PyMOL) reads a string literal; ChimeraX reads a quoted word
// up to the first quote mark not escaped by a backslash, then replaces the
// backslash escapes as a Python string literal does. Both give a text that
// the file functions turn back into the path's bytes (UTF-8, and a byte
// that is not UTF-8 as its surrogate escape). Checked here by Python itself.
TEST(ViewerScripts, PathsAreQuotedSoThatEachProgramReadsTheSameBytes) {
    const std::vector<std::string> paths = {"structures/5dt0.pdb",
                                            "caf\xc3\xa9_\xc3\xbc.pdb",
                                            "it's.pdb",
                                            "say\"hi\".pdb",
                                            "back\\slash.pdb",
                                            "semi;colon #1.pdb",
                                            "tab\there.pdb",
                                            "latin1_\xe9.pdb",
                                            "emoji_\xf0\x9f\x92\x8a.pdb",
                                            "\xff\xfe"};
    std::string literals;
    for (const std::string& path : paths) literals += python_string(path) + "\n" + chimerax_word(path) + "\n";
    const std::string check =
        "import ast, os, re, sys\n"
        "quoted = re.compile(r'\"([^\"\\\\]|\\\\.)*\"$')\n"
        "for n, line in enumerate(sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]):\n"
        "    if n % 2 == 1 and not quoted.match(line): print('not one quoted word: ' + line); continue\n"
        "    if n % 2 == 0 and not line.isascii(): print('not ASCII: ' + line); continue\n"
        "    print(os.fsencode(ast.literal_eval(line)).hex())\n";
    const auto r = test::run_program({"/usr/bin/python3", "-c", check}, &literals, "");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    for (const std::string& path : paths) {
        std::string hex;
        for (unsigned char c : path) hex += format("%02x", c);
        for (const char* program : {"Python", "ChimeraX"}) {
            std::string line;
            std::getline(out, line);
            EXPECT_EQ(line, hex) << program << " reads " << python_string(path) << " / " << chimerax_word(path);
        }
    }
}

TEST(ViewerScripts, NegativeViewTopIsRefused) {
    const auto r = run_kavolta({"-i", "list_kinase.txt", "--view-top", "-1", "--pymol", "/dev/null"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("ERROR:\tThe number of targets to view cannot be negative (--view-top -1)."),
              std::string::npos);
}

TEST(HeteroGroups, NonWaterGroupsOfPdbAndMol2Files) {
    struct Case {
        const char* file;
        const char* group;
        std::size_t heavy_atoms;
    };
    for (const Case& c : {Case{"structures/5dt0.pdb", "SKE", 27}, Case{"structures/5dt0.mol2", "SKE", 27},
                          Case{"structures/1ldn_A.pdb", "NAD", 44}}) {
        const auto groups = read_hetero_groups(data_path(c.file));
        std::size_t found = 0;
        for (const HeteroGroup& g : groups) {
            EXPECT_NE(g.name, "HOH") << c.file;
            for (const HeteroAtom& a : g.atoms) EXPECT_NE(a.element, "H") << c.file;
            if (g.name == c.group && found == 0) found = g.atoms.size();
        }
        EXPECT_EQ(found, c.heavy_atoms) << c.file;
    }
    EXPECT_TRUE(read_hetero_groups(data_path("structures/no_such_file.pdb")).empty());
    EXPECT_TRUE(read_hetero_groups(data_path("sites/5dt0_SKE_A401.txt")).empty());
}

TEST(ProgressLine, TextGivesCountRateTimesAndBestD1) {
    EXPECT_EQ(progress_text(12, 40, 4.0, 0.21344), "12/40 targets  3.00/s  elapsed 0:04  left 0:09  best d1 0.2134");
    EXPECT_EQ(progress_text(3, -1, 3725.0, -1.0), "3 targets  0.00/s  elapsed 1:02:05");
    EXPECT_EQ(progress_text(500, 1000, 10.0, 0.0), "500/1000 targets  50/s  elapsed 0:10  left 0:10  best d1 0.0000");
}

// Runs kavolta under a pseudo-terminal (script(1)) and returns what the terminal received.
std::string run_on_terminal(const std::string& command) {
    const std::string full = "cd " + data_path("") + " && script -qec '" + command + "' /dev/null </dev/null";
    std::FILE* pipe = popen(full.c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    // The terminal turns each line feed into a carriage return and a line feed.
    return std::regex_replace(out, std::regex("\r\n"), "\n");
}

// Under --shard the progress line counts the targets of the run's share.
TEST(ProgressLine, CountsTheTargetsOfTheRunsShare) {
    TempDir dir;
    std::string text = "# a comment line\nref.pdb ref.txt\n";
    for (int t = 1; t <= 7; ++t) text += "t" + std::to_string(t) + ".pdb site.txt\n";
    const std::string list = dir.write("list.txt", text);
    const struct {
        Shard shard;
        long long targets;
    } cases[] = {{{0, 1}, 7}, {{0, 3}, 3}, {{1, 3}, 2}, {{2, 3}, 2}, {{6, 8}, 1}, {{7, 8}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shard.index) + "/" + std::to_string(c.shard.count));
        EXPECT_EQ(count_targets(list, c.shard), c.targets);
    }
    EXPECT_EQ(count_targets(dir.path() + "/missing.txt", Shard{}), -1);
}

TEST(ProgressLine, DrawnOnATerminalLogErasedAtTheEndAndNeverMixedWithMessages) {
    TempDir dir;
    const std::string list = dir.write("list.txt", kKinaseList);
    const std::string options = " -i " + list + " -p 4 -q 2 --keep-going -o " + dir.path() + "/out.txt";
    const std::string terminal = run_on_terminal(std::string(KAVOLTA_BINARY) + options);
    ASSERT_NE(terminal.find("\r\033[K1/4 targets"), std::string::npos) << terminal;
    // Drawn again after the messages of the failed third target.
    EXPECT_NE(terminal.find("reading\nWARNING:\tSkipped target 3"), std::string::npos);
    EXPECT_NE(terminal.find(").\n\r\033[K3/4 targets"), std::string::npos);
    EXPECT_NE(terminal.find("best d1 0."), std::string::npos);
    // Erased at the end: the last thing on the terminal is the erasure.
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K");
    // Without the progress lines, the log is the one a file or pipe gets.
    const std::string log =
        std::regex_replace(std::regex_replace(terminal, std::regex("\r\033\\[K[0-9]+/[0-9]+ targets[^\r\n\033]*"), ""),
                           std::regex("\r\033\\[K"), "");
    const auto piped = run_kavolta({"-i", list, "-p", "4", "-q", "2", "--keep-going", "-o", dir.path() + "/out.txt"});
    EXPECT_FALSE(piped.err.empty());
    EXPECT_EQ(log, piped.err);
    EXPECT_EQ(piped.err.find('\033'), std::string::npos);

    // Not with -v, and not into a log file.
    EXPECT_EQ(run_on_terminal(std::string(KAVOLTA_BINARY) + options + " -v").find("targets"), std::string::npos);
    const std::string errfile = dir.path() + "/log.txt";
    EXPECT_EQ(run_on_terminal(std::string(KAVOLTA_BINARY) + options + " -e " + errfile), "");
    EXPECT_EQ(read_file(errfile), piped.err);
}

}  // namespace
}  // namespace kavolta
