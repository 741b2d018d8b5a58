// Errors and warnings in Python: kavolta.Error with the executable's exact message, kavolta.KavoltaWarning.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace kavolta::python {

namespace py = pybind11;

// Adds kavolta.Error and kavolta.KavoltaWarning to the module, and turns
// every kavolta::Error that reaches Python into a kavolta.Error.
void bind_errors(py::module_& m);

// Sets kavolta.Error as the error of the running Python call.
void set_error(const std::string& message, const std::string& kind);
// Raises kavolta.Error with `message`, the exact text the executable writes
// on its log, and the keyword of `kind`.
[[noreturn]] void raise_error(const std::string& message, const std::string& kind);

// Issues every message of a log text ("WARNING:\t...\n" lines) as a
// kavolta.KavoltaWarning. Needs the GIL.
void warn_log(const std::string& log);

// Decodes text the library holds (file names are bytes) as Python does file
// names: UTF-8, other bytes kept as surrogates (os.fsdecode).
py::str text_of(const std::string& bytes);
// A file name or path given from Python (str, bytes or os.PathLike) as bytes;
// ValueError("embedded null byte") for one that holds a NUL, as open() says.
std::string path_bytes(const py::handle& path);

}  // namespace kavolta::python
