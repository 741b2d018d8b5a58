#include "report/target_result.h"

#include "core/text.h"

namespace kavolta {

FingerprintDump fingerprint_dump(const Map& map, const Protein& site) {
    FingerprintDump dump;
    for (int k = 0; k < kTriangleCount; ++k) {
        const MapEntry& e = map.entries[static_cast<std::size_t>(k)];
        FingerprintCell& cell = dump[static_cast<std::size_t>(k)];
        cell.occupied = e.occupied == 1;
        if (cell.occupied) cell.residue = residue_label(site.residues[static_cast<std::size_t>(e.residue_index)]);
        cell.values = {e.hydrophobic, e.donor, e.acceptor, e.aromatic, e.distance_bin, e.size, e.orientation, e.charge};
    }
    return dump;
}

std::string TargetResult::status() const { return failure ? std::string(error_keyword(*failure)) : "ok"; }

std::string TargetResult::message() const {
    if (!failure) return "";
    return one_line_message(error) + " (" + origin() + ")";
}

std::string TargetResult::origin() const {
    if (line == 0) return format("library site %s of entry %s", site.c_str(), target.c_str());
    return format("input list line %lld: %s with residue list %s", line, target.c_str(), site.c_str());
}

void set_superposition(TargetResult& result, const Point& reference_center, bool search) {
    if (!search) {
        result.rotation = Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        result.translation = Point{};
        return;
    }
    result.rotation = rotation_matrix(result.transfo);
    const Point turned_center = matrix_apply(result.rotation, result.center);
    result.translation = Point{result.transfo.translation.x + reference_center.x - turned_center.x,
                               result.transfo.translation.y + reference_center.y - turned_center.y,
                               result.transfo.translation.z + reference_center.z - turned_center.z};
}

}  // namespace kavolta
