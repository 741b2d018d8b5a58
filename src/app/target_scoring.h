// Scoring one target against the reference: loading, search (or the comparison where it stands), and its record.
#pragma once

#include <ostream>

#include "app/options.h"
#include "app/target_source.h"
#include "report/target_result.h"
#include "search/search.h"
#include "site/alignment.h"
#include "site/input_list.h"
#include "structure/protein.h"

namespace kavolta {

// The reference as every target is scored against it.
struct ReferenceSite {
    Protein site;
    Alignment alignment;   // the identity, with the reference fingerprint
    InputListEntry entry;  // its line of the input list
};

// Loads the reference from its input list line and computes its fingerprint.
// An empty site is refused.
ReferenceSite load_reference(const InputListEntry& entry, const RunSettings& settings, std::ostream& log);
// The same for a site that read_site made (in its file's coordinates).
ReferenceSite reference_site(Protein site, const RunSettings& settings, std::ostream& log);

// The search settings of a run.
SearchSettings search_settings(const RunSettings& settings);

// Scores a target. Messages go to `log` as they are written. An error is not
// thrown: the record carries it (with whatever the target wrote on the log
// before it). A search stopped by `settings.cancel` throws Cancelled.
TargetResult score_target(const NumberedTarget& target, const ReferenceSite& reference, const RunSettings& settings,
                          std::ostream& log);

}  // namespace kavolta
