// What a site matrix is asked to do: where its sites come from, how each pair is searched, its outputs and splits.
#pragma once

#include <optional>
#include <string>

#include "library/site_library.h"
#include "screen/output_files.h"
#include "screen/run_settings.h"

namespace kavolta {

// What the tree clusters (--cluster-on): the smaller d1 of a pair's two directions, or the smaller E-value.
enum class ClusterDistance { D1, Evalue };

// The kind that a word of --cluster-on names ("d1", "evalue"); none for another word.
std::optional<ClusterDistance> parse_cluster_distance(const std::string& word);

// Where a matrix's outputs go (empty: not written).
struct MatrixOutputs {
    std::string table;               // --table: one row per searched pair
    std::string square;              // --square: d1 of every ordered pair, reference by row
    std::string distance;            // --distance: the symmetric distance of every pair
    std::string json;                // --json: the run, its sites and pairs as JSON Lines
    std::string newick;              // --newick: the average-linkage tree
    std::string clusters;            // --clusters: the flat clusters of the tree
    std::string report;              // --report: the HTML page
    std::string evalues;             // --evalues: the symmetric E-value of every pair (with significance)
    // --cluster-on: what the tree clusters. On E-values the run gets every pair's significance.
    ClusterDistance cluster_on = ClusterDistance::D1;
    // --cluster-threshold: sites whose groups join below it share a cluster, in the unit of `cluster_on` (a d1,
    // or an E-value). Unset: the default of that unit, cluster_threshold_in_force().
    std::optional<double> cluster_threshold;

    // The threshold given, or the default: 0.6 (the d1 of the rule d1 < 0.6) for d1, 0.1 (the E-value
    // threshold of a hit, the same in the default and the precise mode) for E-values.
    double cluster_threshold_in_force() const;
};

// Every setting of kavolta-matrix. A default-constructed MatrixSettings is a
// matrix of the input list on the standard input, with the default search
// and no output file.
struct MatrixSettings {
    // The sites: an input list (the file of --infile, or the standard input),
    // or the sites of a site library (--library), all or those of --ligand
    // and --entry.
    std::string infile;
    std::string library;
    SiteFilter filter;

    // How every pair is searched, as in a screen: -n -p -q -r -t, --precise,
    // --ligand-cutoff, and --threads, --keep-going, -v. Its output fields
    // stay empty: the matrix writes its own.
    RunSettings search;

    MatrixOutputs outputs;

    // --prefilter K: each site is searched against its K nearest sites by
    // descriptor only, and they against it ("10", "5%" as given, and read;
    // none: every pair). See KeptPairs.
    std::optional<PrefilterKeep> prefilter;
    // --prefilter-ranking descriptor|cascade (--prefilter-coarse: cascade):
    // how each site's nearest are found; none given, kDefaultPrefilterRanking.
    std::optional<PrefilterRanking> prefilter_ranking;

    // --significance: every searched pair gets the P-value and E-value of its search (table, JSON, page), the
    // E-value counting the N - 1 other sites that loaded as the sites searched.
    bool significance = false;
    // The pairs carry their significance: asked for, or needed to cluster on E-values or for --evalues.
    bool with_significance() const {
        return significance || outputs.cluster_on == ClusterDistance::Evalue || !outputs.evalues.empty();
    }

    // The splits.
    std::optional<Shard> shard;  // --shard I/N: search only share I of N of the pairs
    bool resume = false;         // --resume: continue the interrupted run whose --json file is given

    // Set by the program: the input list would be read from a terminal.
    bool input_is_terminal = false;
};

// The output files with their options, for check_distinct_files.
std::vector<NamedFile> matrix_output_files(const MatrixOutputs& outputs);

// Refuses outputs that cannot be written (a threshold that is not a number of at least 0), for a run or a merge.
void validate_matrix_outputs(const MatrixOutputs& outputs);

// Refuses settings that cannot be run, before any work (an Error naming the option).
void validate_matrix_settings(const MatrixSettings& settings);

// Why the text of --prefilter is not a K: a count of at least 1, or a
// percentage in (0, 100] of the other sites (parse_keep_count).
std::string prefilter_refusal(const std::string& text);

}  // namespace kavolta
