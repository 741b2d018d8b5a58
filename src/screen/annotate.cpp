#include "screen/annotate.h"

#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "core/null_stream.h"
#include "core/text.h"
#include "core/version.h"
#include "core/warning_filter.h"
#include "library/site_library.h"
#include "screen/run.h"
#include "site/pocket_site.h"

namespace kavolta {

namespace {

// The N, CA, C and O atoms of the protein's ATOM records (first alternate location), residue by residue in file order.
std::vector<Residue> backbone_of(const std::vector<StructureAtom>& atoms) {
    std::vector<Residue> residues;
    std::map<std::tuple<std::string, int, char>, std::size_t> index;
    for (const StructureAtom& a : atoms) {
        if (a.hetero || (a.altloc != ' ' && a.altloc != 'A')) continue;
        if (a.atom_name != "N" && a.atom_name != "CA" && a.atom_name != "C" && a.atom_name != "O") continue;
        const auto key = std::make_tuple(a.chain, a.number, a.insertion);
        auto [it, added] = index.emplace(key, residues.size());
        if (added) {
            Residue r;
            r.number = a.number;
            r.chain = a.chain.empty() ? ' ' : a.chain[0];
            if (a.chain.size() > 1) r.long_chain = a.chain;
            r.name = a.residue_name;
            residues.push_back(std::move(r));
        }
        Residue& r = residues[it->second];
        // One atom of each name: a second alternate location spelled otherwise is left out.
        bool seen = false;
        for (const Atom& b : r.atoms) seen = seen || b.name == a.atom_name;
        if (!seen) r.atoms.push_back(Atom{a.atom_name[0], a.atom_name, a.coord});
    }
    return residues;
}

// A site line names its structure as its first word: a path with white space in it cannot be one.
void refuse_unlisted_path(const std::string& structure) {
    if (structure.find_first_of(" \t\r\n") != std::string::npos || structure.empty() || structure[0] == '#')
        throw Error(format("ERROR:\tCannot annotate \"%s\": a structure's path must not be empty, start with '#' or "
                           "hold white space (each pocket is screened as a site line \"STRUCTURE pocket:N\").\n",
                           structure.c_str()),
                    ErrorKind::Usage);
}

}  // namespace

RunSettings pocket_screen_settings(const AnnotateSettings& settings, double library_cutoff) {
    RunSettings s = settings.screen;
    s.sort = true;
    if (!s.ligand_cutoff) s.ligand_cutoff = library_cutoff;
    s.record_views = true;
    return s;
}

Annotation annotate_structure(const AnnotateSettings& settings, std::ostream& log) {
    refuse_unlisted_path(settings.structure);
    validate_settings(settings.screen);
    // The library first: a wrong path is said before the structure is read.
    const double library_cutoff = SiteLibrary::open(settings.screen.library).settings().cutoff;
    const RunSettings screen = pocket_screen_settings(settings, library_cutoff);
    StructurePockets found = read_structure_pockets(settings.structure);
    if (found.pockets.empty())
        throw Error(format("ERROR:\tNo pocket found in file \"%s\": no group of buried empty grid points is large "
                           "enough, so there is nothing to annotate.\n",
                           settings.structure.c_str()),
                    ErrorKind::SiteList);

    Annotation out;
    AnnotationRecord& a = out.record;
    a.version = kavolta_version;
    a.structure = settings.structure;
    a.library = settings.screen.library;
    a.pockets_found = found.pockets.size();
    a.cutoff = *screen.ligand_cutoff;
    a.backbone = backbone_of(found.atoms);
    nlohmann::ordered_json& o = a.options;
    o["pockets"] = settings.pockets;
    o["top"] = screen.top;
    o["prefilter"] = screen.prefilter ? nlohmann::ordered_json(screen.prefilter->text) : nlohmann::ordered_json(nullptr);
    // As kavolta's run line records the cascade; the descriptor's ranking, the default, adds nothing.
    if (screen.prefilter && prefilter_stage(screen)) o["prefilter_coarse"] = true;
    o["cutoff"] = a.cutoff;
    o["significance"] = screen.with_significance();
    o["max_evalue"] = screen.max_evalue ? nlohmann::ordered_json(*screen.max_evalue) : nlohmann::ordered_json(nullptr);
    // Only when given: an annotation without it writes the options it always did.
    if (screen.exclude == SelfExclusion::Entry) o["exclude"] = "entry";

    // A warning that the screens of several pockets repeat (the summary of the library sites' warnings held
    // back, a site that warns on every load) is written once, when it first comes.
    std::set<std::string, std::less<>> said;
    WarningFilter once(log, "WARNING:", [&](std::string_view line) {
        if (said.emplace(line).second) log << line;
    });
    std::ostream screens_log(&once);
    const std::size_t count = std::min(found.pockets.size(), static_cast<std::size_t>(settings.pockets));
    a.pockets.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        PocketRecord& p = a.pockets[i];
        p.number = static_cast<int>(i + 1);
        p.pocket = found.pockets[i];
        for (const SiteResidueId& r :
             pocket_site(settings.structure, found.pockets, p.number, a.cutoff, found.atoms).residues)
            p.residues.push_back(site_residue_text(r));
        // The pocket's screen is kavolta's screen of the one-line list "STRUCTURE pocket:N".
        std::istringstream list(settings.structure + " " + kPocketWordPrefix + std::to_string(p.number) + "\n");
        NullStream results;
        PocketCollector collector(p);
        RunStreams streams{list, results, screens_log};
        streams.answer = &collector;
        const int status = run(screen, streams);
        if (status == kExitNothingScreened) out.status = kExitNothingScreened;
    }
    return out;
}

}  // namespace kavolta
