#pragma once
// Shared by the three files of the Parquet bridge (write, read, engine): the embedded module's
// name, its error and the entry points its functions are bound to. Bridge code: pybind11 inside.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tarvo::parquetbridge {

namespace py = pybind11;

inline constexpr const char* kModule = "tarvo_parquet";
inline constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();

// Raises the module's ParquetError with the message.
[[noreturn]] void raiseParquetError(const std::string& message);

// The libraries and markers a conversion needs, looked up once per call.
struct Py {
    py::module_ pd = py::module_::import("pandas");
    py::module_ np = py::module_::import("numpy");
    py::module_ module = py::module_::import(kModule);
    py::object na = pd.attr("NA");
    py::object nat = pd.attr("NaT");
};

// A frame from a path (str) or a buffer holding a whole file: the module's `_read`.
py::object readSource(const py::object& source, const py::object& columns, bool nullable);
// A frame to a path, or to bytes when path is None: the module's `_write`.
py::object writeTarget(const py::object& df, const py::object& path, const py::object& compression,
                       const py::object& index, const py::object& rowGroupSize,
                       const py::object& pageSize);

}  // namespace tarvo::parquetbridge
