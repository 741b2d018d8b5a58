// kavolta.Library and kavolta.LibrarySite: a site library (kavolta-db) read from Python, its sites, and searches of
// them.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

#include "library/site_library.h"
#include "screen/run_settings.h"
#include "results.h"
#include "sites.h"

namespace kavolta::python {

namespace py = pybind11;

// A site library opened from Python. Its connection serves the Python calls;
// a search opens one of its own for its workers.
struct PythonLibrary {
    std::shared_ptr<const SiteLibrary> library;
};

// A library screen's result named by its site id, its site and view loaded from the library when asked for.
void name_library_result(ResultView& result, const std::shared_ptr<const SiteLibrary>& library);

// The prefilter= of a search, a ranking or an annotation: a whole number of sites (an int, or anything with
// __index__ but a bool) or its text, "500" or "2%", read as the executable reads --prefilter K (a usage
// kavolta.Error with its message).
PrefilterKeep python_prefilter(const py::object& prefilter);

// The ranking that coarse= asks of a prefilter=K: the cascade (--prefilter-ranking cascade) with coarse=True,
// none (the default) without; coarse=True with prefilter=None is a usage kavolta.Error.
std::optional<PrefilterRanking> python_prefilter_ranking(bool coarse, const py::object& prefilter);

// The site of a library id, as Site.from_library gives it (its warnings not issued).
PythonSite library_python_site(const SiteLibrary& library, const std::string& id);

// Site.from_library: `library` a kavolta.Library or its path, `id` a str or a
// kavolta.LibrarySite; the site's warnings are issued.
PythonSite from_library(const py::object& library, const py::object& id);

void bind_library(py::module_& m);

}  // namespace kavolta::python
