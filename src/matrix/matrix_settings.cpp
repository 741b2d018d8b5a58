#include "matrix/matrix_settings.h"

#include <cmath>

#include "core/text.h"
#include "screen/target_source.h"

namespace kavolta {

namespace {

Error settings_error(const std::string& message) { return Error("ERROR:\t" + message + "\n", ErrorKind::Settings); }

}  // namespace

void validate_matrix_settings(const MatrixSettings& s) {
    validate_settings(s.search);
    if (!s.library.empty() && !s.infile.empty())
        throw settings_error("Give the sites either as an input list (--infile) or as a site library (--library).");
    if (s.library.empty() && (!s.filter.ligands.empty() || !s.filter.entries.empty()))
        throw settings_error("--ligand and --entry choose sites of a site library: give it with --library.");
    if (!s.library.empty() && s.search.ligand_cutoff)
        throw settings_error(
            "--ligand-cutoff names the sites of an input list by their ligand; a site library's sites were made at "
            "its own cutoff.");
    if (!std::isfinite(s.outputs.cluster_threshold) || s.outputs.cluster_threshold < 0.0)
        throw settings_error(
            format("The cluster threshold must be a finite number of at least 0 (--cluster-threshold %g).",
                   s.outputs.cluster_threshold));
    if (!s.shard.empty()) parse_shard(s.shard);
    if (s.resume && s.outputs.json.empty())
        throw settings_error("--resume continues from the JSON file of the interrupted run: give it with --json.");
}

}  // namespace kavolta
