// Checking an input list before a long screen: every site is loaded as the run would load it, none is searched.
#pragma once

#include <istream>
#include <ostream>

#include "screen/run_settings.h"

namespace kavolta {

// Loads the reference and every target of the run's share (--shard) with the
// run's settings (--ligand-cutoff among them), on --threads threads, and
// writes on `log`, in list order, one line per site that does not load
// ("ERROR:\tInput list line N (STRUCTURE, SITE): what failed") after the
// warnings its loading wrote (each naming its line), then one summary line.
// Nothing else is written or opened. A chain that a plain PDB or MOL2 file
// lacks is said once, as for every other format.
//
// Returns the exit status: 0 when every site loads; kExitSomeTargetsFailed
// (3) when the reference loads and some target does not, as a --keep-going
// run would end; 1 when the reference does not load (no run can start).
// Throws Error for settings a run refuses and for a list without a site.
int check_input_list(const RunSettings& settings, std::istream& in, std::ostream& log);

}  // namespace kavolta
