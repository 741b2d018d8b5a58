// The Python module kavolta: sites, comparisons and screens of the core library, with the executable's numbers.
#include <pybind11/pybind11.h>

#include <fstream>

#include "annotate.h"
#include "core/text.h"
#include "core/version.h"
#include "interpreter.h"
#include "library.h"
#include "pockets.h"
#include "python_errors.h"
#include "results.h"
#include "screens.h"
#include "site/input_list.h"
#include "site/site_loader.h"
#include "sites.h"
#include "viewers.h"

namespace py = pybind11;

namespace kavolta::python {

namespace {

// The site lines of an input list as (structure, residue_list) pairs, the reference first.
py::list read_input_list(const py::object& path) {
    const std::string name = path_bytes(path);
    std::ifstream in(name, std::ios::binary);
    if (!in.is_open())
        throw Error(format("ERROR:\tCannot open file %s for reading\n", name.c_str()), ErrorKind::InputList);
    InputList list(in);
    py::list sites;
    while (const std::optional<InputListEntry> entry = list.next()) {
        const SiteLine line = parse_site_line(entry->text);
        sites.append(py::make_tuple(text_of(line.structure), text_of(line.residue_list)));
    }
    return sites;
}

}  // namespace

}  // namespace kavolta::python

PYBIND11_MODULE(kavolta, m) {
    using namespace kavolta::python;
    m.doc() = R"(Kavolta superposes protein binding sites and scores how similar they are.

The numbers are those of the kavolta executable, bit for bit: the module runs the same library.

    import kavolta
    ref = kavolta.Site.from_files("5dt0.pdb", "5dt0_site.txt")
    hit = kavolta.compare(ref, kavolta.Site.from_ligand("2c6e.cif.gz", "ATP"))
    hit.d1, hit.d2, hit.rotation, hit.translation

    for r in kavolta.screen(ref, [("a.pdb", "a_site.txt"), ("b.mol2", "b_site.txt")]):
        print(r.target, r.d1)

    for r in kavolta.Library("sites.db").search(ref, ligands="ATP,ADP"):
        print(r.site_id, r.d1)
    for r in kavolta.Library("sites.db").search(ref, prefilter="2%"):   # the best 2% by descriptor
        print(r.site_id, r.prefilter_rank, r.d1)

Sites: Site (from_files, from_residues, from_ligand, from_library, from_pocket, pockets), Residue, Pocket.
Site libraries (kavolta-db): Library (info, sites, entries, site, search, rank), LibrarySite, RankedSite.
Scoring: compare, screen (a Screen: an iterator of Result, on native threads), SearchSettings, Result, Match.
Files: read_results (a --json file into pandas), read_input_list, pymol_script, chimerax_script.
Tables: Screen.to_dataframe() gives a screen's results as a pandas DataFrame (a ligand column included).
The module runs under the Python it was built for (kavolta.built_for); an import elsewhere says what is missing.
Errors raise kavolta.Error with the executable's exact message; warnings are kavolta.KavoltaWarning.)";
    // Every array the module hands out is a NumPy array: a Python without NumPy is told so now, not at the first
    // array, with the Python the module was built for.
    import_needed("numpy", "kavolta");
    m.attr("__version__") = kavolta::kavolta_version;
    m.attr("built_for") = built_for();
    bind_errors(m);
    bind_sites(m);
    bind_pockets(m);
    bind_results(m);
    bind_screens(m);
    bind_viewers(m);
    bind_annotate(m);
    bind_library(m);
    m.def("read_input_list", &read_input_list, py::arg("path"),
          R"(The site lines of an input list file as (structure, residue_list) pairs, the reference first.

Lines that are empty or begin with "#" or a space are skipped, as the executable skips them; paths are as
written (relative to the folder the run starts in). For example:

    sites = kavolta.read_input_list("list.txt")
    reference = kavolta.Site.from_files(*sites[0])
    results = list(kavolta.screen(reference, sites[1:])))");
}
