// The matrix driver: its sites, every searched pair, and every output.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

#include "core/thread_budget.h"
#include "matrix/matrix_records.h"
#include "matrix/matrix_settings.h"

namespace kavolta {

// The records of a run's pairs, in pair order.
class PairRecords {
public:
    virtual ~PairRecords() = default;
    // The next record, or nothing after the last.
    virtual std::optional<PairResult> next() = 0;
};

// Makes the records of a run's pairs. The default (search_pairs) searches
// them in this process; MPI brings its own.
using PairScheduler = std::function<std::unique_ptr<PairRecords>(SitePairs& pairs, const std::vector<MatrixSite>& sites,
                                                                 const MatrixSettings& settings, std::ostream& log)>;

// Searches one pair of loaded sites, as a screen of the reference searches
// the target (the record carries no matched residues: the matrix does not
// keep them). Messages go to `log`.
PairResult search_pair(const SitePair& pair, const std::vector<MatrixSite>& sites, const RunSettings& search,
                       const ThreadBudget* budget, std::ostream& log);

// Searches the pairs on the executor: --threads pairs at once, records in
// pair order, each pair's messages kept in its record; the pairs still
// running once every pair is handed out share the idle threads.
std::unique_ptr<PairRecords> search_pairs(SitePairs& pairs, const std::vector<MatrixSite>& sites,
                                          const MatrixSettings& settings, std::ostream& log);

// The streams of a run: the input list (when no --infile or --library
// names the sites), the summary and the log.
struct MatrixStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& log;
};

// Runs the whole matrix; throws Error on an error that ends it. Returns the
// exit status: 0, or kExitSomeTargetsFailed when --keep-going passed over
// sites or pairs that failed.
int run_matrix(const MatrixSettings& settings, const MatrixStreams& streams,
               const PairScheduler& schedule = search_pairs);

// The header of a run over `sites`: its settings in the form the JSON run line records.
MatrixInfo matrix_info(const MatrixSettings& settings, std::vector<MatrixSite> sites);

}  // namespace kavolta
