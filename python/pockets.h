// kavolta.Pocket, Site.pockets and Site.from_pocket: the pockets found in a structure's atoms alone, and their sites.
#pragma once

#include <pybind11/pybind11.h>

namespace kavolta::python {

namespace py = pybind11;

// Binds kavolta.Pocket and adds Site.pockets and Site.from_pocket (after bind_sites).
void bind_pockets(py::module_& m);

}  // namespace kavolta::python
