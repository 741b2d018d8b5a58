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
    std::string text;
    std::size_t start = 0;
    while (start < error.size()) {
        std::size_t end = error.find('\n', start);
        if (end == std::string::npos) end = error.size();
        std::string_view piece(error.data() + start, end - start);
        if (piece.substr(0, 6) == "ERROR:") piece.remove_prefix(6);
        while (!piece.empty() && (piece.front() == '\t' || piece.front() == ' ')) piece.remove_prefix(1);
        if (!piece.empty()) {
            if (!text.empty()) text += " ";
            text += piece;
        }
        start = end + 1;
    }
    if (line > 0)
        text += format(" (input list line %lld: %s with residue list %s)", line, target.c_str(), site.c_str());
    else if (!site.empty())  // a target given by a program (the Python module), not by an input list
        text += format(" (target %lld: %s with residue list %s)", index, target.c_str(), site.c_str());
    else
        text += format(" (target %lld: %s)", index, target.c_str());
    return text;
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
