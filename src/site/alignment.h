// One superposition of a target: a transformation, the fingerprint it gives and its score.
#pragma once

#include "core/geometry.h"
#include "site/fingerprint.h"
#include "site/score.h"
#include "structure/protein.h"

namespace kavolta {

// A default-constructed Alignment holds the identity, an empty fingerprint
// and the initial score (d1 = 1).
struct Alignment {
    Transfo transfo;
    Map map;
    Score score;
};

// Puts back, in a moved working copy, the alpha carbons, the anchor atoms,
// the centres of mass and the site centre of its source.
Protein& protein_copy_ca_cb_cm(Protein& dest, const Protein& src);

}  // namespace kavolta
