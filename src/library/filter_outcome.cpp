#include "library/filter_outcome.h"

#include "core/name_case.h"
#include "core/text.h"
#include "library/library_schema.h"

namespace kavolta {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

}  // namespace

FilterOutcome filter_outcome(const SiteLibrary& library, const SiteFilter& filter, const FilterNames& names,
                             const std::string& consequence) {
    FilterOutcome outcome;
    outcome.library_sites = library.count_sites();
    const bool filtered = !filter.ligands.empty() || !filter.entries.empty();
    outcome.kept = filtered ? library.count_sites(filter) : outcome.library_sites;
    if (outcome.kept > 0) return outcome;
    const std::string& path = library.path();
    if (!filtered) {
        outcome.warnings = format("WARNING:\tSite library %s holds no site: %s.\n", path.c_str(), consequence.c_str());
        return outcome;
    }
    std::vector<std::string> known_ligands;
    for (const std::string& ligand : filter.ligands) {
        if (library.count_sites(SiteFilter{{ligand}, {}}) > 0) continue;
        if (known_ligands.empty()) known_ligands = library.ligand_names();
        const std::string other = name_differing_in_case(ligand, known_ligands);
        std::string note = other.empty() ? "" : " (" + case_difference_note(other, ligand) + ")";
        // POCKET names the pockets, which only a library built with them holds.
        if (ligand == kPocketSiteLigand && !library.settings().pockets)
            note = " (it was built without --pockets: kavolta-db build --pockets makes a library with pockets)";
        outcome.warnings += format("WARNING:\t%s %s: no site of site library %s has the ligand %s%s.\n",
                                   names.ligands.c_str(), ligand.c_str(), path.c_str(), ligand.c_str(), note.c_str());
    }
    for (const std::string& entry : filter.entries)
        if (library.count_sites(SiteFilter{{}, {entry}}) == 0)
            outcome.warnings += format("WARNING:\t%s %s: no site of site library %s is of the entry %s (kavolta-db list "
                                       "%s --entries lists them).\n",
                                       names.entries.c_str(), entry.c_str(), path.c_str(), entry.c_str(), path.c_str());
    std::string given;
    if (!filter.ligands.empty()) given += names.ligands + " " + joined(filter.ligands);
    if (!filter.entries.empty()) given += (given.empty() ? "" : " with ") + names.entries + " " + joined(filter.entries);
    outcome.warnings += format("WARNING:\tSite library %s holds %lld sites, and %s keeps none of them: %s.\n",
                               path.c_str(), static_cast<long long>(outcome.library_sites), given.c_str(),
                               consequence.c_str());
    return outcome;
}

}  // namespace kavolta
