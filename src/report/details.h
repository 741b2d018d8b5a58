// Per-target details: the transformation, the residue match table and the fingerprint dump.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "report/target_result.h"

namespace kavolta {

// "x: %8.3f\ty: %8.3f\tz: %8.3f\n"
std::string point_text(const Point& p);
// "Translation\t:\t..." and "Rotation angle\t:\t..." (radians).
void transfo_print(std::ostream& out, const Transfo& t);
// The table of residue pairs that share a triangle in both fingerprints.
void print_match_table(std::ostream& out, const std::vector<MatchedPair>& pairs);
// "Full Fingerprint\tSite1\tSite2\n", 80 rows and an empty line.
void print_fingerprint_dump(std::ostream& out, const FingerprintDump& reference, const FingerprintDump& target);

}  // namespace kavolta
