// Ligand transfer: a hit's own ligand moved onto the reference is the hit's matrix applied, by hand, to the ligand as
// gemmi reads it from the structure file; --transfer-ligands writes one mmCIF block or SDF record per hit that gemmi
// and a line count read back, in the table's order; what cannot be written is refused before any work.
#include "report/ligand_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "report/transfer_file.h"
#include "support.h"

namespace kavolta {
namespace {

using test::data_path;
using test::read_file;
using test::run_kavolta;
using test::run_program;
using test::RunResult;
using test::TempDir;

double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// x_ref = R x + t, written out.
Point by_hand(const Matrix3& r, const Point& t, const Point& p) {
    return Point{r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + t.x,
                 r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + t.y,
                 r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + t.z};
}

// A record whose site view holds two groups, the second its own ligand (with a hydrogen), moved by a real rotation.
TargetResult record_with_ligand() {
    TargetResult r;
    r.index = 7;
    r.target = "entries/x.pdb";
    r.site = "sites/x:LIG A 5.txt";
    const double c = std::cos(0.7), s = std::sin(0.7);
    r.rotation = Matrix3{{{c, -s, 0}, {s * 0.6, c * 0.6, -0.8}, {s * 0.8, c * 0.8, 0.6}}};
    r.translation = Point{1.25, -3.5, 10.125};
    auto view = std::make_shared<SiteView>();
    view->ligands.push_back(ViewLigand{"SO4", "A", 1, ' ', {{"S", "S", {9, 9, 9}}}});
    view->ligands.push_back(ViewLigand{
        "LIG", "A", 5, 'B', {{"C1", "C", {1.5, 2.25, -3}}, {"H1", "H", {2, 2, -3}}, {"N2", "N", {0.1, 3, 4}}}});
    view->ligand = "LIG chain A number 5 insertion B";
    view->ligand_index = 1;
    r.view = view;
    return r;
}

TEST(LigandTransfer, MovesTheOwnLigandsHeavyAtomsByTheRecordsMatrix) {
    const TargetResult r = record_with_ligand();
    const std::optional<TransferredLigand> t = transferred_ligand(r);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->block, "t7_x_LIG_A_5_txt");
    EXPECT_EQ(t->ligand, "LIG chain A number 5 insertion B");
    EXPECT_EQ(t->group.name, "LIG");
    EXPECT_EQ(t->group.insertion, 'B');
    const ViewLigand& own = r.view->ligands[1];
    ASSERT_EQ(t->group.atoms.size(), 2u) << "the hydrogen is left out";
    for (std::size_t k = 0; k < 2; ++k) {
        const ViewAtom& from = own.atoms[k == 0 ? 0 : 2];
        const Point expected = by_hand(r.rotation, r.translation, from.coord);
        EXPECT_EQ(t->group.atoms[k].name, from.name);
        EXPECT_EQ(t->group.atoms[k].coord.x, expected.x);
        EXPECT_EQ(t->group.atoms[k].coord.y, expected.y);
        EXPECT_EQ(t->group.atoms[k].coord.z, expected.z);
    }
    // The report moves the whole view the same way: the same doubles.
    SiteView moved = *r.view;
    move_site_view(moved, r.rotation, r.translation);
    EXPECT_EQ(moved.ligands[1].atoms[2].coord.x, t->group.atoms[1].coord.x);
    EXPECT_EQ(moved.ligands[1].atoms[2].coord.z, t->group.atoms[1].coord.z);
}

TEST(LigandTransfer, NothingWithoutAScoredSiteMadeFromALigand) {
    TargetResult failed = record_with_ligand();
    failed.failure = ErrorKind::Structure;
    TargetResult no_view = record_with_ligand();
    no_view.view.reset();
    TargetResult pocket = record_with_ligand();
    auto view = std::make_shared<SiteView>(*pocket.view);
    view->ligand_index = -1;
    view->ligand.clear();
    pocket.view = view;
    for (const TargetResult* r : {&failed, &no_view, &pocket}) EXPECT_FALSE(transferred_ligand(*r));
}

TEST(LigandTransfer, BlockNamesAreWordsOfTheIndexAndTheSitesBaseName) {
    const struct {
        long long index;
        const char* site;
        const char* name;
    } cases[] = {
        {3, "sites/1ldn_A_NAD_A352.txt", "t3_1ldn_A_NAD_A352_txt"},
        {12, "1abc:NAD:A:1", "t12_1abc_NAD_A_1"},
        {1, "ligand:SKE:A", "t1_ligand_SKE_A"},
        {2, "dir/\xc3\xa9 x;'\"\n.txt", "t2____x_____txt"},
        {4, "", "t4"},
        {5, "sites/", "t5"},
    };
    for (const auto& c : cases) EXPECT_EQ(transfer_block_name(c.index, c.site), c.name) << c.site;
    EXPECT_EQ(transfer_block_name(1, std::string(100, 'a')), "t1_" + std::string(64, 'a'));
}

TEST(LigandTransfer, FormatsFromTheSuffix) {
    const struct {
        const char* path;
        std::optional<TransferFormat> format;
    } cases[] = {
        {"out/l.cif", TransferFormat::Mmcif},
        {"L.MMCIF", TransferFormat::Mmcif},
        {"l.sdf", TransferFormat::Sdf},
        {"l.Mol", TransferFormat::Sdf},
        {"l.pdb", std::nullopt},
        {"l.cif.gz", std::nullopt},
        {"sdf", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(transfer_format(c.path), c.format) << c.path;
}

// Bonds by covalent radii: a C-C single bond, C=O and C-Fe are bonded, two carbons 2.2 apart are not, nor an atom
// of unknown element.
TEST(LigandTransfer, BondsByDistance) {
    const std::vector<ViewAtom> atoms{{"C1", "C", {0, 0, 0}},       {"C2", "C", {1.54, 0, 0}},
                                      {"O3", "O", {1.54, 1.23, 0}}, {"C4", "C", {-2.2, 0, 0}},
                                      {"FE", "Fe", {0, 0, 2.0}},    {"X", "", {0, 0, 0.1}}};
    const std::vector<std::pair<int, int>> bonds = distance_bonds(atoms);
    const std::vector<std::pair<int, int>> expected{{0, 1}, {0, 4}, {1, 2}};
    EXPECT_EQ(bonds, expected);
}

// An SDF text's records, each checked line by line: counts line, atom and
// bond blocks of those sizes, "M  END", data items, "$$$$". Gives each
// record's title and atom positions.
std::vector<std::pair<std::string, std::vector<Point>>> sdf_records(const std::string& text) {
    std::vector<std::pair<std::string, std::vector<Point>>> records;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto& record = records.emplace_back(line, std::vector<Point>{});
        std::string program, comment, counts;
        std::getline(in, program);
        std::getline(in, comment);
        std::getline(in, counts);
        EXPECT_EQ(program, "  Kavolta           3D");
        EXPECT_LE(comment.size(), 80u);
        EXPECT_EQ(counts.size(), 39u);
        EXPECT_EQ(counts.substr(33), " V2000");
        const int atoms = std::stoi(counts.substr(0, 3)), bonds = std::stoi(counts.substr(3, 3));
        for (int k = 0; k < atoms; ++k) {
            std::getline(in, line);
            EXPECT_EQ(line.size(), 69u) << line;
            record.second.push_back(
                Point{std::stod(line.substr(0, 10)), std::stod(line.substr(10, 10)), std::stod(line.substr(20, 10))});
        }
        for (int k = 0; k < bonds; ++k) {
            std::getline(in, line);
            const int a = std::stoi(line.substr(0, 3)), b = std::stoi(line.substr(3, 3));
            EXPECT_TRUE(a >= 1 && a < b && b <= atoms) << line;
            EXPECT_EQ(line.substr(6), "  1  0");
        }
        std::getline(in, line);
        EXPECT_EQ(line, "M  END");
        while (std::getline(in, line) && line != "$$$$") {
            EXPECT_EQ(line.rfind("> <kavolta_", 0), 0u) << line;
            std::getline(in, line);
            EXPECT_FALSE(line.empty());
            std::getline(in, line);
            EXPECT_EQ(line, "");
        }
        EXPECT_EQ(line, "$$$$");
    }
    return records;
}

// The heavy atoms of a hetero group of a PDB file, as gemmi reads them.
std::vector<Point> gemmi_ligand(const std::string& pdb, const std::string& name, const std::string& chain, int number) {
    const gemmi::Structure st = gemmi::read_pdb_file(pdb);
    std::vector<Point> atoms;
    for (const gemmi::Residue& r : st.models.at(0).find_chain(chain)->residues)
        if (r.name == name && r.seqid.num.value == number)
            for (const gemmi::Atom& a : r.atoms)
                if (!a.is_hydrogen() && (a.altloc == '\0' || a.altloc == 'A'))
                    atoms.push_back({a.pos.x, a.pos.y, a.pos.z});
    return atoms;
}

Point mean(const std::vector<Point>& points) {
    Point c;
    for (const Point& p : points) c = Point{c.x + p.x, c.y + p.y, c.z + p.z};
    const double n = static_cast<double>(points.size());
    return Point{c.x / n, c.y / n, c.z / n};
}

// The NAD site of lactate dehydrogenase against its MOL2 copy, three related NAD sites and two unrelated ones; the
// files hold one block per hit, in the order of the table, each the JSON record's matrix applied by hand to the
// ligand as gemmi reads it; related NADs land in the reference's pocket.
TEST(LigandTransferRun, WritesEachHitsLigandInTheReferencesFrame) {
    TempDir dir;
    const std::string json = dir.path() + "/hits.jsonl", sdf = dir.path() + "/hits.sdf", cif = dir.path() + "/hits.cif";
    const RunResult r =
        run_kavolta({"-i", "list_nad.txt", "-o", dir.path() + "/out.txt", "--json", json, "--transfer-ligands", sdf});
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult again =
        run_kavolta({"-i", "list_nad.txt", "-o", dir.path() + "/out2.txt", "--transfer-ligands", cif});
    ASSERT_EQ(again.status, 0) << again.err;

    std::map<long long, nlohmann::json> records;
    std::istringstream lines(read_file(json));
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json j = nlohmann::json::parse(line);
        if (j.contains("index") && j.contains("rotation")) records[j["index"].get<long long>()] = j;
    }
    const auto sdf_blocks = sdf_records(read_file(sdf));
    const gemmi::cif::Document doc = gemmi::cif::read_file(cif);
    ASSERT_EQ(sdf_blocks.size(), 6u) << "every target's site was made from its ligand";
    ASSERT_EQ(doc.blocks.size(), sdf_blocks.size());

    const struct {
        long long index;
        const char* block;
        const char* pdb;  // the target's structure as gemmi reads it (none: a MOL2 target)
        const char* ligand;
        const char* chain;
        int number;
    } hits[] = {
        {2, "t2_1emd_A_NAD_A314_txt", "structures/1emd_A.pdb", "NAD", "A", 314},
        {3, "t3_1o6z_A_NAD_A3001_txt", "structures/1o6z_A.pdb", "NAD", "A", 3001},
        {6, "t6_5dt0_SKE_A401_txt", "structures/5dt0.pdb", "SKE", "A", 401},
    };
    const std::vector<Point> reference_nad = gemmi_ligand(data_path("structures/1ldn_A.pdb"), "NAD", "A", 352);
    for (const auto& h : hits) {
        const auto& [title, sdf_atoms] = sdf_blocks[static_cast<std::size_t>(h.index - 1)];
        EXPECT_EQ(title, h.block);
        const gemmi::cif::Block& block = doc.blocks[static_cast<std::size_t>(h.index - 1)];
        EXPECT_EQ(block.name, h.block);
        EXPECT_EQ(gemmi::cif::as_int(*block.find_value("_kavolta_transfer.target_index")), h.index);
        const gemmi::Structure st = gemmi::make_structure_from_block(block);
        const gemmi::Residue& residue = st.models.at(0).chains.at(0).residues.at(0);
        EXPECT_EQ(residue.name, h.ligand);
        EXPECT_EQ(residue.seqid.num.value, h.number);

        const nlohmann::json& j = records.at(h.index);
        Matrix3 rotation;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) rotation[i][k] = j["rotation"][i][k].get<double>();
        const Point translation{j["translation"][0].get<double>(), j["translation"][1].get<double>(),
                                j["translation"][2].get<double>()};
        const std::vector<Point> original = gemmi_ligand(data_path(h.pdb), h.ligand, h.chain, h.number);
        ASSERT_EQ(sdf_atoms.size(), original.size()) << h.block;
        ASSERT_EQ(residue.atoms.size(), original.size()) << h.block;
        for (std::size_t k = 0; k < original.size(); ++k) {
            const Point expected = by_hand(rotation, translation, original[k]);
            EXPECT_LT(distance(sdf_atoms[k], expected), 0.0001 * std::sqrt(3.0)) << h.block << " atom " << k;
            const gemmi::Position& p = residue.atoms[k].pos;
            EXPECT_LT(distance(Point{p.x, p.y, p.z}, expected), 0.001 * std::sqrt(3.0)) << h.block << " atom " << k;
        }
        // The related NAD sites bring their ligand into the reference's pocket; the kinase inhibitor lands elsewhere.
        const double off = distance(mean(sdf_atoms), mean(reference_nad));
        if (std::string(h.ligand) == "NAD")
            EXPECT_LT(off, 1.0) << h.block;
        else
            EXPECT_GT(off, 2.0) << h.block;
    }
    // The MOL2 copy of the reference brings its NAD exactly onto the reference's (its atoms in another order).
    const auto& [copy_title, copy_atoms] = sdf_blocks[0];
    EXPECT_EQ(copy_title, "t1_1ldn_A_NAD_A352_txt");
    ASSERT_EQ(copy_atoms.size(), reference_nad.size());
    for (const Point& p : copy_atoms) {
        double nearest = 1e9;
        for (const Point& q : reference_nad) nearest = std::min(nearest, distance(p, q));
        EXPECT_LT(nearest, 0.001);
    }
}

// --sort, --top and --max-evalue: the transferred ligands are the table's hits, in its order; a site from another
// file's ligand (2C6E's docked LIG) and a residue list without its "# ligand:" line transfer nothing.
TEST(LigandTransferRun, FollowsTheTablesHits) {
    TempDir dir;
    const std::string plain =
        dir.write("plain.txt", test::residue_lines(read_file(data_path("sites/1hpv_478_blank200.txt"))));
    const std::string list = dir.write("list.txt",
                                       "structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n"
                                       "structures/2hhb.pdb sites/2hhb_HEM_B1.txt\n"
                                       "structures/aurka_protein_2c6e.pdb sites/aurka_protein_2c6e_LIG_d1.txt\n"
                                       "structures/1hpv.pdb " +
                                           plain +
                                           "\n"
                                           "structures/5dt0.mol2 sites/5dt0_SKE_A401.txt\n"
                                           "structures/1ldn_A.pdb ligand:NAD\n");
    const std::map<std::string, std::string> blocks{
        {"1", "t1_2hhb_HEM_B1_txt"}, {"4", "t4_5dt0_SKE_A401_txt"}, {"5", "t5_ligand_NAD"}};
    const struct {
        std::vector<std::string> options;
        std::size_t blocks;  // of the rows the table lists
    } cases[] = {
        {{"--sort", "--top", "4"}, 2},  // the top 4 leave out the NAD site, the worst hit
        {{"--max-evalue", "0.05"}, 1},  // only the MOL2 copy of the reference is a hit
        {{}, 3},
    };
    for (const auto& c : cases) {
        const std::string table = dir.path() + "/t.tsv", sdf = dir.path() + "/l.sdf";
        std::vector<std::string> args{"-i",  list,      "-o",  dir.path() + "/out.txt", "--ligand-cutoff",
                                      "6.5", "--table", table, "--transfer-ligands",    sdf};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run_kavolta(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected;
        std::istringstream rows(read_file(table));
        std::string row;
        std::getline(rows, row);
        while (std::getline(rows, row))
            if (const auto b = blocks.find(row.substr(0, row.find('\t'))); b != blocks.end())
                expected.push_back(b->second);
        EXPECT_EQ(expected.size(), c.blocks) << read_file(table);
        std::vector<std::string> titles;
        for (const auto& [title, atoms] : sdf_records(read_file(sdf))) titles.push_back(title);
        EXPECT_EQ(titles, expected) << c.options.size();
    }
}

// The option adds to the report and the scripts and changes nothing else in them: the scripts with the transferred
// ligands' lines taken out, and the report with its "transferred" data taken out, are those of the run without it.
TEST(LigandTransferRun, AddsToTheViewsAndChangesNothingElse) {
    TempDir dir;
    const auto views = [&](const std::string& name, bool transfer) {
        std::vector<std::string> args{"-i",         "list_nad.txt",
                                      "-o",         dir.path() + "/" + name + ".txt",
                                      "-p",         "4",
                                      "-q",         "2",
                                      "--report",   dir.path() + "/" + name + ".html",
                                      "--pymol",    dir.path() + "/" + name + ".pml",
                                      "--chimerax", dir.path() + "/" + name + ".cxc"};
        if (transfer) args.insert(args.end(), {"--transfer-ligands", dir.path() + "/l.sdf"});
        const RunResult r = run_kavolta(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string page = read_file(dir.path() + "/" + name + ".html");
        const std::string date = "\"date\":\"";
        const std::size_t at = page.find(date) + date.size();
        page.erase(at, page.find('"', at) - at);
        return std::array<std::string, 3>{page, read_file(dir.path() + "/" + name + ".pml"),
                                          read_file(dir.path() + "/" + name + ".cxc")};
    };
    const auto plain = views("plain", false);
    auto with = views("with", true);

    // The report: one "transferred" object per target, each a ligand of the file.
    std::size_t objects = 0;
    for (std::size_t at = with[0].find(",\"transferred\":{"); at != std::string::npos;
         at = with[0].find(",\"transferred\":{", at)) {
        with[0].erase(at, with[0].find('}', at) + 1 - at);
        ++objects;
    }
    EXPECT_EQ(objects, sdf_records(read_file(dir.path() + "/l.sdf")).size());
    EXPECT_EQ(with[0], plain[0]);
    // PyMOL: the helper, one call per target and nothing else.
    std::istringstream pymol(with[1]);
    std::string kept, line;
    bool helper = false;
    long long calls = 0;
    while (std::getline(pymol, line)) {
        if (line.rfind("def kavolta_transferred(", 0) == 0) helper = true;
        if (helper) {
            helper = !line.empty();
            continue;
        }
        if (line.rfind("kavolta_transferred(", 0) == 0) {
            ++calls;
            continue;
        }
        kept += line + "\n";
    }
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(kept, plain[1]);
    // ChimeraX: the copies come after the sites, before the last line (the view).
    const std::size_t last = plain[2].rfind('\n', plain[2].size() - 2) + 1;
    EXPECT_EQ(with[2].substr(0, last), plain[2].substr(0, last));
    EXPECT_EQ(with[2].substr(with[2].size() - (plain[2].size() - last)), plain[2].substr(last));
    EXPECT_NE(with[2].find("combine #3 retainIds true modelId 9 name transferred_r002_5mdh_A\ndelete #9 & ~(#9/A:334 & :NAD)\n"), std::string::npos)
        << with[2];
}

// What cannot be written is refused before any work, naming the option, and no file is made.
TEST(LigandTransferRun, RefusesWhatItCannotWrite) {
    TempDir dir;
    const std::string list = dir.write("list.txt",
                                       "structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n"
                                       "structures/5dt0.mol2 sites/5dt0_SKE_A401.txt\n");
    const std::string out = dir.path() + "/l";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--transfer-ligands", out + ".pdb"},
         "ERROR:\t--transfer-ligands " + out +
             ".pdb: the file's suffix chooses its format: .cif or .mmcif for mmCIF, .sdf or .mol for SDF.\n"},
        {{"--transfer-ligands", out + ".sdf", "--table", out + ".sdf"},
         "ERROR:\t--table " + out + ".sdf and --transfer-ligands " + out +
             ".sdf name the same file: give each output a file of its own.\n"},
        {{"--transfer-ligands", list + ".sdf", "--library", "no.db", "--prefilter", "3", "--prefilter-only"},
         "ERROR:\t--prefilter-only makes no search: there are no hits whose ligands to transfer "
         "(--transfer-ligands).\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-i", list, "-o", dir.path() + "/out.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_kavolta(args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(std::filesystem::exists(out + ".pdb") || std::filesystem::exists(out + ".sdf"));
    }
    const RunResult merge = run_program({KAVOLTA_MERGE_BINARY, "--transfer-ligands", out + ".txt", list});
    EXPECT_EQ(merge.status, 2);
    EXPECT_EQ(merge.err, "ERROR:\t--transfer-ligands " + out +
                             ".txt: the file's suffix chooses its format: .cif or .mmcif for mmCIF, .sdf or .mol for "
                             "SDF.\n");
}

}  // namespace
}  // namespace kavolta
