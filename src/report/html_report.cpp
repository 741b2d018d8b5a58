#include "report/html_report.h"

#include <cmath>
#include <ctime>
#include <map>

#include "core/text.h"
#include "report/json_writer.h"
#include "report/quoting.h"
#include "report/report_page.h"
#include "report/table_writer.h"
#include "search/significance.h"
#include "search/similarity_thresholds.h"

namespace kavolta {

namespace {

long long milli(double v) { return std::isfinite(v) ? std::llround(v * 1000.0) : 0; }

ordered_json number(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

std::string chain_text(char chain) { return std::string(1, chain == '\0' ? ' ' : chain); }

std::string element_text(char element) { return std::string(1, element); }
const std::string& element_text(const std::string& element) { return element; }

std::string label_text(const ResidueLabel& r) {
    return format("%s%d%s", r.name.c_str(), r.number,
                  chain_text(r.chain) == " " ? "" : (":" + chain_text(r.chain)).c_str());
}

}  // namespace

ordered_json site_view_json(const SiteView& view) {
    auto group = [](const std::string& chain, int number, const std::string& name, const auto& atoms) {
        ordered_json g = ordered_json::array({chain, number, name});
        ordered_json names = ordered_json::array(), elements = ordered_json::array(), xyz = ordered_json::array();
        for (const auto& a : atoms) {
            names.push_back(a.name);
            elements.push_back(element_text(a.element));
            for (double v : {a.coord.x, a.coord.y, a.coord.z}) xyz.push_back(milli(v));
        }
        g.push_back(names);
        g.push_back(elements);
        g.push_back(xyz);
        return g;
    };
    ordered_json residues = ordered_json::array();
    for (const Residue& r : view.residues)
        residues.push_back(group(r.long_chain.empty() ? chain_text(r.chain) : r.long_chain, r.number, r.name, r.atoms));
    ordered_json ligands = ordered_json::array();
    for (const ViewLigand& l : view.ligands) ligands.push_back(group(l.chain, l.number, l.name, l.atoms));
    ordered_json j;
    j["residues"] = residues;
    j["ligands"] = ligands;
    // The ligand the site was made from, when the run knows it: its name and its group in "ligands".
    j["ligand"] = view.ligand.empty() ? ordered_json(nullptr) : ordered_json(view.ligand);
    j["ligand_group"] = view.ligand_index < 0 ? ordered_json(nullptr) : ordered_json(view.ligand_index);
    return j;
}

ordered_json report_target_json(const TargetResult& r) {
    ordered_json j;
    j["index"] = r.index;
    j["line"] = r.line;
    set_text(j, "target", r.target);
    set_text(j, "site", r.site);
    j["status"] = r.status();
    // A library screen's target that is the reference's own site, or another site of its entry.
    if (r.self && *r.self != SelfMatch::None) j["self"] = self_match_name(*r.self);
    if (!r.ok()) {
        set_text(j, "message", r.message());
        return j;
    }
    j["residues"] = r.residue_count;
    j["d"] = ordered_json::array({number(r.score.d1), number(r.score.d2), number(r.score.d3), number(r.score.d4)});
    j["n"] = ordered_json::array({r.score.nb_either, r.score.nb_both, r.score.nb_similar, r.score.nb_polar});
    j["mode"] = r.mode;
    if (r.significance) j["e"] = number(r.significance->e_value);
    // The ligand the site was made from, when the run knows it (the column of the table).
    if (r.view && !r.view->ligand.empty()) j["ligand"] = r.view->ligand;
    ordered_json rotation = ordered_json::array();
    for (const auto& row : r.rotation) rotation.push_back(ordered_json::array({row[0], row[1], row[2]}));
    j["rotation"] = rotation;
    j["translation"] = ordered_json::array({r.translation.x, r.translation.y, r.translation.z});
    // One entry per residue pair: several triangles often pair the same residues.
    std::map<std::pair<std::string, std::string>, int> index;
    ordered_json pairs = ordered_json::array();
    for (const MatchedPair& p : r.matched) {
        const std::string a = label_text(p.reference), b = label_text(p.target);
        auto [it, inserted] = index.emplace(std::make_pair(a, b), static_cast<int>(pairs.size()));
        if (inserted) {
            ordered_json pair = ordered_json::array();
            pair.push_back(ordered_json::array({chain_text(p.reference.chain), p.reference.number, p.reference.name}));
            pair.push_back(ordered_json::array({chain_text(p.target.chain), p.target.number, p.target.name}));
            pair.push_back(1);
            pairs.push_back(pair);
        } else {
            pairs[static_cast<std::size_t>(it->second)][2] =
                pairs[static_cast<std::size_t>(it->second)][2].get<int>() + 1;
        }
    }
    j["pairs"] = pairs;
    return j;
}

ordered_json transferred_ligand_json(const TransferredLigand& ligand) {
    ordered_json j;
    j["block"] = ligand.block;
    set_text(j, "ligand", ligand.ligand);
    j["atoms"] = ligand.group.atoms.size();
    const Point c = ligand.center();
    j["center"] = ordered_json::array({milli(c.x) / 1000.0, milli(c.y) / 1000.0, milli(c.z) / 1000.0});
    return j;
}

std::string local_date_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

ordered_json thresholds_json() {
    ordered_json thresholds = ordered_json::object();
    for (const ModeThresholds& m : kThresholdsByMode)
        thresholds[std::string(m.mode)] = {{"d1", m.thresholds.d1}, {"d2", m.thresholds.d2}};
    return thresholds;
}

double page_max_evalue(const ordered_json& options) {
    const auto max = options.find("max_evalue");
    return max != options.end() && max->is_number() ? max->get<double>() : kDefaultMaxEvalue;
}

void HtmlReportWriter::put(const ordered_json& value) { out_ << script_json(value); }

void HtmlReportWriter::begin(const RunInfo& run) {
    ordered_json j;
    j["version"] = run.version;
    j["date"] = date_;
    set_text(j, "reference", run.reference);
    set_text(j, "site", run.reference_site);
    j["line"] = run.reference_line;
    j["residues"] = run.residue_count;
    j["search"] = run.search;
    j["options"] = run.options;
    // Each row is judged by the thresholds of the mode that scored it.
    j["thresholds"] = thresholds_json();
    // A run with --significance marks the hits of E-value at most this.
    if (has_significance(run)) {
        j["max_evalue"] = page_max_evalue(run.options);
        // The null model of each mode, [location intercept, slope, log scale intercept, slope]: the page draws
        // the reference's distribution of unrelated scores with the hits on it.
        ordered_json models = ordered_json::object();
        for (const ModeThresholds& m : kThresholdsByMode) {
            const NullModel model = null_model(m.mode);
            models[std::string(m.mode)] = {model.location_intercept, model.location_slope, model.log_scale_intercept,
                                           model.log_scale_slope};
        }
        j["null_models"] = models;
    }
    j["atoms"] = run.reference_view ? site_view_json(*run.reference_view) : ordered_json(nullptr);
    out_ << report_page_head() << "<script type=\"application/json\" id=\"kavolta-run\">";
    put(j);
    out_ << "</script>\n";
    begun_ = true;
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write the report to %s\n", name_.c_str()), ErrorKind::Output);
}

void HtmlReportWriter::write(const TargetResult& result) {
    std::optional<SiteView> view;
    if (result.ok() && result.view) {
        view = *result.view;
        move_site_view(*view, result.rotation, result.translation);
    }
    ++written_;
    // The atoms in an element of their own, read by the page only when the target is shown.
    out_ << "<script type=\"application/json\" class=\"kavolta-target\">";
    ordered_json target = report_target_json(result);
    if (transfer_)
        if (const std::optional<TransferredLigand> ligand = transferred_ligand(result))
            target["transferred"] = transferred_ligand_json(*ligand);
    put(target);
    out_ << "</script>\n";
    if (view) {
        out_ << format("<script type=\"application/json\" id=\"kavolta-atoms-%lld\">", result.index);
        put(site_view_json(*view));
        out_ << "</script>\n";
    }
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write the report to %s\n", name_.c_str()), ErrorKind::Output);
}

void HtmlReportWriter::finish(const ordered_json& summary) {
    ended_ = true;
    out_ << "<script type=\"application/json\" id=\"kavolta-summary\">";
    put(summary);
    out_ << "</script>" << report_page_tail();
    out_.flush();
}

void HtmlReportWriter::end(const RunSummary& summary) {
    ordered_json j;
    j["targets"] = summary.targets;
    j["failed"] = summary.failed;
    j["stopped"] = false;
    finish(j);
    if (!out_) throw Error(format("ERROR:\tCannot write the report to %s\n", name_.c_str()), ErrorKind::Output);
}

HtmlReportWriter::~HtmlReportWriter() {
    if (!begun_ || ended_) return;
    // The run stopped on an error: close the page so that what was written can be read.
    ordered_json j;
    j["targets"] = written_;
    j["failed"] = nullptr;
    j["stopped"] = true;
    finish(j);
}

}  // namespace kavolta
