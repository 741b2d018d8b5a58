#include "site/score.h"

#include <cmath>

namespace kavolta {

namespace {

// The local similarity's sum, in its order. The terms of the distance bin
// and of the orientation are 1 where `open_distance` and `open_orientation`
// say: at their most, so that each partial sum is at least the real one.
double similarity(const MapEntry& e1, const MapEntry& e2, bool open_distance, bool open_orientation) {
    auto delta = [](int a, int b) { return std::fabs(static_cast<double>(a) - static_cast<double>(b)); };
    const double third = 1.0 / 3.0;
    const double thirtieth = 1.0 / 30.0;
    double s = 1.0 - delta(e1.hydrophobic, e2.hydrophobic);
    s += 1.0 - delta(e1.donor, e2.donor) * third;
    s += 1.0 - delta(e1.acceptor, e2.acceptor) * 0.5;
    s += 1.0 - delta(e1.aromatic, e2.aromatic);
    double dd = delta(e1.distance_bin, e2.distance_bin);
    s += open_distance ? 1.0 : dd > 30.0 ? 0.0 : 1.0 - dd * thirtieth;
    s += 1.0 - delta(e1.size, e2.size) * 0.5;
    s += open_orientation ? 1.0 : 1.0 - delta(e1.orientation, e2.orientation);
    double dc = delta(e1.charge, e2.charge);
    s += dc > 2.0 ? 0.0 : 1.0 - dc * 0.5;
    return s * 0.125;
}

}  // namespace

double local_similarity(const MapEntry& e1, const MapEntry& e2) { return similarity(e1, e2, false, false); }

double local_similarity_ceiling(const MapEntry& e1, const MapEntry& e2, bool distance_bin_known) {
    return similarity(e1, e2, !distance_bin_known, true);
}

Score& map_compare(Score& score, const Map& first, const Map& second, CompareMode mode) {
    double sum = 0.0;
    int n = 0, n2 = 0, n3 = 0, n4 = 0;
    for (int k = 0; k < kTriangleCount; ++k) {
        const MapEntry& e1 = first.entries[static_cast<std::size_t>(k)];
        const MapEntry& e2 = second.entries[static_cast<std::size_t>(k)];
        bool o1 = e1.occupied == 1, o2 = e2.occupied == 1;
        if (!o1 && !o2) continue;
        ++n;
        if (!(o1 && o2)) continue;
        ++n2;
        double sim = local_similarity(e1, e2);
        sum += sim;
        if (sim >= 0.8) {
            ++n3;
            if (entry_is_polar(e1) && entry_is_polar(e2)) ++n4;
        }
    }
    if (mode == CompareMode::RotamerSpecific) {
        score.d3 = n2 == 0 ? 1.0 : 1.0 - sum / n2;
        return score;
    }
    score.d1 = n == 0 ? 1.0 : 1.0 - sum / n;
    score.d2 = n2 == 0 ? 1.0 : 1.0 - sum / n2;
    score.nb_either = n;
    score.nb_both = n2;
    score.nb_similar = n3;
    score.nb_polar = n4;
    return score;
}

}  // namespace kavolta
