// The threads one piece of work may use now: set by whoever runs the work, read by the work each time it fans out.
#pragma once

#include <atomic>

namespace kavolta {

// A screen gives each running target a budget of one thread while other
// targets wait, and hands the cores of finished workers to the targets still
// running once no target waits. Work that fans out reads the budget each time
// it starts threads, so that it never takes more than its share; results never
// depend on it.
class ThreadBudget {
public:
    explicit ThreadBudget(int threads = 1) : threads_(threads) {}
    int threads() const { return threads_.load(std::memory_order_relaxed); }
    void set(int threads) { threads_.store(threads, std::memory_order_relaxed); }

private:
    std::atomic<int> threads_;
};

}  // namespace kavolta
