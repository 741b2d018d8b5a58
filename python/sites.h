// kavolta.Site and kavolta.Residue: a site read from its files, its residues or its ligand, as the executable reads it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

#include "site/matched_pairs.h"
#include "structure/protein.h"

namespace kavolta::python {

namespace py = pybind11;

// A site as Python holds it: read (read_prepared_site, or a library's
// prepared site), in its file's coordinates. Searches place a copy of it, so
// that one site serves any number of comparisons, as reference or target,
// with or without a search.
struct PythonSite {
    std::shared_ptr<const Protein> protein;
    std::string log;                        // what reading it wrote on the log
    std::optional<std::string> ligand;      // a site made from a ligand: which copy ("NAD chain A number 352")
    std::optional<std::string> library_id;  // a site of a site library: its id ("1ldn_A:NAD:A:352")
    std::optional<int> pocket;              // a site of a pocket found in the structure: its rank
};

// A residue as Python shows it: kavolta.Residue.
struct ResidueView {
    std::string chain;  // " " for the blank chain; several characters for an mmCIF chain such as "AA"
    int number = 0;
    std::string name;  // three-letter name from the structure file
    std::string type;  // one-letter code, "?" for an unknown name
};
ResidueView residue_view(const Residue& r);
ResidueView residue_view(const ResidueLabel& r);
py::object residue_object(const ResidueView& r);
// A point as a NumPy array of 3.
py::array_t<double> vector3(const Point& p);

void bind_sites(py::module_& m);

}  // namespace kavolta::python
