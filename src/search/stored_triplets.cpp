#include "search/stored_triplets.h"

#include <cstdint>

namespace kavolta {

std::string encode_triplets(const TripletFingerprint& fingerprint) {
    std::string out;
    out.reserve(kStoredTripletBytes);
    for (const std::uint64_t word : fingerprint)
        for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((word >> (8 * k)) & 0xff));
    return out;
}

std::optional<TripletFingerprint> decode_triplets(std::string_view bytes) {
    if (bytes.size() != kStoredTripletBytes) return std::nullopt;
    TripletFingerprint fingerprint{};
    for (std::size_t w = 0; w < fingerprint.size(); ++w)
        for (std::size_t k = 0; k < 8; ++k)
            fingerprint[w] |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[w * 8 + k])) << (8 * k);
    return fingerprint;
}

}  // namespace kavolta
