// The stored form of a site's residue-triplet fingerprint: its 512 bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "search/triplet_fingerprint.h"

namespace kavolta {

// The fingerprint's kTripletBits / 8 bytes: its 64-bit words in order, each little-endian.
inline constexpr std::size_t kStoredTripletBytes = kTripletBits / 8;
std::string encode_triplets(const TripletFingerprint& fingerprint);
// The fingerprint of its stored form; nothing when `bytes` is not of this form (another size: damage).
std::optional<TripletFingerprint> decode_triplets(std::string_view bytes);

}  // namespace kavolta
