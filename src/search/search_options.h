// How a search runs (threads, vector width); never what it finds.
#pragma once

#include <atomic>

#include "core/error.h"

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
    // When set, read instead of `threads` at the start of each scan of a
    // grid, so that a screen can hand a search the cores that its other
    // targets no longer use. Every count gives the same result.
    const std::atomic<int>* live_threads = nullptr;
    // When set and true, the search stops soon (within one slice of its
    // grid, on every thread) by throwing Cancelled.
    const std::atomic<bool>* cancel = nullptr;
    VectorWidth vector_width = VectorWidth::Widest;
};

}  // namespace kavolta
