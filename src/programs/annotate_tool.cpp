#include "programs/annotate_tool.h"

#include <sstream>

#include "core/arguments.h"
#include "core/error.h"
#include "core/text.h"
#include "core/thread_group.h"
#include "core/version.h"
#include "core/warning_filter.h"
#include "programs/ranking_options.h"
#include "report/annotation.h"
#include "report/html_report.h"
#include "screen/annotate.h"
#include "screen/output_files.h"
#include "site/ligand_site.h"

namespace kavolta {

namespace {

const char* const kUsage =
    "Usage:\tkavolta-annotate STRUCTURE --library LIB [--pockets M] [--top N] [--prefilter K | --no-prefilter]\n"
    "\t                [--prefilter-ranking descriptor|cascade] [--prefilter-coarse]\n"
    "\t                [--cutoff R] [--significance] [--max-evalue E] [--exclude-entry] [--threads T]\n"
    "\t                [--quiet] [-v]\n"
    "\t                [--table T.tsv] [--json J.jsonl] [--report R.html] [--transfer-ligands L.sdf|L.cif]\n"
    "\t                [--pymol P.pml] [--chimerax C.cxc]\n"
    "\n"
    "\tFinds the pockets of STRUCTURE (PDB or mmCIF, gzipped or not) from its protein atoms alone (its ligands\n"
    "\tare ignored) and screens each of the best M (default 5) against the site library LIB, as\n"
    "\tkavolta -i LIST --library LIB --ligand-cutoff R --prefilter K --sort --top N screens the list\n"
    "\t\"STRUCTURE pocket:N\": the best N hits (default 10) of each pocket among the K library sites (default\n"
    "\t500) most like it by descriptor (--no-prefilter: every site; --prefilter-ranking cascade, or\n"
    "\t--prefilter-coarse: the descriptor's best 4K re-ranked by a coarse search, as kavolta ranks with them).\n"
    "\tR (angstrom) makes the pocket's site, by default at the library's cutoff. --significance adds P- and\n"
    "\tE-values, --max-evalue E keeps the hits of E-value at most E; --exclude-entry leaves out the library\n"
    "\tsites of STRUCTURE's own entry (the same file content). Writes the table (--table; on the standard\n"
    "\toutput when no output file is named), JSON Lines (--json), one HTML page (--report): each pocket with\n"
    "\tits hits superposed in 3D, and each hit's own ligand moved into the pocket by the hit's superposition\n"
    "\t(--transfer-ligands, SDF or mmCIF), a PyMOL or ChimeraX script of the structure, its pockets and their\n"
    "\thits superposed (--pymol, --chimerax).\n";

struct ToolSettings {
    AnnotateSettings annotate;
    std::string table, json, report, transfer, pymol, chimerax;
    bool no_prefilter = false;
};

// The outputs, all written once every pocket is screened: a failed annotation leaves earlier files as they were.
void write_outputs(const ToolSettings& t, const AnnotationRecord& record, std::ostream& out) {
    OutputFiles files;
    std::ostream* table = t.table.empty() ? nullptr : &files.add(t.table, "table");
    std::ostream* json = t.json.empty() ? nullptr : &files.add(t.json, "json");
    std::ostream* report = t.report.empty() ? nullptr : &files.add(t.report, "report");
    std::ostream* transfer = t.transfer.empty() ? nullptr : &files.add(t.transfer, "transfer-ligands");
    std::ostream* pymol = t.pymol.empty() ? nullptr : &files.add(t.pymol, "pymol");
    std::ostream* chimerax = t.chimerax.empty() ? nullptr : &files.add(t.chimerax, "chimerax");
    files.open();
    if (table) write_annotation_table(*table, t.table, record);
    if (json) write_annotation_json(*json, t.json, record);
    if (report) write_annotation_report(*report, t.report, record, local_date_text());
    if (transfer)
        write_annotation_transfers(*transfer, t.transfer, record, transfer_format_of(t.transfer, "--transfer-ligands"));
    if (pymol) write_annotation_script(ViewerProgram::Pymol, *pymol, t.pymol, record, t.transfer);
    if (chimerax) write_annotation_script(ViewerProgram::Chimerax, *chimerax, t.chimerax, record, t.transfer);
    if (!table && !json && !report && !transfer && !pymol && !chimerax)
        write_annotation_table(out, "the standard output", record);
    files.commit();
}

}  // namespace

int run_annotate_tool(const std::vector<std::string>& words, std::ostream& out, std::ostream& log) {
    ToolSettings t;
    RunSettings& screen = t.annotate.screen;
    screen.top = kDefaultAnnotationTop;
    bool help = false, version = false;
    std::optional<std::string> prefilter;
    Arguments args(kUsage);
    args.flag({"--help", "-h"}, [&] { help = true; })
        .flag({"--version", "-V"}, [&] { version = true; })
        .value({"--library"}, [&](const std::string& v) { screen.library = v; })
        .value({"--pockets"},
               [&](const std::string& v) { t.annotate.pockets = static_cast<int>(args.integer("--pockets", v, 1, 1000)); })
        .value({"--top"}, [&](const std::string& v) { screen.top = args.integer("--top", v, 1, 1000000000000LL); })
        .value({"--prefilter"}, [&](const std::string& v) { prefilter = v; })
        .flag({"--no-prefilter"}, [&] { t.no_prefilter = true; })
        .value({"--cutoff"}, [&](const std::string& v) { screen.ligand_cutoff = parse_cutoff(v, ErrorKind::Usage); })
        .flag({"--significance"}, [&] { screen.significance = true; })
        .value({"--max-evalue"}, [&](const std::string& v) { screen.max_evalue = parse_max_evalue(v); })
        .value({"--threads"},
               [&](const std::string& v) { screen.threads = static_cast<int>(args.integer("--threads", v, 0, kMaxThreads)); })
        .flag({"--exclude-entry"}, [&] { screen.exclude = SelfExclusion::Entry; })
        .flag({"--quiet", "-q"}, [&] { screen.quiet = true; })
        .flag({"--verbose", "-v"}, [&] { screen.verbose = true; })
        .value({"--table"}, [&](const std::string& v) { t.table = v; })
        .value({"--json"}, [&](const std::string& v) { t.json = v; })
        .value({"--report"}, [&](const std::string& v) { t.report = v; })
        .value({"--pymol"}, [&](const std::string& v) { t.pymol = v; })
        .value({"--chimerax"}, [&](const std::string& v) { t.chimerax = v; })
        .value({"--transfer-ligands"}, [&](const std::string& v) {
            transfer_format_of(v, "--transfer-ligands");
            t.transfer = v;
        });
    add_prefilter_ranking_options(args, screen.prefilter_ranking);
    try {
        const std::vector<std::string> structures = args.parse(words);
        if (help) {
            out << kUsage;
            return 0;
        }
        if (version) {
            out << "kavolta-annotate Version " << kavolta_version << "\n";
            return 0;
        }
        if (structures.size() != 1)
            throw args.usage_error(structures.empty() ? "Give the structure to annotate."
                                                      : "Give one structure to annotate, not " +
                                                            std::to_string(structures.size()) + ".");
        if (screen.library.empty()) throw args.usage_error("Give the site library to search (--library LIB).");
        if (t.no_prefilter && prefilter)
            throw args.usage_error("--prefilter and --no-prefilter cannot be given together.");
        // As kavolta refuses a ranking without --prefilter K: here K is on unless --no-prefilter turns it off.
        if (t.no_prefilter && screen.prefilter_ranking)
            throw args.usage_error(*screen.prefilter_ranking == PrefilterRanking::Cascade
                                       ? "--prefilter-coarse re-ranks the sites of --prefilter K: --no-prefilter "
                                         "searches every site."
                                       : "--prefilter-ranking chooses how --prefilter K ranks: --no-prefilter "
                                         "searches every site.");
        if (!t.no_prefilter) screen.prefilter = prefilter_keep(prefilter.value_or(kDefaultAnnotationPrefilter));
        t.annotate.structure = structures.front();
        check_distinct_files(
            {{"--table", t.table}, {"--json", t.json}, {"--report", t.report}, {"--transfer-ligands", t.transfer},
             {"--pymol", t.pymol}, {"--chimerax", t.chimerax}},
                             {{"STRUCTURE", t.annotate.structure}, {"--library", screen.library}});
        // --quiet: the screens' warnings are left out of the log, errors still written.
        std::optional<QuietStream> quiet;
        if (screen.quiet) quiet.emplace(log);
        const Annotation annotation = annotate_structure(t.annotate, log);
        quiet.reset();
        write_outputs(t, annotation.record, out);
        out.flush();
        if (!out) throw Error("ERROR:\tCannot write the table to the standard output\n", ErrorKind::Output);
        return annotation.status;
    } catch (const Error& e) {
        out.flush();
        log << e.what();
        return e.status();
    } catch (const std::exception& e) {
        out.flush();
        log << "ERROR:\t" << e.what() << "\n";
        return 1;
    }
}

}  // namespace kavolta
