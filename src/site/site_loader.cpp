#include "site/site_loader.h"

#include <filesystem>

#include "core/null_stream.h"
#include "core/text.h"
#include "site/ligand_site.h"
#include "site/pocket_site.h"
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

// A word "ligand:..." or "pocket:..." read as a file name is a common slip:
// when no such file exists, the error says how to have the word read as a site.
void read_listed_residues(Protein& site, const SiteLoading& loading) {
    try {
        read_residue_list(site);
    } catch (const Error& e) {
        std::error_code ec;
        if (loading.ligand_cutoff ||
            (!is_ligand_word(site.residue_file_name) && !is_pocket_word(site.residue_file_name)) ||
            std::filesystem::exists(site.residue_file_name, ec))
            throw;
        throw Error(
            std::string(e.what()) +
                format(is_pocket_word(site.residue_file_name)
                           ? "ERROR:\t\"%s\" names a site by a pocket found in the structure only with "
                             "--ligand-cutoff R (the distance in angstrom, for instance --ligand-cutoff 6.5).\n"
                           : "ERROR:\t\"%s\" names a site by its ligand only with --ligand-cutoff R (the distance "
                             "in angstrom, for instance --ligand-cutoff 6.5).\n",
                       site.residue_file_name.c_str()),
            e.kind());
    }
}

// A site read and prepared, with the ligand that defines it when it was named by one.
struct ReadSite {
    Protein site;
    std::optional<LigandChoice> ligand;
    std::string ligand_text;
};

ReadSite read_site(const SiteLine& line, const SiteLoading& loading, std::ostream& log) {
    ReadSite read;
    Protein& site = read.site;
    site.file_name = line.structure;
    site.residue_file_name = line.residue_list;
    const bool listed_by_site_tool =
        loading.ligand_cutoff && (is_ligand_word(line.residue_list) || is_pocket_word(line.residue_list));
    if (loading.ligand_cutoff && is_ligand_word(line.residue_list)) {
        LigandSiteRequest request;
        request.structure = line.structure;
        request.ligand = parse_ligand_choice(line.residue_list.substr(std::string_view(kLigandWordPrefix).size()),
                                             ErrorKind::InputList);
        request.cutoff = *loading.ligand_cutoff;
        const LigandSite found = find_ligand_site(request);
        site.residues = listed_residues(found);
        read.ligand = request.ligand;
        read.ligand_text = found.ligand;
    } else if (loading.ligand_cutoff && is_pocket_word(line.residue_list)) {
        const int number = parse_pocket_number(line.residue_list.substr(std::string_view(kPocketWordPrefix).size()),
                                               ErrorKind::InputList);
        site.residues = listed_residues(find_pocket_site(line.structure, number, *loading.ligand_cutoff).site);
    } else {
        read_listed_residues(site, loading);
        // A list made from a ligand names it: the views show which group that is.
        if (loading.view) read.ligand = residue_list_ligand(line.residue_list);
        if (read.ligand) read.ligand_text = read.ligand->text();
    }
    // The residues kavolta-site's rule chose have their atoms read as that rule read them.
    read_listed_site(site, log, loading.plain_files,
                     listed_by_site_tool ? PdbElements::ColumnsOrName : PdbElements::Columns);
    return read;
}

}  // namespace

Protein read_prepared_site(const SiteLine& line, const SiteLoading& loading, std::ostream& log) {
    return read_site(line, loading, log).site;
}

Protein& read_listed_site(Protein& site, std::ostream& log, MissingChains plain_files, PdbElements pdb_elements) {
    input_read_protein(site, log, plain_files, pdb_elements);
    return prepare_filled_site(site, log);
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

LoadedSite load_site_and_view(const SiteLine& line, SiteRole role, const SiteLoading& loading, std::ostream& log) {
    ReadSite read = read_site(line, loading, log);
    LoadedSite loaded;
    loaded.site = std::move(read.site);
    if (loading.view)
        loaded.view = std::make_shared<const SiteView>(make_site_view(loaded.site, read.ligand, read.ligand_text));
    place_site(loaded.site, role, loading, log);
    return loaded;
}

Protein load_site(const SiteLine& line, SiteRole role, const SiteLoading& loading, std::ostream& log) {
    SiteLoading without_view = loading;
    without_view.view = false;
    return load_site_and_view(line, role, without_view, log).site;
}

std::shared_ptr<const SiteView> read_site_view(const SiteLine& line, std::optional<double> ligand_cutoff) {
    SiteLoading loading;
    loading.to_origin = false;
    loading.ligand_cutoff = ligand_cutoff;
    loading.view = true;
    // The loading's warnings were on the log when the run read the site: not again.
    NullStream ignored;
    try {
        return load_site_and_view(line, SiteRole::Target, loading, ignored).view;
    } catch (const Error&) {
        return nullptr;
    }
}

}  // namespace kavolta
