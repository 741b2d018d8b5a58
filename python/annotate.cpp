#include "annotate.h"

#include <pybind11/stl.h>

#include <sstream>

#include "core/text.h"
#include "library.h"
#include "python_errors.h"
#include "results.h"

namespace kavolta::python {

std::vector<PythonPocket> annotate_pockets(const PythonLibrary& library, const py::object& structure, int pockets,
                                           long long top, const py::object& prefilter,
                                           const std::optional<double>& cutoff, bool significance,
                                           const std::optional<double>& max_evalue, bool exclude_entry, int threads,
                                           bool coarse) {
    AnnotateSettings settings;
    settings.structure = path_bytes(structure);
    settings.pockets = pockets;
    RunSettings& screen = settings.screen;
    screen.library = library.library->path();
    screen.top = top;
    if (!prefilter.is_none()) screen.prefilter = python_prefilter(prefilter);
    screen.prefilter_ranking = python_prefilter_ranking(coarse, prefilter);
    screen.ligand_cutoff = cutoff;
    screen.significance = significance;
    screen.max_evalue = max_evalue;
    if (exclude_entry) screen.exclude = SelfExclusion::Entry;
    screen.threads = threads;
    if (pockets < 1 || top < 1)
        throw Error(format("ERROR:\tpockets and top are whole numbers from 1 (pockets=%d, top=%lld).\n", pockets, top),
                    ErrorKind::Usage);
    std::ostringstream log;
    Annotation annotation;
    {
        py::gil_scoped_release release;
        annotation = annotate_structure(settings, log);
    }
    warn_log(log.str());
    std::vector<PythonPocket> out;
    for (PocketRecord& p : annotation.record.pockets) {
        PythonPocket pocket;
        for (TargetResult& hit : p.hits) {
            ResultView result;
            result.record = std::move(hit);
            name_library_result(result, library.library);
            pocket.hits.append(py::cast(std::move(result)));
        }
        p.hits.clear();
        pocket.record = std::move(p);
        out.push_back(std::move(pocket));
    }
    return out;
}

void bind_annotate(py::module_& m) {
    py::class_<PythonPocket>(m, "AnnotatedPocket", R"(A pocket of an annotated structure (Library.annotate) and its hits.)")
        .def_property_readonly(
            "number", [](const PythonPocket& p) { return p.record.number; },
            "Its rank, from 1: the N of pocket:N.")
        .def_property_readonly(
            "score", [](const PythonPocket& p) { return p.record.pocket.score; },
            "Its probe points, each weighted by its buriedness, summed.")
        .def_property_readonly(
            "buriedness", [](const PythonPocket& p) { return p.record.pocket.buriedness; },
            "The probe points' mean share of closed directions, 0 to 1.")
        .def_property_readonly(
            "points", [](const PythonPocket& p) { return p.record.pocket.points.size(); }, "Its probe points.")
        .def_property_readonly(
            "volume", [](const PythonPocket& p) { return p.record.pocket.volume; }, "Cubic angstrom.")
        .def_property_readonly(
            "center",
            [](const PythonPocket& p) {
                const Point& c = p.record.pocket.centre;
                return py::make_tuple(c.x, c.y, c.z);
            },
            "The mean of its probe points, in the structure's frame (x, y, z).")
        .def_property_readonly(
            "residues",
            [](const PythonPocket& p) {
                py::list out;
                for (const std::string& r : p.record.residues) out.append(text_of(r));
                return out;
            },
            "Its lining residues, \"A:45\", as kavolta-site --pockets lists them.")
        .def_property_readonly(
            "screened", [](const PythonPocket& p) { return p.record.summary.targets; },
            "The library sites its screen searched.")
        .def_property_readonly(
            "hits", [](const PythonPocket& p) { return p.hits; },
            "Its best hits (kavolta.Result), best first: the rows of kavolta-annotate --table for this pocket.")
        .def("__repr__", [](const PythonPocket& p) {
            return format("<kavolta.AnnotatedPocket %d: score %.2f, %zu residues, %zu hits>", p.record.number,
                          p.record.pocket.score, p.record.residues.size(), py::len(p.hits));
        });
}

}  // namespace kavolta::python
