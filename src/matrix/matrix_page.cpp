#include "matrix/matrix_page.h"

#include <cmath>

#include "core/text.h"
#include "report/html_report.h"
#include "report/json_writer.h"
#include "report/quoting.h"
#include "search/significance.h"

namespace kavolta {

namespace {

// A number rounded to `decimals`, or null.
ordered_json rounded(double v, double scale) {
    if (!std::isfinite(v)) return nullptr;
    return std::round(v * scale) / scale;
}

std::string element(const std::string& attributes, const ordered_json& value) {
    return "<script type=\"application/json\" " + attributes + ">" + script_json(value) + "</script>\n";
}

ordered_json pair_cells(const PairResult& p) {
    const TargetResult& r = p.result;
    ordered_json j = ordered_json::array({p.pair.reference, p.pair.target});
    if (!r.ok()) {
        j.push_back(r.status());
        return j;
    }
    for (double d : {r.score.d1, r.score.d2, r.score.d3, r.score.d4}) j.push_back(rounded(d, 1e4));
    for (int n : {r.score.nb_either, r.score.nb_both, r.score.nb_similar, r.score.nb_polar}) j.push_back(n);
    ordered_json rotation = ordered_json::array();
    for (const auto& row : r.rotation)
        for (double v : row) rotation.push_back(rounded(v, 1e6));
    j.push_back(rotation);
    j.push_back(ordered_json::array(
        {rounded(r.translation.x, 1e3), rounded(r.translation.y, 1e3), rounded(r.translation.z, 1e3)}));
    // A run with significance: the P-value and E-value, to the table's 4 significant digits.
    if (r.significance)
        for (double v : {r.significance->p_value, r.significance->e_value})
            j.push_back(std::isfinite(v) ? ordered_json(std::stod(format("%.3e", v))) : ordered_json(nullptr));
    return j;
}

}  // namespace

void MatrixPageWriter::check() {
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write the report to %s\n", name_.c_str()), ErrorKind::Output);
}

void MatrixPageWriter::begin(const MatrixInfo& info) {
    ordered_json run;
    run["version"] = info.version;
    run["date"] = date_;
    run["library"] = info.library.empty() ? ordered_json(nullptr) : ordered_json(info.library);
    run["search"] = info.search;
    run["options"] = info.options;
    ordered_json sites = ordered_json::array();
    for (const MatrixSite& s : info.sites)
        sites.push_back(ordered_json::array({s.listing.index, s.listing.label, s.listing.structure, s.listing.site,
                                             s.ok() ? ordered_json(s.residue_count) : ordered_json(nullptr),
                                             s.ok() ? std::string("ok") : std::string(error_keyword(*s.failure))}));
    run["sites"] = sites;
    out_ << matrix_page_head() << element("id=\"kavolta-matrix-run\"", run);
    for (const MatrixSite& s : info.sites)
        if (s.view) out_ << element(format("id=\"kavolta-site-%d\"", s.listing.index), site_view_json(*s.view));
    begun_ = true;
    check();
}

void MatrixPageWriter::flush_row() {
    if (pairs_.empty()) return;
    out_ << "<script type=\"application/json\" class=\"kavolta-pairs\">[" << pairs_ << "]</script>\n";
    pairs_.clear();
    check();
}

void MatrixPageWriter::write(const PairResult& pair) {
    if (pair.pair.reference != row_) flush_row();
    row_ = pair.pair.reference;
    if (!pairs_.empty()) pairs_ += ",";
    pairs_ += script_json(pair_cells(pair));
}

void MatrixPageWriter::finish(const std::string& tree) {
    flush_row();
    ended_ = true;
    out_ << tree << matrix_page_tail();
    out_.flush();
}

void MatrixPageWriter::end(const MatrixInfo& info, const MatrixSummary& summary) {
    const MatrixTree& t = *summary.tree;
    ordered_json tree;
    tree["sites"] = t.sites;
    ordered_json merges = ordered_json::array();
    for (const Merge& m : t.merges) merges.push_back(ordered_json::array({m.first, m.second, m.height, m.size}));
    tree["merges"] = merges;
    tree["order"] = t.order;
    tree["cluster"] = t.cluster;
    tree["clusters"] = t.clusters;
    if (summary.cluster_on == ClusterDistance::Evalue) {
        // The tree's heights are ln(1 + E): the threshold drawn at its height, and given as the E-value.
        tree["distance"] = "evalue";
        tree["threshold"] = evalue_distance(summary.cluster_threshold);
        tree["threshold_evalue"] = summary.cluster_threshold;
    } else {
        tree["threshold"] = summary.cluster_threshold;
    }
    // The cells of pairs at or under this E-value are marked significant.
    if (info.significance())
        tree["significant_evalue"] =
            summary.cluster_on == ClusterDistance::Evalue ? summary.cluster_threshold : kDefaultMaxEvalue;
    tree["pairs"] = summary.pairs;
    tree["failed"] = summary.failed;
    tree["stopped"] = false;
    finish(element("id=\"kavolta-matrix-tree\"", tree));
    check();
}

MatrixPageWriter::~MatrixPageWriter() {
    if (!begun_ || ended_) return;
    // The run stopped on an error: close the page so that what was written can be read.
    ordered_json tree;
    tree["stopped"] = true;
    try {
        finish(element("id=\"kavolta-matrix-tree\"", tree));
    } catch (...) {
        // A destructor does not throw: the page stays cut short.
    }
}

}  // namespace kavolta
