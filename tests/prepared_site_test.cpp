// Prepared sites: a site stored in a library scores with the very doubles of
// the site loaded from its file; damaged records are refused with a clear error.
#include "library/prepared_site.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <zlib.h>

#include "library/library_build.h"
#include "library/site_library.h"
#include "search/search.h"
#include "site/fingerprint.h"
#include "site/site_loader.h"
#include "support.h"

namespace {

using kavolta::Error;
using kavolta::PreparedSite;
using kavolta::Protein;
using kavolta::test::data_path;
using kavolta::test::read_file;
using kavolta::test::TempDir;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(const kavolta::Point& a, const kavolta::Point& b) {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

void expect_same_site(const Protein& a, const Protein& b) {
    EXPECT_TRUE(same_bits(a.center, b.center));
    ASSERT_EQ(a.residue_count(), b.residue_count());
    for (std::size_t i = 0; i < a.residues.size(); ++i) {
        const kavolta::Residue& x = a.residues[i];
        const kavolta::Residue& y = b.residues[i];
        SCOPED_TRACE(std::string(1, x.chain) + " " + std::to_string(x.number));
        EXPECT_EQ(x.number, y.number);
        EXPECT_EQ(x.chain, y.chain);
        EXPECT_EQ(x.long_chain, y.long_chain);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.index_ca, y.index_ca);
        EXPECT_EQ(x.index_cb, y.index_cb);
        EXPECT_TRUE(same_bits(x.center_of_mass, y.center_of_mass));
        ASSERT_EQ(x.atom_count(), y.atom_count());
        for (std::size_t k = 0; k < x.atoms.size(); ++k) {
            EXPECT_EQ(x.atoms[k].element, y.atoms[k].element);
            EXPECT_EQ(x.atoms[k].name, y.atoms[k].name);
            EXPECT_TRUE(same_bits(x.atoms[k].coord, y.atoms[k].coord));
        }
    }
}

struct Library {
    TempDir dir;
    std::string path;
};

// A library of one folder holding the given bundled files.
void build(Library& lib, const std::vector<std::string>& files) {
    for (const std::string& f : files)
        kavolta::test::write_file(lib.dir.path() + "/" + f.substr(f.find_last_of('/') + 1), read_file(data_path(f)));
    lib.path = lib.dir.path() + "/sites.db";
    std::ostringstream progress;
    kavolta::build_library(lib.path, {lib.dir.path()}, {}, progress);
}

// The site stored in a library, placed as a screen places a target, is the
// site loaded from its file: the same doubles, the same log, and the same
// score against a reference, in a PDB file, a gzipped mmCIF entry and an
// mmCIF file without group_PDB.
TEST(PreparedSite, StoredSiteScoresBitIdenticallyToTheSiteLoadedFromItsFile) {
    Library lib;
    build(lib, {"structures/1ldn_A.pdb", "mmcif/1cbs.cif.gz", "mmcif_converted/2hhb.cif.gz"});
    const kavolta::SiteLibrary library = kavolta::SiteLibrary::open(lib.path);
    kavolta::SiteLoading loading;
    loading.ligand_cutoff = 6.5;
    std::ostringstream ignored;
    const Protein reference = kavolta::load_site({data_path("structures/1emd_A.pdb"), "ligand:NAD"},
                                                 kavolta::SiteRole::Reference, loading, ignored);
    kavolta::Alignment reference_alignment;
    reference_alignment.map = kavolta::map_compute(reference, ignored);
    kavolta::SearchSettings search;
    search.explore.nrot = 4;
    search.explore.ntrans = 2;
    kavolta::explore_update_steps(search.explore);

    const struct {
        const char* file;
        const char* id;
        const char* ligand;
    } sites[] = {
        {"1ldn_A.pdb", "1ldn_A:NAD:A:352", "NAD:A:352"},
        {"1cbs.cif.gz", "1cbs:REA:A:200", "REA:A:200"},
        {"2hhb.cif.gz", "2hhb:HEM:B:1", "HEM:B:1"},
    };
    for (const auto& s : sites) {
        SCOPED_TRACE(s.id);
        const std::string file = lib.dir.path() + "/" + s.file;
        std::ostringstream direct_log, stored_log;
        const Protein direct = kavolta::load_site({file, std::string("ligand:") + s.ligand}, kavolta::SiteRole::Target,
                                                  loading, direct_log);
        PreparedSite prepared = library.load(s.id);
        Protein stored = prepared.site;
        stored.file_name = file;
        stored_log << prepared.log_for(file);
        kavolta::place_site(stored, kavolta::SiteRole::Target, loading, stored_log);
        expect_same_site(stored, direct);
        EXPECT_EQ(stored_log.str(), direct_log.str());

        const kavolta::Alignment a = kavolta::align(reference, direct, reference_alignment, search, ignored);
        const kavolta::Alignment b = kavolta::align(reference, stored, reference_alignment, search, ignored);
        EXPECT_TRUE(same_bits(a.score.d1, b.score.d1) && same_bits(a.score.d2, b.score.d2) &&
                    same_bits(a.score.d3, b.score.d3) && same_bits(a.score.d4, b.score.d4));
        EXPECT_EQ(a.score.nb_either, b.score.nb_either);
        EXPECT_TRUE(same_bits(a.transfo.translation, b.transfo.translation));
        EXPECT_FALSE(prepared.ligand.atoms.empty());
    }
    // The ligand keeps its heavy atoms, in file order, for the viewers.
    const PreparedSite rea = library.load("1cbs:REA:A:200");
    EXPECT_EQ(rea.ligand.name, "REA");
    EXPECT_EQ(rea.ligand.atoms.size(), 22u);
    EXPECT_EQ(rea.ligand.atoms.front().element, "C");
}

// A log that names the file is written again for the file under another path.
TEST(PreparedSite, LogIsWrittenForTheFileWhereverItIs) {
    PreparedSite p;
    p.log_pieces = kavolta::log_pieces_of("WARNING:\tin file \"a/x.pdb\"; again a/x.pdb.\n", "a/x.pdb");
    EXPECT_EQ(p.log_for("/data/x.pdb"), "WARNING:\tin file \"/data/x.pdb\"; again /data/x.pdb.\n");
    EXPECT_EQ(kavolta::log_pieces_of("", "a/x.pdb").size(), 1u);
}

std::string put_crc(std::string record) {
    const auto* body = reinterpret_cast<const Bytef*>(record.data() + 16);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), body, static_cast<uInt>(record.size() - 16)));
    for (int i = 0; i < 4; ++i) record[12 + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xff);
    return record;
}

// Damaged records: each refused with its reason, never a crash or a site
// that would send the search outside its atoms.
TEST(PreparedSite, DamagedRecordsAreRefusedWithTheReason) {
    PreparedSite p;
    kavolta::Residue r;
    r.number = 7;
    r.chain = 'A';
    r.type = 'S';
    r.name = "SER";
    r.index_ca = 1;
    r.index_cb = 2;
    r.atoms = {{'N', "N", {0, 0, 0}}, {'C', "CA", {1, 0, 0}}, {'C', "CB", {1, 1, 0}}};
    p.site.residues = {r};
    p.ligand.name = "LIG";
    p.log_pieces = {""};
    const std::string good = kavolta::encode_prepared_site(p);
    const PreparedSite back = kavolta::decode_prepared_site(good, "x");
    EXPECT_EQ(kavolta::encode_prepared_site(back), good);

    // Byte offsets in the body: centre 0-23, residue count 24, then the residue:
    // number 28, chain 32, chain name 33, type 37, name 38-44, CA index 45, CB index 49.
    auto with = [&](std::size_t at, std::string bytes, bool fix_crc) {
        std::string damaged = good;
        damaged.replace(16 + at, bytes.size(), bytes);
        return fix_crc ? put_crc(damaged) : damaged;
    };
    const struct {
        std::string record;
        std::string reason;
    } cases[] = {
        {"", "not a prepared site record"},
        {"KVPX" + good.substr(4), "not a prepared site record"},
        {good.substr(0, 4) + std::string("\x02\x00", 2) + good.substr(6), "format version 2, this program reads version 1"},
        {good.substr(0, good.size() - 1), "a body of"},
        {good + "x", "a body of"},
        {with(40, "X", false), "its checksum does not match"},
        {with(37, "Z", true), "a residue of unknown type 90"},
        {with(45, std::string("\x03\x00\x00\x00", 4), true), "CA or CB index lies outside its atoms"},
        {with(49, std::string("\xff\xff\xff\xff", 4), true), "CA or CB index lies outside its atoms"},
        {with(24, std::string("\xff\xff\xff\x0f", 4), true), "residue count 268435455 does not fit the record"},
        {with(24, std::string("\x00\x00\x00\x00", 4), true), "a site without residues"},
        {with(33, std::string("\xff\xff\x00\x00", 4), true), "a chain name of 65535 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        try {
            kavolta::decode_prepared_site(c.record, "1abc:NAD:A:1 of site library x.db");
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("ERROR:\tDamaged prepared site 1abc:NAD:A:1 of site library x.db: ", 0), 0u)
                << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

}  // namespace
