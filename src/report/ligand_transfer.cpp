#include "report/ligand_transfer.h"

#include <cstddef>

#include "core/text.h"

namespace kavolta {

Point TransferredLigand::center() const {
    Point c;
    if (group.atoms.empty()) return c;
    for (const ViewAtom& a : group.atoms) {
        c.x += a.coord.x;
        c.y += a.coord.y;
        c.z += a.coord.z;
    }
    const double n = static_cast<double>(group.atoms.size());
    return Point{c.x / n, c.y / n, c.z / n};
}

std::string transfer_block_name(long long index, const std::string& site) {
    const std::size_t slash = site.find_last_of('/');
    const std::string base = slash == std::string::npos ? site : site.substr(slash + 1);
    std::string word;
    for (char c : base) {
        if (word.size() == 64) break;
        word += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return format("t%lld", index) + (word.empty() ? "" : "_" + word);
}

std::optional<TransferredLigand> transferred_ligand(const TargetResult& result) {
    if (!result.ok() || !result.view || result.view->ligand_index < 0 ||
        static_cast<std::size_t>(result.view->ligand_index) >= result.view->ligands.size())
        return std::nullopt;
    const ViewLigand& own = result.view->ligands[static_cast<std::size_t>(result.view->ligand_index)];
    TransferredLigand t;
    t.block = transfer_block_name(result.index, result.site);
    t.index = result.index;
    t.target = result.target;
    t.site = result.site;
    t.ligand = result.view->ligand;
    t.group = ViewLigand{own.name, own.chain, own.number, own.insertion, {}};
    for (const ViewAtom& a : own.atoms) {
        if (a.element == "H" || a.element == "D") continue;
        const Point q = matrix_apply(result.rotation, a.coord);
        t.group.atoms.push_back(
            ViewAtom{a.name, a.element,
                     Point{q.x + result.translation.x, q.y + result.translation.y, q.z + result.translation.z}});
    }
    return t;
}

}  // namespace kavolta
