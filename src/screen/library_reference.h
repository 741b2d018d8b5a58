// The reference of a library screen: made as the library makes its sites (its cutoff for a reference named by a
// ligand), or taken from the library itself by site id (--reference-site).
#pragma once

#include <ostream>
#include <string>

#include "library/site_library.h"
#include "screen/run_settings.h"
#include "screen/target_scoring.h"

namespace kavolta {

// Whether an input list line names its site by a ligand or a pocket ("ligand:" and "pocket:" words), which a
// library screen makes at the library's cutoff.
bool names_site_by_ligand(const std::string& line);

// The settings a library screen runs with: a reference line that names its
// site by a ligand (or --reference-site) is made at the library's cutoff when
// --ligand-cutoff is not given, so that the query's own site, when the
// library holds it, is the same site. A cutoff given that differs from the
// library's is kept, with a warning on `log`. Other settings are unchanged.
RunSettings library_screen_settings(const RunSettings& settings, const SiteLibrary& library,
                                    const std::string& reference_line, std::ostream& log);

// The input list line that names a library site by its entry and ligand
// ("structures/1ldn_A.pdb ligand:NAD:A:352"), as line 0: an Error naming the
// library when it holds no such site (with the id that differs only in case).
InputListEntry library_reference_entry(const SiteLibrary& library, const std::string& id);

// The reference of --reference-site: the library site loaded from its
// prepared record (the entry is not read), placed and fingerprinted as
// load_reference does; the same site, bit for bit, as the entry's line
// with its ligand word at the library's cutoff.
ReferenceSite load_library_reference(const SiteLibrary& library, const std::string& id, const RunSettings& settings,
                                     std::ostream& log);

}  // namespace kavolta
