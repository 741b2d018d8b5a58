// PyMOL and ChimeraX scripts that load the reference and the best targets, each moved onto the reference.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report/quoting.h"
#include "report/result_writer.h"
#include "site/site_view.h"

namespace kavolta {

enum class ViewerProgram { Pymol, Chimerax };

// A residue of a site: its chain (" " the blank chain; may have several
// characters) and number.
struct ViewerResidue {
    std::string chain;
    int number = 0;
};

// A hetero group of a file: its residue name, chain (" " the blank chain;
// may have several characters), number and insertion code.
struct ViewerGroup {
    std::string name;
    std::string chain;
    int number = 0;
    char insertion = ' ';
};

// A site to load: its files, object name and, for a target, its matrix.
struct ViewerSite {
    std::string structure, residue_list;
    std::string name;                     // "reference_<file>" or "r<rank>_<file>"
    std::vector<ViewerResidue> residues;  // the site's residues, as the run loaded them
    std::optional<ViewerGroup> ligand;    // the ligand the site was made from, when the file holds it
    Matrix3 rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Point translation;
    double d1 = 0.0;
    // A target's block in the transferred-ligands file (--transfer-ligands),
    // when the run writes one and the target's site comes from a ligand.
    std::string transferred;
};

// The residues of a site as a script selects them.
std::vector<ViewerResidue> viewer_residues(const std::vector<Residue>& residues);
// The ligand that defines a site, as its view found it in the structure file.
std::optional<ViewerGroup> viewer_ligand(const SiteView& view);

// The object name of a ranked site: "r007_1abc" (letters, digits and '_' only).
std::string viewer_object_name(const std::string& prefix, const std::string& structure);

// The script text for the reference and the targets in rank order. Each
// site's residues are sticks; the ligand it was made from is ball and stick
// (carbons green for the reference, magenta for the targets), so that one
// sees whether the superposed ligands overlap; other hetero groups near the
// site are thin sticks. With a `transfer_file` (--transfer-ligands), each
// target with a block there gets an object "transferred_<its name>", the
// transferred ligand in the reference's pocket (carbons yellow, ball and
// stick): PyMOL loads the block from the file (a block the file does not
// hold, a hit left out by --top, is skipped with a note); ChimeraX, which
// opens no single block of a file, copies the moved target (combine) and
// keeps the ligand alone in the copy: the same atoms moved by the same matrix.
std::string pymol_script(const std::string& version, const ViewerSite& reference,
                         const std::vector<ViewerSite>& targets, const std::string& transfer_file = "");
std::string chimerax_script(const std::string& version, const ViewerSite& reference,
                            const std::vector<ViewerSite>& targets, const std::string& transfer_file = "");

// A scored target as a script shows it (unnamed): its files, matrix, d1, site and ligand (from its view), and
// with `transferred` its block name in the transferred-ligands file when its site comes from a ligand.
ViewerSite viewer_target(const TargetResult& result, bool transferred);

// A pocket of an annotated structure and its best hits, as its script shows them.
struct ViewerPocket {
    std::string name;                     // "pocket1": the selection of its lining residues
    std::vector<ViewerResidue> residues;  // its lining residues
    std::vector<ViewerSite> hits;         // best first, each named "p<N>_r<rank>_<file>"
};

// The PyMOL script of an annotation: the structure as a cartoon, each pocket's lining residues as sticks (and
// the hetero groups near them), and each pocket's hits moved into the structure's frame as pymol_script moves
// its targets, with their ligands and transferred ligands drawn alike; the best hit of each pocket is shown,
// the others are disabled (a click away).
std::string pymol_annotation_script(const std::string& version, const ViewerSite& structure,
                                    const std::vector<ViewerPocket>& pockets, const std::string& transfer_file = "");

// The ChimeraX script of the same: the structure model #1, each pocket's lining residues named pocket<N>, each
// hit a model moved as chimerax_script moves its targets, the transferred ligands copies of the moved hits'
// ligands; the best hit of each pocket is shown, the others are hidden.
std::string chimerax_annotation_script(const std::string& version, const ViewerSite& structure,
                                       const std::vector<ViewerPocket>& pockets, const std::string& transfer_file = "");

// Keeps the scored targets and writes the script at the end of the run: the
// reference, then the targets by d1 (input order among equals), all of them
// or the best `top` (`top` 0: all). The matrices are those of the table, at
// its precision; the sites are those of the records. Paths are as listed:
// the script runs from the folder where the run did.
class ViewerScriptWriter : public ResultWriter {
public:
    // `transfer_file`: the run's --transfer-ligands file, or empty.
    ViewerScriptWriter(ViewerProgram program, std::ostream& out, std::string name, int top,
                       std::string transfer_file = "")
        : program_(program), out_(out), name_(std::move(name)), top_(top), transfer_file_(std::move(transfer_file)) {}
    void begin(const RunInfo& run) override;
    void write(const TargetResult& result) override;
    void end(const RunSummary& summary) override;

private:
    ViewerProgram program_;
    std::ostream& out_;
    std::string name_;
    int top_;
    std::string transfer_file_;
    std::string version_;
    ViewerSite reference_;
    std::vector<ViewerSite> targets_;
};

}  // namespace kavolta
