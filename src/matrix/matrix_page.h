// The HTML page of a matrix: a heat map ordered by the tree, the dendrogram, and the 3D superposition of a pair.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "matrix/matrix_records.h"

namespace kavolta {

// The page up to its embedded data, then the rest (built from web/matrix.*
// and the viewer library at build time).
std::string_view matrix_page_head();
std::string_view matrix_page_tail();

// Writes the page as the run goes, its data in JSON script elements: in
// begin() the run and its sites ("kavolta-matrix-run") and each site's atoms
// in its file's coordinates ("kavolta-site-<index>", parsed only when a pair
// of it is shown); the pairs of each reference once its row is done (class
// "kavolta-pairs": [reference, target, d1, d2, d3, d4, n, n2, n3, n4,
// rotation (9, rows), translation (3)], with significance then [p, e] (4
// significant digits), or [reference, target, status] for a failed pair;
// scores to 4 decimals, the rotation to 6, the translation to 3); in end()
// the tree, the clusters and the counts ("kavolta-matrix-tree"; clustered on
// E-values, "distance": "evalue" and the threshold as its height and as
// "threshold_evalue"; with significance, "significant_evalue"). A
// run stopped by an error still gets a complete page, marked as stopped.
class MatrixPageWriter : public PairWriter {
public:
    MatrixPageWriter(std::ostream& out, std::string name, std::string date)
        : out_(out), name_(std::move(name)), date_(std::move(date)) {}
    ~MatrixPageWriter() override;
    void begin(const MatrixInfo& info) override;
    void write(const PairResult& pair) override;
    void end(const MatrixInfo& info, const MatrixSummary& summary) override;

private:
    void flush_row();
    void check();
    void finish(const std::string& tree);
    std::ostream& out_;
    std::string name_;
    std::string date_;
    bool begun_ = false, ended_ = false;
    int row_ = 0;        // the reference of the pairs held
    std::string pairs_;  // the row's pairs, as JSON array elements
};

}  // namespace kavolta
