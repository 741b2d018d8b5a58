#include "screen/library_reference.h"

#include "core/name_case.h"
#include "core/text.h"
#include "screen/library_source.h"
#include "site/ligand_site.h"
#include "site/pocket_finder.h"
#include "site/site_loader.h"

namespace kavolta {

bool names_site_by_ligand(const std::string& line) {
    const std::string word = parse_site_line(line).residue_list;
    return is_ligand_word(word) || is_pocket_word(word);
}

RunSettings library_screen_settings(const RunSettings& settings, const SiteLibrary& library,
                                    const std::string& reference_line, std::ostream& log) {
    RunSettings s = settings;
    const bool by_ligand = !settings.reference_site.empty() || names_site_by_ligand(reference_line);
    if (!by_ligand) return s;
    const double cutoff = library.settings().cutoff;
    if (!s.ligand_cutoff) {
        s.ligand_cutoff = cutoff;
    } else if (*s.ligand_cutoff != cutoff) {
        log << format("WARNING:\tThe reference's site is made at --ligand-cutoff %g A, but site library %s was built "
                      "at %g A: its sites are made otherwise, and the query's own site may not rank first (leave "
                      "--ligand-cutoff out to take the library's).\n",
                      *s.ligand_cutoff, library.path().c_str(), cutoff);
    }
    return s;
}

namespace {

// The site of an id, or an Error naming the library.
LibrarySite site_of_id(const SiteLibrary& library, const std::string& id) {
    const std::optional<LibrarySite> site = parse_site_id(id) ? library.find_site(id) : std::nullopt;
    if (!site) {
        std::string hint;
        if (const std::optional<SiteId> parsed = parse_site_id(id)) {
            std::vector<std::string> ids;
            library.for_each_site(SiteFilter{}, [&](const LibrarySite& s) {
                ids.push_back(s.id.text());
                return true;
            });
            const std::string other = name_differing_in_case(id, ids);
            if (!other.empty()) hint = " (" + case_difference_note(other, id) + ")";
        } else {
            hint = " (a site id is ENTRY:LIGAND:CHAIN:NUMBER, for example 1abc:NAD:A:352, or ENTRY:POCKET:N)";
        }
        throw Error(format("ERROR:\tSite library %s holds no site %s%s: kavolta-db list %s shows its sites "
                           "(--reference-site).\n",
                           library.path().c_str(), id.c_str(), hint.c_str(), library.path().c_str()),
                    ErrorKind::InputList);
    }
    return *site;
}

}  // namespace

InputListEntry library_reference_entry(const SiteLibrary& library, const std::string& id) {
    const LibrarySite site = site_of_id(library, id);
    return InputListEntry{0, library.entry_file(site.entry_path) + " " + ligand_word(site.id)};
}

ReferenceSite load_library_reference(const SiteLibrary& library, const std::string& id, const RunSettings& settings,
                                     std::ostream& log) {
    const LibrarySite site = site_of_id(library, id);
    const std::string file = library.entry_file(site.entry_path);
    ReferenceSite reference;
    reference.entry = InputListEntry{0, file + " " + ligand_word(site.id)};
    PreparedSite prepared = library.load(site.id.text());
    if (settings.views()) reference.view = std::make_shared<const SiteView>(prepared.view());
    reference.site = std::move(prepared.site);
    reference.site.file_name = file;
    reference.site.residue_file_name = ligand_word(site.id);
    log << prepared.log_for(file);
    place_site(reference.site, SiteRole::Reference, site_loading(settings), log);
    reference.alignment.map = map_compute(reference.site, log);
    return reference;
}

}  // namespace kavolta
