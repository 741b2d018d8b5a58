#include "viewers.h"

#include "core/error.h"
#include "core/text.h"
#include "core/version.h"
#include "python_errors.h"
#include "report/viewer_scripts.h"
#include "results.h"
#include "site/ligand_site.h"
#include "site/residue_list.h"
#include "site/site_view.h"
#include "sites.h"

namespace kavolta::python {

namespace {

// The residues of a target given by its files: its residue list read again,
// as the executable's script writer reads it (nothing when it cannot be read:
// the structure is loaded without its site shown).
std::vector<ViewerResidue> listed_again(const TargetResult& record) {
    Protein p;
    p.file_name = record.target;
    p.residue_file_name = record.site;
    try {
        read_residue_list(p);
    } catch (const Error&) {
        return {};
    }
    return viewer_residues(p.residues);
}

// The ligand a site was made from, drawn as the executable's scripts draw it:
// the copy named by a site made from a ligand, by the "ligand:" word of a
// target, or by the "# ligand:" line of a residue list that kavolta-site
// wrote, when the structure file holds it (as the executable's views find it).
std::optional<ViewerGroup> ligand_of(const std::string& structure, const std::optional<std::string>& ligand_text,
                                     const std::string& residue_list) {
    std::optional<LigandChoice> choice;
    if (ligand_text) {
        choice = ligand_of_text(*ligand_text);
    } else if (residue_list.rfind(kLigandWordPrefix, 0) == 0) {
        try {
            choice = parse_ligand_choice(residue_list.substr(std::string_view(kLigandWordPrefix).size()),
                                         ErrorKind::SiteList);
        } catch (const Error&) {
            choice.reset();
        }
    } else {
        choice = residue_list_ligand(residue_list);
    }
    if (!choice) return std::nullopt;
    Protein file;  // no residues: only the site's own ligand is looked for
    file.file_name = structure;
    return viewer_ligand(make_site_view(file, choice, choice->text()));
}

// The script of the reference and the scored results, ranked in the order given.
std::string viewer_script(ViewerProgram program, const PythonSite& reference, const py::iterable& results) {
    ViewerSite ref;
    ref.structure = reference.protein->file_name;
    ref.residue_list = reference.protein->residue_file_name;
    ref.name = viewer_object_name("reference", ref.structure);
    ref.residues = viewer_residues(reference.protein->residues);
    ref.ligand = ligand_of(ref.structure, reference.ligand, ref.residue_list);
    std::vector<ViewerSite> targets;
    for (const py::handle item : results) {
        if (!py::isinstance<ResultView>(item))
            throw py::type_error("the results are kavolta.Result, not " + py::repr(item).cast<std::string>());
        const ResultView& result = item.cast<const ResultView&>();
        const TargetResult& record = result.record;
        if (!record.ok()) continue;
        ViewerSite t;
        t.structure = record.target;
        t.residue_list = record.site;
        t.name = viewer_object_name(format("r%03zu", targets.size() + 1), record.target);
        const py::object site = item.attr("target_site");  // a library's site is read when first asked for
        if (site.is_none()) {
            t.residues = listed_again(record);
            t.ligand = ligand_of(record.target, std::nullopt, record.site);
        } else {
            const PythonSite& target = site.cast<const PythonSite&>();
            t.residues = viewer_residues(target.protein->residues);
            t.ligand = ligand_of(record.target, target.ligand, record.site);
        }
        t.rotation = record.rotation;
        t.translation = record.translation;
        t.d1 = record.score.d1;
        targets.push_back(std::move(t));
    }
    return program == ViewerProgram::Pymol ? pymol_script(kavolta_version, ref, targets)
                                           : chimerax_script(kavolta_version, ref, targets);
}

}  // namespace

void bind_viewers(py::module_& m) {
    m.def(
        "pymol_script",
        [](const PythonSite& reference, const py::iterable& results) {
            return text_of(viewer_script(ViewerProgram::Pymol, reference, results));
        },
        py::arg("reference"), py::arg("results"),
        R"(The text of a PyMOL script (.pml) that loads the reference and the targets of `results`, each moved
onto the reference with its matrix, as kavolta --pymol writes it.

The targets are ranked in the order given (r001_..., r002_...; pass them sorted, e.g. by d1, and only those
to show); failed ones are left out. The site residues are shown as sticks (reference blue, targets orange)
with the ligands near them. Paths are written as the sites name them: run the script from the folder
where they are valid (pymol screen.pml).)");
    m.def(
        "chimerax_script",
        [](const PythonSite& reference, const py::iterable& results) {
            return text_of(viewer_script(ViewerProgram::Chimerax, reference, results));
        },
        py::arg("reference"), py::arg("results"),
        "The same as pymol_script, as a ChimeraX command script (.cxc), as kavolta --chimerax writes it.");
}

}  // namespace kavolta::python
