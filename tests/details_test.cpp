// Per-target details on small synthetic sites: the transformation lines, the
// residue match table and the fingerprint dump.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "site/alignment.h"
#include "core/text.h"
#include "report/details.h"
#include "site/matched_pairs.h"

namespace kavolta {
namespace {

// The match table and the fingerprint dump of a superposition, as the run writes them.
void output_print_dist_local(std::ostream& out, const kavolta::Protein& reference,
                             const kavolta::Alignment& reference_alignment, const kavolta::Protein& target,
                             const kavolta::Alignment& target_alignment, std::ostream& log) {
    kavolta::print_match_table(out,
                               kavolta::matched_pairs(reference, reference_alignment, target, target_alignment, log));
}
void output_print_fingerprints(std::ostream& out, const kavolta::Protein& reference,
                               const kavolta::Alignment& reference_alignment, const kavolta::Protein& target,
                               const kavolta::Alignment& target_alignment) {
    kavolta::print_fingerprint_dump(out, kavolta::fingerprint_dump(reference_alignment.map, reference),
                                    kavolta::fingerprint_dump(target_alignment.map, target));
}


struct AtomData {
    const char* name;
    Point at;
};

Residue make_residue(char type, int number, char chain, const std::vector<AtomData>& atoms, int index_ca = 0,
                     int index_cb = 1) {
    Residue r;
    r = Residue{};
    r.type = type;
    r.number = number;
    r.chain = chain;
    for (const AtomData& a : atoms) {
        Atom atom;
        atom.element = a.name[0];
        atom.name = a.name;
        atom.coord = a.at;
        r.atoms.push_back(atom);
    }
    if (!atoms.empty()) {
        r.index_ca = index_ca;
        r.index_cb = atoms.size() > 1 ? index_cb : index_ca;
    }
    return r;
}

MapEntry entry(int residue_index, std::vector<int> v) {
    MapEntry e;
    e.hydrophobic = v[0];
    e.donor = v[1];
    e.acceptor = v[2];
    e.aromatic = v[3];
    e.distance_bin = v[4];
    e.size = v[5];
    e.orientation = v[6];
    e.charge = v[7];
    e.residue_index = residue_index;
    e.occupied = 1;
    return e;
}

// Two sites whose fingerprints share triangles 4, 10 and 20 (in an order
// other than the residue order), with one triangle occupied on each side only.
struct Pair {
    Protein reference, target;
    Alignment reference_alignment, target_alignment;

    Pair() {
        reference = Protein{};
        target = Protein{};
        reference.file_name = "ref.pdb";
        target.file_name = "target.pdb";
        reference.residues = {
            make_residue('L', 45, 'A', {{"CA", {0, 0, 0}}, {"CB", {1, 0, 0}}, {"CG", {2, 0, 0}}}),
            // A serine without OG: measured at its beta carbon.
            make_residue('S', 7, ' ', {{"CA", {5, 5, 5}}, {"CB", {6, 5, 5}}}),
            // A glycine is measured at its alpha carbon.
            make_residue('G', 12345, 'B', {{"N", {-9, -9, -9}}, {"CA", {-3, 0, 0}}}, 1, 1),
            make_residue('?', 3, 'A', {}),
        };
        target.residues = {
            make_residue('I', 112, ' ', {{"CA", {0, 0, 0}}, {"CB", {1, 0, 0}}, {"CD1", {2, 3, 3}}}),
            // Type J is measured at its beta carbon, whatever else it has.
            make_residue('J', 9, 'C', {{"CA", {0, 0, 0}}, {"CB", {-3, 4, -1}}, {"CE1", {7, 7, 7}}}),
            make_residue('K', 123456, 'A', {{"CA", {9, 9, 9}}, {"CB", {8, 8, 8}}, {"NZ", {6, 5, 4}}}),
        };
        reference_alignment = Alignment{};
        target_alignment = Alignment{};
        // The target is placed by a shift of +1 along z.
        target_alignment.transfo = Transfo::from({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0});

        auto& ref = reference_alignment.map.entries;
        auto& tgt = target_alignment.map.entries;
        ref[4] = entry(1, {0, 1, 1, 0, 5, 1, 1, 0});
        tgt[4] = entry(2, {0, 2, 0, 0, 5, 3, 1, 1});
        ref[10] = entry(0, {1, 0, 0, 0, 12, 2, 0, 0});
        tgt[10] = entry(0, {1, 0, 0, 0, 12, 2, 0, 0});
        ref[20] = entry(2, {0, 0, 0, 0, 1, 0, 1, 0});
        tgt[20] = entry(1, {0, 0, 0, 0, 32, 0, 1, 0});
        ref[30] = entry(0, {1, 0, 0, 0, 3, 2, 1, 0});
        tgt[31] = entry(0, {1, 0, 0, 0, 4, 2, 0, 0});
    }
};

TEST(Details, TransformationLines) {
    struct Case {
        double alpha, beta, gamma, x, y, z;
        std::string text;
    };
    const double quarter = 2.0 * std::atan2(1.0, 1.0);
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0,
         "Translation\t:\tx:    0.000\ty:    0.000\tz:    0.000\n"
         "Rotation angle\t:\talpha:    0.000\tbeta:    0.000\tgamma:    0.000\n"},
        // Angles are shown in radians; wide values widen their field.
        {0, 0, quarter, 1.5, -2.25, -12345.6789,
         "Translation\t:\tx:    1.500\ty:   -2.250\tz: -12345.679\n"
         "Rotation angle\t:\talpha:    0.000\tbeta:    0.000\tgamma:    1.571\n"},
        {-0.1, 3.14159, -quarter, 1000.5, 0.0004, -0.0006,
         "Translation\t:\tx: 1000.500\ty:    0.000\tz:   -0.001\n"
         "Rotation angle\t:\talpha:   -0.100\tbeta:    3.142\tgamma:   -1.571\n"},
    };
    for (const Case& c : cases) {
        Transfo t;
        t = Transfo::from({c.alpha, c.beta, c.gamma}, {c.x, c.y, c.z});
        std::ostringstream out;
        transfo_print(out, t);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(Details, MatchTableRowsInTriangleOrder) {
    Pair p;
    std::ostringstream out, log;
    output_print_dist_local(out, p.reference, p.reference_alignment, p.target, p.target_alignment, log);
    EXPECT_EQ(out.str(),
              "Reference\t:\tTarget\tLocal distance\tDistance between rotamer specific side chain atoms\n"
              // donor, acceptor, size and charge differ: 1 - 5.6667/8
              "S7    [-]\t:\tK123456 [A]\t0.2917\t0.0000\n"
              // L at CG (2,0,0), I at CD1 (2,3,3) moved to (2,3,4)
              "L45   [A]\t:\tI112  [-]\t0.0000\t5.0000\n"
              // distance bins 31 apart: that term is 0; G at CA, J at CB (-3,4,-1) moved to (-3,4,0)
              "G12345 [B]\t:\tJ9    [C]\t0.1250\t4.0000\n"
              "\n");
    EXPECT_EQ(log.str(), "WARNING:\tRotamer specific side chain atom OG not found for residue S 7. Using CB instead.\n");
}

TEST(Details, MatchTableLeavesTheSitesUnchanged) {
    Pair p;
    const Pair untouched;
    std::ostringstream out, log;
    output_print_dist_local(out, p.reference, p.reference_alignment, p.target, p.target_alignment, log);
    for (const auto& [site, before] : {std::pair{&p.reference, &untouched.reference},
                                       std::pair{&p.target, &untouched.target}}) {
        ASSERT_EQ(site->residues.size(), before->residues.size());
        for (std::size_t i = 0; i < site->residues.size(); ++i) {
            const Residue& r = site->residues[i];
            const Residue& b = before->residues[i];
            EXPECT_EQ(r.index_cb, b.index_cb);
            for (std::size_t a = 0; a < r.atoms.size(); ++a) {
                EXPECT_EQ(r.atoms[a].coord.x, b.atoms[a].coord.x);
                EXPECT_EQ(r.atoms[a].coord.y, b.atoms[a].coord.y);
                EXPECT_EQ(r.atoms[a].coord.z, b.atoms[a].coord.z);
            }
        }
    }
}

TEST(Details, MatchTableWithoutCommonTriangleIsTitleAndEmptyLine) {
    Pair p;
    for (int k : {4, 10, 20}) p.target_alignment.map.entries[static_cast<std::size_t>(k)] = MapEntry{};
    std::ostringstream out, log;
    output_print_dist_local(out, p.reference, p.reference_alignment, p.target, p.target_alignment, log);
    EXPECT_EQ(out.str(), "Reference\t:\tTarget\tLocal distance\tDistance between rotamer specific side chain atoms\n\n");
}

TEST(Details, FingerprintDumpHasEightyRows) {
    Pair p;
    std::ostringstream out;
    output_print_fingerprints(out, p.reference, p.reference_alignment, p.target, p.target_alignment);

    const std::string empty = "empty     : 0,0,0,0,0,0,0,0";
    const std::map<int, std::string> rows = {
        {5, "S7    [-] : 0,1,1,0,5,1,1,0\tK123456 [A] : 0,2,0,0,5,3,1,1"},
        {11, "L45   [A] : 1,0,0,0,12,2,0,0\tI112  [-] : 1,0,0,0,12,2,0,0"},
        {21, "G12345 [B] : 0,0,0,0,1,0,1,0\tJ9    [C] : 0,0,0,0,32,0,1,0"},
        {31, "L45   [A] : 1,0,0,0,3,2,1,0\t" + empty},
        {32, empty + "\tI112  [-] : 1,0,0,0,4,2,0,0"},
    };
    std::string expected = "Full Fingerprint\tSite1\tSite2\n";
    for (int row = 1; row <= 80; ++row) {
        auto it = rows.find(row);
        expected += std::to_string(row) + "\t" + (it != rows.end() ? it->second : empty + "\t" + empty) + "\n";
    }
    expected += "\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(Details, PointText) {
    EXPECT_EQ(point_text(Point{-5.1774, 0.0, 123.4567}), "x:   -5.177\ty:    0.000\tz:  123.457\n");
}

}  // namespace
}  // namespace kavolta
