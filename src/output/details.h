// Per-target details: the transformation, the residue match table and the fingerprint dump.
#pragma once

#include <ostream>

#include "align/alignment.h"
#include "input/protein.h"

namespace kavolta {

// "Translation\t:\t..." and "Rotation angle\t:\t..." (radians).
void transfo_print(std::ostream& out, const Transfo& t);
// The table of residue pairs that share a triangle in both fingerprints.
void output_print_dist_local(std::ostream& out, const Protein& reference, const Alignment& reference_alignment,
                             const Protein& target, const Alignment& target_alignment, std::ostream& log);
// "Full Fingerprint\tSite1\tSite2\n", 80 rows and an empty line.
void output_print_fingerprints(std::ostream& out, const Protein& reference, const Alignment& reference_alignment,
                               const Protein& target, const Alignment& target_alignment);
// "x: %8.3f\ty: %8.3f\tz: %8.3f\n"
std::string point_text(const Point& p);

}  // namespace kavolta
