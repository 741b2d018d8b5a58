#include "report/site_view.h"

#include <sstream>

#include "site/site_loader.h"

namespace kavolta {

namespace {

bool near_site(const HeteroGroup& group, const std::vector<Residue>& residues) {
    const double reach2 = kLigandReach * kLigandReach;
    for (const HeteroAtom& a : group.atoms)
        for (const Residue& r : residues)
            for (const Atom& b : r.atoms) {
                const double dx = a.coord.x - b.coord.x, dy = a.coord.y - b.coord.y, dz = a.coord.z - b.coord.z;
                if (dx * dx + dy * dy + dz * dz <= reach2) return true;
            }
    return false;
}

Point moved(const Matrix3& m, const Point& t, const Point& p) {
    const Point q = matrix_apply(m, p);
    return Point{q.x + t.x, q.y + t.y, q.z + t.z};
}

}  // namespace

SiteView read_site_view(const std::string& structure, const std::string& residue_list) {
    SiteView view;
    // The loading's warnings were on the log when the run read the site: not again.
    std::ostringstream ignored;
    SiteLoading loading;
    loading.to_origin = false;
    view.residues = load_site(SiteLine{structure, residue_list}, SiteRole::Target, loading, ignored).residues;
    for (HeteroGroup& g : read_hetero_groups(structure))
        if (near_site(g, view.residues)) view.ligands.push_back(std::move(g));
    return view;
}

void move_site_view(SiteView& view, const Matrix3& rotation, const Point& translation) {
    for (Residue& r : view.residues)
        for (Atom& a : r.atoms) a.coord = moved(rotation, translation, a.coord);
    for (HeteroGroup& g : view.ligands)
        for (HeteroAtom& a : g.atoms) a.coord = moved(rotation, translation, a.coord);
}

}  // namespace kavolta
