#include "matrix/matrix_sites.h"

#include <memory>
#include <new>
#include <set>

#include "core/text.h"
#include "site/fingerprint.h"
#include "site/input_list.h"
#include "site/site_loader.h"

namespace kavolta {

namespace {

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Labels met again get "#<index>".
void make_labels_unique(std::vector<MatrixSiteListing>& listings) {
    std::set<std::string> seen;
    for (MatrixSiteListing& s : listings) {
        if (!seen.insert(s.label).second) {
            s.label += "#" + std::to_string(s.index);
            seen.insert(s.label);
        }
    }
}

}  // namespace

std::vector<MatrixSiteListing> read_list_sites(std::istream& in) {
    std::vector<MatrixSiteListing> listings;
    InputList list(in);
    while (std::optional<InputListEntry> entry = list.next()) {
        std::string_view words[3];
        int count = 0;
        split_words(entry->text, words, 3, count);
        MatrixSiteListing s;
        s.index = static_cast<int>(listings.size()) + 1;
        s.line = entry->line;
        if (count > 0) s.structure = std::string(words[0]);
        if (count > 1) s.site = std::string(words[1]);
        s.label = count > 2 ? std::string(words[2]) : base_name(s.structure) + ":" + base_name(s.site);
        listings.push_back(std::move(s));
    }
    make_labels_unique(listings);
    return listings;
}

std::vector<MatrixSiteListing> read_library_sites(const SiteLibrary& library, const SiteFilter& filter) {
    std::vector<MatrixSiteListing> listings;
    library.for_each_site(filter, [&](const LibrarySite& site) {
        MatrixSiteListing s;
        s.index = static_cast<int>(listings.size()) + 1;
        s.structure = library.entry_file(site.entry_path);
        s.site = site.id.text();
        s.label = s.site;
        s.from_library = true;
        s.content = library_site_content(site.entry_sha256);
        listings.push_back(std::move(s));
        return true;
    });
    make_labels_unique(listings);
    return listings;
}

MatrixSite load_matrix_site(const MatrixSiteListing& listing, const RunSettings& search, const SiteLibrary* library,
                            bool view, std::ostream& log) {
    MatrixSite m;
    m.listing = listing;
    try {
        SiteLoading loading = site_loading(search);
        loading.view = view;
        ReferenceSite site;
        if (listing.from_library) {
            if (library == nullptr) throw Error("ERROR:\tA library site was given without its library.\n");
            PreparedSite prepared = library->load(listing.site);
            if (view) site.view = std::make_shared<const SiteView>(prepared.view());
            site.site = std::move(prepared.site);
            site.site.file_name = listing.structure;
            site.site.residue_file_name = listing.site;
            // The entry as the library holds it now (a worker's library may not be rank 0's).
            if (const std::optional<LibraryEntry> entry = library->entry_of(listing.site))
                m.listing.content = library_site_content(entry->sha256);
            log << prepared.log_for(listing.structure);
            place_site(site.site, SiteRole::Target, loading, log);
        } else {
            LoadedSite loaded =
                load_site_and_view(SiteLine{listing.structure, listing.site}, SiteRole::Target, loading, log);
            m.listing.content = listed_site_content(listing.structure, listing.site);
            site.site = std::move(loaded.site);
            site.view = std::move(loaded.view);
        }
        // Every site is the reference of its row.
        if (site.site.residues.empty())
            throw Error(
                format("ERROR:\tThe residue list %s names no residue: the site is empty.\n", listing.site.c_str()),
                ErrorKind::SiteList);
        site.alignment.map = map_compute(site.site, log);
        site.entry = InputListEntry{listing.line, listing.structure + " " + listing.site};
        m.residue_count = site.site.residue_count();
        m.view = std::move(site.view);
        m.loaded = std::move(site);
    } catch (const Error& e) {
        m.failure = e.kind();
        m.error = e.what();
    } catch (const std::bad_alloc&) {
        m.failure = ErrorKind::General;
        m.error = "ERROR:\tOut of memory\n";
    }
    return m;
}

std::vector<bool> usable_sites(const std::vector<MatrixSite>& sites) {
    std::vector<bool> usable;
    usable.reserve(sites.size());
    for (const MatrixSite& s : sites) usable.push_back(s.ok());
    return usable;
}

}  // namespace kavolta
