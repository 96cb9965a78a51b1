#pragma once
// Shared by the bridge files only (the pybind11 list of the layer test, tests/layers): the
// conversions between pybind11 and our plain types. Never include it anywhere else; pybind11
// costs seconds per translation unit.

#include "core/interpreter.h"

#include <pybind11/pybind11.h>

#include <QString>
#include <string>

namespace tarvo::bridge {

namespace py = pybind11;

inline std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }
inline QString qstr(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline QString qstr(const py::handle& h) { return qstr(std::string(py::str(h))); }

inline PyRef toRef(const py::handle& o) { return PyRef::borrow(o.ptr()); }
inline py::object fromRef(const PyRef& r) { return py::reinterpret_borrow<py::object>(r.get()); }

// The Python exception as our error: type name and message for the status line, the
// traceback for the console. Clears the exception.
PyError toError(py::error_already_set& e);

}  // namespace tarvo::bridge
