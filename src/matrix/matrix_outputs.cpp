#include "matrix/matrix_outputs.h"

#include "core/text.h"
#include "matrix/matrix_files.h"
#include "matrix/matrix_json.h"
#include "matrix/matrix_page.h"
#include "report/html_report.h"

namespace kavolta {

void add_matrix_writers(MatrixWriters& w, const MatrixOutputs& o, bool resumed_json, bool json_header_written) {
    auto add = [&](std::unique_ptr<PairWriter> writer, bool replayed) {
        if (replayed) w.replayed.push_back(writer.get());
        w.writers.push_back(std::move(writer));
    };
    if (!o.table.empty()) add(std::make_unique<PairTableWriter>(w.files.add(o.table, "table"), o.table), true);
    // The kept pairs are in the JSON file already.
    if (!o.json.empty())
        add(std::make_unique<MatrixJsonWriter>(w.files.add(o.json, "json", resumed_json), o.json, !json_header_written),
            false);
    auto final_file = [&](const std::string& path, const char* option, FinalFileWriter::Text text) {
        if (!path.empty())
            add(std::make_unique<FinalFileWriter>(w.files.add(path, option), path, std::move(text)), false);
    };
    final_file(o.square, "square",
               [](const MatrixInfo& info, const MatrixSummary& s) { return square_d1_text(info, *s.matrix); });
    final_file(o.distance, "distance",
               [](const MatrixInfo& info, const MatrixSummary& s) { return square_distance_text(info, *s.matrix); });
    final_file(o.evalues, "evalues",
               [](const MatrixInfo& info, const MatrixSummary& s) { return square_evalue_text(info, *s.matrix); });
    final_file(o.newick, "newick",
               [](const MatrixInfo& info, const MatrixSummary& s) { return matrix_newick(info, *s.tree); });
    final_file(o.clusters, "clusters",
               [](const MatrixInfo& info, const MatrixSummary& s) { return clusters_text(info, *s.tree); });
    if (!o.report.empty())
        add(std::make_unique<MatrixPageWriter>(w.files.add(o.report, "report"), o.report, local_date_text()), true);
}

void check_significance_outputs(const MatrixOutputs& o, const MatrixInfo& info, const std::string& source) {
    if (info.significance()) return;
    const char* option = o.cluster_on == ClusterDistance::Evalue ? "--cluster-on evalue"
                         : !o.evalues.empty()                    ? "--evalues"
                                                                 : nullptr;
    if (option != nullptr)
        throw Error(format("ERROR:\t%s needs the E-values of the pairs: %s holds none (run the matrix with "
                           "--significance).\n",
                           option, source.c_str()),
                    ErrorKind::Settings);
}

std::string matrix_summary_text(const MatrixInfo& info, const MatrixSummary& s) {
    long long failed_sites = 0;
    for (const MatrixSite& site : info.sites) failed_sites += site.ok() ? 0 : 1;
    std::string text = format("Site matrix of %zu sites (%lld failed to load): %lld pairs, %lld failed",
                              info.sites.size(), failed_sites, s.pairs, s.failed);
    if (info.prefiltered()) {
        const auto loaded = static_cast<long long>(info.sites.size()) - failed_sites;
        text += format(" (--prefilter %s: %lld of the %lld pairs searched)",
                       info.options.at("prefilter").get<std::string>().c_str(), s.pairs,
                       loaded * (loaded > 0 ? loaded - 1 : 0));
    }
    if (info.shard) text += format(" (share %d of %d: its own pairs only)", info.shard->index, info.shard->count);
    if (s.cluster_on == ClusterDistance::Evalue)
        text += format(".\n%d clusters below E-value %g (average linkage of ln(1 + E)):\n", s.tree->clusters,
                       s.cluster_threshold);
    else
        text += format(".\n%d clusters below distance %g (average linkage):\n", s.tree->clusters, s.cluster_threshold);
    int current = 0;
    for (int index : s.tree->order) {
        const int c = s.tree->cluster[static_cast<std::size_t>(index - 1)];
        const std::string& label = info.sites[static_cast<std::size_t>(index - 1)].listing.label;
        text += c != current ? format("%s%d\t", current == 0 ? "" : "\n", c) + label : ", " + label;
        current = c;
    }
    return text + (current == 0 ? "" : "\n");
}

}  // namespace kavolta
