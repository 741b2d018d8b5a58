// Residue-triplet fingerprint of a site: the triangles of alpha carbons it holds, by residue classes and side lengths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "structure/protein.h"

namespace kavolta {

// A triplet is three residues whose alpha carbons are at most kTripletLongestSide apart pairwise. Its key is the
// sorted list of its three corners, each corner the residue's class (residue_class) and the 2 angstrom bin of the
// side facing it: it does not depend on where the site sits or how it is turned, and a site that covers only
// part of another holds the triplets of the part they share (whole-site descriptors centred on the site centre
// do not). The keys are hashed into a set of kTripletBits bits.
inline constexpr double kTripletBin = 2.0;
inline constexpr double kTripletLongestSide = 12.0;
inline constexpr int kTripletSideBins = 6;  // kTripletLongestSide / kTripletBin
inline constexpr std::size_t kTripletBits = 4096;
using TripletFingerprint = std::array<std::uint64_t, kTripletBits / 64>;

// The bit of a triplet whose three corners (class * kTripletSideBins + side bin, in any order) are given.
std::size_t triplet_bit(int corner_a, int corner_b, int corner_c);

// The fingerprint of a site's listed residues; a residue without an alpha carbon is left out.
TripletFingerprint triplet_fingerprint(const Protein& site);

// Tanimoto similarity of two fingerprints: shared bits over bits of either, 0 when both are empty.
double triplet_tanimoto(const TripletFingerprint& a, const TripletFingerprint& b);

}  // namespace kavolta
