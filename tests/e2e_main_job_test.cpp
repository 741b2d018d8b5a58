// The main job of the real binary on real sites: results report, details and
// aligned structure files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "programs/options.h"
#include "report/banner.h"
#include "core/text.h"
#include "core/geometry.h"
#include "support.h"

namespace kavolta {
namespace {

using test::data_path;
using test::read_file;
using test::run_kavolta;
using test::TempDir;

const std::string kHeader = "Target\tResidue_count\tDistance1\tDistance2\tDistance3\tDistance4\tN\tN2\tN3\tN4\n";
const std::string kSite5dt0 = "sites/5dt0_SKE_A401.txt";

std::string banner() {
    std::ostringstream s;
    print_credentials(s);
    return s.str();
}

std::string reference_report_5dt0(const std::string& file_name) {
    return "Reference:\n - Filename\t:\t" + file_name +
           "\n - Residue count\t:\t29\n - Site center\t:\tx:   -5.177\ty:  -30.486\tz:    7.519\n\n";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// One results block: the header, the results line of `target` with
// `residues` residues, and the empty line.
std::string results_block_pattern(const std::string& target, int residues) {
    std::string escaped = std::regex_replace(target, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    return "Target\tResidue_count\tDistance1\tDistance2\tDistance3\tDistance4\tN\tN2\tN3\tN4\n" + escaped + "\t" +
           std::to_string(residues) + R"(\t(\d\.\d{4}\t){3}(\d+\.\d{4}|-?nan)(\t\d+){4}\n\n)";
}

struct AtomLine {
    std::string line;
    double x, y, z;
};

std::vector<AtomLine> pdb_atoms(const std::string& text) {
    std::vector<AtomLine> atoms;
    for (const std::string& l : lines_of(text))
        if (l.rfind("ATOM", 0) == 0 || l.rfind("HETATM", 0) == 0)
            atoms.push_back({l, std::stod(l.substr(30, 8)), std::stod(l.substr(38, 8)), std::stod(l.substr(46, 8))});
    return atoms;
}

std::vector<AtomLine> mol2_atoms(const std::string& text) {
    std::vector<AtomLine> atoms;
    bool inside = false;
    for (const std::string& l : lines_of(text)) {
        if (l.rfind("@<TRIPOS>ATOM", 0) == 0) {
            inside = true;
        } else if (l.rfind("@<TRIPOS>", 0) == 0) {
            inside = false;
        } else if (inside) {
            std::istringstream fields(l);
            std::string number, name;
            AtomLine a{l, 0, 0, 0};
            fields >> number >> name >> a.x >> a.y >> a.z;
            atoms.push_back(a);
        }
    }
    return atoms;
}

Point parse_point(const std::string& text) {
    Point p;
    EXPECT_EQ(std::sscanf(text.c_str(), "x: %lf y: %lf z: %lf", &p.x, &p.y, &p.z), 3) << text;
    return p;
}

// --- Results report without search -------------------------------------------------

// Comment lines, blank lines and lines beginning with a space between targets
// write nothing, and a last line without line end is read like any other.
TEST(MainJob, ResultsReportWithoutSearch) {
    const std::string reference = "structures/5dt0.pdb " + kSite5dt0 + "\n";
    const std::string target1 = "structures/5dt0.mol2 " + kSite5dt0 + "\n";
    const std::string target2 = "./structures/../structures/aurka_protein_2c6e.pdb sites/aurka_protein_2c6e_LIG_d1.txt\n";
    const std::string target3 = "structures/1hpv.pdb sites/1hpv_478_blank200.txt";
    const std::string clean = reference + target1 + target2 + target3 + "\n";
    const std::string variants[] = {
        clean,
        reference + target1 + target2 + target3,
        "# list\n\n" + reference + "# a comment\n" + target1 + "\n \n  structures/2hhb.pdb x.txt\n" + target2 +
            "#\n" + target3,
    };

    auto expected = run_kavolta({"-p", "0", "-q", "0"}, &clean);
    ASSERT_EQ(expected.status, 0) << expected.err;
    const std::string head = banner() + reference_report_5dt0("structures/5dt0.pdb");
    ASSERT_EQ(expected.out.compare(0, head.size(), head), 0) << expected.out;
    const std::string results = expected.out.substr(head.size());
    // Identical sites where they stand; the Target column as written in the list.
    const std::regex layout(kHeader + R"(structures/5dt0\.mol2\t29\t0\.0000\t0\.0000\t0\.0000\t0\.0000\t([1-9]\d*)\t\1\t\1\t\d+\n\n)" +
                            results_block_pattern("./structures/../structures/aurka_protein_2c6e.pdb", 31) +
                            results_block_pattern("structures/1hpv.pdb", 43));
    EXPECT_TRUE(std::regex_match(results, layout)) << results;

    for (const std::string& list : variants) {
        auto r = run_kavolta({"-p", "0", "-q", "0"}, &list);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected.out) << list;
        EXPECT_EQ(r.err, expected.err) << list;
    }
}

TEST(MainJob, ReferenceWithoutTargetsWritesBannerAndReportOnly) {
    const std::string list = "# only the reference\nstructures/5dt0.mol2 " + kSite5dt0 + "\n\n";
    auto r = run_kavolta({"-p", "0", "-q", "0"}, &list);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, banner() + reference_report_5dt0("structures/5dt0.mol2"));
}

// Results already written stay when a later target fails.
TEST(MainJob, ErrorInALaterTargetKeepsEarlierResults) {
    const std::string list = "structures/5dt0.pdb " + kSite5dt0 + "\nstructures/5dt0.mol2 " + kSite5dt0 +
                             "\nstructures/5dt0.pdb sites/no_such_list.txt\nstructures/5dt0.mol2 " + kSite5dt0 + "\n";
    auto r = run_kavolta({"-p", "0", "-q", "0"}, &list);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR:\tCannot open file sites/no_such_list.txt for reading\n");
    const std::string tail = kHeader + "structures/5dt0.mol2\t29\t0.0000\t0.0000\t0.0000\t0.0000\t";
    const std::size_t at = r.out.find(kHeader);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.compare(at, tail.size(), tail), 0) << r.out;
    EXPECT_EQ(r.out.find(kHeader, at + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
}

// --- Details -------------------------------------------------------------------------

struct Details {
    std::string site_center, translation, rotation;
    std::vector<std::string> match_rows;
    std::vector<std::string> dump_rows;
};

// Splits the details that follow the results block of a single target.
Details parse_details(const std::string& out) {
    Details d;
    const std::size_t start = out.find(kHeader);
    EXPECT_NE(start, std::string::npos);
    std::vector<std::string> lines = lines_of(out.substr(start));
    std::size_t i = 3;  // header, results line, empty line
    EXPECT_GT(lines.size(), i + 4);
    d.site_center = lines[i++];
    d.translation = lines[i++];
    d.rotation = lines[i++];
    EXPECT_EQ(lines[i++], "");
    EXPECT_EQ(lines[i++], "Reference\t:\tTarget\tLocal distance\tDistance between rotamer specific side chain atoms");
    while (i < lines.size() && !lines[i].empty()) d.match_rows.push_back(lines[i++]);
    EXPECT_EQ(lines.at(i++), "");
    EXPECT_EQ(lines.at(i++), "Full Fingerprint\tSite1\tSite2");
    while (i < lines.size() && !lines[i].empty()) d.dump_rows.push_back(lines[i++]);
    EXPECT_EQ(lines.at(i++), "");
    EXPECT_EQ(i, lines.size()) << "unexpected text after the fingerprint dump";
    EXPECT_TRUE(out.size() >= 2 && out.substr(out.size() - 2) == "\n\n");
    return d;
}

const std::string kEmpty = "empty    ";  // then " : "
const std::regex kDumpRow(R"((\d+)\t(empty    |[A-Z]-?\d+ *\[.\]) : (-?\d+(,-?\d+){7})\t(empty    |[A-Z]-?\d+ *\[.\]) : (-?\d+(,-?\d+){7}))");

// The match table names, in triangle order, exactly the pairs of the dump
// rows where both sides hold a residue; empty sides show eight zeros.
void check_dump_against_table(const Details& d) {
    ASSERT_EQ(d.dump_rows.size(), 80u);
    std::vector<std::string> pairs;
    for (std::size_t k = 0; k < d.dump_rows.size(); ++k) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(d.dump_rows[k], m, kDumpRow)) << d.dump_rows[k];
        EXPECT_EQ(m[1].str(), std::to_string(k + 1));
        if (m[2] == kEmpty) {
            EXPECT_EQ(m[3].str(), "0,0,0,0,0,0,0,0");
        }
        if (m[5] == kEmpty) {
            EXPECT_EQ(m[6].str(), "0,0,0,0,0,0,0,0");
        }
        if (m[2] != kEmpty && m[5] != kEmpty) pairs.push_back(m[2].str() + "\t:\t" + m[5].str() + "\t");
    }
    ASSERT_EQ(d.match_rows.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(d.match_rows[i].compare(0, pairs[i].size(), pairs[i]), 0) << d.match_rows[i] << " vs " << pairs[i];
        EXPECT_TRUE(std::regex_match(d.match_rows[i].substr(pairs[i].size()), std::regex(R"(\d\.\d{4}\t\d+\.\d{4})")))
            << d.match_rows[i];
    }
}

TEST(MainJob, DetailsOfIdenticalSitesWithoutSearch) {
    const std::string list = "structures/5dt0.pdb " + kSite5dt0 + "\nstructures/5dt0.mol2 " + kSite5dt0 + "\n";
    auto r = run_kavolta({"-p", "0", "-q", "0", "-d"}, &list);
    ASSERT_EQ(r.status, 0) << r.err;
    Details d = parse_details(r.out);
    EXPECT_EQ(d.site_center, "Site center\t:\tx:   -5.177\ty:  -30.486\tz:    7.519");
    EXPECT_EQ(d.translation, "Translation\t:\tx:    0.000\ty:    0.000\tz:    0.000");
    EXPECT_EQ(d.rotation, "Rotation angle\t:\talpha:    0.000\tbeta:    0.000\tgamma:    0.000");
    check_dump_against_table(d);
    ASSERT_FALSE(d.match_rows.empty());
    for (const std::string& row : d.match_rows) {
        // The same residue on both sides, matched exactly.
        const std::size_t colon = row.find("\t:\t");
        const std::string ref = row.substr(0, colon);
        EXPECT_EQ(row, ref + "\t:\t" + ref + "\t0.0000\t0.0000") << row;
    }
    for (const std::string& row : d.dump_rows) {
        const std::string sides = row.substr(row.find('\t') + 1);
        const std::size_t tab = sides.find('\t');
        EXPECT_EQ(sides.substr(0, tab), sides.substr(tab + 1)) << row;
    }
}

TEST(MainJob, DetailsAfterSearchOnBlankChainTarget) {
    const std::string list =
        "structures/5dt0.pdb " + kSite5dt0 + "\nstructures/aurka_protein_2c6e.pdb sites/aurka_protein_2c6e_LIG_d1.txt\n";
    auto r = run_kavolta({"-p", "4", "-q", "3", "-d"}, &list);
    ASSERT_EQ(r.status, 0) << r.err;
    Details d = parse_details(r.out);
    EXPECT_TRUE(std::regex_match(d.site_center, std::regex(R"(Site center\t:\tx: +-?\d+\.\d{3}\ty: +-?\d+\.\d{3}\tz: +-?\d+\.\d{3})")))
        << d.site_center;
    EXPECT_TRUE(std::regex_match(d.translation, std::regex(R"(Translation\t:\tx: +-?\d\.\d{3}\ty: +-?\d\.\d{3}\tz: +-?\d\.\d{3})")))
        << d.translation;
    EXPECT_TRUE(std::regex_match(d.rotation, std::regex(R"(Rotation angle\t:\talpha: +-?\d\.\d{3}\tbeta: +-?\d\.\d{3}\tgamma: +-?\d\.\d{3})")))
        << d.rotation;
    check_dump_against_table(d);
    // The target's residues lie on the blank chain.
    ASSERT_FALSE(d.match_rows.empty());
    for (const std::string& row : d.match_rows) EXPECT_NE(row.find(" [-]\t"), std::string::npos) << row;
}

// --- Aligned files -----------------------------------------------------------------

// Writes a copy of 5dt0.pdb turned by a quarter turn about z and shifted:
// (x, y, z) becomes (y + 10, -x - 5, z + 3), exact in three decimals.
std::string write_turned_copy(const TempDir& dir, const std::string& name) {
    std::string out;
    for (const std::string& l : lines_of(read_file(data_path("structures/5dt0.pdb")))) {
        std::string line = l;
        if (l.rfind("ATOM", 0) == 0 || l.rfind("HETATM", 0) == 0) {
            const double x = std::stod(l.substr(30, 8)), y = std::stod(l.substr(38, 8)), z = std::stod(l.substr(46, 8));
            line.replace(30, 24, format("%8.3f%8.3f%8.3f", y + 10.0, -x - 5.0, z + 3.0));
        }
        out += line + "\n";
    }
    return dir.write(name, out);
}

// The reference copy is the structure file minus its site centre, after four
// REMARK lines; a target found by the search lies on it atom for atom.
TEST(MainJob, AlignedFilesSuperpose) {
    TempDir dir;
    const std::string turned = write_turned_copy(dir, "in/5dt0_turned.pdb");
    const std::string list = data_path("structures/5dt0.pdb") + " " + data_path(kSite5dt0) + "\n" + turned + " " +
                             data_path(kSite5dt0) + "\n";
    auto r = run_kavolta({"-p", "4", "-q", "3", "-a"}, &list, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("in/5dt0_turned.pdb\t29\t0.0000\t0.0000\t0.0000\t0.0000\t"), std::string::npos) << r.out;

    const std::string input = read_file(data_path("structures/5dt0.pdb"));
    const std::string reference_copy = read_file(dir.path() + "/5dt0_kv_aligned.pdb");
    const std::vector<std::string> copy_lines = lines_of(reference_copy);
    const std::vector<std::string> input_lines = lines_of(input);
    ASSERT_EQ(copy_lines.size(), input_lines.size() + 4);
    EXPECT_EQ(copy_lines[0], "REMARK    Modified by Kavolta Version 4.0");
    EXPECT_EQ(copy_lines[1], "REMARK    Site center: x:   -5.177\ty:  -30.486\tz:    7.519");
    EXPECT_EQ(copy_lines[2], "REMARK    Translation : x:    0.000\ty:    0.000\tz:    0.000");
    EXPECT_EQ(copy_lines[3], "REMARK    Rotation angle : alpha:    0.000\tbeta:    0.000\tgamma:    0.000");
    const Point c{-5.177, -30.486, 7.519};
    for (std::size_t i = 0; i < input_lines.size(); ++i) {
        const std::string& in = input_lines[i];
        const std::string& out = copy_lines[i + 4];
        if (in.rfind("ATOM", 0) != 0 && in.rfind("HETATM", 0) != 0) {
            EXPECT_EQ(out, in);
            continue;
        }
        EXPECT_EQ(out.substr(0, 30), in.substr(0, 30));
        EXPECT_EQ(out.substr(54), in.substr(54));
        // The centre above is rounded to three decimals.
        EXPECT_NEAR(std::stod(out.substr(30, 8)), std::stod(in.substr(30, 8)) - c.x, 0.0011) << out;
        EXPECT_NEAR(std::stod(out.substr(38, 8)), std::stod(in.substr(38, 8)) - c.y, 0.0011) << out;
        EXPECT_NEAR(std::stod(out.substr(46, 8)), std::stod(in.substr(46, 8)) - c.z, 0.0011) << out;
    }

    const std::vector<AtomLine> ref_atoms = pdb_atoms(reference_copy);
    const std::vector<AtomLine> target_atoms = pdb_atoms(read_file(dir.path() + "/5dt0_turned_kv_aligned.pdb"));
    ASSERT_EQ(target_atoms.size(), ref_atoms.size());
    for (std::size_t i = 0; i < ref_atoms.size(); ++i) {
        EXPECT_NEAR(target_atoms[i].x, ref_atoms[i].x, 0.0015) << target_atoms[i].line;
        EXPECT_NEAR(target_atoms[i].y, ref_atoms[i].y, 0.0015) << target_atoms[i].line;
        EXPECT_NEAR(target_atoms[i].z, ref_atoms[i].z, 0.0015) << target_atoms[i].line;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/in/5dt0_turned_kv_aligned.pdb"));
}

// Without search, a MOL2 target's copy holds its own atoms minus its own centre.
TEST(MainJob, AlignedMol2TargetWithoutSearch) {
    TempDir dir;
    const std::string list = data_path("structures/5dt0.pdb") + " " + data_path(kSite5dt0) + "\n" +
                             data_path("structures/5dt0.mol2") + " " + data_path(kSite5dt0) + "\n";
    auto r = run_kavolta({"-p", "0", "-q", "0", "-a", "-d"}, &list, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Details d = parse_details(r.out);
    const Point c = parse_point(d.site_center.substr(d.site_center.find("x:")));

    const std::vector<AtomLine> in = mol2_atoms(read_file(data_path("structures/5dt0.mol2")));
    const std::string copy = read_file(dir.path() + "/5dt0_kv_aligned.mol2");
    EXPECT_EQ(copy.rfind("#\tModified by Kavolta Version 4.0\n#\tSite center: x:   -5.177\ty:  -30.486\tz:    7.519\n", 0), 0u)
        << copy.substr(0, 200);
    const std::vector<AtomLine> out = mol2_atoms(copy);
    ASSERT_EQ(out.size(), in.size());
    ASSERT_FALSE(out.empty());
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_NEAR(out[i].x, in[i].x - c.x, 0.00061) << out[i].line;
        EXPECT_NEAR(out[i].y, in[i].y - c.y, 0.00061) << out[i].line;
        EXPECT_NEAR(out[i].z, in[i].z - c.z, 0.00061) << out[i].line;
    }
    // The PDB reference was written too, under its own name.
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/5dt0_kv_aligned.pdb"));
}

// The reference copy is written before any target is read, and each target's
// copy after its results and details: a failure at each point shows what
// already exists.
TEST(MainJob, AlignedFilesAreWrittenInRunOrder) {
    const std::string reference = data_path("structures/5dt0.pdb") + " " + data_path(kSite5dt0) + "\n";
    const std::string target = data_path("structures/5dt0.mol2") + " " + data_path(kSite5dt0) + "\n";
    const std::string broken = data_path("structures/1hpv.pdb") + " no_such_list.txt\n";

    {  // The first target cannot be loaded: only the reference copy exists.
        TempDir dir;
        const std::string list = reference + broken;
        auto r = run_kavolta({"-p", "0", "-q", "0", "-a"}, &list, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ERROR:\tCannot open file no_such_list.txt for reading\n");
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/5dt0_kv_aligned.pdb"));
        EXPECT_EQ(r.out.find(kHeader), std::string::npos);
    }
    {  // A later target fails: the earlier target's copy exists.
        TempDir dir;
        const std::string list = reference + target + broken;
        auto r = run_kavolta({"-p", "0", "-q", "0", "-a"}, &list, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/5dt0_kv_aligned.mol2"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/1hpv_kv_aligned.pdb"));
    }
    {  // The target's copy cannot be written: its results and details are already out.
        TempDir dir;
        std::filesystem::create_directory(dir.path() + "/5dt0_kv_aligned.mol2");
        const std::string list = reference + target + target;
        auto r = run_kavolta({"-p", "0", "-q", "0", "-a", "-d"}, &list, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ERROR:\tCannot open 5dt0_kv_aligned.mol2 for reading");
        const std::size_t results = r.out.find(kHeader);
        ASSERT_NE(results, std::string::npos);
        EXPECT_EQ(r.out.find(kHeader, results + 1), std::string::npos) << "the second target was handled";
        EXPECT_NE(r.out.find("Full Fingerprint\tSite1\tSite2\n"), std::string::npos);
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    }
}

// --- Default search grid -------------------------------------------------------------

TEST(MainJob, SiteAgainstItselfWithTheDefaultGrid) {
    const std::string list = "structures/5dt0.pdb " + kSite5dt0 + "\nstructures/5dt0.pdb " + kSite5dt0 + "\n";
    auto r = run_kavolta({}, &list);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string head = banner() + reference_report_5dt0("structures/5dt0.pdb");
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    std::smatch m;
    const std::string results = r.out.substr(head.size());
    ASSERT_TRUE(std::regex_match(
        results, m,
        std::regex(kHeader + R"(structures/5dt0\.pdb\t29\t0\.0000\t0\.0000\t0\.0000\t0\.0000\t(\d+)\t(\d+)\t(\d+)\t\d+\n\n)")))
        << results;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_EQ(m[2], m[3]);
}

}  // namespace
}  // namespace kavolta
