// Library.annotate and kavolta.Pocket: a structure's pockets screened against a site library, from Python.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "report/annotation.h"
#include "screen/annotate.h"

namespace kavolta::python {

namespace py = pybind11;

struct PythonLibrary;

// One pocket of an annotation and its hits, each named as a library search names its results.
struct PythonPocket {
    PocketRecord record;
    py::list hits;  // kavolta.Result
};

// Library.annotate: the records of kavolta-annotate with the same options; the screens' warnings issued.
std::vector<PythonPocket> annotate_pockets(const PythonLibrary& library, const py::object& structure, int pockets,
                                           long long top, const py::object& prefilter,
                                           const std::optional<double>& cutoff, bool significance,
                                           const std::optional<double>& max_evalue, bool exclude_entry, int threads,
                                           bool coarse);

void bind_annotate(py::module_& m);

}  // namespace kavolta::python
