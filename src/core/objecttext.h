#pragma once
// Shared by the bridge files only (storebridge.cpp, parquetbridge_write.cpp): the one text form of a
// value held in a generic ("object") column. A project save and DataFrame.to_parquet in the
// engine both store such columns as text, and both must write the same text for the same value.

#include <pybind11/pybind11.h>

#include <string>

namespace tarvo::bridge {

namespace py = pybind11;

// Looks up the types it tells apart once; make one per column or per save, not per value.
// Needs the interpreter and pandas.
//
// Text stays as it is. Bytes (also bytearray and memoryview) are decoded as UTF-8, undecodable
// bytes dropped. Lists, tuples, sets, arrays, columns and pandas arrays become a JSON array of
// their elements' text forms (missing elements null); mappings a JSON object of the same. Missing
// values (None, pd.NA, NaT, NaN) have no text. Date-times become ISO 8601 text with "T"; anything
// else its str().
class ObjectText {
public:
    ObjectText();

    // false for a missing value; otherwise `out` holds the UTF-8 text. Throws
    // py::error_already_set.
    bool toUtf8(py::handle value, std::string& out) const;
    // A Python str, or None for a missing value. Throws py::error_already_set.
    py::object toText(py::handle value) const;

private:
    bool missing(py::handle value) const;
    void appendElement(std::string& out, py::handle value) const;
    std::string jsonArray(py::handle value) const;
    std::string jsonObject(py::handle value) const;

    py::module_ pd_, np_;
    py::object isna_, na_, nat_, timestamp_, series_, index_, extensionArray_, ndarray_,
        datetime64_, mapping_, datetime_, date_;
    mutable bool warned_ = false;
};

// UTF-8 of a Python str; text that has no UTF-8 form (lone surrogates) gets replacement
// characters rather than failing the write.
std::string utf8Of(PyObject* text);

}  // namespace tarvo::bridge
