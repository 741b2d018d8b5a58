// kavolta.pymol_script and kavolta.chimerax_script: the executable's viewer scripts for chosen results.
#pragma once

#include <pybind11/pybind11.h>

namespace kavolta::python {

namespace py = pybind11;

void bind_viewers(py::module_& m);

}  // namespace kavolta::python
