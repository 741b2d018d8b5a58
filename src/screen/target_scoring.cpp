#include "screen/target_scoring.h"

#include <new>
#include <sstream>

#include "core/null_stream.h"
#include "core/text.h"
#include "library/site_warnings.h"
#include "search/precise_search.h"
#include "site/fingerprint.h"
#include "site/matched_pairs.h"
#include "site/side_chain.h"

namespace kavolta {

SiteLoading site_loading(const RunSettings& settings) {
    SiteLoading loading;
    loading.verbose = settings.verbose;
    loading.to_origin = settings.search();
    loading.ligand_cutoff = settings.ligand_cutoff;
    loading.view = settings.views();
    return loading;
}

void refuse_empty_reference(const Protein& site) {
    if (site.residues.empty())
        throw Error(format("ERROR:\tThe residue list %s names no residue: the reference site is empty.\n",
                           site.residue_file_name.c_str()),
                    ErrorKind::SiteList);
}

ReferenceSite place_reference(Protein site, const RunSettings& settings, std::ostream& log) {
    refuse_empty_reference(site);
    ReferenceSite reference;
    reference.site = std::move(site);
    place_site(reference.site, SiteRole::Reference, site_loading(settings), log);
    reference.alignment.map = map_compute(reference.site, log);
    return reference;
}

ReferenceSite load_reference(const InputListEntry& entry, const RunSettings& settings, std::ostream& log) {
    ReferenceSite reference;
    LoadedSite loaded =
        load_site_and_view(parse_site_line(entry.text), SiteRole::Reference, site_loading(settings), log);
    reference.site = std::move(loaded.site);
    reference.view = std::move(loaded.view);
    reference.alignment.map = map_compute(reference.site, log);
    reference.entry = entry;
    return reference;
}

SearchSettings search_settings(const RunSettings& settings, const ThreadBudget* budget) {
    SearchSettings s;
    s.explore = settings.explore;
    s.nb_passes = settings.nb_passes;
    s.verbose = settings.verbose;
    s.options.threads = thread_count(settings);
    s.options.budget = budget;
    s.options.stop = settings.stop;
    return s;
}

namespace {

TargetResult record_of(const ScreenTarget& target, const RunSettings& settings) {
    TargetResult result;
    result.index = target.index;
    result.line = target.line;
    result.target = target.structure;
    result.site = target.site;
    result.mode = !settings.search() ? "none" : settings.precise ? "precise" : "default";
    return result;
}

// The search (or the comparison where the sites stand) and its record.
void score_site(TargetResult& result, const Protein& site, const ReferenceSite& reference, const RunSettings& settings,
                const ThreadBudget* budget, std::ostream& log) {
    result.residue_count = site.residue_count();
    result.center = site.center;
    Alignment alignment;
    if (!settings.search()) {
        alignment.map = map_compute(site, log);
        map_compare(alignment.score, reference.alignment.map, alignment.map, CompareMode::Global);
        calculate_d3_d4(reference.site, site, reference.alignment, alignment, log);
    } else if (settings.precise) {
        alignment = align_precise(reference.site, site, reference.alignment, search_settings(settings, budget), log);
    } else {
        alignment = align(reference.site, site, reference.alignment, search_settings(settings, budget), log);
    }
    result.score = alignment.score;
    result.transfo = alignment.transfo;
    set_superposition(result, reference.site.center, settings.search());
    // The match table's warnings belong to the details: without them they
    // are not written.
    NullStream silent;
    result.matched =
        matched_pairs(reference.site, reference.alignment, site, alignment, settings.output_details ? log : silent);
    if (settings.output_details) result.fingerprint = fingerprint_dump(alignment.map, site);
}

// Runs `work`; an error it throws becomes the record's failure.
template <class Work>
void record_failure(TargetResult& result, const Work& work) {
    try {
        work();
    } catch (const Cancelled&) {
        throw;  // the screen was stopped: not a failure of this target
    } catch (const Error& e) {
        result.failure = e.kind();
        result.error = e.what();
        result.view.reset();
    } catch (const std::bad_alloc&) {
        result.failure = ErrorKind::General;
        result.error = "ERROR:\tOut of memory\n";
        result.view.reset();
    }
}

}  // namespace

TargetResult score_target(const ScreenTarget& target, const TargetSites& sites, const ReferenceSite& reference,
                          const RunSettings& settings, const ThreadBudget* budget, std::ostream& log) {
    TargetResult result = record_of(target, settings);
    // A library site's scoring warnings (a side-chain atom it lacks) name the
    // site, as its loading's do, so that a screen can hold them back.
    const bool library_site = !settings.library.empty() && !settings.verbose && target.line == 0;
    std::ostringstream scoring;
    record_failure(result, [&] {
        LoadedSite loaded = sites.load(target, site_loading(settings), log);
        result.view = std::move(loaded.view);
        score_site(result, loaded.site, reference, settings, budget, library_site ? scoring : log);
    });
    if (library_site) log << named_site_warnings(target.site, scoring.str());
    return result;
}

TargetResult score_loaded_target(const ScreenTarget& target, const Protein& site, const ReferenceSite& reference,
                                 const RunSettings& settings, const ThreadBudget* budget, std::ostream& log) {
    TargetResult result = record_of(target, settings);
    record_failure(result, [&] { score_site(result, site, reference, settings, budget, log); });
    return result;
}

}  // namespace kavolta
