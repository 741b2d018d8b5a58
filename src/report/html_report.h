// The HTML report: one self-contained page with the run, a ranked table, a d1-d2 plot and 3D superpositions.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "report/ligand_transfer.h"
#include "report/result_writer.h"
#include "site/site_view.h"

namespace kavolta {

// A site's atoms as the page reads them: {"residues": [...], "ligands": [...],
// "ligand": name or null, "ligand_group": index in "ligands" or null}, each
// group [chain, number, name, [atom names], [elements], [x, y, z, ...]] with
// coordinates in thousandths of an angstrom.
nlohmann::ordered_json site_view_json(const SiteView& view);

// The page data of one target: the table's fields, the ligand its site was
// made from (when known), the matrix and the matched pairs (one per residue
// pair, with its triangle count).
nlohmann::ordered_json report_target_json(const TargetResult& result);

// The thresholds of similar sites by search mode, as the pages read them: {"default": {"d1": ..., "d2": ...}, ...}.
nlohmann::ordered_json thresholds_json();

// The E-value at or below which a page marks a hit significant: the run's --max-evalue, else the default.
double page_max_evalue(const nlohmann::ordered_json& options);

// The page data of a target's transferred ligand (--transfer-ligands): its
// block name in the file, the ligand, its heavy-atom count and centre (in the
// reference's coordinates, angstrom, at 3 decimals). Not the file's name:
// where outputs go is not part of what the run computes (a merged run's
// report is the one run's).
nlohmann::ordered_json transferred_ligand_json(const TransferredLigand& ligand);

// Writes the page as the run goes, its data in JSON script elements: the page
// head and the run ("kavolta-run", with --significance the null model of
// each search mode, "null_models") in begin(); per write() one target
// (class "kavolta-target") and, when scored, its site atoms moved onto the
// reference ("kavolta-atoms-<index>", parsed by the page only when the target
// is shown; the site as its record carries it, so that only site atoms are
// embedded, not whole structures); the summary ("kavolta-summary") and
// the end of the page in end(). A run stopped by an error still gets a
// complete page, its summary marked as stopped.
class HtmlReportWriter : public ResultWriter {
public:
    // `name` names the file in the error raised when a write fails; `date`
    // is shown as the run's date. `out` must outlive the writer, which closes
    // a stopped run's page when it goes. With `transfer` (the run writes
    // --transfer-ligands), each target with a transferred ligand says so
    // ("transferred", see transferred_ligand_json), and the page can show it
    // alone in the reference's pocket.
    HtmlReportWriter(std::ostream& out, std::string name, std::string date, bool transfer = false)
        : out_(out), name_(std::move(name)), date_(std::move(date)), transfer_(transfer) {}
    ~HtmlReportWriter() override;
    void begin(const RunInfo& run) override;
    void write(const TargetResult& result) override;
    void end(const RunSummary& summary) override;

private:
    void put(const nlohmann::ordered_json& value);
    void finish(const nlohmann::ordered_json& summary);
    std::ostream& out_;
    std::string name_;
    std::string date_;
    bool transfer_ = false;
    bool begun_ = false, ended_ = false;
    long long written_ = 0;
};

// The local date and time, "YYYY-MM-DD HH:MM".
std::string local_date_text();

}  // namespace kavolta
