// The matrix as files: the long table of pairs, the square matrices, the tree and its clusters.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "matrix/matrix_records.h"

namespace kavolta {

// The long table: one row per searched pair, in pair order, each written
// as it comes. Its columns: reference_index, reference_label, reference,
// reference_site, target_label, then a screen table's columns for the target
// (index is the target site's), so that the row of a pair ends with the row
// that a screen of the reference writes for the target; with a prefilter,
// then the pair's prefilter_score and prefilter_rank (KeptPartner); with
// significance, then p_value and e_value (empty for a failed pair); under the
// cascade, then descriptor_score and descriptor_rank.
std::string pair_table_header(bool prefilter = false, bool significance = false, bool cascade = false);
std::string pair_table_row(const MatrixInfo& info, const PairResult& pair);

// The square matrices, tab-separated, a header of the labels and one row per
// site in index order, 4 decimals. `square_d1_text`: d1 of the column's site
// searched against the row's; the diagonal and pairs not searched empty.
// `square_distance_text`: the symmetric distance, 0 on the diagonal, empty
// where neither direction was searched.
std::string square_d1_text(const MatrixInfo& info, const SiteMatrix& matrix);
std::string square_distance_text(const MatrixInfo& info, const SiteMatrix& matrix);
// `square_evalue_text` (a run with significance): the symmetric E-value, the smaller of the two directions, 0 on
// the diagonal, 4 significant digits ("%.3e", the table's), empty where neither direction was searched.
std::string square_evalue_text(const MatrixInfo& info, const SiteMatrix& matrix);

// The flat clusters: "cluster index label structure site" per site of the
// tree, in the tree's order (clusters numbered from 1 in that order).
std::string clusters_text(const MatrixInfo& info, const MatrixTree& tree);

// The tree in Newick format, its leaves labelled.
std::string matrix_newick(const MatrixInfo& info, const MatrixTree& tree);

class PairTableWriter : public PairWriter {
public:
    PairTableWriter(std::ostream& out, std::string name, bool header = true)
        : out_(out), name_(std::move(name)), header_(header) {}
    void begin(const MatrixInfo& info) override;
    void write(const PairResult& pair) override;

private:
    void check();
    std::ostream& out_;
    std::string name_;
    bool header_;
    const MatrixInfo* info_ = nullptr;
};

// An output written whole once the matrix is complete: `text` makes it from the run's end.
class FinalFileWriter : public PairWriter {
public:
    using Text = std::function<std::string(const MatrixInfo&, const MatrixSummary&)>;
    FinalFileWriter(std::ostream& out, std::string name, Text text)
        : out_(out), name_(std::move(name)), text_(std::move(text)) {}
    void end(const MatrixInfo& info, const MatrixSummary& summary) override;

private:
    std::ostream& out_;
    std::string name_;
    Text text_;
};

}  // namespace kavolta
