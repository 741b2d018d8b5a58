#include "search/stored_prediction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kavolta {

namespace {

constexpr char kNarrowMagic[4] = {'K', 'V', 'F', '2'};
constexpr char kWideMagic[4] = {'K', 'V', 'F', '4'};

// Calls visit(index) for each histogram index the stored form holds, in its order.
template <class Visit>
void for_each_stored_pair(Visit&& visit) {
    for (int x = 0; x < kResidueClasses; ++x)
        for (int y = x; y < kResidueClasses; ++y)
            for (int bin = 0; bin < kPairDistanceBins; ++bin)
                visit(static_cast<std::size_t>((x * kResidueClasses + y) * kPairDistanceBins + bin));
}

void put(std::string& out, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xff));
}

std::uint32_t get(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int k = 0; k < width; ++k)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]))
                 << (8 * k);
    return value;
}

}  // namespace

std::string encode_prediction(const PredictionFeatures& features) {
    float largest = 0;
    for_each_stored_pair([&](std::size_t i) { largest = std::max(largest, features.pairs[i]); });
    const int width = largest < 65536.0f ? 2 : 4;
    std::string out(width == 2 ? kNarrowMagic : kWideMagic, 4);
    put(out, static_cast<std::uint32_t>(features.occupied), 4);
    for_each_stored_pair([&](std::size_t i) { put(out, static_cast<std::uint32_t>(features.pairs[i]), width); });
    return out;
}

std::optional<PredictionFeatures> decode_prediction(std::string_view bytes, const SiteDescriptor& shells) {
    if (bytes.size() < 4) return std::nullopt;
    const int width = std::memcmp(bytes.data(), kNarrowMagic, 4) == 0 ? 2
                      : std::memcmp(bytes.data(), kWideMagic, 4) == 0 ? 4
                                                                      : 0;
    if (width == 0 || bytes.size() != 8 + kStoredPairCounts * static_cast<std::size_t>(width)) return std::nullopt;
    PredictionFeatures f;
    f.shells = shells;
    const std::uint32_t occupied = get(bytes, 4, 4);
    if (occupied > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return std::nullopt;
    f.occupied = static_cast<int>(occupied);
    std::size_t at = 8;
    for_each_stored_pair([&](std::size_t i) {
        f.pairs[i] = static_cast<float>(get(bytes, at, width));
        at += static_cast<std::size_t>(width);
    });
    return f;
}

}  // namespace kavolta
