// Which Python the module was built for, and the packages it needs: an import that fails says both.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace kavolta::python {

namespace py = pybind11;

// The interpreter the module was built for, as CMake found it: "/usr/bin/python3 (Python 3.11.2)".
std::string built_for();

// Imports `package` for `use` ("kavolta", "Screen.to_dataframe()"). Where this Python cannot import it, raises
// ImportError naming the package, this interpreter and the one the module was built for, and how to mend it.
py::module_ import_needed(const char* package, const char* use);

}  // namespace kavolta::python
