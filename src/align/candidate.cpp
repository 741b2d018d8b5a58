#include "align/candidate.h"

#include <ostream>

namespace kavolta {

namespace {
// Warnings cannot arise while a prepared target is fingerprinted.
std::ostream& silent() {
    static std::ostream stream(nullptr);
    return stream;
}
}  // namespace

CandidateEvaluator::CandidateEvaluator(const Map& reference_map, const Protein& target)
    : reference_(reference_map), target_(target) {
    protein_initialize(work_);
    protein_copy(work_, target);
}

void CandidateEvaluator::evaluate(Alignment& a) {
    protein_copy_ca_cb_cm(work_, target_);
    for (Residue& r : work_.residues) residue_transform_ca_cb_cm(r, a.transfo);
    map_initialize(a.map);
    map_compute(a.map, work_, silent());
    score_initialize(a.score);
    map_compare(a.score, reference_, a.map, 0);
}

}  // namespace kavolta
