// Structure files as users have them: mmCIF, gzip, several models. An entry
// gives the same site, and the same results, in every format.
// gemmi's mmCIF writer, with the C library's snprintf (Debian ships gemmi without its stb_sprintf).
#define GEMMI_WRITE_IMPLEMENTATION
#define USE_STD_SNPRINTF
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <gemmi/pdb.hpp>
#include <gemmi/to_cif.hpp>
#include <gemmi/to_mmcif.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "site/residue_list.h"
#include "structure/mmcif_reader.h"
#include "structure/structure_atoms.h"
#include "structure/structure_reader.h"
#include "structure/structure_text.h"
#include "support.h"

namespace {

using kavolta::Error;
using kavolta::format;
using kavolta::Protein;
using kavolta::test::data_path;
using kavolta::test::gzip;
using kavolta::test::read_file;
using kavolta::test::run_kavolta;
using kavolta::test::RunResult;
using kavolta::test::TempDir;
using kavolta::test::write_file;

// A structure written as mmCIF by gemmi, with the group_PDB column (ATOM or
// HETATM) that entries of the PDB archive have.
void write_mmcif(const gemmi::Structure& st, const std::string& out) {
    gemmi::MmcifOutputGroups groups(true);
    groups.group_pdb = true;
    std::ofstream os(out, std::ios::binary);
    gemmi::cif::write_cif_to_stream(os, gemmi::make_mmcif_document(st, groups), gemmi::cif::Style::Pdbx);
}

// The PDB file converted to mmCIF by gemmi, as a user would convert it.
void convert_to_mmcif(const std::string& pdb, const std::string& out) { write_mmcif(gemmi::read_pdb_file(pdb), out); }

void gzip_file(const std::string& in, const std::string& out) { write_file(out, gzip(read_file(in))); }

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

struct Entry {
    const char* structure;  // under tests/data/structures, without its suffix
    const char* suffix;     // ".pdb" or ".mol2"
    const char* site;       // under tests/data/sites
};

// Reference first. Insertion codes and alternate locations (1o6z_A), blank
// chains (1hpv, aurka), hydrogens (aurka), two chains (2hhb), MOL2 files.
const Entry kEntries[] = {
    {"1ldn_A", ".pdb", "1ldn_A_NAD_A352.txt"},
    {"1ldn_A", ".mol2", "1ldn_A_NAD_A352.txt"},
    {"1emd_A", ".pdb", "1emd_A_NAD_A314.txt"},
    {"1o6z_A", ".pdb", "1o6z_A_NAD_A3001.txt"},
    {"5mdh_A", ".mol2", "5mdh_A_NAD_A334.txt"},
    {"2hhb", ".pdb", "2hhb_HEM_B1.txt"},
    {"5dt0", ".pdb", "5dt0_SKE_A401.txt"},
    {"1hpv", ".pdb", "1hpv_478_blank200.txt"},
    {"aurka_protein_2c6e", ".pdb", "aurka_protein_2c6e_LIG_d1.txt"},
};

// Runs the entries at the default grid with each structure file named by
// `copy` (which makes the copy in `dir`), and gives output and log with the
// copies' names put back to the originals'.
RunResult run_copies(const TempDir& dir, std::string (*copy)(const TempDir&, const Entry&, int),
                     const std::vector<std::string>& args = {}) {
    std::string list;
    std::vector<std::pair<std::string, std::string>> names;
    int i = 0;
    for (const Entry& e : kEntries) {
        const std::string original = std::string("structures/") + e.structure + e.suffix;
        const std::string name = copy ? copy(dir, e, i++) : original;
        names.emplace_back(name, original);
        list += name + " sites/" + e.site + "\n";
    }
    RunResult r = run_kavolta(args, &list);
    for (const auto& [name, original] : names) {
        r.out = replace_all(r.out, name, original);
        r.err = replace_all(r.err, name, original);
    }
    return r;
}

TEST(Formats, MmcifAndGzipCopiesGiveTheResultsOfTheirOriginalsAtTheDefaultGrid) {
    TempDir dir;
    const RunResult original = run_copies(dir, nullptr);
    ASSERT_EQ(original.status, 0) << original.err;
    ASSERT_NE(original.out.find("structures/aurka_protein_2c6e.pdb\t31\t"), std::string::npos) << original.out;

    // PDB files converted to mmCIF (both suffixes); MOL2 files gzipped.
    const RunResult mmcif = run_copies(dir, [](const TempDir& d, const Entry& e, int i) {
        const std::string source = data_path(std::string("structures/") + e.structure + e.suffix);
        if (std::string(e.suffix) == ".mol2") {
            const std::string name = d.path() + "/" + e.structure + ".mol2.gz";
            gzip_file(source, name);
            return name;
        }
        const std::string name = d.path() + "/" + e.structure + (i % 2 ? ".mmcif" : ".cif");
        convert_to_mmcif(source, name);
        return name;
    });
    EXPECT_EQ(mmcif.status, 0);
    EXPECT_EQ(mmcif.out, original.out);
    EXPECT_EQ(mmcif.err, original.err);

    // Gzipped copies: PDB under .pdb.gz, .ent and .ent.gz, mmCIF under .cif.gz
    // and .mmcif.gz (the reading is the point: a small grid).
    const std::vector<std::string> small{"-p", "4", "-q", "2"};
    const RunResult original_small = run_copies(dir, nullptr, small);
    ASSERT_EQ(original_small.status, 0);
    const RunResult gzipped = run_copies(
        dir,
        [](const TempDir& d, const Entry& e, int i) {
            const std::string source = data_path(std::string("structures/") + e.structure + e.suffix);
            const std::string base = d.path() + "/z_" + e.structure;
            if (std::string(e.suffix) == ".mol2") {
                gzip_file(source, base + ".mol2.gz");
                return base + ".mol2.gz";
            }
            switch (i % 5) {
                case 0:
                    gzip_file(source, base + ".pdb.gz");
                    return base + ".pdb.gz";
                case 1:
                    write_file(base + ".ent", read_file(source));
                    return base + ".ent";
                case 2:
                    gzip_file(source, base + ".ent.gz");
                    return base + ".ent.gz";
                case 3:
                    convert_to_mmcif(source, base + ".cif");
                    gzip_file(base + ".cif", base + ".cif.gz");
                    return base + ".cif.gz";
                default:
                    convert_to_mmcif(source, base + ".cif");
                    gzip_file(base + ".cif", base + ".mmcif.gz");
                    return base + ".mmcif.gz";
            }
        },
        small);
    EXPECT_EQ(gzipped.status, 0);
    EXPECT_EQ(gzipped.out, original_small.out);
    EXPECT_EQ(gzipped.err, original_small.err);
}

// Chain names of several characters (mmCIF auth_asym_id): "[AA] 12" in a residue list.
TEST(Formats, ChainsOfSeveralCharactersAreNamedInBrackets) {
    TempDir dir;
    gemmi::Structure st = gemmi::read_pdb_file(data_path("structures/1ldn_A.pdb"));
    for (gemmi::Chain& chain : st.models[0].chains)
        if (chain.name == "A") chain.name = "AA";
    const std::string cif = dir.path() + "/1ldn_AA.cif";
    write_mmcif(st, cif);
    // kavolta-site names the chain in brackets; the list scores as the original.
    const std::string list = dir.path() + "/site.txt";
    RunResult site = kavolta::test::run_kavolta_site({cif, "--ligand", "NAD:AA:352", "-o", list});
    ASSERT_EQ(site.status, 0) << site.err;
    std::string expected;
    std::istringstream bundled(read_file(data_path("sites/1ldn_A_NAD_A352.txt")));
    for (std::string line; std::getline(bundled, line);)
        if (!line.empty() && line[0] != '#') expected += "[AA] " + line.substr(2) + "\n";
    const std::string written = read_file(list);
    EXPECT_EQ(written.substr(written.find("\n[AA]") + 1), expected);

    const std::string input = "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt\n" + cif + " " + list + "\n";
    RunResult r = run_kavolta({}, &input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(cif + "\t43\t0.0000\t0.0000\t0.0000\t0.0000\t"), std::string::npos) << r.out;

    // A chain the file lacks; a one-character name that is only the start of
    // a longer one (each said once, with the file's chains); a bracket that
    // does not close.
    const struct {
        const char* list;
        std::string err;
    } cases[] = {
        {"[AA] 27\n[ZZ] 5\nA 27\n[A] 28\n",
         "ERROR:\tChain [ZZ] is not in file \"" + cif +
             "\": its listed residue is missing (the file's chains: [AA]).\nERROR:\tChain A is not in file \"" + cif +
             "\": none of its 2 listed residues is there (the file's chains: [AA]).\nERROR:\tNot all residues were "
             "found in mmCIF file \"" + cif + "\".\n"},
        {"[AA 27\n", "ERROR:\tBad chain name in line \"[AA 27\" of residue list file " + dir.path() +
                         "/bad.txt: write [CHAIN] NUMBER.\n"},
        {"[] 27\n", "ERROR:\tBad chain name in line \"[] 27\" of residue list file " + dir.path() +
                        "/bad.txt: write [CHAIN] NUMBER.\n"},
    };
    for (const auto& c : cases) {
        const std::string bad = dir.write("bad.txt", c.list);
        const std::string line = cif + " " + bad + "\n";
        RunResult e = run_kavolta({"-p", "0", "-q", "0"}, &line);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, c.err);
        EXPECT_EQ(e.out, "");
    }
    // For a PDB file the line reads as it always did: chain '[', number 0.
    const std::string pdb_line = "structures/1ldn_A.pdb " + dir.write("pdb.txt", "[AA] 27\n") + "\n";
    RunResult p = run_kavolta({"-p", "0", "-q", "0"}, &pdb_line);
    EXPECT_EQ(p.err.substr(0, 26), "ERROR:\tResidue [ 0 is miss");
}

// An aligned copy of a gzipped file is written inflated, of an mmCIF file as
// mmCIF: its atoms where the aligned copy of the PDB original has them.
TEST(Formats, AlignedCopiesOfMmcifAndGzipFiles) {
    TempDir dir;
    convert_to_mmcif(data_path("structures/5dt0.pdb"), dir.path() + "/5dt0.cif");
    gzip_file(data_path("structures/5dt0.pdb"), dir.path() + "/z5dt0.pdb.gz");
    const std::string site = data_path("sites/5dt0_SKE_A401.txt");
    const std::string input = data_path("structures/1ldn_A.pdb") + " " + data_path("sites/1ldn_A_NAD_A352.txt") + "\n" +
                              data_path("structures/5dt0.pdb") + " " + site + "\n" + dir.path() + "/5dt0.cif " + site +
                              "\n" + dir.path() + "/z5dt0.pdb.gz " + site + "\n";
    RunResult r = run_kavolta({"-p", "4", "-q", "2", "-a"}, &input, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pdb_copy = read_file(dir.path() + "/5dt0_kv_aligned.pdb");
    EXPECT_EQ(read_file(dir.path() + "/z5dt0_kv_aligned.pdb"), pdb_copy);
    const std::vector<kavolta::StructureAtom> from_pdb =
        kavolta::read_structure_atoms(dir.path() + "/5dt0_kv_aligned.pdb");
    const std::vector<kavolta::StructureAtom> from_cif =
        kavolta::read_structure_atoms(dir.path() + "/5dt0_kv_aligned.cif");
    ASSERT_EQ(from_cif.size(), from_pdb.size());
    for (std::size_t i = 0; i < from_pdb.size(); ++i) {
        EXPECT_EQ(from_cif[i].coord.x, from_pdb[i].coord.x) << i;
        EXPECT_EQ(from_cif[i].coord.y, from_pdb[i].coord.y) << i;
        EXPECT_EQ(from_cif[i].coord.z, from_pdb[i].coord.z) << i;
    }
    EXPECT_EQ(read_file(dir.path() + "/5dt0_kv_aligned.cif").rfind("# Modified by Kavolta Version 4.0\n", 0), 0u);
    // An mmCIF copy that cannot be written says it could not be opened for writing.
    std::filesystem::remove(dir.path() + "/5dt0_kv_aligned.cif");
    std::filesystem::create_directory(dir.path() + "/5dt0_kv_aligned.cif");
    r = run_kavolta({"-p", "4", "-q", "2", "-a"}, &input, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR:\tCannot open 5dt0_kv_aligned.cif for writing\n"), std::string::npos) << r.err;
}

// 2BEG: an NMR entry of ten models as mmCIF, and its first model as PDB.
TEST(Formats, TheFirstModelOfAnNmrEntryIsItsSite) {
    TempDir dir;
    const std::string list_file = dir.write("2beg.txt", "A 17\nA 18\nA 19\nA 20\nB 21\nB 22\nC 31\nC 32\nE 41\nE 42\n");
    const std::string input = "mmcif/2BEG.pdb.gz " + list_file + "\nmmcif/2BEG.cif.gz " + list_file + "\n";
    RunResult r = run_kavolta({}, &input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mmcif/2BEG.cif.gz\t10\t0.0000\t0.0000\t0.0000\t0.0000\t"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    // Read directly: every residue holds the heavy atoms of one model only.
    for (const char* name : {"mmcif/2BEG.pdb.gz", "mmcif/2BEG.cif.gz"}) {
        Protein pdb;
        pdb.file_name = data_path(name);
        pdb.residue_file_name = list_file;
        kavolta::read_residue_list(pdb);
        std::ostringstream log;
        kavolta::input_read_protein(pdb, log);
        EXPECT_EQ(pdb.residues[0].atom_count(), 8) << name;  // Leu A 17: 8 heavy atoms, then 11 hydrogens
    }
}

// A target that cannot be read ends the run with its error; what was written stays.
TEST(Formats, BadMmcifAndGzipTargetsAreErrorsNamingTheFile) {
    TempDir dir;
    const std::string gz = read_file(data_path("mmcif/1cbs.cif.gz"));
    const struct {
        std::string name;
        std::string content;
        std::string err;
    } cases[] = {
        {"cut.cif.gz", gz.substr(0, gz.size() - 100), "Cannot read gzip file \"%s\": the file is cut short.\n"},
        {"plain.pdb.gz", read_file(data_path("structures/5dt0.pdb")), "Cannot read gzip file \"%s\": not gzip data.\n"},
        {"none.cif", "data_x\n_cell.length_a 10\n", "No _atom_site table with coordinates in mmCIF file \"%s\".\n"},
        {"empty.mmcif", "", "No _atom_site table with coordinates in mmCIF file \"%s\".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.content);
        const std::string input = "structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n" + path + " sites/5dt0_SKE_A401.txt\n";
        RunResult r = run_kavolta({"-p", "0", "-q", "0"}, &input);
        EXPECT_EQ(r.status, 1);
        std::string err = "ERROR:\t" + c.err;
        err.replace(err.find("%s"), 2, path);
        EXPECT_EQ(r.err, err);
        EXPECT_NE(r.out.find("Reference:\n - Filename\t:\tstructures/5dt0.pdb\n"), std::string::npos);  // it stays
    }
}

TEST(Formats, GzipThatIsDamagedCutShortOrTooLargeIsRefused) {
    TempDir dir;
    const std::string text(100000, 'x');
    const std::string packed = gzip(text);
    const std::string whole = dir.write("f.gz", packed);
    EXPECT_EQ(kavolta::inflate_gzip_file(whole), text);
    EXPECT_EQ(kavolta::inflate_gzip_file(dir.write("two.gz", packed + packed)), text + text);  // two members
    EXPECT_EQ(kavolta::inflate_gzip_file(whole, text.size()), text);                           // exactly at the cap
    auto error_of = [&](const std::string& data, std::size_t cap) {
        const std::string path = dir.write("case.gz", data);
        try {
            kavolta::inflate_gzip_file(path, cap);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    std::string damaged = packed;
    damaged[damaged.size() - 6] ^= 0x55;  // in its check sum
    const struct {
        const char* what;
        std::string data;
        std::size_t cap;
        std::string error;
    } cases[] = {
        {"cut short", packed.substr(0, packed.size() / 2), kavolta::kMaxStructureBytes, "the file is cut short"},
        {"cut before its trailer", packed.substr(0, packed.size() - 4), kavolta::kMaxStructureBytes,
         "the file is cut short"},
        {"empty", "", kavolta::kMaxStructureBytes, "not gzip data"},
        {"plain text", "ATOM      1  CA  ALA A   1", kavolta::kMaxStructureBytes, "not gzip data"},
        {"damaged", damaged, kavolta::kMaxStructureBytes, "damaged data"},
        {"one byte beyond the cap", packed, text.size() - 1,
         format("it inflates to more than %zu bytes, the most a structure file may hold", text.size() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of(c.data, c.cap),
                  "ERROR:\tCannot read gzip file \"" + dir.path() + "/case.gz\": " + c.error + ".\n");
    }
}

// A gzip file of zeros that inflates `mebibytes` MiB: one block of a mebibyte,
// made once and repeated (each ends on a full flush, so it stands alone),
// then an empty last block and the trailer: megabytes on disk, made at once.
std::string gzipped_zeros(unsigned mebibytes) {
    const std::string mebibyte(std::size_t{1} << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    auto block = [&]() {
        std::string out(deflateBound(&z, mebibyte.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mebibyte.data()));
        z.avail_in = static_cast<uInt>(mebibyte.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string file = block();  // with the gzip header
    const std::string repeated = block();
    deflateEnd(&z);
    const uLong one_crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(mebibyte.data()),
                                static_cast<uInt>(mebibyte.size()));
    uLong crc = one_crc;
    for (unsigned i = 1; i < mebibytes; ++i) {
        file += repeated;
        crc = crc32_combine(crc, one_crc, static_cast<z_off_t>(mebibyte.size()));
    }
    file += std::string("\x01\x00\x00\xff\xff", 5);  // the last block: stored, empty
    const std::uint64_t size = std::uint64_t{mebibytes} << 20;
    for (int i = 0; i < 4; ++i) file += static_cast<char>((crc >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) file += static_cast<char>((size >> (8 * i)) & 0xff);
    return file;
}

// A gzip member that inflates beyond the 1 GiB cap is refused without being
// kept in memory: under a 512 MiB limit of address space it is still the cap
// that refuses it, not the memory running out. (A sanitizer's runtime needs
// more address space than any such limit: there, the message alone is checked.)
TEST(Formats, GzipBeyondTheCapIsRefusedWithoutBeingKept) {
    TempDir dir;
    const std::string big = dir.write("big.pdb.gz", gzipped_zeros(1025));
    EXPECT_EQ(kavolta::inflate_gzip_file(dir.write("small.gz", gzipped_zeros(2))), std::string(2 << 20, '\0'));
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 524288; ";
#endif
    const RunResult r = kavolta::test::run_program(
        {"/bin/sh", "-c", limit + "exec \"$0\" big.pdb.gz --ligand NAD", KAVOLTA_SITE_BINARY}, nullptr, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR:\tCannot read gzip file \"big.pdb.gz\": it inflates to more than 1073741824 bytes, the "
                     "most a structure file may hold.\n");
}

// A file that is not gzipped has the same cap: it is refused before it is read whole.
TEST(Formats, PlainStructureFileBeyondTheCapIsRefused) {
    TempDir dir;
    const std::string path = dir.write("big.cif", std::string(5000, 'x'));
    EXPECT_EQ(kavolta::read_structure_text(path, 5000).size(), 5000u);
    try {
        kavolta::read_structure_text(path, 4999);
        ADD_FAILURE() << "a file beyond the cap was read";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ERROR:\tCannot read file \"" + path +
                      "\": it holds more than 4999 bytes, the most a structure file may hold.\n");
    }
}

}  // namespace
