// Listed residues that a structure file lacks: a chain the file lacks
// altogether is said once, naming the chain, the file and the file's chains;
// the residues missing from a chain that is there keep their own lines. The
// plain PDB and MOL2 files keep a line per residue unless asked otherwise.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "structure/structure_reader.h"
#include "support.h"

namespace kavolta {
namespace {

using test::data_path;
using test::read_file;
using test::TempDir;

// The 5DT0 site (chain A only) with two residues of a chain B that no form of the file has, and one residue of
// chain A that it lacks.
Protein listed_site(const std::string& structure) {
    Protein site;
    site.file_name = structure;
    for (const auto& [chain, number] :
         std::vector<std::pair<char, int>>{{'A', 137}, {'B', 10}, {'A', 9999}, {'B', 11}}) {
        Residue r;
        r.chain = chain;
        r.number = number;
        site.residues.push_back(r);
    }
    return site;
}

std::string reading_error(Protein site, MissingChains plain_files) {
    std::ostringstream log;
    try {
        input_read_protein(site, log, plain_files);
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::MissingResidue);
        return e.what();
    }
    return "read without an error";
}

std::string replaced(std::string text, const std::string& path) {
    for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + path.size()))
        text.replace(at, 2, path);
    return text;
}

TEST(MissingChain, SaidOnceBesideTheResiduesMissingFromChainsThatAreThere) {
    TempDir dir;
    const std::string pdb = data_path("structures/5dt0.pdb");
    const std::string mol2 = data_path("structures/5dt0.mol2");
    const std::string pdb_gz = dir.write("5dt0.pdb.gz", test::gzip(read_file(pdb)));
    const std::string mol2_gz = dir.write("5dt0.mol2.gz", test::gzip(read_file(mol2)));
    const std::string cif = data_path("mmcif_converted/5dt0.cif.gz");
    const std::string chain_b =
        "ERROR:\tChain B is not in file \"%s\": none of its 2 listed residues is there (the "
        "file's chains: A).\n";
    struct Case {
        std::string structure;
        MissingChains plain_files;
        std::string error;
    };
    const std::vector<Case> cases = {
        // The designed messages of plain files: one line per residue, whatever its chain.
        {pdb, MissingChains::EachResidue,
         "ERROR:\tResidue B 10 is missing in file \"%s\".\nERROR:\tResidue A 9999 is missing in file \"%s\".\n"
         "ERROR:\tResidue B 11 is missing in file \"%s\".\nERROR:\tNot all residues were found in PDB file \"%s\".\n"},
        {mol2, MissingChains::EachResidue,
         "ERROR:\tResidue B 10 (Subs -1) is missing in file \"%s\".\nERROR:\tResidue A 9999 (Subs -1) is missing in "
         "file \"%s\".\nERROR:\tResidue B 11 (Subs -1) is missing in file \"%s\".\nERROR:\tNot all residues were found "
         "in SYBMOL2 file \"%s\".\n"},
        // Asked for (a check of the input list): the chain once, at its first residue, in list order.
        {pdb, MissingChains::ChainOnce,
         chain_b + "ERROR:\tResidue A 9999 is missing in file \"%s\".\nERROR:\tNot all residues were found in PDB file "
                   "\"%s\".\n"},
        {mol2, MissingChains::ChainOnce,
         chain_b + "ERROR:\tResidue A 9999 (Subs -1) is missing in file \"%s\".\nERROR:\tNot all residues were found "
                   "in SYBMOL2 file \"%s\".\n"},
        // Gzipped and mmCIF files always.
        {pdb_gz, MissingChains::EachResidue,
         chain_b + "ERROR:\tResidue A 9999 is missing in file \"%s\".\nERROR:\tNot all residues were found in PDB file "
                   "\"%s\".\n"},
        {mol2_gz, MissingChains::EachResidue,
         chain_b + "ERROR:\tResidue A 9999 (Subs -1) is missing in file \"%s\".\nERROR:\tNot all residues were found "
                   "in SYBMOL2 file \"%s\".\n"},
        {cif, MissingChains::EachResidue,
         chain_b + "ERROR:\tResidue A 9999 is missing in file \"%s\".\nERROR:\tNot all residues were found in mmCIF "
                   "file \"%s\".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure);
        EXPECT_EQ(reading_error(listed_site(c.structure), c.plain_files), replaced(c.error, c.structure));
    }
}

// Chains as a residue list writes them: "-" for the blank chain, "[AA]" for a
// name of several characters; one listed residue is said in the singular.
TEST(MissingChain, NamedAsAResidueListWritesThem) {
    TempDir dir;
    const std::string path =
        dir.write("two_chains.cif",
                  "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.type_symbol\n_atom_site.auth_atom_id\n"
                  "_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n"
                  "_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
                  "ATOM C CA GLY AA 1 0 0 0\nATOM C CA GLY . 2 1 0 0\n");
    Protein site;
    site.file_name = path;
    for (const auto& [chain, long_chain] :
         std::vector<std::pair<char, std::string>>{{'A', ""}, {' ', ""}, {'A', "AB"}}) {
        Residue r;
        r.chain = chain;
        r.long_chain = long_chain;
        r.number = 1;
        site.residues.push_back(r);
    }
    // The blank chain of the file (".") is there: its residue 1 is missing on its own line.
    EXPECT_EQ(reading_error(site, MissingChains::EachResidue),
              replaced("ERROR:\tChain A is not in file \"%s\": its listed residue is missing (the file's chains: [AA], "
                       "-).\nERROR:\tResidue   1 is missing in file \"%s\".\nERROR:\tChain [AB] is not in file \"%s\": "
                       "its listed residue is missing (the file's chains: [AA], -).\nERROR:\tNot all residues were "
                       "found in mmCIF file \"%s\".\n",
                       path));
}

}  // namespace
}  // namespace kavolta
