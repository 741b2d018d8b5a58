// How a search runs (threads, vector width); never what it finds.
#pragma once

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
    VectorWidth vector_width = VectorWidth::Widest;
};

}  // namespace kavolta
