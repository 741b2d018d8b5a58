/*
 * Turns an input entry into a scored record, and prepares the reference that the targets are
 * compared with. The reference is read, placed and mapped once, then shared as const by every call
 * of score_target(), which reads and places its own target, aligns it or scores it where it
 * stands, and fills a TargetResult. Reference and target are loaded with the same SiteLoading
 * settings, so their coordinates are treated alike. An Error met while a target is scored becomes
 * part of its record, and the caller decides whether the run goes on.
 */
#include "app/target_scoring.h"

#include <new>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "search/precise_search.h"
#include "site/fingerprint.h"
#include "site/matched_pairs.h"
#include "site/side_chain.h"
#include "site/site_loader.h"

namespace kavolta {

namespace {

SiteLoading site_loading(const RunSettings& settings) {
    SiteLoading loading;
    loading.verbose = settings.verbose;
    // Sites are moved to the origin only for a search; without one, the given coordinates are what
    // gets scored.
    loading.to_origin = settings.search();
    loading.ligand_cutoff = settings.ligand_cutoff;
    return loading;
}

// Discards what is written to it.
class NullBuffer : public std::streambuf {
protected:
    // A result other than eof tells the stream that the character was taken, so it stays in a good
    // state.
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

ReferenceSite load_reference(const InputListEntry& entry, const RunSettings& settings, std::ostream& log) {
    ReferenceSite reference =
        reference_site(read_site(parse_site_line(entry.text), site_loading(settings), log), settings, log);
    // Kept so that the entry can be sent on to other processes, which load the reference for
    // themselves.
    reference.entry = entry;
    return reference;
}

// Takes the site by value and moves it into the result. An empty site is refused before placing
// and mapping, and the map is computed after placing so that it belongs to the placed coordinates.
ReferenceSite reference_site(Protein site, const RunSettings& settings, std::ostream& log) {
    if (site.residues.empty())
        throw Error(format("ERROR:\tThe residue list %s names no residue: the reference site is empty.\n",
                           site.residue_file_name.c_str()),
                    ErrorKind::SiteList);
    ReferenceSite reference;
    reference.site = std::move(site);
    place_site(reference.site, SiteRole::Reference, site_loading(settings), log);
    reference.alignment.map = map_compute(reference.site, log);
    return reference;
}

SearchSettings search_settings(const RunSettings& settings) {
    SearchSettings s;
    s.explore = settings.explore;
    s.nb_passes = settings.nb_passes;
    s.verbose = settings.verbose;
    // hardware_concurrency() may return 0 when the count is unknown, hence the minimum of 1.
    s.options.threads =
        settings.threads == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) : settings.threads;
    // Null unless the threaded pipeline set it. There the value can change during a search: once
    // the list is read, 8 workers with 3 targets left give them 3, 3 and 2 threads.
    s.options.live_threads = settings.search_threads;
    s.options.cancel = settings.cancel;
    return s;
}

TargetResult score_target(const NumberedTarget& numbered, const ReferenceSite& reference, const RunSettings& settings,
                          std::ostream& log) {
    TargetResult result;
    result.index = numbered.index;
    result.line = numbered.entry.line;
    const SiteLine line = numbered.files ? *numbered.files : parse_site_line(numbered.entry.text);
    result.target = line.structure;
    result.site = line.residue_list;
    // A precise run counts as a search even with both step counts 0, so it is labelled "precise",
    // not "none".
    result.mode = !settings.search() ? "none" : settings.precise ? "precise" : "default";
    try {
        // A site that was already read is copied, since placing changes the target and `numbered`
        // is const.
        Protein target = numbered.site ? *numbered.site : read_site(line, site_loading(settings), log);
        place_site(target, SiteRole::Target, site_loading(settings), log);
        result.residue_count = target.residue_count();
        result.center = target.center;
        Alignment alignment;
        if (!settings.search()) {
            // Without a search no alignment call fills the map and the scores, so they are
            // computed here for the target as it stands.
            alignment.map = map_compute(target, log);
            map_compare(alignment.score, reference.alignment.map, alignment.map, CompareMode::Global);
            calculate_d3_d4(reference.site, target, reference.alignment, alignment, log);
        } else if (settings.precise) {
            alignment = align_precise(reference.site, target, reference.alignment, search_settings(settings), log);
        } else {
            alignment = align(reference.site, target, reference.alignment, search_settings(settings), log);
        }
        result.score = alignment.score;
        result.transfo = alignment.transfo;
        // Called once the centre and transformation are stored, as it works on the record itself.
        set_superposition(result, reference.site.center, settings.search());
        // The match table's warnings belong to the details: without them they
        // are not written.
        NullBuffer null_buffer;
        std::ostream silent(&null_buffer);
        result.matched = matched_pairs(reference.site, reference.alignment, target, alignment,
                                       settings.output_details ? log : silent);
        if (settings.output_details) result.fingerprint = fingerprint_dump(alignment.map, target);
    } catch (const Error& e) {
        // What was stored before the error, such as the names and perhaps the residue count, stays
        // in the record. Exceptions of other kinds, except running out of memory, pass on to the
        // caller.
        result.failure = e.kind();
        result.error = e.what();
    } catch (const std::bad_alloc&) {
        result.failure = ErrorKind::General;
        result.error = "ERROR:\tOut of memory\n";
    }
    return result;
}

}  // namespace kavolta
