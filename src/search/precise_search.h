// The precise search: even rotations, translations sized from the sites, refinement to a standstill and a
// least-squares polish, on top of the default search.
#pragma once

#include <ostream>

#include "search/search.h"
#include "site/alignment.h"
#include "structure/protein.h"

namespace kavolta {

// The parameters of the precise plan (defaults chosen from measurements on
// real site pairs; see bench/precise_bench.cpp).
struct PrecisePlan {
    int rotations = 2048;               // evenly spread rotations of the global stage
    double translation_step = 2.0;      // angstrom, global stage
    double min_translation = 2.0;       // the translation range, each way, is at least this
    double max_translation = 6.0;       // and at most this (angstrom)
    int seeds = 6;                      // distinct poses refined
    double distinct_angle = 0.35;       // radians: poses closer than this in rotation ...
    double distinct_shift = 1.5;        // ... and this in translation (angstrom) count as one
    double first_rotation_step = 0.14;  // radians, the refinement's first step (about 8 degrees)
    double first_translation_step = 1.0;
    int scales = 5;            // the steps are halved this many times less one
    int moves_per_scale = 20;  // at most this many improving moves at one scale
    int polish_rounds = 10;    // least-squares fits of the matched pairs, while they improve
};

// Aligns a target onto the reference. The result is never worse (by d1)
// than the default search with `settings`, which is the plan's first stage;
// poses are ranked by d1 and, at equal d1, the earlier one found is kept.
// The result depends neither on the threads it uses (settings.options) nor on the vector
// width.
Alignment align_precise(const Protein& reference, const Protein& target, const Alignment& reference_alignment,
                        const SearchSettings& settings, std::ostream& log, const PrecisePlan& plan = {});

}  // namespace kavolta
