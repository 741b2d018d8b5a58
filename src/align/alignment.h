// One candidate superposition: a transformation, the fingerprint it gives and its score.
#pragma once

#include "input/protein.h"
#include "site/fingerprint.h"
#include "site/geometry.h"

namespace kavolta {

struct Alignment {
    Transfo transfo;
    Map map;
    Score score;
};

Alignment& alignment_initialize(Alignment& a);
Alignment& alignment_copy(Alignment& dest, const Alignment& src);

// Puts back, in a moved working copy, the alpha carbons, the anchor atoms,
// the centres of mass and the site centre of its source.
Protein& protein_copy_ca_cb_cm(Protein& dest, const Protein& src);

}  // namespace kavolta
