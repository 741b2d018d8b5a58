#include "site/site_descriptor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/arguments.h"
#include "site/site_loader.h"

namespace kavolta {

namespace {

constexpr char kDescriptorMagic[4] = {'K', 'V', 'D', '1'};

}  // namespace

int residue_class(char type) {
    switch (type) {
        case 'A': case 'V': case 'L': case 'I': case 'M': return 0;
        case 'F': case 'W': case 'Y': return 1;
        case 'S': case 'T': case 'N': case 'Q': return 2;
        case 'K': case 'R': case 'H': return 3;
        case 'D': case 'E': return 4;
        case 'G': case 'P': case 'C': return 5;
        default: return 6;
    }
}

int descriptor_shell(double distance) {
    constexpr double kEdges[kDescriptorShells - 1] = {4.0, 6.0, 8.0, 10.0};
    int shell = 0;
    while (shell < kDescriptorShells - 1 && distance >= kEdges[shell]) ++shell;
    return shell;
}

SiteDescriptor site_descriptor(const Protein& site) {
    SiteDescriptor d{};
    // The centre is computed again from the residues: a placed site has
    // moved its residues but keeps the centre of its file's frame.
    const Point center = site_center(site);
    for (const Residue& r : site.residues) {
        const Point& p = r.center_of_mass;
        const double dx = p.x - center.x, dy = p.y - center.y, dz = p.z - center.z;
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        d[static_cast<std::size_t>(residue_class(r.type) * kDescriptorShells + descriptor_shell(distance))] += 1.0f;
    }
    return d;
}

float descriptor_similarity(const SiteDescriptor& a, const SiteDescriptor& b) {
    float shared = 0, either = 0;
    for (std::size_t i = 0; i < kDescriptorSize; ++i) {
        shared += std::min(a[i], b[i]);
        either += std::max(a[i], b[i]);
    }
    return either > 0 ? shared / either : 0.0f;
}

std::string encode_descriptor(const SiteDescriptor& d) {
    std::string out(kDescriptorMagic, sizeof kDescriptorMagic);
    for (float v : d) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((bits >> (8 * k)) & 0xff));
    }
    return out;
}

std::optional<SiteDescriptor> decode_descriptor(std::string_view bytes) {
    if (bytes.size() != kStoredDescriptorBytes || std::memcmp(bytes.data(), kDescriptorMagic, 4) != 0)
        return std::nullopt;
    SiteDescriptor out;
    for (std::size_t i = 0; i < kDescriptorSize; ++i) {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k)
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 + 4 * i + k])) << (8 * k);
        out[i] = std::bit_cast<float>(bits);
        if (!std::isfinite(out[i]) || std::signbit(out[i])) return std::nullopt;
    }
    return out;
}

std::vector<RankedSite> rank_sites(const SiteDescriptor& query, std::span<const SiteDescriptor> sites,
                                   std::size_t keep) {
    keep = std::min(keep, sites.size());
    std::vector<RankedSite> all(sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) all[i] = RankedSite{i, descriptor_similarity(query, sites[i]), 0, 0, 0};
    // Best score first, then library order: a total order, so the kept set is
    // the same whatever the sort does with equal elements.
    auto better = [](const RankedSite& a, const RankedSite& b) {
        return a.score != b.score ? a.score > b.score : a.position < b.position;
    };
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(), better);
    all.resize(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        all[i].rank = i + 1;
        all[i].descriptor_score = all[i].score;
        all[i].descriptor_rank = i + 1;
    }
    return all;
}

std::size_t KeepCount::of(std::size_t total) const {
    if (!percent) return std::min(total, static_cast<std::size_t>(value));
    // Rounded up, so that a small percentage of a small library keeps a site.
    const double share = std::ceil(value * static_cast<double>(total) / 100.0 - 1e-9);
    return std::min(total, static_cast<std::size_t>(std::max(share, total > 0 ? 1.0 : 0.0)));
}

std::optional<KeepCount> parse_keep_count(const std::string& text) {
    if (!text.empty() && text.back() == '%') {
        const std::string number = text.substr(0, text.size() - 1);
        if (number.empty() || !atof_reads_whole(number) || number.find_first_not_of("0123456789.") != std::string::npos)
            return std::nullopt;
        const double value = std::strtod(number.c_str(), nullptr);
        if (!(value > 0 && value <= 100)) return std::nullopt;
        return KeepCount{value, true};
    }
    const std::optional<long long> count = strict_integer(text);
    if (!count || *count < 1 || text[0] == '+') return std::nullopt;
    return KeepCount{static_cast<double>(*count), false};
}

}  // namespace kavolta
