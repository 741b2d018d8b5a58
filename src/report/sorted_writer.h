// Hands a writer the run's records as users read an answer: best first (d1, then input order; failed targets
// last), only the best N when asked.
#pragma once

#include <memory>
#include <vector>

#include "report/result_writer.h"

namespace kavolta {

// Whether `a` comes before `b` in a sorted answer: a scored target before a
// failed one, then the smaller d1, then the earlier target (input order).
bool ranks_before(const TargetResult& a, const TargetResult& b);

// Keeps the records (at most `top` of them when `top` > 0: the best, in a
// heap, so memory is bounded by N) and writes them, sorted, when the run
// ends; the header is written at once. The records of a target arrive and
// leave whole, so the inner writer sees a run whose targets came in this
// order.
class SortedWriter : public ResultWriter {
public:
    SortedWriter(std::unique_ptr<ResultWriter> inner, long long top) : inner_(std::move(inner)), top_(top) {}
    void begin(const RunInfo& run) override { inner_->begin(run); }
    void write(const TargetResult& result) override;
    void end(const RunSummary& summary) override;

private:
    std::unique_ptr<ResultWriter> inner_;
    long long top_;
    std::vector<TargetResult> kept_;  // a max-heap by rank (the worst kept on top) while `top_` > 0
};

// The writer itself, or with `sort` or a `top` above 0 the writer behind a SortedWriter.
std::unique_ptr<ResultWriter> answer_writer(std::unique_ptr<ResultWriter> writer, bool sort, long long top);

}  // namespace kavolta
