#include "python_errors.h"

#include "core/error.h"

namespace kavolta::python {

namespace {

// Created once by bind_errors; they live as long as the module.
PyObject* error_type = nullptr;
PyObject* warning_type = nullptr;

}  // namespace

void bind_errors(py::module_& m) {
    error_type = PyErr_NewExceptionWithDoc(
        "kavolta.Error",
        "A failure of Kavolta: a file that cannot be read, a residue missing from its structure, settings that\n"
        "cannot be searched, ...\n\n"
        "Attributes:\n"
        "    message: the exact text the kavolta executable writes on its log for the same failure\n"
        "             (\"ERROR:\\t...\\n\"); str() of the exception is the same without its last line end.\n"
        "    kind:    what failed, as the table's status column names it: 'structure', 'missing_residue',\n"
        "             'format', 'site_list', 'settings', 'input_list', 'output' or 'error'.",
        PyExc_Exception, nullptr);
    warning_type = PyErr_NewExceptionWithDoc(
        "kavolta.KavoltaWarning",
        "A warning that the kavolta executable writes on its log (an unknown residue type, a dropped atom, missing\n"
        "alpha or beta carbons, ...). The text is the log's message without its \"WARNING:\" prefix. Silence them\n"
        "with warnings.filterwarnings('ignore', category=kavolta.KavoltaWarning).",
        PyExc_UserWarning, nullptr);
    m.add_object("Error", py::handle(error_type));
    m.add_object("KavoltaWarning", py::handle(warning_type));
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Error& e) {
            set_error(e.what(), std::string(error_keyword(e.kind())));
        }
    });
}

void set_error(const std::string& message, const std::string& kind) {
    std::string shown = message;
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    py::object error = py::reinterpret_borrow<py::object>(error_type)(text_of(shown));
    error.attr("message") = text_of(message);
    error.attr("kind") = kind;
    PyErr_SetObject(error_type, error.ptr());
}

void raise_error(const std::string& message, const std::string& kind) {
    set_error(message, kind);
    throw py::error_already_set();
}

void warn_log(const std::string& log) {
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        for (const char* prefix : {"WARNING:\t", "WARNING: "})
            if (line.rfind(prefix, 0) == 0) line.erase(0, std::string(prefix).size());
        if (line.empty()) continue;
        // Called from the module's code, stacklevel 1 is the caller's line.
        py::module_::import("warnings").attr("warn")(text_of(line), py::handle(warning_type), 1);
    }
}

py::str text_of(const std::string& bytes) {
    PyObject* s = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

std::string path_bytes(const py::handle& path) {
    std::string bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    // The C++ side would read the path up to its first NUL, a file other than the one named: refused as
    // Python's own file functions refuse it.
    if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return bytes;
}

}  // namespace kavolta::python
