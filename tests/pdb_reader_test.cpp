// The PDB reader: column cutting of ATOM lines, blocks of lines, the atom
// limit, element classes, missing residues, and real structures.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "screen/run.h"
#include "site/residue_list.h"
#include "structure/mol2_reader.h"
#include "structure/pdb_reader.h"
#include "structure/structure_reader.h"
#include "core/text.h"
#include "support.h"

namespace {

using kavolta::Error;
using kavolta::format;
using kavolta::Protein;
using kavolta::Residue;
using kavolta::test::data_path;
using kavolta::test::TempDir;

// One ATOM line in the standard columns: record 1-6, serial 7-11, atom name
// 13-16, alternate location 17, residue name 18-20, chain 22, number 23-26,
// insertion code 27, x y z 31-54, occupancy and B 55-66, element 77-78.
struct PdbAtom {
    // Names are given at their full four-column width. The line builder pads on the right, so "CA"
    // would start in column 13, while " CA " puts its first letter in column 14.
    std::string name = " CA ";
    std::string residue = "ALA";
    char chain = 'A';
    int number = 1;
    double x = 1.0, y = 2.0, z = 3.0;
    // Padded on the left to two columns, so "C" and " C" give the same line. A left-justified
    // element has to be spelled with its blank, as "C ".
    std::string element = " C";
    char altloc = ' ';
    char insertion = ' ';
    // Six columns wide. With "HETATM" here the line keeps its layout but stops being an ATOM line,
    // which several tests use to show that such lines are passed over.
    std::string record = "ATOM  ";
};

// The widths add up to 78 columns plus the line end, 79 characters, and tests that cut or repeat
// lines by length depend on that. They are minimum widths: a value too wide for its field, such as
// a five-digit number, would push all later columns to the right.
std::string pdb_line(const PdbAtom& a) {
    return format("%-6s%5d %-4s%c%-3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n", a.record.c_str(), 1,
                  a.name.c_str(), a.altloc, a.residue.c_str(), a.chain, a.number, a.insertion, a.x, a.y, a.z, 1.0,
                  20.0, a.element.c_str());
}

using Listed = std::vector<std::pair<char, int>>;

// Builds the input the reader expects: entries that carry just chain and number, in the order
// given and with duplicates kept. The path goes into file_name, which is where the reader finds
// the file to open and the name it quotes in its messages.
Protein listed_site(const std::string& path, const Listed& listed) {
    Protein site;
    site = kavolta::Protein{};
    site.file_name = path;
    for (auto [chain, number] : listed) {
        Residue r;
        r = kavolta::Residue{};
        r.chain = chain;
        r.number = number;
        site.residues.push_back(r);
    }
    return site;
}

// Outcome of one reading. The path is kept because the expected messages quote it, and it is not
// known before the file has been written.
struct Read {
    Protein site;
    std::string path;
    std::string log;
    std::string error;  // empty when the reading succeeded
};

// Writes the text to a temporary file and runs the reader on it. An Error becomes text in the
// result instead of leaving the function, so a test can check the message, the log and the state
// of the site after a failure. Other exceptions pass through and fail the test.
Read read_pdb(const std::string& text, const Listed& listed) {
    TempDir dir;
    Read r;
    r.path = dir.write("site.pdb", text);
    r.site = listed_site(r.path, listed);
    // Declared outside the try block so that warnings written before an error are still returned.
    std::ostringstream log;
    try {
        kavolta::input_read_pdb(r.site, log);
    } catch (const Error& e) {
        r.error = e.what();
    }
    r.log = log.str();
    return r;
}

// Keeps reading order and repeated names, so a comparison with the result checks the order and the
// number of atoms as well as their names.
std::vector<std::string> atom_names(const Residue& r) {
    std::vector<std::string> names;
    for (const auto& a : r.atoms) names.push_back(a.name);
    return names;
}

// The residue is passed as it appears in the message: chain, one blank, number. Number 1 of a
// blank chain is therefore "  1", with two blanks.
std::string missing(const Read& r, const char* residue) {
    return format("ERROR:\tResidue %s is missing in file \"%s\".\n", residue, r.path.c_str());
}
// Closing line of the error text, which follows the lines for the single residues.
std::string not_all(const Read& r) {
    return format("ERROR:\tNot all residues were found in PDB file \"%s\".\n", r.path.c_str());
}

// ---------------------------------------------------------------------------
// Field conversions

TEST(PdbFields, SubstrGivesNothingWhenTheRangeLeavesTheText) {
    // A range fits when start + length does not pass the end: 5 + 1 fits six characters, 5 + 2
    // does not. An empty range at the very end (6, 0) gives an empty string, but an empty text
    // gives nothing even for (0, 0).
    const struct {
        const char* text;
        std::size_t start, length;
        std::optional<std::string> expected;
    } cases[] = {
        {"abcdef", 0, 6, "abcdef"}, {"abcdef", 2, 3, "cde"}, {"abcdef", 5, 1, "f"},  {"abcdef", 6, 0, ""},
        {"abcdef", 5, 2, std::nullopt}, {"abcdef", 7, 0, std::nullopt},            {"", 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kavolta::substr(c.text, c.start, c.length), c.expected) << c.text << ' ' << c.start << ' ' << c.length;
}

TEST(PdbFields, ParseIntFollowsTheAtoiRules) {
    // Digits count up to the first other character, so "52A" is 52 and still ok. Without a digit
    // after the blanks and sign the value is 0 and ok is false. A value past the int range is
    // clamped and still counts as ok: 2147483648 gives INT_MAX.
    const struct {
        const char* text;
        int value;
        bool ok;
    } cases[] = {
        {"  42", 42, true},   {"-7", -7, true},        {"+5", 5, true},           {"12AB", 12, true},
        {"\t\n 9", 9, true},  {"A12", 0, false},       {"", 0, false},            {"    ", 0, false},
        {"-", 0, false},      {" - 5", 0, false},      {"0052", 52, true},        {"52A", 52, true},
        {"2147483648", INT_MAX, true},                 {"-2147483648", INT_MIN, true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a parse_int that leaves the flag
        // untouched fails the check below.
        bool ok = !c.ok;
        EXPECT_EQ(kavolta::parse_int(c.text, &ok), c.value) << '"' << c.text << '"';
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    }
}

TEST(PdbFields, ParseDoubleReadsUpToTheFirstCharacterThatDoesNotFit) {
    // There is no success flag here: text without a leading number simply gives 0.0. In "
    // -1.5-2.5" the second minus sign ends the number, as happens when neighbouring columns are
    // filled without a blank between them.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"  12.345", 12.345}, {"-0.500", -0.5}, {"   .25", 0.25}, {"1e2", 100.0},  {"3.5xyz", 3.5},
        {"  -1.5-2.5", -1.5}, {"", 0.0},        {"   ", 0.0},    {"abc", 0.0},    {"+7", 7.0},
    };
    // This comparison allows a few units in the last place. Exact bits are checked in the next
    // test.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(kavolta::parse_double(c.text), c.value) << '"' << c.text << '"';
}

// Plain decimals take a faster path than strtod: every text gives strtod's
// double bit for bit, coordinates and the forms that path must leave alone.
TEST(PdbFields, ParseDoubleGivesStrtodsBits) {
    // Forms where a plain digit loop would go wrong: negative zero, hexadecimal, exponents with no
    // digits, overflow to infinity, underflow, infinities and NaN. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so correct rounding matters.
    std::vector<std::string> texts = {
        "  12.345", "-0.000", "0.1", "-.5", ".", "-", "-.", "+7.25", "0x1A", "-0x10", "0X1p3", "1e", "1e+",
        "1.5E-3", "2e308", "-2e308", "1e-320", "4.9e-324", "1e-400", "inf", "-infinity", "nan", "NaN(123)",
        "9007199254740993", "0.30000000000000004441", "123456789012345678901234567890.5",
        "2.2250738585072011e-308", "7.", " \t\n\v\f\r3.5", "3.5 ", "1.5-2.5", "00012.500", "1..2", "--1",
    };
    // Coordinates as structure files write them, and longer decimals.
    unsigned seed = 12345;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same texts on each
    // run, so a failure can be repeated.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int k = 0; k < 20000; ++k) {
        // The remainder runs from 0 to 2000000, so v lies between -1000.000 and 1000.000 in steps
        // of a thousandth. For example, 1500250 gives 500.25.
        const double v = (static_cast<double>(next() % 2000001u) - 1000000.0) / 1000.0;
        texts.push_back(kavolta::format("%8.3f", v));
        // Seventeen significant digits are enough to identify a double, and the small factor and
        // offset fill the low digits, so these texts are much longer than a coordinate.
        texts.push_back(kavolta::format("%.17g", v * 1.0000001 + static_cast<double>(next() % 1000u) * 1e-12));
    }
    for (const std::string& text : texts) {
        const double fast = kavolta::parse_double(text);
        const double slow = std::strtod(text.c_str(), nullptr);
        // Bytes are compared because == would call 0.0 and -0.0 equal and would reject a NaN that
        // matches.
        EXPECT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << '"' << text << '"';
    }
}

// ---------------------------------------------------------------------------
// Cutting one ATOM line

TEST(PdbLine, CutsTheStandardColumnsAndSkipsAltlocAndInsertionCode) {
    // The values fill their fields to the edge: -122 takes all four number columns with the
    // insertion code directly behind it, and -999.999 takes all eight columns of x. A cut that is
    // off by one column changes at least one result. The alternate location A stands right before
    // ASP and must not end up in either name.
    const auto f = kavolta::readPDBLine(pdb_line({.name = " CA ",
                                                  .residue = "ASP",
                                                  .chain = 'B',
                                                  .number = -122,
                                                  .x = -999.999,
                                                  .y = 0.5,
                                                  .z = 9999.999,
                                                  .element = " C",
                                                  .altloc = 'A',
                                                  .insertion = 'C'}));
    EXPECT_EQ(f.atom_name, "CA");
    EXPECT_EQ(f.residue_name, "ASP");
    EXPECT_EQ(f.chain, 'B');
    EXPECT_EQ(f.number, -122);
    EXPECT_DOUBLE_EQ(f.coord.x, -999.999);
    EXPECT_DOUBLE_EQ(f.coord.y, 0.5);
    EXPECT_DOUBLE_EQ(f.coord.z, 9999.999);
    EXPECT_EQ(f.element, "C");
}

TEST(PdbLine, NameAndElementFieldsKeepOnlyLettersAndDigits) {
    // Quotes, asterisks and blanks are dropped, so "C5'*" becomes "C5", while a leading digit as
    // in "1HB" stays. Fields of blanks become empty strings.
    const struct {
        const char* name_field;
        const char* residue_field;
        const char* element_field;
        const char* name, *residue, *element;
    } cases[] = {
        {" CA ", "ALA", " C", "CA", "ALA", "C"},  {" C1'", "  A", " C", "C1", "A", "C"},
        {"C5'*", " DG", "C ", "C5", "DG", "C"},   {"1HB ", "ALA", " H", "1HB", "ALA", "H"},
        {"HD11", "LEU", "H ", "HD11", "LEU", "H"}, {"FE  ", "HEM", "FE", "FE", "HEM", "FE"},
        {"    ", "   ", "  ", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto f = kavolta::readPDBLine(
            pdb_line({.name = c.name_field, .residue = c.residue_field, .element = c.element_field}));
        EXPECT_EQ(f.atom_name, c.name) << '"' << c.name_field << '"';
        EXPECT_EQ(f.residue_name, c.residue) << '"' << c.residue_field << '"';
        EXPECT_EQ(f.element, c.element) << '"' << c.element_field << '"';
    }
}

TEST(PdbLine, ShortLinesReadTheMissingFieldsAsEmpty) {
    const std::string full = pdb_line({.number = 17, .x = 1.5, .y = -2.5, .z = 3.25, .element = " N"});
    // Fatal on a mismatch, because the cuts below count characters and would hit other columns if
    // the line had another length.
    ASSERT_EQ(full.size(), 79u);  // 78 columns and the line end
    const struct {
        std::string line;
        // Whether the coordinates are expected to be read. The three stand or fall together: the
        // line cut after column 50 still holds x in full, yet x is expected to be 0.0.
        bool coordinates;
        const char* element;
    } cases[] = {
        {full, true, "N"},
        {full.substr(0, 78), true, "N"},         // last line of a file, no line end
        {full.substr(0, 77), true, ""},          // column 78 missing: only the blank of column 77
        {full.substr(0, 66) + "\n", true, ""},   // ends after the temperature factor
        {full.substr(0, 54), true, ""},          // ends right after z
        {full.substr(0, 50) + "\n", false, ""},  // z cut short: no coordinates at all
    };
    // An element written left-justified, on a last line that ends after column 77.
    const std::string left = pdb_line({.number = 17, .x = 1.5, .y = -2.5, .z = 3.25, .element = "S "});
    // Column 77 alone is enough when it holds the letter. With a right-justified element the same
    // cut leaves a blank and so an empty element.
    EXPECT_EQ(kavolta::readPDBLine(left.substr(0, 77)).element, "S");
    for (const auto& c : cases) {
        const auto f = kavolta::readPDBLine(c.line);
        EXPECT_EQ(f.atom_name, "CA") << c.line;
        EXPECT_EQ(f.number, 17) << c.line;
        EXPECT_EQ(f.element, c.element) << c.line;
        EXPECT_DOUBLE_EQ(f.coord.x, c.coordinates ? 1.5 : 0.0) << c.line;
        EXPECT_DOUBLE_EQ(f.coord.z, c.coordinates ? 3.25 : 0.0) << c.line;
    }
    // These 24 characters end inside the number field, columns 23-26, so the number is read as 0
    // although the chain in column 22 is still there.
    const auto tiny = kavolta::readPDBLine("ATOM      1  CA  ALA A  ");
    EXPECT_EQ(tiny.atom_name, "CA");
    EXPECT_EQ(tiny.chain, 'A');
    EXPECT_EQ(tiny.number, 0);
    EXPECT_EQ(tiny.element, "");
}

// ---------------------------------------------------------------------------
// Reading a site

TEST(PdbReader, FillsListedResiduesInListOrderFromAtomLinesOnly) {
    // The water line has the same chain and number as the alanine around it, so a reader that took
    // HETATM lines would add a fourth atom. Glycine A 2 is not listed and must leave no trace.
    const std::string text = "HEADER    TEST\n" +
                             pdb_line({.name = " N  ", .number = 1, .x = 1, .element = " N"}) +
                             pdb_line({.name = " CA ", .number = 1, .x = 2}) +
                             pdb_line({.name = " O  ", .residue = "HOH", .number = 1, .element = " O",
                                       .record = "HETATM"}) +
                             pdb_line({.name = " CB ", .number = 1, .x = 3}) +
                             pdb_line({.name = " CA ", .residue = "GLY", .number = 2}) +
                             pdb_line({.name = " OG ", .residue = "SER", .chain = 'B', .number = 1, .x = 7.125,
                                       .y = -8.5, .z = 0.001, .element = " O"}) +
                             "END\n";
    // The list order is the reverse of the file order, which shows that the result follows the
    // list.
    Read r = read_pdb(text, {{'B', 1}, {'A', 1}});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.log, "");
    ASSERT_EQ(r.site.residue_count(), 2);
    const Residue& ser = r.site.residues[0];
    EXPECT_EQ(ser.chain, 'B');
    EXPECT_EQ(ser.number, 1);
    EXPECT_EQ(ser.name, "SER");
    EXPECT_EQ(ser.type, 'S');
    ASSERT_EQ(ser.atom_count(), 1);
    EXPECT_EQ(ser.atoms[0].name, "OG");
    EXPECT_EQ(ser.atoms[0].element, 'O');
    EXPECT_DOUBLE_EQ(ser.atoms[0].coord.x, 7.125);
    EXPECT_DOUBLE_EQ(ser.atoms[0].coord.y, -8.5);
    EXPECT_DOUBLE_EQ(ser.atoms[0].coord.z, 0.001);
    const Residue& ala = r.site.residues[1];
    EXPECT_EQ(ala.name, "ALA");
    EXPECT_EQ(ala.type, 'A');
    EXPECT_EQ(atom_names(ala), (std::vector<std::string>{"N", "CA", "CB"}));
    EXPECT_EQ(ala.atoms[0].element, 'N');
    EXPECT_DOUBLE_EQ(ala.atoms[2].coord.x, 3.0);
    // Preparation is left to the caller.
    EXPECT_EQ(ala.index_ca, -1);
    // CB was read as atoms[2], so -1 here means that the reader did not look it up, not that the
    // atom is absent.
    EXPECT_EQ(ala.index_cb, -1);
    EXPECT_EQ(ala.center_of_mass.x, 0.0);
    EXPECT_EQ(r.site.file_name, r.path);
}

// A block is a run of ATOM lines with the same chain and number; the residue
// name is checked once, at the start of each block.
TEST(PdbReader, BlocksOfLines) {
    const std::string ca1 = pdb_line({.name = " CA "});
    const std::string cb1 = pdb_line({.name = " CB "});
    // An ATOM line of another chain. Between two lines of A 1 it ends the first block, so the next
    // line of A 1 starts a new one, even though B 1 itself is not listed.
    const std::string other = pdb_line({.name = " CA ", .residue = "SER", .chain = 'B'});
    const std::string het_other = pdb_line({.name = "FE  ", .residue = "HEM", .chain = 'B', .number = 9,
                                            .element = "FE", .record = "HETATM"});
    // Same chain and number as the alanine lines but another name. It is accepted inside a running
    // block and is an error at the start of a new one.
    const std::string cb1_gly = pdb_line({.name = " CB ", .residue = "GLY"});
    // Each case turns on where a block starts. For the two cases with chain ? and number 9999: as
    // the first ATOM line it shows no change from the start state, so no block begins and the
    // residue counts as missing. After a line of A 1 the same line is a change, and the residue is
    // found.
    const struct {
        const char* what;
        std::string text;
        Listed listed;
        std::vector<std::string> atoms;  // of the first listed residue
        std::string name;
        // Empty when the reading must succeed. In that case the atoms and name above are compared
        // as well.
        std::string error;  // with %s for the path
    } cases[] = {
        {"other records in between do not end a block: no second name test", ca1 + het_other + "TER\n" + cb1_gly,
         {{'A', 1}}, {"CA", "CB"}, "ALA", ""},
        {"a second block of the same residue with the same name adds its atoms", ca1 + other + cb1, {{'A', 1}},
         {"CA", "CB"}, "ALA", ""},
        {"a second block with another name stops the run", ca1 + other + cb1_gly, {{'A', 1}}, {}, "",
         "ERROR:\tAmbiguous PDB input. Residue A GLY1 was found twice in file \"%s\"\n"},
        {"the first model only: later models are the same residues again",
         "MODEL        1\n" + ca1 + cb1 + "ENDMDL\nMODEL        2\n" + ca1 + cb1 + "ENDMDL\n", {{'A', 1}},
         {"CA", "CB"}, "ALA", ""},
        {"a residue only in a later model is missing",
         "MODEL        1\n" + ca1 + "ENDMDL\nMODEL        2\n" + pdb_line({.name = " CA ", .number = 2}) + "ENDMDL\n",
         {{'A', 1}, {'A', 2}}, {}, "",
         "ERROR:\tResidue A 2 is missing in file \"%s\".\n"
         "ERROR:\tNot all residues were found in PDB file \"%s\".\n"},
        {"52 and 52A on consecutive lines are one block and one residue",
         pdb_line({.name = " CA ", .number = 52}) +
             pdb_line({.name = " CB ", .residue = "GLY", .number = 52, .insertion = 'A'}),
         {{'A', 52}}, {"CA", "CB"}, "ALA", ""},
        {"a residue found with an empty name takes the name of a later block",
         pdb_line({.name = " CA ", .residue = "   "}) + other + cb1, {{'A', 1}}, {"CA", "CB"}, "ALA", ""},
        {"lines of chain ? and number 9999 at the start continue the start state",
         pdb_line({.name = " CA ", .chain = '?', .number = 9999}) + ca1, {{'?', 9999}, {'A', 1}}, {}, "",
         "ERROR:\tResidue ? 9999 is missing in file \"%s\".\n"
         "ERROR:\tNot all residues were found in PDB file \"%s\".\n"},
        {"the same lines after another ATOM line are found", ca1 + pdb_line({.name = " CA ", .chain = '?', .number = 9999}),
         {{'?', 9999}}, {"CA"}, "ALA", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Read r = read_pdb(c.text, c.listed);
        std::string error = c.error;
        // A loop, since the errors for missing residues quote the path twice. Each pass removes
        // one placeholder, so it ends when none is left.
        for (std::size_t at; (at = error.find("%s")) != std::string::npos;) error.replace(at, 2, r.path);
        EXPECT_EQ(r.error, error);
        // After an expected error there are no residue contents to compare.
        if (!c.error.empty()) continue;
        EXPECT_EQ(atom_names(r.site.residues[0]), c.atoms);
        EXPECT_EQ(r.site.residues[0].name, c.name);
        // Holds for all the successful cases, including the one where the name is empty at first:
        // the type has to follow when a later block supplies the name.
        EXPECT_EQ(r.site.residues[0].type, 'A');
    }
}

TEST(PdbReader, UnknownResidueNameKeepsItsAtomsWithTypeQuestionMark) {
    Read r = read_pdb(pdb_line({.name = " CA ", .residue = "MSE"}) + pdb_line({.name = " SE ", .residue = "MSE",
                                                                               .element = "SE"}),
                      {{'A', 1}});
    // An unknown residue name leads to a warning, not to an error.
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.site.residues[0].type, '?');
    EXPECT_EQ(r.site.residues[0].name, "MSE");
    // Two lines carry the name MSE, but the residue warning comes once, because the name is looked
    // at when a block starts. The element warning follows from the second line.
    EXPECT_EQ(r.log,
              "WARNING:\tDon't know how to treat residue \"MSE\". Only ALA CYS ASP GLU PHE GLY HIS ILE LYS LEU MET "
              "ASN PRO GLN ARG SER THR VAL TRP TYR HID HIE HIP are valid. Residue will be ignored.\n"
              "WARNING:\tDon't know what to do with element \"SE\". Ignoring for now!\n");
}

TEST(PdbReader, FiftyAtomsPerResidueAndTheFiftyFirstStopsBeforeTheElementTest) {
    std::string fifty;
    // All fifty lines share one atom name and differ in x, so this also shows that equal names are
    // not merged.
    for (int i = 0; i < 50; ++i) fifty += pdb_line({.name = " C  ", .x = static_cast<double>(i)});
    // The path is filled in later, once the temporary file of each case is known.
    const std::string limit = "ERROR:\tExceeding the maximum number of atoms for residue A ALA1 in PDB file \"%s\"\n";
    // Lines are 79 characters long, so substr(79) drops the first carbon and substr(0, 79) is that
    // carbon. The hydrogen case thus has 50 carbons with hydrogens around 49 of them, and it fits.
    // Once 50 atoms are stored, any further line of the residue hits the limit, even a hydrogen.
    // In the last case a second model of 21 carbons would give 71 if it were read.
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"50 atoms fit", fifty, ""},
        {"hydrogen lines are not atoms of the residue",
         pdb_line({.name = " H  ", .element = " H"}) + fifty.substr(79) + pdb_line({.name = " H  ", .element = " H"}) +
             fifty.substr(0, 79),
         ""},
        {"a 51st carbon", fifty + pdb_line({.name = " CZ "}), limit.c_str()},
        {"a 51st line that is a hydrogen", fifty + pdb_line({.name = " H  ", .element = " H"}), limit.c_str()},
        {"a 51st line with an unknown element: no element warning", fifty + pdb_line({.name = "FE  ", .element = "FE"}),
         limit.c_str()},
        {"the limit does not span models: the first model only is read",
         "MODEL 1\n" + fifty + "ENDMDL\nMODEL 2\n" + fifty.substr(0, 21 * 79) + "ENDMDL\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Read r = read_pdb(c.text, {{'A', 1}});
        EXPECT_EQ(r.error, *c.error ? format(c.error, r.path.c_str()) : "");
        // Also checked for the failing cases: the 51st line with FE must stop the run before an
        // element warning is written.
        EXPECT_EQ(r.log, "");
        if (!*c.error) {
            EXPECT_EQ(r.site.residues[0].atom_count(), 50);
        }
    }
}

TEST(PdbReader, ElementClasses) {
    // Just the four upper-case letters C, N, O and S are stored. H and L are dropped without a
    // word, everything else with a warning. Case matters, so " c" is unknown, and "CL" is not
    // taken for a carbon.
    const struct {
        const char* element_field;
        char stored;         // NUL: nothing stored
        // Null and the empty string differ: a blank element field does give a warning, with
        // nothing between the quotes.
        const char* warned;  // element named in the warning, or null for none
    } cases[] = {
        {" C", 'C', nullptr}, {" N", 'N', nullptr}, {" O", 'O', nullptr}, {" S", 'S', nullptr},
        {"C ", 'C', nullptr}, {" H", 0, nullptr},   {" L", 0, nullptr},   {"CL", 0, "CL"},
        {"FE", 0, "FE"},      {"SE", 0, "SE"},      {" c", 0, "c"},       {"  ", 0, ""},
        {" D", 0, "D"},       {"Ca", 0, "Ca"},      {"NA", 0, "NA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("element field \"") + c.element_field + "\"");
        // The nitrogen in front makes sure the residue is found even if the second line is
        // dropped. A residue left without atoms would be reported as missing and end the reading
        // with an error.
        Read r = read_pdb(pdb_line({.name = " N  ", .element = " N"}) +
                              pdb_line({.name = " XX ", .x = 4.5, .element = c.element_field}),
                          {{'A', 1}});
        ASSERT_EQ(r.error, "");
        const Residue& res = r.site.residues[0];
        // Fatal on a mismatch, because atoms[1] is read below.
        ASSERT_EQ(res.atom_count(), c.stored ? 2 : 1);
        if (c.stored) {
            EXPECT_EQ(res.atoms[1].element, c.stored);
            EXPECT_EQ(res.atoms[1].name, "XX");
            EXPECT_DOUBLE_EQ(res.atoms[1].coord.x, 4.5);
        }
        EXPECT_EQ(r.log, c.warned ? format("WARNING:\tDon't know what to do with element \"%s\". Ignoring for now!\n",
                                           c.warned)
                                  : "");
    }
}

TEST(PdbReader, LineWithoutElementColumnsGivesTheWarningAndIsDropped) {
    // Cut after the temperature factor, so the coordinates are complete and the element is the one
    // thing lacking. The line end is put back to keep the next line separate.
    const std::string no_element = pdb_line({.name = " CB "}).substr(0, 66) + "\n";
    // The last line has no line end, which must not cost its atom: CG is expected in the result.
    Read r = read_pdb(pdb_line({.name = " CA "}) + no_element + pdb_line({.name = " CG "}).substr(0, 78), {{'A', 1}});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(atom_names(r.site.residues[0]), (std::vector<std::string>{"CA", "CG"}));
    EXPECT_EQ(r.log, "WARNING:\tDon't know what to do with element \"\". Ignoring for now!\n");
}

TEST(PdbReader, AllMissingResiduesAreListedBeforeTheSummary) {
    const std::string text = pdb_line({.name = " CA "}) +
                             pdb_line({.name = " H  ", .number = 2, .element = " H"}) +  // only hydrogens
                             pdb_line({.name = " CA ", .residue = "MSE", .number = 3, .record = "HETATM"}) +
                             pdb_line({.name = " CA ", .residue = "GLY", .chain = 'C', .number = 4});
    // A 1 twice (the second entry stays empty), a blank chain never matches chain A,
    // and chain match is exact (C 4 is not c 4).
    Read r = read_pdb(text, {{'A', 1}, {'B', 7}, {'A', 2}, {'A', 3}, {' ', 1}, {'A', 1}, {'c', 4}});
    // The lines come in list order. The first A 1 took the CA atom and is not reported, while its
    // duplicate is. A 2 has just a hydrogen and A 3 just a HETATM line, so both count as missing.
    EXPECT_EQ(r.error, missing(r, "B 7") + missing(r, "A 2") + missing(r, "A 3") + missing(r, "  1") +
                           missing(r, "A 1") + missing(r, "c 4") + not_all(r));
    // Nothing of the file reached the given site.
    for (const Residue& res : r.site.residues) EXPECT_EQ(res.atom_count(), 0);
}

TEST(PdbReader, BlankChainMatchesOnlyABlankColumn22) {
    // Both lines have number 1 and the same atom name, so x tells which of them was taken.
    Read r = read_pdb(pdb_line({.name = " CA ", .chain = 'A', .x = 1}) + pdb_line({.name = " CA ", .chain = ' ', .x = 2}),
                      {{' ', 1}});
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.site.residues[0].atom_count(), 1);
    EXPECT_DOUBLE_EQ(r.site.residues[0].atoms[0].coord.x, 2.0);
    EXPECT_EQ(r.site.residues[0].chain, ' ');
}

TEST(PdbReader, EmptyResidueListReadsTheFileAndKeepsNoResidues) {
    // With nothing listed nothing can be missing, so the reading succeeds although the file has an
    // atom.
    Read r = read_pdb(pdb_line({}), {});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.site.residue_count(), 0);
}

TEST(PdbReader, UnreadableFileStopsTheRun) {
    TempDir dir;
    // The second path is a directory. On some platforms opening one for reading succeeds and the
    // first read fails, yet the message must be the same as for an absent file.
    for (const std::string& path : {dir.path() + "/absent.pdb", dir.path()}) {
        Protein site = listed_site(path, {});
        std::ostringstream log;
        try {
            kavolta::input_read_pdb(site, log);
            // Reached when no error was thrown. The failure is not fatal, so the other path is
            // still tried.
            ADD_FAILURE() << path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "ERROR:\tCannot open file " + path + " for reading\n");
            EXPECT_EQ(e.status(), 1);
        }
    }
}

TEST(PdbReader, LinesLongerThan4999CharactersArriveInPieces) {
    // The second piece of an over-long REMARK line begins with "ATOM" and is read as an ATOM line.
    std::string remark = "REMARK";
    // Exactly one full piece, with no line end, so the atom line appended later starts the second
    // piece at its first column.
    remark.resize(4999, 'x');
    const std::string atom = pdb_line({.name = " CB ", .x = 6.0});
    // An over-long ATOM line: its first piece holds every column; the rest is a line of its own.
    std::string long_atom = pdb_line({.name = " CA ", .x = 5.0});
    // The line end is taken off so that the blanks extend the same line. With 5009 characters
    // before the new line end, the first piece has 4999 and the second is ten blanks, which is no
    // ATOM line.
    long_atom.pop_back();
    long_atom.resize(4999 + 10, ' ');
    long_atom += "\n";
    Read r = read_pdb(long_atom + remark + atom, {{'A', 1}});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(atom_names(r.site.residues[0]), (std::vector<std::string>{"CA", "CB"}));
    // The leftover pieces of both long lines must pass without a warning.
    EXPECT_EQ(r.log, "");
}

// ---------------------------------------------------------------------------
// Real structures

Protein read_real_site(const std::string& structure, const std::string& residue_list, std::ostream& log) {
    Protein site;
    site = kavolta::Protein{};
    site.file_name = data_path(structure);
    site.residue_file_name = data_path(residue_list);
    // Must come before the structure is read, because the reader fills the residues that are
    // already listed in the site.
    kavolta::read_residue_list(site);
    kavolta::input_read_protein(site, log);
    return site;
}

// Returns a reference into the site, so the site must outlive it. A residue that is not there
// throws, which fails the test instead of comparing against an empty one.
const Residue& find(const Protein& site, char chain, int number) {
    for (const Residue& r : site.residues)
        if (r.chain == chain && r.number == number) return r;
    throw std::runtime_error("residue not in site");
}

TEST(PdbReaderRealData, AlternateLocationsKeepBothConformers) {
    std::ostringstream log;
    Protein site = read_real_site("structures/1o6z_A.pdb", "sites/1o6z_A_NAD_A3001.txt", log);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(site.residue_count(), 40);
    const Residue& asp = find(site, 'A', 122);
    EXPECT_EQ(asp.name, "ASP");
    EXPECT_EQ(asp.type, 'D');
    // The eight atom names appear twice, once for each conformer, in one residue. An atom of the
    // second conformer therefore sits eight places after its partner: CA is atoms[1] and atoms[9].
    EXPECT_EQ(atom_names(asp), (std::vector<std::string>{"N", "CA", "C", "O", "CB", "CG", "OD1", "OD2", "N", "CA",
                                                         "C", "O", "CB", "CG", "OD1", "OD2"}));
    EXPECT_DOUBLE_EQ(asp.atoms[1].coord.x, 0.587);
    EXPECT_DOUBLE_EQ(asp.atoms[9].coord.x, 0.491);
    EXPECT_DOUBLE_EQ(asp.atoms[15].coord.z, 44.955);
}

TEST(PdbReaderRealData, BlankChainAndHydrogensAreDroppedSilently) {
    std::ostringstream log;
    Protein site = read_real_site("structures/aurka_protein_2c6e.pdb", "sites/aurka_protein_2c6e_LIG_d1.txt", log);
    // The empty log shows that hydrogens are dropped without a warning, in contrast to unknown
    // elements.
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(site.residue_count(), 31);
    const Residue& leu = find(site, ' ', 14);
    EXPECT_EQ(leu.name, "LEU");
    // Carbon and oxygen of the backbone come after the side chain here, since the atoms are kept
    // in the order they are read and not sorted.
    EXPECT_EQ(atom_names(leu), (std::vector<std::string>{"N", "CA", "CB", "CG", "CD1", "CD2", "C", "O"}));
    EXPECT_DOUBLE_EQ(leu.atoms[1].coord.x, -2.316);
    for (const Residue& r : site.residues) {
        EXPECT_EQ(r.chain, ' ');
        for (const auto& a : r.atoms) EXPECT_NE(a.element, 'H') << r.number << ' ' << a.name;
    }
}

}  // namespace
