#include "matrix/matrix_settings.h"

#include <cmath>

#include "core/text.h"
#include "screen/target_source.h"
#include "search/significance.h"

namespace kavolta {

namespace {

Error settings_error(const std::string& message) { return Error("ERROR:\t" + message + "\n", ErrorKind::Settings); }

}  // namespace

std::optional<ClusterDistance> parse_cluster_distance(const std::string& word) {
    if (word == "d1") return ClusterDistance::D1;
    if (word == "evalue") return ClusterDistance::Evalue;
    return std::nullopt;
}

double MatrixOutputs::cluster_threshold_in_force() const {
    if (cluster_threshold) return *cluster_threshold;
    return cluster_on == ClusterDistance::Evalue ? kDefaultMaxEvalue : 0.6;
}

std::string prefilter_refusal(const std::string& text) {
    return format(
        "--prefilter takes the number of nearest sites to search each site against (a whole number, at "
        "least 1) or a share of the other sites (a percentage such as 5%%, up to 100%%): \"%s\" is neither.",
        text.c_str());
}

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
    validate_matrix_outputs(s.outputs);
    if (s.prefilter_ranking && !s.prefilter)
        throw settings_error(*s.prefilter_ranking == PrefilterRanking::Cascade
                                 ? "--prefilter-coarse re-ranks each site's nearest sites of --prefilter K: give K."
                                 : "--prefilter-ranking chooses how --prefilter K ranks: give K.");
    if (s.resume && s.outputs.json.empty())
        throw settings_error("--resume continues from the JSON file of the interrupted run: give it with --json.");
    check_distinct_files(matrix_output_files(s.outputs), {{"--infile", s.infile}, {"--library", s.library}});
}

void validate_matrix_outputs(const MatrixOutputs& o) {
    const double threshold = o.cluster_threshold_in_force();
    if (!std::isfinite(threshold) || threshold < 0.0)
        throw settings_error(format(
            "The cluster threshold must be a finite number of at least 0 (--cluster-threshold %g).", threshold));
}

std::vector<NamedFile> matrix_output_files(const MatrixOutputs& o) {
    return {{"--table", o.table},   {"--square", o.square},     {"--distance", o.distance}, {"--json", o.json},
            {"--newick", o.newick}, {"--clusters", o.clusters}, {"--report", o.report},     {"--evalues", o.evalues}};
}

}  // namespace kavolta
