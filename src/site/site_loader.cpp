#include "site/site_loader.h"

#include <filesystem>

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

namespace {

// A word "ligand:..." read as a file name is a common slip: when no such file
// exists, the error says how to have the word read as a ligand.
void read_listed_residues(Protein& site, const SiteLoading& loading) {
    try {
        read_residue_list(site);
    } catch (const Error& e) {
        std::error_code ec;
        if (loading.ligand_cutoff || !is_ligand_word(site.residue_file_name) ||
            std::filesystem::exists(site.residue_file_name, ec))
            throw;
        throw Error(std::string(e.what()) +
                        format("ERROR:\t\"%s\" names a site by its ligand only with --ligand-cutoff R (the distance "
                               "in angstrom, for instance --ligand-cutoff 6.5).\n",
                               site.residue_file_name.c_str()),
                    e.kind());
    }
}

}  // namespace

Protein read_prepared_site(const SiteLine& line, const SiteLoading& loading, std::ostream& log) {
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
        read_listed_residues(site, loading);
    }
    input_read_protein(site, log);
    prepare_filled_site(site, log);
    return site;
}

Protein& prepare_filled_site(Protein& site, std::ostream& log) {
    for (Residue& r : site.residues) residue_prepare(r, log);
    site.center = site_center(site);
    return site;
}

Protein& place_site(Protein& site, SiteRole role, const SiteLoading& loading, std::ostream& log) {
    if (loading.verbose)
        log << format("WARNING:\tRead file %s with residues in file %s. %d residues in site G = [%8.3f %8.3f %8.3f]\n",
                      site.file_name.c_str(), site.residue_file_name.c_str(), site.residue_count(), site.center.x,
                      site.center.y, site.center.z);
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
    Protein site = read_prepared_site(line, loading, log);
    place_site(site, role, loading, log);
    return site;
}

}  // namespace kavolta
