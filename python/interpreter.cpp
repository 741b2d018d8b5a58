#include "interpreter.h"

#include <filesystem>

#include "core/text.h"

#ifndef KAVOLTA_PYTHON_EXECUTABLE
#define KAVOLTA_PYTHON_EXECUTABLE "python3"
#endif
#ifndef KAVOLTA_PYTHON_VERSION
#define KAVOLTA_PYTHON_VERSION "3"
#endif

namespace kavolta::python {

namespace {

// The same interpreter under another name (a link such as python3 -> python3.11) is the same interpreter.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return a == b || std::filesystem::equivalent(a, b, ec);
}

}  // namespace

std::string built_for() { return format("%s (Python %s)", KAVOLTA_PYTHON_EXECUTABLE, KAVOLTA_PYTHON_VERSION); }

py::module_ import_needed(const char* package, const char* use) {
    try {
        return py::module_::import(package);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        const py::module_ sys = py::module_::import("sys");
        const std::string executable = py::str(sys.attr("executable")).cast<std::string>();
        const std::string version = py::str(sys.attr("version")).cast<std::string>();
        const std::string here = format("%s (Python %s)", executable.c_str(), version.substr(0, version.find(' ')).c_str());
        std::string message;
        if (same_file(executable, KAVOLTA_PYTHON_EXECUTABLE))
            message = format("%s needs the Python package %s, which this Python, %s, cannot import (%s). Install it "
                             "for this Python (Debian: apt-get install python3-%s; or %s -m pip install %s).",
                             use, package, here.c_str(), py::str(e.value()).cast<std::string>().c_str(), package,
                             executable.c_str(), package);
        else
            message = format("%s needs the Python package %s, which this Python, %s, cannot import (%s). The kavolta "
                             "module was built for %s: run it with that Python, install %s for this one (%s -m pip "
                             "install %s), or build the module for this one (cmake -S . -B build "
                             "-DPython3_EXECUTABLE=%s).",
                             use, package, here.c_str(), py::str(e.value()).cast<std::string>().c_str(),
                             built_for().c_str(), package, executable.c_str(), package, executable.c_str());
        throw py::import_error(message);
    }
}

}  // namespace kavolta::python
