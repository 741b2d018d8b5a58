// How a search runs (threads, vector width); never what it finds.
#pragma once

#include <stop_token>

#include "core/thread_budget.h"

namespace kavolta {

// Doubles handled at once where anchors are moved. Every width gives the same doubles.
enum class VectorWidth : int {
    Widest = 0,  // the widest this processor has
    Scalar = 1,
    Sse2 = 2,
    Avx2 = 4,
    Avx512 = 8,
};

struct SearchOptions {
    int threads = 1;  // worker threads for candidate evaluation (1: none)
    // When set, read instead of `threads` each time the search fans out, so
    // that a screen can hand a search the cores that its other targets no
    // longer use. Every count gives the same result.
    const ThreadBudget* budget = nullptr;
    VectorWidth vector_width = VectorWidth::Widest;
    // Once a stop is asked for, the search ends within one slice of its grid
    // (on every thread) by throwing Cancelled: a screen stopped by its user
    // does not wait for the searches under way.
    std::stop_token stop{};

    // The threads the search may use now (at least 1).
    int threads_now() const {
        const int n = budget ? budget->threads() : threads;
        return n < 1 ? 1 : n;
    }
};

}  // namespace kavolta
