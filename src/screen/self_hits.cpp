#include "screen/self_hits.h"

#include <algorithm>

#include "core/text.h"
#include "library/content_digest.h"
#include "structure/structure_text.h"

namespace kavolta {

namespace {

std::vector<std::string> residue_keys(const Protein& site) {
    std::vector<std::string> keys;
    keys.reserve(site.residues.size());
    for (const Residue& r : site.residues)
        keys.push_back((r.long_chain.empty() ? std::string(1, r.chain) : r.long_chain) + format(" %d", r.number));
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

ReferenceOrigin reference_origin(const ReferenceSite& reference, const SiteLibrary& library,
                                 const std::string& site_id) {
    ReferenceOrigin origin;
    origin.residues = residue_keys(reference.site);
    if (!site_id.empty()) {
        origin.site_id = site_id;
        if (const std::optional<LibrarySite> site = library.find_site(site_id)) origin.sha256 = site->entry_sha256;
        return origin;
    }
    try {
        origin.sha256 = sha256_of_file(reference.site.file_name, kMaxStructureBytes);
    } catch (const Error&) {
        // A reference that loaded but cannot be read again (a pipe): no site is its own.
    }
    return origin;
}

SelfMatch self_match(const ReferenceOrigin& origin, const SiteLibrary& library, const LibrarySite& site) {
    if (origin.sha256.empty() || site.entry_sha256 != origin.sha256) return SelfMatch::None;
    const std::string id = site.id.text();
    if (!origin.site_id.empty()) return id == origin.site_id ? SelfMatch::Site : SelfMatch::Entry;
    try {
        return residue_keys(library.load(id).site) == origin.residues ? SelfMatch::Site : SelfMatch::Entry;
    } catch (const Error&) {
        return SelfMatch::Entry;  // a damaged record: its target reports it
    }
}

}  // namespace kavolta
