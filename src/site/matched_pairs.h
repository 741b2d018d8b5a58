// The residue pairs of a superposition: one pair per triangle occupied in both fingerprints.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "site/alignment.h"
#include "structure/protein.h"

namespace kavolta {

// A residue as reports name it.
struct ResidueLabel {
    char type = '?';  // one-letter code
    int number = 0;
    char chain = ' ';  // ' ' for the blank chain
    std::string name;  // three-letter name from the structure file
};
ResidueLabel residue_label(const Residue& r);

struct MatchedPair {
    int triangle = 0;  // 1 to 80
    ResidueLabel reference, target;
    double local_distance = 0.0;       // 1 - the triangle's local similarity
    double side_chain_distance = 0.0;  // between the rotamer-specific atoms, superposed (angstrom)
};

// The pairs in triangle order. Warnings about missing rotamer-specific atoms
// go to `log`.
std::vector<MatchedPair> matched_pairs(const Protein& reference, const Alignment& reference_alignment,
                                       const Protein& target, const Alignment& target_alignment, std::ostream& log);

}  // namespace kavolta
