// Which sites of a library screen are the reference's own: made from a file of the same content and of the same
// residues (its very site), or from the same file (another site of its entry).
#pragma once

#include <string>
#include <vector>

#include "library/site_library.h"
#include "report/target_result.h"
#include "screen/target_scoring.h"

namespace kavolta {

// What a library site is compared with.
struct ReferenceOrigin {
    std::string sha256;                 // of the reference's structure file (empty: not readable, matches nothing)
    std::string site_id;                // the library site it was taken from (--reference-site), else empty
    std::vector<std::string> residues;  // "CHAIN NUMBER" of its residues, sorted
};

// The origin of a loaded reference. With `site_id` (--reference-site) the
// entry's digest is the library's record of it; otherwise the reference's
// file is read once.
ReferenceOrigin reference_origin(const ReferenceSite& reference, const SiteLibrary& library,
                                 const std::string& site_id);

// Compares by file content first: only a site of the reference's entry file
// has its prepared record read (for its residues).
SelfMatch self_match(const ReferenceOrigin& origin, const SiteLibrary& library, const LibrarySite& site);

}  // namespace kavolta
