#include "report/sorted_writer.h"

#include <algorithm>

namespace kavolta {

bool ranks_before(const TargetResult& a, const TargetResult& b) {
    if (a.ok() != b.ok()) return a.ok();
    if (a.ok() && a.score.d1 != b.score.d1) return a.score.d1 < b.score.d1;
    return a.index < b.index;
}

void SortedWriter::write(const TargetResult& result) {
    if (top_ <= 0) {
        kept_.push_back(result);
        return;
    }
    if (static_cast<long long>(kept_.size()) == top_) {
        // The heap's front is the worst kept: a record that does not beat it is not kept.
        if (!ranks_before(result, kept_.front())) return;
        std::pop_heap(kept_.begin(), kept_.end(), ranks_before);
        kept_.back() = result;
    } else {
        kept_.push_back(result);
    }
    std::push_heap(kept_.begin(), kept_.end(), ranks_before);
}

void SortedWriter::end(const RunSummary& summary) {
    std::sort(kept_.begin(), kept_.end(), ranks_before);
    for (const TargetResult& r : kept_) inner_->write(r);
    kept_.clear();
    inner_->end(summary);
}

std::unique_ptr<ResultWriter> answer_writer(std::unique_ptr<ResultWriter> writer, bool sort, long long top) {
    if (!sort && top <= 0) return writer;
    return std::make_unique<SortedWriter>(std::move(writer), top);
}

}  // namespace kavolta
