// The stored form of what the predicted d1 reads of a site beyond its descriptor: class-pair counts, occupied
// triangles.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "search/predicted_d1.h"
#include "site/site_descriptor.h"

namespace kavolta {

// The class pairs used (the upper triangle of the classes, each pair once) times the distance bins: 28 x 9 counts.
inline constexpr std::size_t kStoredPairCounts =
    static_cast<std::size_t>(kResidueClasses * (kResidueClasses + 1) / 2 * kPairDistanceBins);

// "KVF2" (every count below 65536, two bytes each) or "KVF4" (four bytes each), then the number of occupied
// fingerprint triangles (four bytes) and the 252 pair counts of the upper triangle in histogram order, all
// little-endian. A site's pair counts are whole numbers, so the decoded floats are the computed ones exactly. The
// descriptor is not repeated: it is stored beside.
std::string encode_prediction(const PredictionFeatures& features);
// The features of a site from its stored form and its descriptor; nothing when `bytes` is not of this form (another
// design, damage).
std::optional<PredictionFeatures> decode_prediction(std::string_view bytes, const SiteDescriptor& shells);

}  // namespace kavolta
