// Scoring one target against the reference: loading, search (or the comparison where it stands), and its record.
#pragma once

#include <memory>
#include <ostream>

#include "core/thread_budget.h"
#include "report/target_result.h"
#include "screen/run_settings.h"
#include "screen/target_source.h"
#include "search/search.h"
#include "site/alignment.h"
#include "site/input_list.h"
#include "structure/protein.h"

namespace kavolta {

// The reference as every target is scored against it.
struct ReferenceSite {
    Protein site;
    Alignment alignment;                   // the identity, with the reference fingerprint
    InputListEntry entry;                  // its line of the input list
    std::shared_ptr<const SiteView> view;  // when the run's outputs show sites
};

// How the run loads its sites.
SiteLoading site_loading(const RunSettings& settings);

// Loads the reference from its input list line and computes its fingerprint.
ReferenceSite load_reference(const InputListEntry& entry, const RunSettings& settings, std::ostream& log);

// A site read (read_prepared_site, or a prepared site of a library) made the
// reference: placed as the reference is and fingerprinted. An empty site is
// refused (refuse_empty_reference).
ReferenceSite place_reference(Protein site, const RunSettings& settings, std::ostream& log);

// A reference without residues cannot be screened: "ERROR:\tThe residue list
// ... names no residue: the reference site is empty."
void refuse_empty_reference(const Protein& site);

// The search settings of a run, for a target whose search may use `budget`
// threads (none: the threads of --threads).
SearchSettings search_settings(const RunSettings& settings, const ThreadBudget* budget = nullptr);

// Scores a target, its site loaded from `sites`. Messages go to `log` as they are written. An
// error is not thrown: the record carries it (with whatever the target wrote
// on the log before it). A stop asked for (settings.stop) ends the search
// under way with Cancelled, which is thrown.
TargetResult score_target(const ScreenTarget& target, const TargetSites& sites, const ReferenceSite& reference,
                          const RunSettings& settings, const ThreadBudget* budget, std::ostream& log);

// Scores a target whose site is loaded already (placed as a target's), as
// score_target does once it has loaded it; the record has no view.
TargetResult score_loaded_target(const ScreenTarget& target, const Protein& site, const ReferenceSite& reference,
                                 const RunSettings& settings, const ThreadBudget* budget, std::ostream& log);

}  // namespace kavolta
