// kavolta-annotate end to end: an apo structure's pockets screened against a library of real sites; each pocket's rows
// are those of kavolta's screen of "STRUCTURE pocket:N", byte for byte; the bytes do not depend on the threads; what
// cannot be annotated is refused with a message naming the file, leaving earlier outputs untouched.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bundled_entries.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using kavolta::test::data_path;
using kavolta::test::lines_of;
using kavolta::test::read_file;
using kavolta::test::run_program;
using kavolta::test::RunResult;
using kavolta::test::TempDir;
using kavolta::test::with;
using kavolta::test::write_file;

// The lactate dehydrogenase of tests/data with every HETATM record removed (its NAD, waters and ions gone), and a
// library of the ligand sites of the other bundled entries: its NAD-binding relatives (malate dehydrogenases) among
// them, its own entry not.
class Annotate : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fs::create_directories(folder() + "/entries");
        for (const char* f : {"1o6z_A.pdb", "5mdh_A.pdb", "1emd_A.pdb", "2hhb.pdb", "5dt0.pdb", "1hpv.pdb"})
            fs::copy_file(data_path(std::string("structures/") + f), folder() + "/entries/" + f);
        fs::copy_file(data_path("mmcif/1cbs.cif.gz"), folder() + "/entries/1cbs.cif.gz");
        const RunResult built = run_program(with({KAVOLTA_DB_BINARY}, {"build", "sites.db", "entries"}), nullptr, folder());
        ASSERT_EQ(built.status, 0) << built.err;
        std::string apo;
        for (const std::string& line : lines_of(read_file(data_path("structures/1ldn_A.pdb"))))
            if (line.rfind("HETATM", 0) != 0) apo += line + "\n";
        write_file(folder() + "/apo.pdb", apo);
        apo_ = apo;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static const std::string& folder() { return dir_->path(); }
    static RunResult annotate(const std::vector<std::string>& args) {
        return run_program(with({KAVOLTA_ANNOTATE_BINARY}, args), nullptr, folder());
    }
    static RunResult kavolta(const std::vector<std::string>& args) {
        return run_program(with({KAVOLTA_BINARY}, args), nullptr, folder());
    }
    static std::string file(const std::string& name) { return read_file(folder() + "/" + name); }

    static TempDir* dir_;
    static std::string apo_;
};
TempDir* Annotate::dir_ = nullptr;
std::string Annotate::apo_;

// The NAD cleft of the apo structure is its best pocket, and its best hit is a relative's NAD site.
TEST_F(Annotate, TheApoStructuresNadPocketFindsARelativesNadSite) {
    const RunResult r = annotate({"apo.pdb", "--library", "sites.db", "--pockets", "2", "--top", "3", "--table", "a.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines_of(file("a.tsv"));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 12), "pocket\tindex");
    EXPECT_TRUE(std::regex_search(rows[1], std::regex("^1\t[0-9]+\tentries/(5mdh_A|1o6z_A|1emd_A)\\.pdb\t\\w+:NAD:A:")))
        << rows[1];
}

// Each pocket's rows are kavolta's rows for the list "apo.pdb pocket:N" screened with the same library, prefilter,
// cutoff, --sort and --top, byte for byte: in the table (after the pocket column), in the JSON target lines
// (without their "pocket" field) and in the transferred ligands (each record's name after "p<N>_"). The pockets
// follow in rank order, and each has its JSON line before its hits. The prefilter's ranking is passed to each
// pocket's screen as given to kavolta: under the cascade, both stages' columns; under the triplet ranking, its
// scores.
TEST_F(Annotate, EachPocketsRowsAreKavoltasScreenOfThePocket) {
    // The apo PDB structure, and a gzipped mmCIF entry that the library holds.
    fs::copy_file(data_path("mmcif/1cbs.cif.gz"), folder() + "/cbs.cif.gz", fs::copy_options::overwrite_existing);
    const struct {
        std::string structure;
        std::vector<std::string> ranking;  // given to both programs
    } cases[] = {
        {"apo.pdb", {}},
        {"cbs.cif.gz", {}},
        {"apo.pdb", {"--prefilter-ranking", "cascade"}},
        {"cbs.cif.gz", {"--prefilter-coarse"}},
        {"apo.pdb", {"--prefilter-ranking", "triplets"}},
    };
    for (const auto& c : cases) {
        const std::string& structure = c.structure;
        SCOPED_TRACE(structure + (c.ranking.empty() ? "" : " " + c.ranking.front()));
        const RunResult r = annotate(with({structure, "--library", "sites.db", "--pockets", "3", "--top", "4",
                                           "--prefilter", "6", "--significance", "--table", "same.tsv", "--json",
                                           "same.jsonl", "--transfer-ligands", "same.sdf"},
                                          c.ranking));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string head = lines_of(file("same.jsonl")).front();
        const std::size_t at = head.find("\"pockets_found\":");
        ASSERT_NE(at, std::string::npos) << head;
        const int pockets = std::min(3, std::stoi(head.substr(at + 16)));
        std::string expected_table, expected_json, expected_sdf;
        for (int n = 1; n <= pockets; ++n) {
            write_file(folder() + "/pocket.txt", structure + " pocket:" + std::to_string(n) + "\n");
            const RunResult k = kavolta(with({"-i", "pocket.txt", "-o", "k.txt", "--library", "sites.db",
                                              "--ligand-cutoff", "6.5", "--prefilter", "6", "--sort", "--top", "4",
                                              "--significance", "--table", "k.tsv", "--json", "k.jsonl",
                                              "--transfer-ligands", "k.sdf"},
                                             c.ranking));
            ASSERT_EQ(k.status, 0) << k.err;
            const std::vector<std::string> table = lines_of(file("k.tsv"));
            for (std::size_t i = n == 1 ? 0 : 1; i < table.size(); ++i)
                expected_table += (i == 0 ? std::string("pocket") : std::to_string(n)) + "\t" + table[i] + "\n";
            expected_json += "pocket " + std::to_string(n) + "\n";
            for (const std::string& line : lines_of(file("k.jsonl")))
                if (line.rfind("{\"record\":\"target\"", 0) == 0) expected_json += line + "\n";
            // An SDF record's first line is its name.
            bool title = true;
            for (const std::string& line : lines_of(file("k.sdf"))) {
                expected_sdf += (title ? "p" + std::to_string(n) + "_" : "") + line + "\n";
                title = line == "$$$$";
            }
        }
        EXPECT_NE(expected_sdf.find("p1_t"), std::string::npos) << "pocket 1 has a hit made from a ligand";
        const bool cascade = !c.ranking.empty() && c.ranking.back() != "triplets";
        EXPECT_EQ(expected_table.find("\tdescriptor_rank\n") != std::string::npos, cascade);
        EXPECT_EQ(lines_of(file("same.jsonl")).front().find("\"prefilter_coarse\":true") != std::string::npos, cascade);
        EXPECT_EQ(file("same.tsv"), expected_table);
        EXPECT_EQ(file("same.sdf"), expected_sdf);
        std::string json;
        const std::string field = "\"pocket\":";
        for (const std::string& line : lines_of(file("same.jsonl"))) {
            if (line.rfind("{\"record\":\"pocket\",\"pocket\":", 0) == 0) {
                json += "pocket " + line.substr(28, line.find(',', 28) - 28) + "\n";
            } else if (line.rfind("{\"record\":\"target\"," + field, 0) == 0) {
                const std::size_t from = line.find(field), to = line.find(',', from);
                json += line.substr(0, from) + line.substr(to + 1) + "\n";
            }
        }
        EXPECT_EQ(json, expected_json);
    }
}

// One thread or several: the same table, JSON, viewer scripts and page (but for its date).
TEST_F(Annotate, TheBytesDoNotDependOnTheThreads) {
    auto outputs = [](const std::string& threads) {
        const RunResult r = annotate({"apo.pdb", "--library", "sites.db", "--pockets", "3", "--top", "5", "--threads",
                                      threads, "--table", "t.tsv", "--json", "t.jsonl", "--report", "t.html",
                                      "--pymol", "t.pml", "--chimerax", "t.cxc"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string page = std::regex_replace(file("t.html"), std::regex("\"date\":\"[^\"]*\""), "");
        return std::vector<std::string>{file("t.tsv"), file("t.jsonl"), page, file("t.pml"), file("t.cxc")};
    };
    const std::vector<std::string> one = outputs("1");
    EXPECT_EQ(outputs("4"), one);
    EXPECT_EQ(outputs("0"), one);
}

// The ChimeraX script (PyMOL's is run in PyMOL by tests/viewers): the structure is model #1, each pocket's lining
// residues are named, and each hit of the table, pocket by pocket and best first, is the next model, moved by the
// table's matrix at its precision; the best hit of each pocket is shown, the others and their transferred ligands
// hidden.
TEST_F(Annotate, TheChimeraxScriptMovesEachHitByItsTablesMatrix) {
    const RunResult r = annotate({"apo.pdb", "--library", "sites.db", "--pockets", "3", "--top", "3", "--table",
                                  "v.tsv", "--chimerax", "v.cxc", "--transfer-ligands", "v.sdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cxc = file("v.cxc");
    EXPECT_NE(cxc.find("\nclose session\nopen \"apo.pdb\"\nrename #1 structure_apo\n"), std::string::npos) << cxc;
    const std::vector<std::string> rows = lines_of(file("v.tsv"));
    ASSERT_GT(rows.size(), 3u);
    int model = 1;
    std::string pocket;
    int rank = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> f;
        std::istringstream row(rows[i]);
        for (std::string field; std::getline(row, field, '\t');) f.push_back(field);
        ASSERT_EQ(f[13], "ok") << rows[i];
        rank = f[0] == pocket ? rank + 1 : 1;
        if (rank == 1) {
            pocket = f[0];
            EXPECT_NE(cxc.find("\nname pocket" + pocket + " (#1/A:"), std::string::npos) << pocket;
        }
        // Columns after "pocket": index, target, ..., r11 (15) ... t3 (26).
        std::string base = f[2].substr(f[2].rfind('/') + 1);
        base = std::regex_replace(base.substr(0, base.rfind('.')), std::regex("[^A-Za-z0-9]"), "_");
        const std::string name = "p" + pocket + "_r00" + std::to_string(rank) + "_" + base;
        const std::string m = "#" + std::to_string(++model);
        SCOPED_TRACE(name);
        EXPECT_NE(cxc.find("rename " + m + " " + name + "\n"), std::string::npos);
        EXPECT_NE(cxc.find("view matrix models " + m + "," + f[15] + "," + f[16] + "," + f[17] + "," + f[24] + "," +
                           f[18] + "," + f[19] + "," + f[20] + "," + f[25] + "," + f[21] + "," + f[22] + "," + f[23] +
                           "," + f[26] + "\n"),
                  std::string::npos);
        EXPECT_EQ(cxc.find("hide " + m + " models\n") != std::string::npos, rank > 1);
        EXPECT_NE(cxc.find("combine " + m + " retainIds true modelId "), std::string::npos) << "its transferred ligand";
    }
    EXPECT_NE(cxc.find("name transferred_p1_r001_"), std::string::npos);
}

// What cannot be annotated: an ERROR line naming the file and the reason, a non-zero status, and the outputs as
// they were (an earlier table kept, no file made).
TEST_F(Annotate, RefusalsNameTheProblemAndLeaveOutputsUntouched) {
    std::string peptide, coarse, stretch;
    for (const std::string& line : lines_of(file("apo.pdb"))) {
        if (line.rfind("ATOM", 0) != 0) continue;
        const int number = std::stoi(line.substr(22, 4));
        if (number < 27) peptide += line + "\n";
        if (line.substr(12, 4) == " CA ") coarse += line + "\n";
        if (number <= 50) stretch += line + "\n";
    }
    write_file(folder() + "/peptide.pdb", peptide);
    write_file(folder() + "/coarse.pdb", coarse);
    write_file(folder() + "/stretch.pdb", stretch);
    write_file(folder() + "/a b.pdb", file("apo.pdb"));
    fs::copy_file(data_path("structures/1ldn_A.mol2"), folder() + "/ldh.mol2", fs::copy_options::overwrite_existing);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;  // the start of the log
    } cases[] = {
        {{"stretch.pdb", "--library", "sites.db"}, 1, "ERROR:\tNo pocket found in file \"stretch.pdb\""},
        {{"peptide.pdb", "--library", "sites.db"}, 1, "ERROR:\tNo pockets in file \"peptide.pdb\": it holds 12 protein"},
        {{"coarse.pdb", "--library", "sites.db"}, 1, "ERROR:\tNo pockets in file \"coarse.pdb\": its 316 residues"},
        {{"ldh.mol2", "--library", "sites.db"}, 1, "ERROR:\tPockets need a PDB or mmCIF structure"},
        {{"missing.pdb", "--library", "sites.db"}, 1, "ERROR:\t"},
        {{"apo.pdb", "--library", "missing.db"}, 1, "ERROR:\t"},
        {{"apo.pdb"}, 2, "ERROR:\tGive the site library to search (--library LIB)."},
        {{"apo.pdb", "--library", "sites.db", "--pockets", "0"}, 2, "ERROR:\t"},
        {{"apo.pdb", "--library", "sites.db", "--prefilter", "0"}, 2, "ERROR:\t"},
        {{"apo.pdb", "--library", "sites.db", "--prefilter-ranking", "fast"}, 2,
         "ERROR:\t--prefilter-ranking is descriptor, cascade, predicted or triplets, not \"fast\"."},
        {{"apo.pdb", "--library", "sites.db", "--no-prefilter", "--prefilter-coarse"}, 2,
         "ERROR:\t--prefilter-coarse re-ranks the sites of --prefilter K"},
        {{"apo.pdb", "--library", "sites.db", "--no-prefilter", "--prefilter-ranking", "descriptor"}, 2,
         "ERROR:\t--prefilter-ranking chooses how --prefilter K ranks"},
        {{"apo.pdb", "--library", "sites.db", "--cutoff", "-1"}, 2, "ERROR:\t"},
        {{"apo.pdb", "apo.pdb", "--library", "sites.db"}, 2, "ERROR:\tGive one structure to annotate, not 2."},
        {{"apo.pdb", "--library", "sites.db", "--table", "apo.pdb"}, 2, "ERROR:\t"},
        {{"apo.pdb", "--library", "sites.db", "--pymol", "sites.db"}, 2, "ERROR:\t"},
        {{"apo.pdb", "--library", "sites.db", "--transfer-ligands", "moved.pdb"}, 2, "ERROR:\t--transfer-ligands moved.pdb"},
        {{"a b.pdb", "--library", "sites.db"}, 2, "ERROR:\tCannot annotate \"a b.pdb\": a structure's path must not"},
    };
    for (const auto& c : cases) {
        write_file(folder() + "/kept.tsv", "earlier\n");
        fs::remove(folder() + "/new.jsonl");
        fs::remove(folder() + "/new.pml");
        // The case's own options come last: its --table (--pymol) stands.
        const RunResult r =
            annotate(with({"--table", "kept.tsv", "--json", "new.jsonl", "--pymol", "new.pml"}, c.args));
        const std::string what = c.args[0] + " " + c.args.back();
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find('\n'), std::string::npos) << what;
        EXPECT_EQ(file("kept.tsv"), "earlier\n") << what;
        EXPECT_FALSE(fs::exists(folder() + "/new.jsonl")) << what;
        EXPECT_FALSE(fs::exists(folder() + "/new.pml")) << what;
    }
    EXPECT_EQ(file("apo.pdb"), apo_) << "the structure named as the table is left as it was";
}

// Names from files are data on the page: a structure named like markup cannot open a tag or a comment.
TEST_F(Annotate, ANameLikeMarkupStaysDataOnThePage) {
    const std::string name = "<b>\"x'&<!--.pdb";
    write_file(folder() + "/" + name, file("apo.pdb"));
    const RunResult r = annotate({name, "--library", "sites.db", "--pockets", "1", "--top", "2", "--report", "m.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = file("m.html");
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("x'&<!--"), std::string::npos);
    EXPECT_NE(page.find("\\u003cb>\\\"x'&\\u003c!--.pdb"), std::string::npos);
}

// A library without a site: every pocket is listed with no hit, the status is 4 (nothing screened) as for kavolta.
TEST_F(Annotate, ALibraryWithoutSitesScreensNothing) {
    fs::create_directories(folder() + "/empty");
    ASSERT_EQ(run_program(with({KAVOLTA_DB_BINARY}, {"build", "empty.db", "empty"}), nullptr, folder()).status, 0);
    const RunResult r = annotate({"apo.pdb", "--library", "empty.db", "--json", "empty.jsonl"});
    EXPECT_EQ(r.status, 4) << r.err;
    const std::string json = file("empty.jsonl");
    EXPECT_NE(json.find("{\"record\":\"pocket\",\"pocket\":1,"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"record\":\"end\",\"pockets\":3,\"hits\":0}"), std::string::npos) << json;
}

// A warning that every pocket's screen repeats is written once: a library whose one site warns on every load (an
// atom of an element the reader does not know) gives its summary line once for three pockets.
TEST_F(Annotate, ARepeatedWarningIsWrittenOnce) {
    fs::create_directories(folder() + "/warning");
    std::string entry;
    // Residue 27 of the NAD site without its CB: reading the site warns.
    for (const std::string& line : lines_of(read_file(data_path("structures/1o6z_A.pdb"))))
        if (!(line.rfind("ATOM", 0) == 0 && std::stoi(line.substr(22, 4)) == 27 && line.substr(12, 4) == " CB "))
            entry += line + "\n";
    write_file(folder() + "/warning/1o6z_A.pdb", entry);
    ASSERT_EQ(run_program(with({KAVOLTA_DB_BINARY}, {"build", "warning.db", "warning"}), nullptr, folder()).status, 0);
    const RunResult r = annotate({"apo.pdb", "--library", "warning.db", "--pockets", "3", "--top", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string held = "WARNING:\tReading and scoring 1 of the library's sites gave";
    EXPECT_NE(r.err.find(held), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(held), r.err.rfind(held)) << r.err;
    EXPECT_EQ(annotate({"apo.pdb", "--library", "warning.db", "--pockets", "3", "--quiet"}).err, "");
}

}  // namespace
