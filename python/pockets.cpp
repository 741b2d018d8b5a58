#include "pockets.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <sstream>

#include "core/text.h"
#include "python_errors.h"
#include "site/ligand_site.h"
#include "site/pocket_site.h"
#include "site/site_loader.h"
#include "sites.h"

namespace kavolta::python {

namespace {

// A pocket as Python holds it: the pocket, its rank and its lining residues at the cutoff it was found with.
struct PythonPocket {
    std::string structure;
    int rank = 0;
    std::size_t count = 0;  // pockets of the structure
    Pocket pocket;
    LigandSite residues;  // the residues within the cutoff of its probe points
};

void check_cutoff(double cutoff) {
    // As kavolta-site and --ligand-cutoff accept it: a finite number above 0, at most the largest cutoff.
    if (!is_valid_cutoff(cutoff)) parse_cutoff(format("%g", cutoff), ErrorKind::SiteList);
}

// The site of a pocket, read as an input list line "STRUCTURE pocket:N" is with --ligand-cutoff.
PythonSite pocket_python_site(const std::string& structure, int rank, const LigandSite& residues) {
    std::ostringstream log;
    PythonSite site;
    {
        py::gil_scoped_release release;
        if (residues.residues.empty())
            throw Error(format("ERROR:\tNo residue within %g A of pocket %d in file \"%s\".\n", residues.cutoff, rank,
                               structure.c_str()),
                        ErrorKind::SiteList);
        Protein p;
        p.file_name = structure;
        p.residue_file_name = kPocketWordPrefix + std::to_string(rank);
        p.residues = listed_residues(residues);
        read_listed_site(p, log, MissingChains::EachResidue, PdbElements::ColumnsOrName);
        site.protein = std::make_shared<const Protein>(std::move(p));
    }
    site.log = log.str();
    warn_log(site.log);
    site.pocket = rank;
    return site;
}

py::list pockets(const py::object& structure, double cutoff) {
    const std::string path = path_bytes(structure);
    check_cutoff(cutoff);
    std::vector<PythonPocket> found;
    {
        py::gil_scoped_release release;
        const StructurePockets read = read_structure_pockets(path);
        for (std::size_t i = 0; i < read.pockets.size(); ++i) {
            const int rank = static_cast<int>(i + 1);
            found.push_back(PythonPocket{path, rank, read.pockets.size(), read.pockets[i],
                                         pocket_site(path, read.pockets, rank, cutoff, read.atoms)});
        }
    }
    py::list out;
    for (PythonPocket& p : found) out.append(py::cast(std::move(p)));
    return out;
}

PythonSite from_pocket(const py::object& structure, int number, double cutoff) {
    const std::string path = path_bytes(structure);
    check_cutoff(cutoff);
    if (number < 1) parse_pocket_number(std::to_string(number), ErrorKind::SiteList);
    LigandSite residues;
    {
        py::gil_scoped_release release;
        const StructurePockets read = read_structure_pockets(path);
        residues = pocket_site(path, read.pockets, number, cutoff, read.atoms);
    }
    return pocket_python_site(path, number, residues);
}

}  // namespace

void bind_pockets(py::module_& m) {
    py::class_<PythonPocket>(m, "Pocket",
                             R"(A pocket found in a structure's protein atoms alone, as
`kavolta-site STRUCTURE --pockets` lists it (Site.pockets gives them, best first).)")
        .def_readonly("rank", &PythonPocket::rank, "From 1, best first: the number of pocket:N and --pocket N.")
        .def_property_readonly(
            "structure", [](const PythonPocket& p) { return text_of(p.structure); }, "The structure file, as given.")
        .def_property_readonly(
            "score", [](const PythonPocket& p) { return p.pocket.score; },
            "The probe points, each weighted by its buriedness, summed (the table's score, unrounded).")
        .def_property_readonly(
            "center", [](const PythonPocket& p) { return vector3(p.pocket.centre); },
            "The mean of the probe points, in the structure's frame (angstrom, NumPy array of 3).")
        .def_property_readonly(
            "points",
            [](const PythonPocket& p) {
                py::array_t<double> a({static_cast<py::ssize_t>(p.pocket.points.size()), py::ssize_t{3}});
                auto v = a.mutable_unchecked<2>();
                for (std::size_t i = 0; i < p.pocket.points.size(); ++i) {
                    const auto row = static_cast<py::ssize_t>(i);
                    v(row, 0) = p.pocket.points[i].x;
                    v(row, 1) = p.pocket.points[i].y;
                    v(row, 2) = p.pocket.points[i].z;
                }
                return a;
            },
            "The probe points (grid points 1 A apart), in grid order: a NumPy array of shape (points, 3).")
        .def_property_readonly(
            "volume", [](const PythonPocket& p) { return p.pocket.volume; },
            "The probe points times the grid cell's volume (cubic angstrom).")
        .def_property_readonly(
            "buriedness", [](const PythonPocket& p) { return p.pocket.buriedness; },
            "The probe points' mean share of the 26 directions closed by protein, 0 to 1.")
        .def_property_readonly(
            "cutoff", [](const PythonPocket& p) { return p.residues.cutoff; },
            "The distance (angstrom) within which a residue lines the pocket.")
        .def_property_readonly(
            "residues",
            [](const PythonPocket& p) {
                py::list out;
                for (const SiteResidueId& r : p.residues.residues) out.append(py::make_tuple(r.chain, r.number));
                return out;
            },
            "The lining residues as (chain, number) pairs (\" \" for the blank chain), in file order: those\n"
            "kavolta-site --pocket N lists, which Site.from_residues takes.")
        .def(
            "site", [](const PythonPocket& p) { return pocket_python_site(p.structure, p.rank, p.residues); },
            "The pocket's site: Site.from_pocket(structure, rank, cutoff), without finding the pockets again.")
        .def("__repr__", [](const PythonPocket& p) {
            return format("<kavolta.Pocket %d of %zu in %s: score %.2f, %zu points, %zu residues>", p.rank, p.count,
                          py::repr(text_of(p.structure)).cast<std::string>().c_str(), p.pocket.score,
                          p.pocket.points.size(), p.residues.residues.size());
        });

    auto site = py::reinterpret_borrow<py::class_<PythonSite>>(m.attr("Site"));
    site.def_static("pockets", &pockets, py::arg("structure"), py::arg("cutoff") = kDefaultLigandCutoff,
                    R"(The pockets of a PDB or mmCIF structure (gzipped or not), best first, as kavolta.Pocket: found
from the protein's atoms alone (ligands, waters and ions ignored), as `kavolta-site STRUCTURE --pockets
--cutoff CUTOFF` lists them. An empty list when none is found; kavolta.Error for a MOL2 file, a peptide or
a C-alpha-only model, with the executable's message.)");
    site.def_static("from_pocket", &from_pocket, py::arg("structure"), py::arg("number"),
                    py::arg("cutoff") = kDefaultLigandCutoff,
                    R"(The site of pocket `number` (from 1) of a structure: the standard amino-acid residues with a
heavy atom within `cutoff` angstrom of the pocket's probe points. It equals the input list line
"STRUCTURE pocket:N" read with --ligand-cutoff CUTOFF and the list `kavolta-site STRUCTURE --pocket N
--cutoff CUTOFF` writes; residue_list is "pocket:N".)");
}

}  // namespace kavolta::python
