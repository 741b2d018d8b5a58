/*
 * Drives a whole run: it checks the settings, loads the first list entry as the reference, sets up
 * the outputs, then passes each target's record to all of them. Where the records come from is
 * left to the scheduler, which hands back a TargetRecords; this code pulls from it one by one and
 * so does not depend on threads or ranks. Writers go through begin, write for each record, and
 * end. A failed target either ends the run by an exception or, with keep_going, is counted and
 * changes the exit status.
 */
#include "app/run.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/output_file.h"
#include "app/resume.h"
#include "app/target_pipeline.h"
#include "app/target_scoring.h"
#include "app/target_source.h"
#include "app/view_outputs.h"
#include "core/text.h"
#include "core/version.h"
#include "report/aligned_writer.h"
#include "report/json_reader.h"
#include "report/json_writer.h"
#include "report/results_text.h"
#include "report/table_writer.h"
#include "search/grid.h"

namespace kavolta {

namespace {

Error settings_error(const std::string& message) { return Error(message, ErrorKind::Settings); }

}  // namespace

// Throws at the first setting that cannot be used, before the input is read or an output opened.
// The checks down to the search() test apply to every run; those after it concern only a run that
// searches.
void validate_settings(const RunSettings& s) {
    if (s.threads < 0)
        throw settings_error(format("ERROR:\tThe number of threads cannot be negative (--threads %d).\n", s.threads));
    if (!s.aligned_dir.empty() && !s.align_protein_files)
        throw settings_error("ERROR:\t--aligned-dir is for the aligned copies: give it with -a.\n");
    if (s.view_top < 0)
        throw settings_error(
            format("ERROR:\tThe number of targets to view cannot be negative (--view-top %d).\n", s.view_top));
    // The result is dropped, as the call serves as a check; run() parses the text again for its
    // own use.
    if (!s.shard.empty()) parse_shard(s.shard);
    if (s.resume && s.json.empty())
        throw settings_error(
            "ERROR:\t--resume continues from the JSON file of the interrupted run: give it with --json.\n");
    // With nrot and ntrans both 0 and no precise plan, the passes and intensities go unchecked. A
    // negative count still gets past this line, since search() asks only whether it differs from
    // 0.
    if (!s.search()) return;
    if (s.nb_passes < 1)
        throw settings_error(
            format("ERROR:\tThe number of passes must be at least 1 (--nb_passes %d).\n", s.nb_passes));
    if (s.explore.nrot < 0)
        throw settings_error(
            format("ERROR:\tThe number of rotation steps cannot be negative (--nrot %d).\n", s.explore.nrot));
    if (s.explore.ntrans < 0)
        throw settings_error(
            format("ERROR:\tThe number of translation steps cannot be negative (--ntrans %d).\n", s.explore.ntrans));
    // A negative or non-finite intensity leaves the search grid empty or undefined.
    if (!(std::isfinite(s.explore.irot) && s.explore.irot >= 0.0))
        throw settings_error(
            format("ERROR:\tThe total rotation intensity must be a finite number of at least 0 (--irot %g).\n",
                   s.explore.irot));
    if (!(std::isfinite(s.explore.itrans) && s.explore.itrans >= 0.0))
        throw settings_error(
            format("ERROR:\tThe total translation intensity must be a finite number of at least 0 (--itrans %g).\n",
                   s.explore.itrans));
    // The refinement grid is derived from the same options, so both grids are held to the limit
    // and the message names the options the user gave.
    const Explore refinement = explore_refinement(s.explore);
    for (const Explore* e : {&s.explore, &refinement}) {
        if (grid_positions(*e) > kMaxGridPositions)
            throw settings_error(format(
                "ERROR:\tThe search grid is too large: more than %lld positions per target (--nrot %d, --ntrans %d).\n",
                kMaxGridPositions, s.explore.nrot, s.explore.ntrans));
    }
}

// Gathers what describes the run as a whole for the writers' begin(). The shard is not set here:
// run() adds it afterwards.
RunInfo run_info(const RunSettings& s, const ReferenceSite& reference, long long reference_line) {
    RunInfo info;
    info.version = kavolta_version;
    info.reference = reference.site.file_name;
    info.reference_site = reference.site.residue_file_name;
    info.reference_line = reference_line;
    info.residue_count = reference.site.residue_count();
    info.center = reference.site.center;
    info.search = s.search();
    info.details = s.output_details;
    // The dump is made only when details are asked for; otherwise the field keeps its default.
    if (s.output_details) info.reference_fingerprint = fingerprint_dump(reference.alignment.map, reference.site);
    info.reference_transfo = reference.alignment.transfo;
    // An ordered_json keeps its keys in insertion order, so the order of these lines is the order
    // in the output. The thread count is not among them.
    nlohmann::ordered_json& o = info.options;
    o["nb_passes"] = s.nb_passes;
    o["nrot"] = s.explore.nrot;
    o["ntrans"] = s.explore.ntrans;
    o["irot"] = s.explore.irot;
    o["itrans"] = s.explore.itrans;
    o["output_details"] = s.output_details;
    o["align_protein_files"] = s.align_protein_files;
    o["aligned_dir"] = s.aligned_dir;
    o["keep_going"] = s.keep_going;
    o["precise"] = s.precise;
    // The key is present in both cases: null stands for an option that was not given, which a
    // cutoff of 0 would not show.
    if (s.ligand_cutoff)
        o["ligand_cutoff"] = *s.ligand_cutoff;
    else
        o["ligand_cutoff"] = nullptr;
    o["verbose"] = s.verbose;
    o["report"] = s.report;
    o["pymol"] = s.pymol;
    o["chimerax"] = s.chimerax;
    o["view_top"] = s.view_top;
    return info;
}

// Scores in this process, with the threads the settings ask for.
int run(const RunSettings& settings, std::istream& in, std::ostream& out, std::ostream& log) {
    return run(settings, in, out, log, score_targets);
}

int run(const RunSettings& settings, std::istream& in, std::ostream& out, std::ostream& log,
        const TargetScheduler& schedule) {
    validate_settings(settings);
    if (settings.input_is_terminal)
        log << "WARNING:\tReading the input list from the terminal: type one site per line, then Ctrl-D.\n";

    const std::optional<Shard> shard =
        settings.shard.empty() ? std::nullopt : std::optional<Shard>(parse_shard(settings.shard));
    TargetSource list(in, shard.value_or(Shard{}));
    const std::optional<InputListEntry> first = list.reference();
    if (!first) throw Error("ERROR:\tInput file empty.\n", ErrorKind::InputList);
    // The reference is loaded before an output is opened, so a bad reference leaves existing
    // output files untouched.
    const ReferenceSite reference = load_reference(*first, settings, log);
    RunInfo info = run_info(settings, reference, first->line);
    // Must be set before the run line below is built from `info`, or that line would lack the
    // shard.
    info.shard = shard;
    std::optional<ResumedRun> resumed;
    // The interrupted run's file is handed over here, ahead of the open_output() call on the same
    // path further down.
    if (settings.resume) resumed.emplace(settings.json, json_line(run_json(info)));

    std::vector<std::unique_ptr<ResultWriter>> writers;
    writers.push_back(
        std::make_unique<ResultsTextWriter>(out, settings.outfile.empty() ? "the standard output" : settings.outfile));
    // These are pointers to the writers themselves, not to slots of `writers`, so they stay valid
    // when that vector grows. Only the text results and the table are added: aligned copies and
    // JSON lines are not replayed.
    std::vector<ResultWriter*> replayed{writers.back().get()};  // the outputs rewritten from a resumed run's records
    if (settings.align_protein_files) {
        if (!settings.aligned_dir.empty()) {
            std::error_code ec;
            // The error code is not looked at, because the test that follows settles the matter: a
            // directory that already exists will do, and one that could not be made is reported.
            std::filesystem::create_directories(settings.aligned_dir, ec);
            if (!std::filesystem::is_directory(settings.aligned_dir, ec))
                throw Error(
                    format("ERROR:\tCannot make the directory %s (--aligned-dir).\n", settings.aligned_dir.c_str()),
                    ErrorKind::Output);
        }
        writers.push_back(std::make_unique<AlignedCopyWriter>(AlignedCopies{settings.aligned_dir}, log));
    }
    std::unique_ptr<std::ofstream> table_file, json_file;
    if (!settings.table.empty()) {
        table_file = open_output(settings.table, "table");
        writers.push_back(std::make_unique<TableWriter>(*table_file, settings.table));
        replayed.push_back(writers.back().get());
    }
    if (!settings.json.empty()) {
        json_file = open_output(settings.json, "json", resumed.has_value());
        // The last argument is false only when the resumed file already has its run line, and true
        // for a new file or one cut off before that line.
        writers.push_back(
            std::make_unique<JsonWriter>(*json_file, settings.json, !(resumed && resumed->has_run_line())));
    }
    add_view_writers(writers, settings, log);
    // Comes before the replay, which already sends records to some of these writers.
    for (auto& w : writers) w->begin(info);

    RunSummary summary;
    if (resumed) summary.failed = resumed->replay(list, replayed);
    // Follows the replay because both take targets from `list`, and a threaded scheduler starts
    // reading at once. `records` is declared after `list` and `reference`, so it is destroyed
    // first, also when an exception leaves the loop; its threads are joined while what they refer
    // to still exists.
    const std::unique_ptr<TargetRecords> records = schedule(list, reference, settings, log);
    while (std::optional<TargetResult> result = records->next()) {
        // Each record brings the log text of its own target, so the log follows the input order
        // even when targets are scored side by side.
        log << result->log;
        if (!result->ok()) {
            // Leaves without calling end() on the writers.
            if (!settings.keep_going) throw Error(result->error, *result->failure);
            ++summary.failed;
            log << result->error;
            log << format("WARNING:\tSkipped target %lld (input list line %lld: %s with residue list %s).\n",
                          result->index, result->line, result->target.c_str(), result->site.c_str());
        }
        // A failed record that is skipped is written too, so the outputs can account for it.
        for (auto& w : writers) w->write(*result);
    }
    // Read after the loop, when the list has been taken to its end.
    summary.targets = list.targets();
    summary.list_digest = list.digest();
    for (auto& w : writers) w->end(summary);
    log.flush();
    // A stream's failed state stays set, so this one test also catches a write that failed earlier
    // in the run.
    if (!log) throw Error("ERROR:\tCannot write the log\n", ErrorKind::Output);
    return summary.failed > 0 ? kExitSomeTargetsFailed : 0;
}

}  // namespace kavolta
