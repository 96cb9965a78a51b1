// Bridge, read side: codec tables to DataFrames. Decoded columns come back as numpy arrays that
// own the codec's buffers, so big columns are not copied on the way.
#include "core/parquetbridge.h"
#include "core/parquetbridge_p.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <map>

#include "core/console.h"
#include "core/pybridge.h"
#include "core/settings.h"
#include "parquet/table.h"

namespace py = pybind11;
using namespace tarvo::bridge;
using namespace tarvo::parquetbridge;
namespace pq = tarvo::parquet;

namespace tarvo {

namespace {

// Hands a codec buffer over to numpy without copying it. release() takes the values away from the
// column, so a column converts once, and fillMissing has to run before this. `n` counts elements,
// not bytes, so the dtype must have the width of the stored values.
py::array adopt(pq::Buffer& buffer, const char* dtype, std::size_t n) {
    void* p = buffer.release();
    if (p == nullptr) p = std::malloc(1);  // numpy wants an address even for no rows
    if (p == nullptr) throw std::bad_alloc();
    // The capsule becomes the array's base: the block is freed when the last array or view over it
    // goes. Because a base is given, pybind11 wraps the address instead of copying from it.
    py::capsule owner(p, [](void* q) { std::free(q); });
    return py::array(py::dtype(dtype), {static_cast<py::ssize_t>(n)}, {}, p, owner);
}

// In pandas' masked arrays true means missing, the opposite of isPresent: present, missing,
// present gives 0, 1, 0.
py::array maskOf(const pq::Column& c) {
    py::array_t<bool> mask(static_cast<py::ssize_t>(c.rows));
    auto* m = reinterpret_cast<std::uint8_t*>(mask.mutable_data());
    for (std::size_t i = 0; i < c.rows; ++i) m[i] = c.isPresent(i) ? 0 : 1;
    return mask;
}

// An object array of the texts (or bytes) of a text column; `missing` at the missing rows.
py::array objectsOf(const Py& py, pq::Column& c, PyObject* missing) {
    // With a dictionary the column's own values are codes and the texts lie in the dictionary, so
    // its kind decides between bytes and text.
    const pq::Column& source = c.dictionary ? *c.dictionary : c;
    const bool binary = source.kind == pq::Kind::Binary;
    // Returns a new reference. A row's text runs from its offset to the next one: offsets 0, 2, 5
    // give row 1 the three bytes from 2. Malformed UTF-8 turns into replacement characters instead
    // of failing the load.
    auto make = [&](const pq::Column& col, std::size_t row) -> PyObject* {
        const auto* o = col.values.as<std::int64_t>();
        const char* s = reinterpret_cast<const char*>(col.bytes.data()) + o[row];
        const auto len = static_cast<Py_ssize_t>(o[row + 1] - o[row]);
        PyObject* v =
            binary ? PyBytes_FromStringAndSize(s, len) : PyUnicode_DecodeUTF8(s, len, "replace");
        if (v == nullptr) throw py::error_already_set();
        return v;
    };
    py::array out = py.np.attr("empty")(c.rows, "object");  // holds None
    auto** items = static_cast<PyObject**>(out.mutable_data());
    // Takes over the reference `v`. The slot gets its new object before the old one is released,
    // so it never points to a dead object.
    auto put = [&](std::size_t i, PyObject* v) {
        PyObject* old = items[i];
        items[i] = v;
        Py_XDECREF(old);
    };
    if (c.dictionary) {
        // Each distinct text becomes one object, shared by its rows.
        std::vector<py::object> entries;
        entries.reserve(c.dictionary->rows);
        for (std::size_t e = 0; e < c.dictionary->rows; ++e)
            entries.push_back(py::reinterpret_steal<py::object>(make(*c.dictionary, e)));
        const auto* codes = c.values.as<std::int32_t>();
        // With entries "a" and "b", the codes 1, -1, 1 give "b", missing, "b", and both "b" rows
        // hold the same object. A negative code is sorted out before it can serve as an index. `v`
        // is only borrowed, so each row needs a reference of its own before put() takes it over.
        for (std::size_t i = 0; i < c.rows; ++i) {
            PyObject* v =
                codes[i] < 0 ? missing : entries[static_cast<std::size_t>(codes[i])].ptr();
            Py_INCREF(v);
            put(i, v);
        }
        return out;
    }
    for (std::size_t i = 0; i < c.rows; ++i) {
        if (c.isPresent(i)) {
            // make() already returns an owned reference, so only the shared `missing` needs an
            // extra one.
            put(i, make(c, i));
        } else {
            Py_INCREF(missing);
            put(i, missing);
        }
    }
    return out;
}

// These names are the dtypes given to adopt(), so each must match the width in which the codec
// stores the kind: dates are int32 day counts, times are int64.
const char* numpyName(pq::Kind kind) {
    switch (kind) {
        case pq::Kind::Bool:
            return "bool";
        case pq::Kind::Int8:
            return "int8";
        case pq::Kind::Int16:
            return "int16";
        case pq::Kind::Int32:
            return "int32";
        case pq::Kind::Int64:
            return "int64";
        case pq::Kind::UInt8:
            return "uint8";
        case pq::Kind::UInt16:
            return "uint16";
        case pq::Kind::UInt32:
            return "uint32";
        case pq::Kind::UInt64:
            return "uint64";
        case pq::Kind::Float32:
            return "float32";
        case pq::Kind::Float64:
            return "float64";
        case pq::Kind::Timestamp:
            return "M8[ns]";
        case pq::Kind::Duration:
            return "m8[ns]";
        case pq::Kind::Date:
            return "int32";
        case pq::Kind::Time:
            return "int64";
        default:
            return "object";
    }
}

// Capitals tell the families apart: "Int64" is pandas' nullable integer, while "int64" is numpy's
// plain one and does not match.
bool isNullableIntName(const std::string& t) {
    static const char* const names[] = {"Int8",  "Int16",  "Int32",  "Int64",
                                        "UInt8", "UInt16", "UInt32", "UInt64"};
    for (const char* n : names) {
        if (t == n) return true;
    }
    return false;
}

// Overwrites the missing rows in place and leaves the present ones. T must be as wide as the
// stored elements, and the call must come before adopt() takes the buffer.
template <typename T>
void fillMissing(pq::Column& c, T value) {
    T* v = c.values.mutableAs<T>();
    for (std::size_t i = 0; i < c.rows; ++i) {
        if (!c.isPresent(i)) v[i] = value;
    }
}

// What the pandas metadata says about one field. A default one, with empty type names, stands for
// a field without metadata; toPandas then goes by the stored kind.
struct FieldMeta {
    std::string pandasType;
    std::string numpyType;
    py::object metadata = py::none();
    py::object name = py::none();
    bool known = false;
};

// Declared ahead because the two functions call each other: a nested column goes to nestedObjects,
// whose leaf values come back here as ordinary columns.
py::object toPandas(const Py& py, pq::Column& c, const FieldMeta& meta, bool nullable);

// One Python object per instance of a nested level: lists for lists, lists of (key, value) tuples
// for maps, dicts for structs, None where missing; values as Python scalars.
py::list nestedObjects(const Py& py, pq::Nested& n) {
    using Shape = pq::Nested::Shape;
    // Nullable mode keeps a missing float apart from a stored NaN, because the gaps travel in a
    // mask beside the values.
    if (n.shape == Shape::Value) {
        py::object values = toPandas(py, *n.values, FieldMeta{}, true);
        return py.module.attr("_pylist")(values);
    }
    // Each level converts once: the values' buffers are handed over to Python as they go.
    std::vector<py::list> children;
    std::vector<py::list> parts;
    // The entries level of a map is skipped and its key and value are converted directly, which
    // saves building a dict per entry only to take it apart again.
    if (n.shape == Shape::Map) {
        for (auto& part : n.children.at(0).children) parts.push_back(nestedObjects(py, part));
    } else {
        for (auto& child : n.children) children.push_back(nestedObjects(py, child));
    }
    py::list out;
    for (std::size_t i = 0; i < n.count; ++i) {
        // Testing this before the offsets keeps a missing list (None) apart from an empty one
        // ([]), since both can span no elements.
        if (!n.isPresent(i)) {
            out.append(py::none());
            continue;
        }
        if (n.shape == Shape::Struct) {
            py::dict d;
            for (std::size_t k = 0; k < n.children.size(); ++k)
                d[py::str(n.children[k].name)] = children[k][i];
            out.append(d);
            continue;
        }
        // Offsets count elements of the child level, with one more offset than there are
        // instances: 0, 2, 2, 3 gives the first list elements 0 and 1, the second none and the
        // third element 2.
        const auto from = static_cast<py::ssize_t>(n.offsets[i]);
        const auto to = static_cast<py::ssize_t>(n.offsets[i + 1]);
        if (n.shape == Shape::List) {
            PyObject* slice = PyList_GetSlice(children[0].ptr(), from, to);
            if (slice == nullptr) throw py::error_already_set();
            out.append(py::reinterpret_steal<py::list>(slice));
            continue;
        }
        // A map: its entries are a struct of the key and, when the map has them, the value.
        py::list pairs;
        // Pairs keep the order and any repeated keys, which a dict would merge, and the write side
        // recognises a list of 2-tuples as a map again.
        for (py::ssize_t j = from; j < to; ++j) {
            const auto e = static_cast<std::size_t>(j);
            py::object key = parts.empty() ? py::none() : py::object(parts[0][e]);
            py::object value = parts.size() > 1 ? py::object(parts[1][e]) : py::none();
            pairs.append(py::make_tuple(key, value));
        }
        out.append(pairs);
    }
    return out;
}

// The values of one column as pandas holds them: restored from the pandas metadata when there is
// some, else as pyarrow converts them by default.
py::object toPandas(const Py& py, pq::Column& c, const FieldMeta& meta, bool nullable) {
    const std::string& numpyType = meta.numpyType;
    const std::size_t n = c.rows;

    if (c.kind == pq::Kind::Nested && c.nested) {
        // The pointers are copied one by one because numpy, given the list itself, could turn
        // inner lists of equal length into a second dimension. The list must have one object per
        // row, as PyList_GET_ITEM checks no bounds.
        py::list objects = nestedObjects(py, *c.nested);
        py::array out = py.np.attr("empty")(n, "object");
        auto** items = static_cast<PyObject**>(out.mutable_data());
        for (std::size_t i = 0; i < n; ++i) {
            PyObject* v = PyList_GET_ITEM(objects.ptr(), static_cast<py::ssize_t>(i));
            Py_INCREF(v);
            Py_XDECREF(items[i]);
            items[i] = v;
        }
        return std::move(out);
    }

    if (meta.pandasType == "categorical") {
        bool ordered = false;
        if (py::isinstance<py::dict>(meta.metadata) && meta.metadata.contains("ordered")) {
            ordered = meta.metadata["ordered"].cast<bool>();
        }
        // The values are codes here, and from_codes reads -1 as missing, so no mask is needed. The
        // categories are converted as a plain column of their own.
        if (c.dictionary) {
            FieldMeta plain;
            py::object categories = py.pd.attr("Index")(toPandas(py, *c.dictionary, plain, false));
            py::array codes = adopt(c.values, "int32", n);
            return py.pd.attr("Categorical")
                .attr("from_codes")(codes, py::arg("categories") = categories,
                                    py::arg("ordered") = ordered);
        }
        // Without a dictionary pandas derives the categories from the values, so a category that
        // no row uses does not come back.
        FieldMeta plain;
        return py.pd.attr("Categorical")(toPandas(py, c, plain, false),
                                         py::arg("ordered") = ordered);
    }

    switch (c.kind) {
        case pq::Kind::String:
        case pq::Kind::Binary: {
            // Text becomes a StringArray with pd.NA at the gaps when the metadata or the caller
            // asks for it, else an object array with None. Bytes stay an object array even in
            // nullable mode.
            const bool asString = c.kind == pq::Kind::String && (numpyType == "string" || nullable);
            py::array objects = objectsOf(py, c, asString ? py.na.ptr() : Py_None);
            if (asString) return py.pd.attr("arrays").attr("StringArray")(objects);
            return std::move(objects);
        }
        case pq::Kind::Decimal: {
            py::array objects = objectsOf(py, c, Py_None);
            return py.module.attr("_decimals")(objects);
        }
        case pq::Kind::Date: {
            // Day counts have no value that means missing, so the gaps go along as a mask.
            py::array mask = maskOf(c);
            py::array days = adopt(c.values, "int32", n);
            return py.module.attr("_dates")(days, mask);
        }
        case pq::Kind::Time: {
            py::array mask = maskOf(c);
            py::array ns = adopt(c.values, "int64", n);
            return py.module.attr("_times")(ns, mask);
        }
        case pq::Kind::Timestamp:
        case pq::Kind::Duration: {
            if (c.kind == pq::Kind::Timestamp && (!c.wide.empty() || numpyType == "object")) {
                // Years pandas' nanoseconds cannot hold: Python date-times in an object column,
                // and the user told so, rather than missing values. An object column of
                // date-times saved by us stays one.
                if (c.wide.empty()) c.wide.assign(n, 0);
                py::array mask = maskOf(c);
                // A column that came here only for its object type has just had `wide` filled with
                // a zero per row, so the helper gets an entry for each value either way.
                py::bytes wide(reinterpret_cast<const char*>(c.wide.data()), c.wide.size());
                py::array values = adopt(c.values, "int64", n);
                py::tuple r = py.module.attr("_wide_times")(values, wide, mask, c.utc);
                // The helper returns the values, then the number kept as Python date-times, then
                // the number lost. The user hears of a count only when it is above zero.
                const auto kept = r[1].cast<std::size_t>();
                const auto lost = r[2].cast<std::size_t>();
                const QString column = QString::fromStdString(c.name);
                if (kept > 0)
                    console::line(QStringLiteral("⚠️ Column '%1': %2 date-time(s) lie outside the "
                                                 "years 1677 to 2262 a pandas datetime column "
                                                 "holds; the column holds Python date-times "
                                                 "(object) instead.")
                                      .arg(column)
                                      .arg(kept));
                if (lost > 0)
                    console::line(QStringLiteral("⚠️ Column '%1': %2 date-time(s) lie outside the "
                                                 "years 1 to 9999 Python holds; they are missing.")
                                      .arg(column)
                                      .arg(lost));
                return r[0];
            }
            // NaT is the smallest int64, so once it stands in the gaps the array needs no mask.
            fillMissing<std::int64_t>(c, kNaT);
            py::array values = adopt(c.values, numpyName(c.kind), n);
            if (c.kind == pq::Kind::Timestamp && (c.utc || meta.pandasType == "datetimetz")) {
                // The metadata's zone name replaces "UTC" only when it is text. A column marked
                // UTC by a writer that left no pandas metadata therefore stays in UTC.
                std::string tz = "UTC";
                if (py::isinstance<py::dict>(meta.metadata) && meta.metadata.contains("timezone") &&
                    py::isinstance<py::str>(meta.metadata["timezone"])) {
                    tz = meta.metadata["timezone"].cast<std::string>();
                }
                return py.module.attr("_utc_times")(values, tz);
            }
            return std::move(values);
        }
        default:
            break;
    }

    // Numbers and booleans.
    const bool isInt =
        c.kind != pq::Kind::Bool && c.kind != pq::Kind::Float32 && c.kind != pq::Kind::Float64;
    // Only the metadata tells that these integers are durations. rfind from position 0 is a prefix
    // test, so "timedelta64[ns]" matches.
    if (c.kind == pq::Kind::Int64 && numpyType.rfind("timedelta64", 0) == 0) {
        fillMissing<std::int64_t>(c, kNaT);
        return adopt(c.values, "int64", n).attr("view")("m8[ns]");
    }
    // The capitalised names and "boolean" are pandas' nullable types, so a column saved as one
    // gets it back even when it has no gaps.
    const bool wantMasked =
        nullable || (isInt && isNullableIntName(numpyType)) ||
        (c.kind == pq::Kind::Bool && numpyType == "boolean") ||
        (!isInt && c.kind != pq::Kind::Bool && (numpyType == "Float32" || numpyType == "Float64"));
    if (wantMasked) {
        py::array mask = maskOf(c);
        py::array values = adopt(c.values, numpyName(c.kind), n);
        if (c.kind == pq::Kind::Bool)
            return py.pd.attr("arrays").attr("BooleanArray")(values, mask);
        if (isInt) {
            // The file may hold a wider type than the frame had. "Int16" becomes "int" + "16" and
            // "UInt8" becomes "uint" + "8"; astype copies nothing when the width already fits.
            if (isNullableIntName(numpyType)) {
                const std::string target = numpyType[0] == 'I' ? "int" + numpyType.substr(3)
                                                               : "uint" + numpyType.substr(4);
                values = values.attr("astype")(target, py::arg("copy") = false);
            }
            return py.pd.attr("arrays").attr("IntegerArray")(values, mask);
        }
        if (numpyType == "Float32" || numpyType == "Float64") {
            values = values.attr("astype")(numpyType == "Float32" ? "float32" : "float64",
                                           py::arg("copy") = false);
        }
        return py.pd.attr("arrays").attr("FloatingArray")(values, mask);
    }
    // Floats only get NaN in their gaps and carry on to the plain path below. Booleans and
    // integers have no such marker in numpy, so their branches return.
    if (c.hasNulls()) {
        if (c.kind == pq::Kind::Float32) {
            fillMissing<float>(c, std::numeric_limits<float>::quiet_NaN());
        } else if (c.kind == pq::Kind::Float64) {
            fillMissing<double>(c, std::numeric_limits<double>::quiet_NaN());
        } else if (c.kind == pq::Kind::Bool && numpyType != "object") {
            // A nullable boolean: an object column of True/False/None would be saved back as
            // the texts "True"/"False".
            py::array mask = maskOf(c);
            py::array values = adopt(c.values, numpyName(c.kind), n);
            return py.pd.attr("arrays").attr("BooleanArray")(values, mask);
        } else if (c.kind == pq::Kind::Bool) {
            // pandas wrote an object column of True, False and None: it gets that back.
            py::array out = py.np.attr("empty")(n, "object");
            auto** items = static_cast<PyObject**>(out.mutable_data());
            for (std::size_t i = 0; i < n; ++i) {
                // True, False and None are shared objects, so every slot takes a reference of its
                // own.
                PyObject* v = !c.isPresent(i)           ? Py_None
                              : c.values.data()[i] != 0 ? Py_True
                                                        : Py_False;
                Py_INCREF(v);
                PyObject* old = items[i];
                items[i] = v;
                Py_XDECREF(old);
            }
            return std::move(out);
        } else if (numpyType.rfind("float", 0) != 0) {
            // Integers with gaps keep their width as a nullable integer (Int32 stays Int32), so
            // a load then save gives back the same type; as floats they would come back double.
            py::array mask = maskOf(c);
            py::array values = adopt(c.values, numpyName(c.kind), n);
            return py.pd.attr("arrays").attr("IntegerArray")(values, mask);
        } else {
            // pandas stored these integers as floats with NaN: floats they stay.
            py::array mask = maskOf(c);
            py::array values = adopt(c.values, numpyName(c.kind), n);
            return py.module.attr("_ints_with_gaps")(values, mask);
        }
    }
    py::array values = adopt(c.values, numpyName(c.kind), n);
    // Another writer may store a narrower type in a wider one (int16 in INT32, ...).
    if (!numpyType.empty() && meta.pandasType != "categorical") {
        static const char* const plain[] = {"int8",    "int16",   "int32",   "int64",
                                            "uint8",   "uint16",  "uint32",  "uint64",
                                            "float16", "float32", "float64", "bool"};
        for (const char* p : plain) {
            // Comparing the names first spares the usual column a copy. A float16 column, which
            // the write side stores as float32, is narrowed back here, and integers noted as
            // "float64" become floats. Names outside the list, such as "object", change nothing.
            if (numpyType == p && numpyType != numpyName(c.kind)) {
                return values.attr("astype")(numpyType);
            }
        }
    }
    return std::move(values);
}

// Indexes the metadata by the column's name in the file. Parts of an unexpected form are skipped
// rather than failing the load, and of two entries for one field the later wins.
std::map<std::string, FieldMeta> fieldMetadata(const py::object& pandas) {
    std::map<std::string, FieldMeta> out;
    if (!py::isinstance<py::dict>(pandas) || !pandas.contains("columns")) return out;
    py::object columns = pandas["columns"];
    if (!py::isinstance<py::list>(columns)) return out;
    for (auto entry : columns) {
        if (!py::isinstance<py::dict>(entry)) continue;
        auto d = py::reinterpret_borrow<py::dict>(entry);
        FieldMeta m;
        m.known = true;
        auto text = [&](const char* key) {
            return d.contains(key) && py::isinstance<py::str>(d[key]) ? d[key].cast<std::string>()
                                                                      : std::string();
        };
        m.pandasType = text("pandas_type");
        m.numpyType = text("numpy_type");
        if (d.contains("metadata")) m.metadata = d["metadata"];
        if (d.contains("name")) m.name = d["name"];
        // field_name is the name in the file and `name` the label in the frame; the label stands
        // in when field_name is absent or empty.
        std::string field = text("field_name");
        if (field.empty() && d.contains("name") && py::isinstance<py::str>(d["name"]))
            field = text("name");
        out[field] = m;
    }
    return out;
}

// A text value as a Python object: the str header and the pointer to it in an object column.
constexpr std::uint64_t kTextObjectBytes = 64;

std::uint64_t buffersOf(const pq::Column& c) {
    std::uint64_t n = c.values.size() + c.bytes.size() + c.valid.size() + c.wide.size();
    if (c.dictionary) n += buffersOf(*c.dictionary);
    return n;
}

// The read's table and the frame made of it are held together for a moment: a table whose texts
// would not fit beside it as Python objects is refused before any object is made.
void requireConversionFits(const pq::Table& table, const pq::ReadOptions& options) {
    std::uint64_t need = 0;
    // The sum stops at the largest uint64 instead of wrapping around, which would make a huge need
    // look small.
    const auto add = [&need](std::uint64_t n) {
        need = need > ~std::uint64_t{0} - n ? ~std::uint64_t{0} : need + n;
    };
    for (const pq::Column& c : table.columns) {
        add(buffersOf(c));
        if (c.kind != pq::Kind::String && c.kind != pq::Kind::Binary) continue;
        if (c.dictionary) {
            // One object per distinct text, shared by its rows.
            add(c.rows * 8);
            // 1000 rows over 10 texts of 50 bytes in all count 8000 for the pointers and 640 + 50
            // for the objects. Without a dictionary each row counts its own 64 bytes.
            add(c.dictionary->rows * kTextObjectBytes + c.dictionary->bytes.size());
        } else {
            add(c.rows * kTextObjectBytes + c.bytes.size());
        }
    }
    if (need <= options.memoryLimit) return;
    // Rounds up to whole MiB: 1048576 bytes read "1 MiB", one byte more reads "2 MiB".
    const auto mib = [](std::uint64_t b) {
        return std::to_string((b >> 20) + ((b & ((std::uint64_t{1} << 20) - 1)) != 0 ? 1 : 0)) +
               " MiB";
    };
    throw pq::ParquetError(
        (options.tableName.empty() ? std::string("the table") : "table '" + options.tableName + "'") +
        " needs more than " + mib(need) + " of memory to load, beyond the limit of " +
        mib(options.memoryLimit) + " a load may take (load/memory_limit_mb in tarvo.conf)");
}

// The schema is read first because the pandas metadata in it decides which columns to fetch and
// which to leave dictionary-encoded. Then the table is decoded, converted column by column and
// given its labels. `data` must stay valid throughout, which readSource sees to.
py::object readFrame(const Py& py, const std::uint8_t* data, std::size_t size,
                     const py::object& columns, bool nullable, const std::string& tableName) {
    pq::Table schema = pq::readSchema(data, size);
    py::object pandas = py::none();
    for (const auto& kv : schema.metadata) {
        if (kv.key != "pandas") continue;
        try {
            pandas = py::module_::import("json").attr("loads")(py::bytes(kv.value));
        } catch (py::error_already_set&) {
            pandas = py::none();  // unreadable metadata: read the file as another writer's
        }
    }
    const auto fields = fieldMetadata(pandas);
    py::list indexColumns;
    if (py::isinstance<py::dict>(pandas) && pandas.contains("index_columns") &&
        py::isinstance<py::list>(pandas["index_columns"])) {
        indexColumns = pandas["index_columns"];
    }
    auto inFile = [&](const std::string& name) {
        for (const auto& c : schema.columns) {
            if (c.name == name) return true;
        }
        return false;
    };

    pq::ReadOptions options;
    options.memoryLimit = InstallationSettings::load().loadMemoryLimitBytes();
    options.tableName = tableName;
    // Each text becomes a Python object (its header, its characters, a pointer in the column).
    options.textValueCost = kTextObjectBytes;
    options.textByteCopies = 1;
    if (!columns.is_none()) {
        options.selectColumns = true;
        for (auto c : columns) options.columns.push_back(py::str(c));
        // Index columns are fetched even when the caller did not ask for them, or the frame would
        // lose its row labels. Ranges are dicts in the metadata and need no column; names not in
        // the file or already listed are passed over.
        for (auto entry : indexColumns) {
            if (!py::isinstance<py::str>(entry)) continue;
            const std::string name = entry.cast<std::string>();
            if (inFile(name) && std::find(options.columns.begin(), options.columns.end(), name) ==
                                    options.columns.end()) {
                options.columns.push_back(name);
            }
        }
    }
    // The callback refers to `fields`, so that map must live until the read is over.
    options.keepDictionary = [&](const std::string& name) {
        const auto it = fields.find(name);
        return it != fields.end() && it->second.pandasType == "categorical";
    };
    pq::Table table = pq::readBuffer(data, size, options);
    requireConversionFits(table, options);
    for (const std::string& note : table.notes)
        console::line(QStringLiteral("⚠️ %1: %2.").arg(
            tableName.empty() ? QStringLiteral("Parquet file") : QString::fromStdString(tableName),
            QString::fromStdString(note)));

    std::vector<py::object> arrays;
    arrays.reserve(table.columns.size());
    // toPandas moves the buffers out of each column, so from here on the table serves only for its
    // column names and row count.
    for (auto& c : table.columns) {
        const auto it = fields.find(c.name);
        arrays.push_back(toPandas(py, c, it != fields.end() ? it->second : FieldMeta{}, nullable));
    }

    // Row labels: stored columns and ranges named by the metadata.
    std::vector<bool> isIndex(table.columns.size(), false);
    py::list levels;
    py::list levelNames;
    bool usable = indexColumns.size() > 0;
    for (auto entry : indexColumns) {
        if (py::isinstance<py::str>(entry)) {
            const std::string name = entry.cast<std::string>();
            // Columns already taken are skipped, so two levels of the same name use two columns,
            // in file order.
            std::size_t k = 0;
            while (k < table.columns.size() && (table.columns[k].name != name || isIndex[k])) ++k;
            if (k == table.columns.size()) {
                usable = false;
                break;
            }
            isIndex[k] = true;
            levels.append(arrays[k]);
            const auto it = fields.find(name);
            levelNames.append(it != fields.end() ? it->second.name : py::none());
        } else if (py::isinstance<py::dict>(entry) && entry.contains("kind") &&
                   py::str(entry["kind"]).cast<std::string>() == "range") {
            py::object range =
                py.pd.attr("RangeIndex")(entry["start"], entry["stop"], entry["step"]);
            // A range of another length cannot label these rows: start 0, stop 10, step 2 fits
            // five rows only. One unusable level drops the whole stored index.
            if (static_cast<std::size_t>(py::len(range)) != table.rows) {
                usable = false;
                break;
            }
            levels.append(range);
            levelNames.append(entry.contains("name") ? py::object(entry["name"])
                                                     : py::object(py::none()));
        } else {
            usable = false;
            break;
        }
    }
    py::object index;
    if (!usable) {
        // Columns already claimed as levels go back among the data, so nothing is lost when the
        // index cannot be rebuilt.
        std::fill(isIndex.begin(), isIndex.end(), false);
        index = py.pd.attr("RangeIndex")(table.rows);
    } else if (levels.size() == 1) {
        py::object level = levels[0];
        index = py::isinstance(level, py.pd.attr("RangeIndex"))
                    ? level.attr("rename")(levelNames[0])
                    : py.pd.attr("Index")(level, py::arg("name") = levelNames[0],
                                          py::arg("copy") = false);
    } else {
        index = py.pd.attr("MultiIndex").attr("from_arrays")(levels, py::arg("names") = levelNames);
    }

    py::dict data_;
    py::list names;
    // `k` counts the table's columns and `at` those that become data. The dict is keyed by
    // position because labels may repeat and equal keys would overwrite each other; the real
    // labels are set at the end, in the same order.
    for (std::size_t k = 0, at = 0; k < table.columns.size(); ++k) {
        if (isIndex[k]) continue;
        py::object values = arrays[k];
        // An object column stays one: the frame would otherwise turn date-times that pandas
        // holds into a datetime64 column.
        if (py::isinstance<py::array>(values) &&
            py::reinterpret_borrow<py::array>(values).dtype().kind() == 'O') {
            // The series carries the frame's own index because pandas aligns a Series by its
            // labels when it builds a frame.
            values = py.pd.attr("Series")(values, py::arg("index") = index,
                                          py::arg("dtype") = "object", py::arg("copy") = false);
        }
        data_[py::int_(at++)] = values;
        const auto it = fields.find(table.columns[k].name);
        // The metadata can hold a label that is not text, such as the number 5, while names in the
        // file are text. A null label falls back to the file's name.
        names.append(it != fields.end() && !it->second.name.is_none()
                         ? it->second.name
                         : py::object(py::str(table.columns[k].name)));
    }
    py::object df =
        py.pd.attr("DataFrame")(data_, py::arg("index") = index, py::arg("copy") = false);
    // With tupleize_cols off, labels that are tuples stay single labels instead of becoming
    // several levels.
    py::object labels =
        py.pd.attr("Index")(names, py::arg("dtype") = "object", py::arg("tupleize_cols") = false);
    if (py::isinstance<py::dict>(pandas) && pandas.contains("column_indexes") &&
        py::isinstance<py::list>(pandas["column_indexes"]) &&
        py::len(pandas["column_indexes"]) == 1) {
        py::object first = pandas["column_indexes"].attr("__getitem__")(0);
        if (py::isinstance<py::dict>(first) && first.contains("name"))
            labels.attr("name") = first["name"];
    }
    df.attr("columns") = labels;
    return df;
}

}  // namespace

namespace parquetbridge {

// A str is mapped as a file and anything else is read through the buffer protocol. Codec errors
// and failed allocations leave as ParquetError, while Python errors pass through unchanged.
// raiseParquetError does not return, so the handlers need no value.
py::object readSource(const py::object& source, const py::object& columns, bool nullable) {
    Py py;
    try {
        if (py::isinstance<py::str>(source)) {
            const std::string path = source.cast<std::string>();
            pq::MappedFile file(path);
            try {
                // A project's table is named by its file.
                const std::string table = QFileInfo(QString::fromStdString(path))
                                              .completeBaseName()
                                              .toStdString();
                // completeBaseName drops only the last suffix: "sales.old.parquet" is called
                // "sales.old" in messages.
                return readFrame(py, file.data(), file.size(), columns, nullable, table);
            } catch (const pq::ParquetError& e) {
                throw pq::ParquetError(path + ": " + e.what());
            }
        }
        py::buffer buffer = py::reinterpret_borrow<py::buffer>(source);
        // `info` holds the view on the caller's memory until the read is done. Its size counts
        // items, hence the multiplication by itemsize.
        py::buffer_info info = buffer.request();
        return readFrame(py, static_cast<const std::uint8_t*>(info.ptr),
                         static_cast<std::size_t>(info.size * info.itemsize), columns, nullable,
                         std::string());
    } catch (const pq::ParquetError& e) {
        raiseParquetError(e.what());
    } catch (const std::bad_alloc&) {
        raiseParquetError("not enough memory to read the file");
    }
}

}  // namespace parquetbridge

// Loads all columns with nullable mode off. Python errors go through toError, so callers need not
// know pybind11's exception type.
PyRef readParquet(const QString& path) {
    if (!QFileInfo::exists(path)) {
        // As pd.read_parquet says it, so a load reports the same text either way.
        throw PyError(QStringLiteral("FileNotFoundError"),
                      QStringLiteral("[Errno 2] No such file or directory: '%1'").arg(path),
                      QString());
    }
    try {
        return toRef(readSource(py::str(utf8(path)), py::none(), false));
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

}  // namespace tarvo
