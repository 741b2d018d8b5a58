/*
 * Turns one annotation record into a table, JSON Lines, a file of transferred ligands, a viewer
 * script or an HTML page. Each writer walks the pockets in stored order and the hits of each
 * pocket in theirs, reuses the helpers that serve a single screen, and adds the pocket's number so
 * that the same site found in two pockets stays apart. The writers only read the record and share
 * no state, so they can run in whatever order. Each ends in check(), where a write that failed
 * partway through surfaces as an output error.
 */
#include "report/annotation.h"

#include <cmath>
#include <sstream>

#include "core/error.h"
#include "core/text.h"
#include "report/annotate_page.h"
#include "report/html_report.h"
#include "report/json_writer.h"
#include "report/ligand_transfer.h"
#include "report/quoting.h"
#include "report/table_writer.h"
#include "search/significance.h"
#include "site/site_view.h"

namespace kavolta {

namespace {

ordered_json point_json(const Point& p) { return ordered_json::array({p.x, p.y, p.z}); }

// The pocket's own fields, as the JSON and the page give them.
ordered_json pocket_json(const PocketRecord& p) {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // fields in the output. "points" is only the number of probe points; the page adds their
    // coordinates itself.
    ordered_json j;
    j["pocket"] = p.number;
    j["score"] = p.pocket.score;
    j["buriedness"] = p.pocket.buriedness;
    j["points"] = p.pocket.points.size();
    j["volume"] = p.pocket.volume;
    j["center"] = point_json(p.pocket.centre);
    j["residues"] = p.residues;
    j["screened"] = p.summary.targets;
    return j;
}

// A record with "pocket" right after "record": the rest of its fields as they are.
ordered_json with_pocket(const ordered_json& record, int pocket) {
    // The record is rebuilt key by key because a key added to an existing ordered_json lands at
    // the end. With pocket 2, the keys record, index, line become record, pocket, index, line. A
    // record without a "record" key comes back unchanged.
    ordered_json j;
    for (auto it = record.begin(); it != record.end(); ++it) {
        j[it.key()] = it.value();
        if (it.key() == "record") j["pocket"] = pocket;
    }
    return j;
}

// A hit's transferred ligand named for the annotation: "p<pocket>_" before kavolta's block name.
std::optional<TransferredLigand> pocket_transferred_ligand(const PocketRecord& p, const TargetResult& hit) {
    std::optional<TransferredLigand> ligand = transferred_ligand(hit);
    // A hit without a transferred ligand stays empty. The prefix keeps block names distinct when
    // one site is a hit of several pockets: in pocket 3, a block X becomes p3_X.
    if (ligand) ligand->block = "p" + std::to_string(p.number) + "_" + ligand->block;
    return ligand;
}

// Thousandths as a whole number, which keeps the page's coordinate arrays short: 12.3456 becomes
// 12346. NaN and infinity become 0, since llround has no defined result for them.
long long milli(double v) { return std::isfinite(v) ? std::llround(v * 1000.0) : 0; }

void check(std::ostream& out, const char* what, const std::string& name) {
    // A buffered stream may report a full disk only once its buffer is written out, so the flush
    // has to come before the test.
    out.flush();
    if (!out) throw Error(format("ERROR:\tCannot write the %s to %s\n", what, name.c_str()), ErrorKind::Output);
}

}  // namespace

void write_annotation_table(std::ostream& out, const std::string& name, const AnnotationRecord& annotation) {
    bool header = true;
    for (const PocketRecord& p : annotation.pockets) {
        // Each pocket's table goes to a string first, because TableWriter writes whole rows and
        // the pocket column has to be put in front of them.
        std::ostringstream text;
        TableWriter table(text, name, header);
        table.begin(p.run);
        for (const TargetResult& hit : p.hits) table.write(hit);
        table.end(p.summary);
        // Fields never hold a line end (table_field escapes it): each line is a row.
        std::istringstream lines(text.str());
        const std::string number = std::to_string(p.number);
        for (std::string line; std::getline(lines, line);) {
            // `header` is still true only for the very first line of the first pocket, which
            // therefore gets the column title; clearing it also makes later TableWriters leave out
            // their header. Pocket 1 with two hits and pocket 2 with one give lines starting
            // pocket, 1, 1, 2. Without pockets nothing is written, not even a header.
            out << (header ? "pocket" : number) << '\t' << line << '\n';
            header = false;
        }
    }
    check(out, "table", name);
}

void write_annotation_json(std::ostream& out, const std::string& name, const AnnotationRecord& a) {
    ordered_json head;
    head["record"] = "annotate";
    head["program"] = "kavolta-annotate";
    head["version"] = a.version;
    set_text(head, "structure", a.structure);
    set_text(head, "library", a.library);
    head["options"] = a.options;
    head["pockets_found"] = a.pockets_found;
    out << json_line(head);
    long long hits = 0;
    for (const PocketRecord& p : a.pockets) {
        ordered_json pocket;
        pocket["record"] = "pocket";
        // Merging into an object that already holds "record" keeps that key first and appends the
        // pocket's fields after it.
        pocket.update(pocket_json(p));
        out << json_line(pocket);
        for (const TargetResult& hit : p.hits) out << json_line(with_pocket(target_json(hit), p.number));
        // Counts every stored hit, including ones that failed, so the total matches the number of
        // hit lines above the end record.
        hits += static_cast<long long>(p.hits.size());
    }
    ordered_json end;
    end["record"] = "end";
    // The number of pockets screened, which can be smaller than "pockets_found" in the first
    // record.
    end["pockets"] = a.pockets.size();
    end["hits"] = hits;
    out << json_line(end);
    check(out, "JSON", name);
}

void write_annotation_transfers(std::ostream& out, const std::string& name, const AnnotationRecord& a,
                                TransferFormat format) {
    // Runs across pockets and changes only once a block has been written, so skipped hits leave no
    // stray blank line at the top or between blocks.
    bool first = true;
    for (const PocketRecord& p : a.pockets) {
        for (const TargetResult& hit : p.hits) {
            const std::optional<TransferredLigand> ligand = pocket_transferred_ligand(p, hit);
            if (!ligand) continue;
            if (format == TransferFormat::Sdf) {
                out << sdf_record(*ligand, p.run.reference);
            } else {
                // gemmi writes a block without the blank line that parts it from the next.
                if (!first) out << '\n';
                out << mmcif_block(*ligand, p.run.reference);
            }
            first = false;
        }
    }
    check(out, "transferred ligands", name);
}

void write_annotation_script(ViewerProgram program, std::ostream& out, const std::string& name,
                             const AnnotationRecord& a, const std::string& transfer_file) {
    ViewerSite structure;
    structure.structure = a.structure;
    structure.name = viewer_object_name("structure", a.structure);
    std::vector<ViewerPocket> pockets;
    for (const PocketRecord& p : a.pockets) {
        // The reference stays valid for this pass only: the next emplace_back may move the
        // vector's elements.
        ViewerPocket& pocket = pockets.emplace_back();
        pocket.name = "pocket" + std::to_string(p.number);
        // Without a reference view the pocket is still listed, with no lining residues.
        if (p.run.reference_view) pocket.residues = viewer_residues(p.run.reference_view->residues);
        for (const TargetResult& hit : p.hits) {
            if (!hit.ok()) continue;
            ViewerSite& site = pocket.hits.emplace_back(viewer_target(hit, !transfer_file.empty()));
            // The rank is read after the hit was appended, so it starts at 1 and counts only the
            // hits shown. If the first hit of pocket 2 failed, the second one is named with
            // p2_r001, not p2_r002.
            site.name = viewer_object_name(format("p%d_r%03zu", p.number, pocket.hits.size()), hit.target);
            // The annotation's block names: "p<pocket>_" before kavolta's (pocket_transferred_ligand).
            if (!site.transferred.empty()) site.transferred = "p" + std::to_string(p.number) + "_" + site.transferred;
        }
    }
    out << (program == ViewerProgram::Pymol ? pymol_annotation_script(a.version, structure, pockets, transfer_file)
                                            : chimerax_annotation_script(a.version, structure, pockets, transfer_file));
    check(out, "viewer script", name);
}

void write_annotation_report(std::ostream& out, const std::string& name, const AnnotationRecord& a,
                             const std::string& date) {
    // The first pocket's run speaks for all of them; the empty test comes first because front() on
    // an empty vector is undefined.
    const bool significance = !a.pockets.empty() && has_significance(a.pockets.front().run);
    ordered_json head;
    head["version"] = a.version;
    head["date"] = date;
    set_text(head, "structure", a.structure);
    set_text(head, "library", a.library);
    head["options"] = a.options;
    head["pockets_found"] = a.pockets_found;
    head["cutoff"] = a.cutoff;
    head["thresholds"] = thresholds_json();
    head["significance"] = significance;
    if (significance) head["max_evalue"] = page_max_evalue(a.options);
    SiteView backbone;
    // The backbone is wrapped in a SiteView only to reuse its JSON form, of which the residue
    // groups alone are kept.
    backbone.residues = a.backbone;
    head["backbone"] = site_view_json(backbone)["residues"];
    out << annotate_page_head() << "<script type=\"application/json\" id=\"kavolta-annotation\">"
        << script_json(head) << "</script>\n";
    for (const PocketRecord& p : a.pockets) {
        ordered_json pocket = pocket_json(p);
        ordered_json points = ordered_json::array();
        // One flat array, x, y, z for each point in turn, so point i starts at element 3i.
        for (const Point& q : p.pocket.points)
            for (double v : {q.x, q.y, q.z}) points.push_back(milli(v));
        pocket["probe_points"] = points;
        pocket["atoms"] = p.run.reference_view ? site_view_json(*p.run.reference_view) : ordered_json(nullptr);
        ordered_json hits = ordered_json::array();
        for (const TargetResult& hit : p.hits) hits.push_back(report_target_json(hit));
        pocket["hits"] = hits;
        out << "<script type=\"application/json\" class=\"kavolta-pocket\">" << script_json(pocket) << "</script>\n";
        // Each hit's site moved onto the pocket, in an element of its own: parsed when the hit is shown.
        for (const TargetResult& hit : p.hits) {
            if (!hit.ok() || !hit.view) continue;
            // A copy is moved, because the record is const and its view must keep the target's own
            // coordinates for other writers.
            SiteView view = *hit.view;
            move_site_view(view, hit.rotation, hit.translation);
            ordered_json atoms = site_view_json(view);
            // The hit's own ligand in the pocket: the ligand hypothesis, drawn in its own style.
            if (const std::optional<TransferredLigand> ligand = pocket_transferred_ligand(p, hit)) {
                // The group is already in the pocket's frame, so it is not moved again. A view
                // holding just this ligand yields the same group layout as the site's atoms, taken
                // as element 0.
                SiteView moved;
                moved.ligands.push_back(ligand->group);
                atoms["transferred"] = site_view_json(moved)["ligands"][0];
                atoms["transferred_ligand"] = transferred_ligand_json(*ligand);
            }
            // Both numbers are needed for a unique element id, as target 7 may be a hit of pockets
            // 1 and 2: kavolta-atoms-1-7 and kavolta-atoms-2-7.
            out << format("<script type=\"application/json\" id=\"kavolta-atoms-%d-%lld\">", p.number, hit.index)
                << script_json(atoms) << "</script>\n";
        }
    }
    out << annotate_page_tail();
    check(out, "report", name);
}

}  // namespace kavolta
