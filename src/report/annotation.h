// The records of a structure's annotation: its pockets, each screened against a site library, with their best hits,
// and their writers (table, JSON Lines, the HTML page).
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "report/result_writer.h"
#include "report/transfer_file.h"
#include "report/viewer_scripts.h"
#include "report/target_result.h"
#include "site/pocket_finder.h"
#include "structure/protein.h"

namespace kavolta {

// One pocket of the structure and the answer of its screen.
struct PocketRecord {
    int number = 0;  // the pocket's rank, from 1: the N of "pocket:N"
    Pocket pocket;
    std::vector<std::string> residues;  // its lining residues, "A:45", as kavolta-site --pockets lists them
    RunInfo run;                        // the header of its screen (the reference is "STRUCTURE pocket:N")
    std::vector<TargetResult> hits;     // the screen's answer: best first, at most --top
    RunSummary summary;                 // the screen's counts
};

struct AnnotationRecord {
    std::string version;
    std::string structure;           // as given
    std::string library;             // as given
    std::size_t pockets_found = 0;   // in the structure; the first `pockets.size()` of them were screened
    double cutoff = 0;               // angstrom: each pocket's residues are those within it of a probe point
    nlohmann::ordered_json options;  // the annotation's settings, by long option name
    std::vector<PocketRecord> pockets;
    // The protein's backbone (N, CA, C, O of its ATOM records), for the page's overview.
    std::vector<Residue> backbone;
};

// Collects one pocket's screen: the header, the records of its answer and its counts.
class PocketCollector : public ResultWriter {
public:
    explicit PocketCollector(PocketRecord& pocket) : pocket_(pocket) {}
    void begin(const RunInfo& run) override { pocket_.run = run; }
    void write(const TargetResult& result) override { pocket_.hits.push_back(result); }
    void end(const RunSummary& summary) override { pocket_.summary = summary; }

private:
    PocketRecord& pocket_;
};

// The table: the screen's table of every pocket, one header line, each row after a first column "pocket" (the
// pocket's number), pockets in rank order and each pocket's hits best first. Without the first column the rows
// are those kavolta's --table writes for the pocket's screen.
void write_annotation_table(std::ostream& out, const std::string& name, const AnnotationRecord& annotation);

// JSON Lines: {"record": "annotate", ...} (structure, library, options, pockets found), then per pocket
// {"record": "pocket", ...} (number, score, centre, size, residues, sites screened) and its hits, each the
// target line of kavolta's --json with "pocket" after "record"; then {"record": "end", ...}.
void write_annotation_json(std::ostream& out, const std::string& name, const AnnotationRecord& annotation);

// The transferred ligands (kavolta-annotate --transfer-ligands): for every pocket, in rank order, the blocks that
// kavolta --transfer-ligands writes for its screen, each named "p<pocket>_" + kavolta's block name (the same
// site may be a hit of several pockets). mmCIF or SDF by `format`.
void write_annotation_transfers(std::ostream& out, const std::string& name, const AnnotationRecord& annotation,
                                TransferFormat format);

// The viewer script (kavolta-annotate --pymol, --chimerax): the structure, each pocket's lining residues and its
// hits moved onto it (pymol_annotation_script, chimerax_annotation_script); with a `transfer_file` (the
// annotation's --transfer-ligands file, as given), each hit made from a ligand also shows its transferred ligand.
void write_annotation_script(ViewerProgram program, std::ostream& out, const std::string& name,
                             const AnnotationRecord& annotation, const std::string& transfer_file);

// The HTML page: the structure with its pockets, a ranked table of hits per pocket, and each hit's site
// superposed on its pocket in 3D with its own ligand moved into the pocket (transferred_ligand). `date` is shown as the run's date.
// Each writer's Error on a failed write names the file `name`.
void write_annotation_report(std::ostream& out, const std::string& name, const AnnotationRecord& annotation,
                             const std::string& date);

}  // namespace kavolta
