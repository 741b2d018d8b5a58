// Evaluation of one candidate position of the target during the search.
#pragma once

#include "align/alignment.h"
#include "input/protein.h"

namespace kavolta {

class CandidateEvaluator {
public:
    CandidateEvaluator(const Map& reference_map, const Protein& target);

    // Fills a.map and a.score for a.transfo (whose cache must be current).
    void evaluate(Alignment& a);

private:
    const Map& reference_;
    const Protein& target_;
    Protein work_;
};

}  // namespace kavolta
