#include "site/site_loader.h"

#include "core/text.h"
#include "site/ligand_site.h"
#include "site/residue_list.h"
#include "site/residue_prepare.h"
#include "structure/structure_reader.h"

namespace kavolta {

SiteLine parse_site_line(const std::string& line) {
    std::string_view words[2];
    int count = 0;
    split_words(line, words, 2, count);
    SiteLine site;
    if (count > 0) site.structure = std::string(words[0]);
    if (count > 1) site.residue_list = std::string(words[1]);
    return site;
}

Point site_center(const Protein& site) {
    Point sum;
    for (const Residue& r : site.residues) {
        if (r.type == '?') continue;
        const Point& ca = r.atoms[static_cast<std::size_t>(r.index_ca)].coord;
        sum.x += ca.x;
        sum.y += ca.y;
        sum.z += ca.z;
    }
    const double inverse = 1.0 / static_cast<double>(site.residue_count());
    return Point{sum.x * inverse, sum.y * inverse, sum.z * inverse};
}

Protein& protein_to_origin(Protein& site) {
    const Transfo t = Transfo::from(Angle{}, Point{-site.center.x, -site.center.y, -site.center.z});
    for (Residue& r : site.residues) residue_transform(r, t);
    return site;
}

Protein read_site(const SiteLine& line, const SiteLoading& loading, std::ostream& log) {
    Protein site;
    site.file_name = line.structure;
    site.residue_file_name = line.residue_list;
    if (loading.ligand_cutoff && is_ligand_word(line.residue_list)) {
        LigandSiteRequest request;
        request.structure = line.structure;
        request.ligand = parse_ligand_choice(line.residue_list.substr(std::string_view(kLigandWordPrefix).size()),
                                             ErrorKind::InputList);
        request.cutoff = *loading.ligand_cutoff;
        site.residues = listed_residues(find_ligand_site(request));
    } else {
        read_residue_list(site);
    }
    read_site_atoms(site, loading, log);
    return site;
}

Protein& read_site_atoms(Protein& site, const SiteLoading& loading, std::ostream& log) {
    input_read_protein(site, log);
    for (Residue& r : site.residues) residue_prepare(r, log);
    site.center = site_center(site);
    if (loading.verbose)
        log << format("WARNING:\tRead file %s with residues in file %s. %d residues in site G = [%8.3f %8.3f %8.3f]\n",
                      site.file_name.c_str(), site.residue_file_name.c_str(), site.residue_count(), site.center.x,
                      site.center.y, site.center.z);
    return site;
}

Protein& place_site(Protein& site, SiteRole role, const SiteLoading& loading, std::ostream& log) {
    if (loading.to_origin) protein_to_origin(site);
    int missing = 0;
    for (Residue& r : site.residues) missing += residue_prepare(r, log);
    if (missing != 0)
        log << format(role == SiteRole::Reference ? "WARNING:\tThere were missing CAa and CBs in file \"%s\".\n"
                                                  : "WARNING:\tThere were missing CAs and CBs in file \"%s\".\n",
                      site.file_name.c_str());
    return site;
}

Protein load_site(const SiteLine& line, SiteRole role, const SiteLoading& loading, std::ostream& log) {
    Protein site = read_site(line, loading, log);
    place_site(site, role, loading, log);
    return site;
}

}  // namespace kavolta
