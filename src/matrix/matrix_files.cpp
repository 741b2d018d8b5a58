#include "matrix/matrix_files.h"

#include "core/text.h"
#include "report/table_writer.h"

namespace kavolta {

std::string pair_table_header(bool prefilter, bool significance, bool cascade) {
    return "reference_index\treference_label\treference\treference_site\ttarget_label\t" +
           table_header(prefilter, false, significance, cascade);
}

std::string pair_table_row(const MatrixInfo& info, const PairResult& pair) {
    const MatrixSiteListing& reference = info.sites[static_cast<std::size_t>(pair.pair.reference - 1)].listing;
    const MatrixSiteListing& target = info.sites[static_cast<std::size_t>(pair.pair.target - 1)].listing;
    return std::to_string(reference.index) + "\t" + table_field(reference.label) + "\t" +
           table_field(reference.structure) + "\t" + table_field(reference.site) + "\t" + table_field(target.label) +
           "\t" + table_row(pair.result, info.significance());
}

namespace {

std::string labels_header(const MatrixInfo& info) {
    std::string text = "label";
    for (const MatrixSite& s : info.sites) text += "\t" + table_field(s.listing.label);
    return text + "\n";
}

template <class Cell>
std::string square_text(const MatrixInfo& info, const Cell& cell, bool scientific = false) {
    std::string text = labels_header(info);
    const int n = static_cast<int>(info.sites.size());
    for (int row = 1; row <= n; ++row) {
        text += table_field(info.sites[static_cast<std::size_t>(row - 1)].listing.label);
        for (int column = 1; column <= n; ++column) {
            const std::optional<double> v = cell(row, column);
            text += !v ? std::string("\t") : scientific ? format("\t%.3e", *v) : format("\t%.4f", *v);
        }
        text += "\n";
    }
    return text;
}

}  // namespace

std::string square_d1_text(const MatrixInfo& info, const SiteMatrix& matrix) {
    return square_text(info,
                       [&](int row, int column) { return row == column ? std::nullopt : matrix.d1(row, column); });
}

namespace {

// A symmetric square: empty for a site that did not load.
template <class Value>
std::string symmetric_square_text(const MatrixInfo& info, const Value& value, bool scientific) {
    const std::vector<bool> usable = usable_sites(info.sites);
    return square_text(
        info,
        [&](int row, int column) -> std::optional<double> {
            if (!usable[static_cast<std::size_t>(row - 1)] || !usable[static_cast<std::size_t>(column - 1)])
                return std::nullopt;
            return value(row, column);
        },
        scientific);
}

}  // namespace

std::string square_distance_text(const MatrixInfo& info, const SiteMatrix& matrix) {
    return symmetric_square_text(info, [&](int a, int b) { return matrix.distance(a, b); }, false);
}

std::string square_evalue_text(const MatrixInfo& info, const SiteMatrix& matrix) {
    return symmetric_square_text(info, [&](int a, int b) { return matrix.symmetric_evalue(a, b); }, true);
}

std::string clusters_text(const MatrixInfo& info, const MatrixTree& tree) {
    std::string text = "cluster\tindex\tlabel\tstructure\tsite\n";
    for (int index : tree.order) {
        const MatrixSiteListing& s = info.sites[static_cast<std::size_t>(index - 1)].listing;
        text += format("%d\t%d\t", tree.cluster[static_cast<std::size_t>(index - 1)], index) + table_field(s.label) +
                "\t" + table_field(s.structure) + "\t" + table_field(s.site) + "\n";
    }
    return text;
}

std::string matrix_newick(const MatrixInfo& info, const MatrixTree& tree) {
    std::vector<std::string> labels;
    for (int index : tree.sites) labels.push_back(info.sites[static_cast<std::size_t>(index - 1)].listing.label);
    return newick_tree(tree.merges, labels);
}

void PairTableWriter::check() {
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write the table to %s\n", name_.c_str()), ErrorKind::Output);
}

void PairTableWriter::begin(const MatrixInfo& info) {
    info_ = &info;
    if (header_) out_ << pair_table_header(info.prefiltered(), info.significance(), info.cascade());
    check();
}

void PairTableWriter::write(const PairResult& pair) {
    out_ << pair_table_row(*info_, pair);
    check();
}

void FinalFileWriter::end(const MatrixInfo& info, const MatrixSummary& summary) {
    out_ << text_(info, summary);
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write %s\n", name_.c_str()), ErrorKind::Output);
}

}  // namespace kavolta
