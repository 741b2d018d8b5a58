// kavolta.Library and kavolta.LibrarySite: a site library (kavolta-db) read from Python, its sites, and searches of
// them.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "library/site_library.h"
#include "sites.h"

namespace kavolta::python {

namespace py = pybind11;

// A site library opened from Python. Its connection serves the Python calls;
// a search opens one of its own for its workers.
struct PythonLibrary {
    std::shared_ptr<const SiteLibrary> library;
};

// The site of a library id, as Site.from_library gives it (its warnings not issued).
PythonSite library_python_site(const SiteLibrary& library, const std::string& id);

// Site.from_library: `library` a kavolta.Library or its path, `id` a str or a
// kavolta.LibrarySite; the site's warnings are issued.
PythonSite from_library(const py::object& library, const py::object& id);

void bind_library(py::module_& m);

}  // namespace kavolta::python
