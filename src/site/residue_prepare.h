// Reduces a residue to its alpha carbon, beta carbon and side-chain centre of mass.
#pragma once

#include <ostream>

#include "structure/protein.h"

namespace kavolta {

// Finds CA and CB (first atom as fallback, with a warning), computes the
// side-chain centre of mass and returns the missing-atom counter.
int residue_prepare(Residue& r, std::ostream& log);

// Mean of every atom but the backbone names CA, C, N, O (glycine keeps its CA).
Point side_chain_center_of_mass(const Residue& r);

}  // namespace kavolta
