#include "search/triplet_fingerprint.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "core/geometry.h"
#include "site/site_descriptor.h"

namespace kavolta {

std::size_t triplet_bit(int corner_a, int corner_b, int corner_c) {
    int c[3] = {corner_a, corner_b, corner_c};
    std::sort(c, c + 3);
    constexpr std::uint32_t corners = static_cast<std::uint32_t>(kResidueClasses * kTripletSideBins);
    const std::uint32_t key = (static_cast<std::uint32_t>(c[0]) * corners + static_cast<std::uint32_t>(c[1])) * corners +
                              static_cast<std::uint32_t>(c[2]);
    // Fibonacci hashing: the product's high bits mix every bit of the key (its low bits would not).
    static_assert(kTripletBits == 4096);
    return static_cast<std::size_t>((key * 2654435769u) >> 20);
}

TripletFingerprint triplet_fingerprint(const Protein& site) {
    std::vector<Point> at;
    std::vector<int> cls;
    for (const Residue& r : site.residues) {
        if (r.index_ca < 0 || r.index_ca >= r.atom_count()) continue;
        at.push_back(r.atoms[static_cast<std::size_t>(r.index_ca)].coord);
        cls.push_back(residue_class(r.type));
    }
    auto corner = [&](std::size_t i, double opposite) {
        return cls[i] * kTripletSideBins + std::min(kTripletSideBins - 1, static_cast<int>(opposite / kTripletBin));
    };
    TripletFingerprint f{};
    for (std::size_t i = 0; i < at.size(); ++i)
        for (std::size_t j = i + 1; j < at.size(); ++j) {
            const double ij = point_distance(at[i], at[j]);
            if (!(ij <= kTripletLongestSide)) continue;
            for (std::size_t k = j + 1; k < at.size(); ++k) {
                const double ik = point_distance(at[i], at[k]), jk = point_distance(at[j], at[k]);
                if (!(ik <= kTripletLongestSide) || !(jk <= kTripletLongestSide)) continue;
                const std::size_t bit = triplet_bit(corner(i, jk), corner(j, ik), corner(k, ij));
                f[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
    return f;
}

double triplet_tanimoto(const TripletFingerprint& a, const TripletFingerprint& b) {
    int shared = 0, either = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        shared += std::popcount(a[i] & b[i]);
        either += std::popcount(a[i] | b[i]);
    }
    return either > 0 ? static_cast<double>(shared) / static_cast<double>(either) : 0.0;
}

}  // namespace kavolta
