// Which hetero groups are ligands: entity records, the residue-name and bond
// fallback, additives and ions; mmCIF files without group_PDB; hydrogen-only groups.
#include "site/ligand_perception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "structure/structure_atoms.h"
#include "support.h"

namespace {

using kavolta::format;
using kavolta::HeteroKind;
using kavolta::test::data_path;
using kavolta::test::read_file;
using kavolta::test::residue_lines;
using kavolta::test::run_kavolta;
using kavolta::test::run_kavolta_site;
using kavolta::test::RunResult;
using kavolta::test::TempDir;

struct FixtureAtom {
    const char* record;  // ATOM or HETATM
    const char* name;
    const char* residue;
    int number;
    double x, y, z;
    const char* element;
    const char* entity;  // mmCIF entity id
};

// A chain of two residues (ASN 1, and a selenomethionine 2 bonded to it), an
// N-linked sugar on ASN 1 with a second sugar on it, a free sugar, glycerol,
// a zinc ion, a drug, a free glutamate and a group of hydrogens only.
const std::vector<FixtureAtom> kFixture = {
    {"ATOM", "N", "ASN", 1, 0.0, 0.0, 0.0, "N", "1"},
    {"ATOM", "CA", "ASN", 1, 1.45, 0.0, 0.0, "C", "1"},
    {"ATOM", "C", "ASN", 1, 2.0, 1.4, 0.0, "C", "1"},
    {"ATOM", "O", "ASN", 1, 1.3, 2.4, 0.0, "O", "1"},
    {"ATOM", "CB", "ASN", 1, 2.0, -0.8, 1.2, "C", "1"},
    {"ATOM", "CG", "ASN", 1, 1.6, -2.2, 1.2, "C", "1"},
    {"ATOM", "ND2", "ASN", 1, 2.3, -3.1, 1.9, "N", "1"},
    {"HETATM", "N", "MSE", 2, 3.3, 1.5, 0.0, "N", "1"},
    {"HETATM", "CA", "MSE", 2, 4.0, 2.7, 0.0, "C", "1"},
    {"HETATM", "SE", "MSE", 2, 5.5, 2.7, 1.5, "SE", "1"},
    {"HETATM", "C1", "NAG", 10, 2.0, -4.5, 2.0, "C", "3"},
    {"HETATM", "C2", "NAG", 10, 2.5, -5.4, 3.0, "C", "3"},
    {"HETATM", "O4", "NAG", 10, 3.5, -6.4, 3.0, "O", "3"},
    {"HETATM", "C1", "NAG", 11, 4.5, -7.2, 3.5, "C", "3"},
    {"HETATM", "C2", "NAG", 11, 5.0, -8.2, 4.5, "C", "3"},
    {"HETATM", "C1", "GAL", 20, 30.0, 0.0, 0.0, "C", "2"},
    {"HETATM", "C2", "GAL", 20, 31.5, 0.0, 0.0, "C", "2"},
    {"HETATM", "C1", "GOL", 30, 0.0, 20.0, 0.0, "C", "4"},
    {"HETATM", "O1", "GOL", 30, 1.4, 20.0, 0.0, "O", "4"},
    {"HETATM", "ZN", "ZN", 40, 0.0, 0.0, 20.0, "ZN", "5"},
    {"HETATM", "C1", "DRG", 50, 10.0, 10.0, 10.0, "C", "6"},
    {"HETATM", "N1", "DRG", 50, 11.4, 10.0, 10.0, "N", "6"},
    {"HETATM", "CA", "GLU", 60, -20.0, 0.0, 0.0, "C", "7"},
    {"HETATM", "CB", "GLU", 60, -21.5, 0.0, 0.0, "C", "7"},
    {"HETATM", "H1", "HYD", 70, -10.0, 0.0, 0.0, "H", "8"},
    {"HETATM", "O", "HOH", 80, -30.0, 0.0, 0.0, "O", "9"},
};

std::string pdb_text() {
    std::string out;
    int serial = 1;
    for (const FixtureAtom& a : kFixture)
        out += format("%-6s%5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00 20.00          %2s\n", a.record, serial++,
                      std::string(a.name).size() < 4 ? (" " + std::string(a.name)).c_str() : a.name, a.residue,
                      a.number, a.x, a.y, a.z, a.element);
    return out + "END\n";
}

// The same atoms as gemmi writes mmCIF: no group_PDB, entities instead.
std::string mmcif_text() {
    std::string out =
        "data_t\nloop_\n_entity.id\n_entity.type\n1 polymer\n2 non-polymer\n3 branched\n4 non-polymer\n"
        "5 non-polymer\n6 non-polymer\n7 non-polymer\n8 non-polymer\n9 water\n"
        "loop_\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n"
        "_atom_site.label_asym_id\n_atom_site.label_entity_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
        "_atom_site.Cartn_z\n_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
    int serial = 1;
    for (const FixtureAtom& a : kFixture)
        out += format("%d %s %s %s A %s %.3f %.3f %.3f %d A 1\n", serial++, a.element, a.name, a.residue, a.entity, a.x,
                      a.y, a.z, a.number);
    return out;
}

std::string kinds(const std::string& path) {
    std::string out;
    for (const kavolta::LigandCopy& c : kavolta::ligand_copies(kavolta::read_structure_atoms(path)))
        out += c.name + " " + std::to_string(c.number) + " " + std::string(kavolta::hetero_kind_name(c.kind)) + "\n";
    return out;
}

// The file's entities decide where it has them; a PDB file is read by names
// and bonds: a modified residue bonded to the chain, sugars attached to it
// (directly or through another sugar), while the free sugar and the free
// amino acid stay ligands. Water is never listed.
TEST(LigandPerception, KindsFromEntitiesAndFromNamesAndBonds) {
    TempDir dir;
    const std::string expected_pdb =
        "MSE 2 modified residue\nNAG 10 glycan\nNAG 11 glycan\nGAL 20 ligand\nGOL 30 additive\nZN 40 ion\n"
        "DRG 50 ligand\nGLU 60 ligand\nHYD 70 no heavy atom\n";
    EXPECT_EQ(kinds(dir.write("t.pdb", pdb_text())), expected_pdb);
    // In mmCIF: the polymer entity holds the modified residue, the branched
    // entity is the glycan, the free glutamate is a non-polymer.
    EXPECT_EQ(kinds(dir.write("t.cif", mmcif_text())), expected_pdb);
}

TEST(LigandPerception, WhichGroupsMakeSitesWhenNotNamed) {
    kavolta::LigandCopy c;
    c.heavy_atoms = 6;
    const struct {
        HeteroKind kind;
        int heavy_atoms;
        kavolta::LigandRules rules;
        bool site;
    } cases[] = {
        {HeteroKind::Ligand, 6, {}, true},
        {HeteroKind::Ligand, 5, {}, false},
        {HeteroKind::Ligand, 5, {5, false}, true},
        {HeteroKind::Ion, 1, {}, false},
        {HeteroKind::Ion, 1, {1, false}, true},
        {HeteroKind::Additive, 6, {}, false},
        {HeteroKind::Additive, 6, {6, true}, true},
        {HeteroKind::ModifiedResidue, 8, {1, true}, false},
        {HeteroKind::Glycan, 14, {1, true}, false},
        {HeteroKind::NoHeavyAtom, 0, {0, true}, false},
    };
    for (const auto& k : cases) {
        c.kind = k.kind;
        c.heavy_atoms = k.heavy_atoms;
        EXPECT_EQ(kavolta::makes_site(c, k.rules), k.site)
            << kavolta::hetero_kind_name(k.kind) << " " << k.heavy_atoms << " min " << k.rules.min_heavy_atoms;
    }
    for (const char* name : {"GOL", "EDO", "SO4", "PEG", "MPD", "TRS", "EPE", "DMS"})
        EXPECT_TRUE(kavolta::is_crystallisation_additive(name)) << name;
    for (const char* name : {"NAD", "HEM", "ATP", "LAC", "REA"})
        EXPECT_FALSE(kavolta::is_crystallisation_additive(name)) << name;
}

// gemmi's own mmCIF writer leaves out _atom_site.group_PDB: entries converted
// by it give the very sites of their PDB form, in kavolta-site, in its folder
// recipe and in a screen.
TEST(LigandPerception, EntriesWithoutGroupColumnGiveTheSitesOfTheirPdbForm) {
    const struct {
        const char* entry;
        const char* ligand;
    } sites[] = {
        {"1ldn_A", "NAD:A:352"}, {"1emd_A", "NAD:A:314"}, {"1o6z_A", "NAD:A:3001"}, {"5mdh_A", "NAD:A:334"},
        {"2hhb", "HEM:A:1"},     {"2hhb", "HEM:B:1"},     {"5dt0", "SKE:A:401"},    {"1hpv", "478:_:200"},
    };
    std::string pdb_list, cif_list;
    for (const auto& s : sites) {
        SCOPED_TRACE(s.entry);
        const std::string pdb = std::string("structures/") + s.entry + ".pdb";
        const std::string cif = std::string("mmcif_converted/") + s.entry + ".cif.gz";
        RunResult a = run_kavolta_site({pdb, "--ligand", s.ligand});
        RunResult b = run_kavolta_site({cif, "--ligand", s.ligand});
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(residue_lines(b.out), residue_lines(a.out));
        EXPECT_EQ(kinds(data_path(cif)), kinds(data_path(pdb)));
        pdb_list += pdb + " ligand:" + s.ligand + "\n";
        cif_list += cif + " ligand:" + s.ligand + "\n";
    }
    RunResult folder = run_kavolta_site({"--folder", "mmcif_converted", "--ligand", "NAD"});
    EXPECT_EQ(folder.status, 0) << folder.err;
    EXPECT_EQ(residue_lines(folder.out),
              "mmcif_converted/1emd_A.cif.gz ligand:NAD:A:314\nmmcif_converted/1ldn_A.cif.gz ligand:NAD:A:352\n"
              "mmcif_converted/1o6z_A.cif.gz ligand:NAD:A:3001\nmmcif_converted/5mdh_A.cif.gz ligand:NAD:A:334\n");
    // The screens give the same output, the file names aside.
    RunResult by_pdb = run_kavolta({"-p", "4", "-q", "2", "--ligand-cutoff", "6.5"}, &pdb_list);
    RunResult by_cif = run_kavolta({"-p", "4", "-q", "2", "--ligand-cutoff", "6.5"}, &cif_list);
    ASSERT_EQ(by_cif.status, 0) << by_cif.err;
    std::string renamed = by_cif.out;
    for (const auto& s : sites) {
        const std::string cif = std::string("mmcif_converted/") + s.entry + ".cif.gz";
        for (std::size_t at = renamed.find(cif); at != std::string::npos; at = renamed.find(cif))
            renamed.replace(at, cif.size(), std::string("structures/") + s.entry + ".pdb");
    }
    EXPECT_EQ(renamed, by_pdb.out);
}

// A group of hydrogens only is no ligand: naming it is an error that names
// it, a screen with --keep-going skips its target, and it is never a crash.
TEST(LigandPerception, HydrogenOnlyGroupIsAnErrorNamingIt) {
    TempDir dir;
    std::string pdb = read_file(data_path("structures/1hpv.pdb"));
    pdb.insert(pdb.find("\nHETATM") + 1,
               "HETATM 9001  H1  HYD A 900      10.000  15.000   5.000  1.00 20.00           H\n"
               "HETATM 9002  H2  HYD A 900      10.700  15.000   5.000  1.00 20.00           H\n");
    const std::string file = dir.write("1hpv_h.pdb", pdb);
    RunResult site = run_kavolta_site({file, "--ligand", "HYD"});
    EXPECT_EQ(site.status, 1);
    EXPECT_EQ(site.err, "ERROR:\tLigand HYD chain A number 900 has no heavy atom (hydrogens only) in file \"" + file +
                            "\".\n");
    EXPECT_NE(run_kavolta_site({file}).out.find("HYD\tA\t900\t0\tHYD:A:900\tno heavy atom\n"), std::string::npos);

    const std::string list = "structures/1hpv.pdb ligand:478:_:200\n" + file + " ligand:HYD\n" + file + " ligand:478\n";
    RunResult screen = run_kavolta({"-p", "0", "-q", "0", "--ligand-cutoff", "6.5", "--keep-going"}, &list);
    EXPECT_EQ(screen.status, 3) << screen.err;
    EXPECT_NE(screen.err.find("has no heavy atom (hydrogens only)"), std::string::npos) << screen.err;
    EXPECT_NE(screen.out.find(file + "\t43\t"), std::string::npos) << screen.out;
}

TEST(KavoltaSiteFolder, SeveralNamesEveryCopyAndNothingFound) {
    TempDir dir;
    for (const char* name : {"structures/2hhb.pdb", "structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz"})
        kavolta::test::write_file(dir.path() + "/" + std::filesystem::path(name).filename().string(),
                                  read_file(data_path(name)));
    RunResult first = run_kavolta_site({"--folder", dir.path(), "--ligand", "NAD,HEM"});
    EXPECT_EQ(residue_lines(first.out),
              dir.path() + "/1ldn_A.pdb ligand:NAD:A:352\n" + dir.path() + "/2hhb.pdb ligand:HEM:A:1\n");
    RunResult every = run_kavolta_site({"--folder", dir.path(), "--ligand", "HEM,REA", "--all-copies"});
    EXPECT_EQ(every.status, 0) << every.err;
    EXPECT_EQ(residue_lines(every.out), dir.path() + "/1cbs.cif.gz ligand:REA:A:200\n" + dir.path() +
                                            "/2hhb.pdb ligand:HEM:A:1\n" + dir.path() + "/2hhb.pdb ligand:HEM:B:1\n" +
                                            dir.path() + "/2hhb.pdb ligand:HEM:C:1\n" + dir.path() +
                                            "/2hhb.pdb ligand:HEM:D:1\n");
    // Nothing found: an error, and no list written.
    const std::string out = dir.path() + "/list.txt";
    RunResult none = run_kavolta_site({"--folder", dir.path(), "--ligand", "ATP,nad", "-o", out});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "ERROR:\tNo structure file of folder " + dir.path() +
                            " holds ligand ATP or nad (3 structure files, 0 skipped).\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(run_kavolta_site({"structures/2hhb.pdb", "--ligand", "HEM", "--all-copies"}).status, 2);
}

}  // namespace
