// Work handed out in order and finished in any order, its results taken back in order, with a cap on how far
// ahead work is handed out.
#pragma once

#include <map>
#include <optional>
#include <utility>

namespace kavolta {

// Each piece of work gets the next sequence number when it is handed out;
// its result waits here until every earlier result has been taken. At most
// `size` pieces past the oldest result not yet taken are out at once, so
// that a slow piece holds up memory only that far.
template <class Result>
class InOrderWindow {
public:
    explicit InOrderWindow(long long size) : size_(size < 1 ? 1 : size) {}

    // Whether another piece may be handed out now.
    bool has_room() const { return next_in_ < next_out_ + size_; }
    // The sequence number of the piece handed out now.
    long long hand_out() { return next_in_++; }
    void finish(long long sequence, Result result) { done_.insert_or_assign(sequence, std::move(result)); }

    // The next result in order, when it has come back.
    std::optional<Result> take() {
        const auto found = done_.find(next_out_);
        if (found == done_.end()) return std::nullopt;
        Result result = std::move(found->second);
        done_.erase(found);
        ++next_out_;
        return result;
    }
    // Whether every piece handed out has been taken back.
    bool empty() const { return next_out_ == next_in_; }
    // Pieces handed out whose results have not come back.
    long long outstanding() const { return next_in_ - next_out_ - static_cast<long long>(done_.size()); }

private:
    long long size_;
    long long next_in_ = 0;   // sequence number of the next piece handed out
    long long next_out_ = 0;  // of the next result taken
    std::map<long long, Result> done_;
};

}  // namespace kavolta
