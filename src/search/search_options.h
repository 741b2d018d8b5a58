// How a search runs (threads, vector width); never what it finds.
#pragma once

#include <atomic>
#include <functional>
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

// What searches did with their grid positions, for benchmarks and tests:
// every worker of every search given these counters adds to them. Each
// position searched lands in exactly one of the last six.
struct SearchCounters {
    std::atomic<long long> positions{0};       // grid positions searched
    std::atomic<long long> equal_rotation{0};  // skipped: the same position by an equal rotation was dropped
    std::atomic<long long> block{0};           // skipped: the bound of their rotation and box of translations
    std::atomic<long long> dropped{0};         // dropped by the bound while their anchors were placed
    std::atomic<long long> partial{0};         // dropped while their similarities were summed
    std::atomic<long long> scored{0};          // scored to the end
    std::atomic<long long> stopped{0};         // not searched: after a perfect position
};

struct SearchOptions {
    int threads = 1;  // worker threads for candidate evaluation (1: none)
    // When set, read instead of `threads` each time the search fans out, so
    // that a screen can hand a search the cores that its other targets no
    // longer use. Every count gives the same result.
    const ThreadBudget* budget = nullptr;
    VectorWidth vector_width = VectorWidth::Widest;
    SearchCounters* counters = nullptr;  // when set, what the searches did (never what they find)
    // For tests: when set, called (from any worker) with every grid position
    // a search rules out without scoring it to the end, and the threshold it
    // was ruled out against: a correct search only rules out positions whose
    // d1 is at least that threshold.
    const std::function<void(long long index, double threshold)>* ruled_out = nullptr;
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
