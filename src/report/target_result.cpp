#include "report/target_result.h"

#include <algorithm>

#include "core/text.h"
#include "library/library_schema.h"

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

namespace {

bool pocket_site_id(const std::string& site) {
    const std::optional<SiteId> id = parse_site_id(site);
    return id && id->pocket;
}

}  // namespace

std::string TargetResult::origin() const {
    if (line > 0) return format("input list line %lld: %s with residue list %s", line, target.c_str(), site.c_str());
    // A site of a site library is named by its id, ENTRY:LIGAND:CHAIN:NUMBER
    // or ENTRY:POCKET:N; the Python module names its targets by files or
    // "ligand:" and "pocket:" words.
    const bool library_id = site.rfind("ligand:", 0) != 0 && site.rfind("pocket:", 0) != 0 &&
                            (std::count(site.begin(), site.end(), ':') >= 3 || pocket_site_id(site));
    if (library_id) return format("library site %s of entry %s", site.c_str(), target.c_str());
    if (!site.empty()) return format("target %lld: %s with residue list %s", index, target.c_str(), site.c_str());
    return format("target %lld: %s", index, target.c_str());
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

const char* self_match_name(SelfMatch match) {
    switch (match) {
        case SelfMatch::Site:
            return "site";
        case SelfMatch::Entry:
            return "entry";
        case SelfMatch::None:
            break;
    }
    return "";
}

std::optional<SelfMatch> parse_self_match(const std::string& word) {
    for (SelfMatch m : {SelfMatch::None, SelfMatch::Site, SelfMatch::Entry})
        if (word == self_match_name(m)) return m;
    return std::nullopt;
}

void add_significance(TargetResult& result, int reference_residues, long long sites_searched) {
    if (!result.ok()) return;
    result.significance = significance(null_model(result.mode), significance_score(result.score.d1, result.score.d2),
                                       reference_residues, result.residue_count, sites_searched);
}

}  // namespace kavolta
