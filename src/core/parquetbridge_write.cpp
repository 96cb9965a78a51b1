// Bridge, write side: DataFrames to codec tables. Numeric columns go to the codec straight from
// their numpy buffers, so big columns are not copied on the way.
#include "core/parquetbridge.h"
#include "core/parquetbridge_p.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/console.h"
#include "core/objecttext.h"
#include "core/pybridge.h"
#include "parquet/table.h"

namespace py = pybind11;
using namespace tarvo::bridge;
using namespace tarvo::parquetbridge;
namespace pq = tarvo::parquet;

namespace tarvo {

namespace {

// Wraps a Python reference for code that knows nothing of Python. Dropping the last copy releases
// the object, so that has to happen while the GIL is held.
std::shared_ptr<void> keepAlive(py::object o) {
    return {new py::object(std::move(o)), [](void* p) { delete static_cast<py::object*>(p); }};
}

// The codec reads raw memory, so the values must lie side by side in native byte order. A column
// that is a strided slice of a larger block gets copied here; one that is already contiguous does
// not.
py::array contiguous(const Py& py, py::handle values) {
    py::array a = py.np.attr("ascontiguousarray")(values);
    if (!a.dtype().attr("isnative").cast<bool>())
        a = a.attr("astype")(a.dtype().attr("newbyteorder")("="));
    return a;
}

// The buffer points into the array and holds a reference to it instead of a copy. The array must
// therefore stay unchanged until the table has been written.
pq::Buffer borrow(const py::array& a) {
    return pq::Buffer::borrow(a.data(), static_cast<std::size_t>(a.nbytes()), keepAlive(a));
}

// Maps numpy's kind letter and item size to a codec kind. Sizes without a case, such as 2-byte or
// extended floats, drop through to nullopt, and the caller raises the error.
std::optional<pq::Kind> numericKind(char kind, py::ssize_t size) {
    if (kind == 'b' && size == 1) return pq::Kind::Bool;
    if (kind == 'i') {
        switch (size) {
            case 1:
                return pq::Kind::Int8;
            case 2:
                return pq::Kind::Int16;
            case 4:
                return pq::Kind::Int32;
            case 8:
                return pq::Kind::Int64;
        }
    }
    if (kind == 'u') {
        switch (size) {
            case 1:
                return pq::Kind::UInt8;
            case 2:
                return pq::Kind::UInt16;
            case 4:
                return pq::Kind::UInt32;
            case 8:
                return pq::Kind::UInt64;
        }
    }
    if (kind == 'f' && size == 4) return pq::Kind::Float32;
    if (kind == 'f' && size == 8) return pq::Kind::Float64;
    return std::nullopt;
}

// Valid bytes (1 = present) from a numpy mask (true = missing); empty when nothing is missing.
pq::Buffer validFromMask(const py::array& mask) {
    const auto n = static_cast<std::size_t>(mask.size());
    const auto* m = static_cast<const std::uint8_t*>(mask.data());
    // The first pass only looks for a missing row, so a column without gaps allocates nothing. A
    // mask of 0, 1, 0 becomes 1, 0, 1.
    std::size_t i = 0;
    while (i < n && m[i] == 0) ++i;
    if (i == n) return {};
    pq::Buffer valid = pq::Buffer::allocate(n);
    std::uint8_t* v = valid.mutableData();
    for (std::size_t k = 0; k < n; ++k) v[k] = m[k] == 0 ? 1 : 0;
    return valid;
}

// Valid bytes for int64 times whose missing marker is NaT.
pq::Buffer validFromNaT(const std::int64_t* values, std::size_t n) {
    // NaT is the smallest int64, so an ordinary comparison finds it. The values keep the marker;
    // the valid bytes are what tell the codec of the gap.
    std::size_t i = 0;
    while (i < n && values[i] != kNaT) ++i;
    if (i == n) return {};
    pq::Buffer valid = pq::Buffer::allocate(n);
    std::uint8_t* v = valid.mutableData();
    for (std::size_t k = 0; k < n; ++k) v[k] = values[k] == kNaT ? 0 : 1;
    return valid;
}

// isnan is needed because NaN compares unequal even to itself. The NaNs remain in the values, and
// the valid bytes mark their rows as missing.
template <typename T>
pq::Buffer validFromNaN(const T* values, std::size_t n) {
    std::size_t i = 0;
    while (i < n && !std::isnan(values[i])) ++i;
    if (i == n) return {};
    pq::Buffer valid = pq::Buffer::allocate(n);
    std::uint8_t* v = valid.mutableData();
    for (std::size_t k = 0; k < n; ++k) v[k] = std::isnan(values[k]) ? 0 : 1;
    return valid;
}

// Adds one text at `used` and moves `used` on. The buffer may be longer than what is in use, so
// callers cut it to `used` once all rows are in.
void appendUtf8(PyObject* text, pq::Buffer& bytes, std::size_t& used) {
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(text, &len);
    // Owns the replacement bytes, since `s` may point into them until the copy below is done.
    py::object replaced;
    if (s == nullptr) {
        // Lone surrogates (file names read with surrogateescape) have no UTF-8 form.
        PyErr_Clear();
        // The failed conversion left a Python error set, which had to be cleared before this call.
        // Each character that cannot be encoded becomes "?", so one odd file name does not stop
        // the save.
        replaced =
            py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text, "utf-8", "replace"));
        if (!replaced) throw py::error_already_set();
        s = PyBytes_AS_STRING(replaced.ptr());
        len = PyBytes_GET_SIZE(replaced.ptr());
    }
    if (used + static_cast<std::size_t>(len) > bytes.size())
        bytes.resize(used + static_cast<std::size_t>(len));
    if (len > 0) std::memcpy(bytes.mutableData() + used, s, static_cast<std::size_t>(len));
    used += static_cast<std::size_t>(len);
}

void appendBytes(const std::string& text, pq::Buffer& bytes, std::size_t& used) {
    if (used + text.size() > bytes.size()) bytes.resize(used + text.size());
    if (!text.empty()) std::memcpy(bytes.mutableData() + used, text.data(), text.size());
    used += text.size();
}

// A column of Python objects: text, other values by the text form a project save gives them
// (ObjectText), or bytes when every present value is bytes.
pq::Column objectColumn(const Py& py, const py::array& values, const std::string& name,
                        bool& binary) {
    pq::Column c;
    c.name = name;
    const auto n = static_cast<std::size_t>(values.size());
    auto* const* items = static_cast<PyObject* const*>(values.data());
    // None, pd.NA, pd.NaT and a float NaN all count as missing; the first three are single
    // objects, so comparing pointers is enough.
    auto missing = [&](PyObject* o) {
        return o == Py_None || o == py.na.ptr() || o == py.nat.ptr() ||
               (PyFloat_Check(o) && std::isnan(PyFloat_AS_DOUBLE(o)));
    };
    binary = false;
    // The first present value makes the guess and the next loop checks it against the rest. One
    // value that is not bytes turns the whole column into text, and a column with nothing present
    // is text too.
    for (std::size_t i = 0; i < n; ++i) {
        if (missing(items[i])) continue;
        binary = PyBytes_Check(items[i]) != 0;
        break;
    }
    for (std::size_t i = 0; binary && i < n; ++i) {
        if (!missing(items[i]) && PyBytes_Check(items[i]) == 0) binary = false;
    }
    c.kind = binary ? pq::Kind::Binary : pq::Kind::String;
    c.rows = n;
    c.values = pq::Buffer::allocate((n + 1) * sizeof(std::int64_t));
    auto* offsets = c.values.mutableAs<std::int64_t>();
    pq::Buffer valid;
    std::size_t used = 0;
    std::optional<ObjectText> toText;  // looked up at the first value that is no text
    std::string text;
    // The valid bytes come into being at the first gap, with all rows set to present, so a column
    // without gaps keeps an empty buffer.
    auto markMissing = [&](std::size_t i) {
        if (valid.empty()) {
            valid = pq::Buffer::allocate(n);
            std::memset(valid.mutableData(), 1, n);
        }
        valid.mutableData()[i] = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* o = items[i];
        if (missing(o)) {
            markMissing(i);
        } else if (binary) {
            const auto len = static_cast<std::size_t>(PyBytes_GET_SIZE(o));
            if (used + len > c.bytes.size()) c.bytes.resize(used + len);
            if (len > 0) std::memcpy(c.bytes.mutableData() + used, PyBytes_AS_STRING(o), len);
            used += len;
        } else if (PyUnicode_Check(o)) {
            appendUtf8(o, c.bytes, used);
        } else {
            // The converter is made once and kept for the later rows. A value for which it returns
            // false is stored as missing.
            if (!toText) toText.emplace();
            if (toText->toUtf8(py::handle(o), text))
                appendBytes(text, c.bytes, used);
            else
                markMissing(i);
        }
        // Missing rows get an end offset as well, equal to the one before: "ab", None, "c" end at
        // 2, 2 and 3.
        offsets[i + 1] = static_cast<std::int64_t>(used);
    }
    // Cuts off room beyond the last text, so the buffer's size equals the final offset.
    c.bytes.resize(used);
    c.valid = std::move(valid);
    return c;
}

// ---------------------------------------------------------------- nested object columns

// The shape the values of an object column share: lists, maps (lists of (key, value) tuples),
// structs (dicts with text keys) and scalar leaves the codec writes.
struct NestedShape {
    // Unknown means that only missing values were seen and EmptyList that only empty lists were.
    // Both are provisional: unify replaces them when a fuller shape turns up, and build settles
    // those that remain.
    enum class K { Unknown, EmptyList, Leaf, List, Map, Struct };
    K k = K::Unknown;
    // Has a meaning only when `k` is Leaf.
    pq::Kind leaf = pq::Kind::Int64;
    std::vector<std::string> fields;    // Struct
    std::vector<NestedShape> children;  // List: element; Map: key, value; Struct: fields
};

// Works in two stages. shapeOf describes each value and unify merges the results into one shape
// for the column; build then walks all values once more along that shape and makes the codec's
// levels. The `Py` passed in is held by reference and must outlive the object.
class NestedInference {
public:
    explicit NestedInference(const Py& py)
        : py_(py),
          datetime_(py::module_::import("datetime").attr("datetime")),
          date_(py::module_::import("datetime").attr("date")),
          timestamp_(py.pd.attr("Timestamp")),
          npBool_(py.np.attr("bool_")),
          npInteger_(py.np.attr("integer")),
          npFloating_(py.np.attr("floating")) {}

    // A null pointer counts as missing too: build passes one for each field of a struct that is
    // itself missing.
    bool missing(PyObject* o) const {
        return o == nullptr || o == Py_None || o == py_.na.ptr() || o == py_.nat.ptr() ||
               (PyFloat_Check(o) && std::isnan(PyFloat_AS_DOUBLE(o)));
    }

    // The shape of one value, or false with the reason in `why`.
    bool shapeOf(PyObject* o, NestedShape& out, int depth) {
        // Also ends the recursion for a list or dict that contains itself.
        if (depth > 50) return fail("its values nest too deeply");
        out = NestedShape{};
        // `out` stays Unknown, which fits any other shape.
        if (missing(o)) return true;
        // Only exact lists are taken. Subclasses, and tuples outside a map, end in the
        // unsupported-type branch below.
        if (PyList_CheckExact(o)) {
            const Py_ssize_t n = PyList_GET_SIZE(o);
            if (n == 0) {
                out.k = NestedShape::K::EmptyList;
                return true;
            }
            // A list of 2-tuples is a map as the reader gives maps back.
            bool pairs = true;
            for (Py_ssize_t i = 0; i < n && pairs; ++i) {
                PyObject* e = PyList_GET_ITEM(o, i);
                pairs = PyTuple_CheckExact(e) && PyTuple_GET_SIZE(e) == 2;
            }
            // [("a", 1), ("b", None)] gives a map with text keys and integer values; the None is
            // Unknown and leaves the value shape as it was.
            if (pairs) {
                out.k = NestedShape::K::Map;
                out.children.resize(2);
                for (Py_ssize_t i = 0; i < n; ++i) {
                    PyObject* e = PyList_GET_ITEM(o, i);
                    NestedShape key, value;
                    // This test comes first because shapeOf accepts a missing value, and the
                    // message would then be about plain values instead.
                    if (missing(PyTuple_GET_ITEM(e, 0))) return fail("a map has a missing key");
                    if (!shapeOf(PyTuple_GET_ITEM(e, 0), key, depth + 1)) return false;
                    if (key.k != NestedShape::K::Leaf) return fail("map keys must be plain values");
                    if (!shapeOf(PyTuple_GET_ITEM(e, 1), value, depth + 1)) return false;
                    if (!unify(out.children[0], key) || !unify(out.children[1], value))
                        return false;
                }
                return true;
            }
            out.k = NestedShape::K::List;
            out.children.resize(1);
            for (Py_ssize_t i = 0; i < n; ++i) {
                NestedShape e;
                if (!shapeOf(PyList_GET_ITEM(o, i), e, depth + 1)) return false;
                if (!unify(out.children[0], e)) return false;
            }
            return true;
        }
        if (PyDict_CheckExact(o)) {
            if (PyDict_GET_SIZE(o) == 0) return fail("a dict without keys has no Parquet form");
            out.k = NestedShape::K::Struct;
            PyObject *key, *value;
            Py_ssize_t pos = 0;
            // PyDict_Next lends the key and value without giving references. Fields are listed in
            // the dict's own order, with fields[k] belonging to children[k].
            while (PyDict_Next(o, &pos, &key, &value)) {
                if (!PyUnicode_Check(key)) return fail("a dict has a key that is not text");
                out.fields.push_back(utf8Of(key));
                NestedShape v;
                if (!shapeOf(value, v, depth + 1)) return false;
                out.children.push_back(std::move(v));
            }
            return true;
        }
        out.k = NestedShape::K::Leaf;
        // Booleans come before integers because Python's bool is a subclass of int. The numpy
        // scalar types are tested beside the Python ones, since most of them do not derive from
        // those.
        if (PyBool_Check(o) || py::isinstance(o, npBool_)) {
            out.leaf = pq::Kind::Bool;
        } else if (PyLong_Check(o) || py::isinstance(o, npInteger_)) {
            // The conversion turns a numpy integer into a Python int. The range is that of a
            // signed 64-bit number, so 2**63 is refused while 2**63 - 1 fits.
            py::int_ whole = py::reinterpret_borrow<py::object>(o);
            int overflow = 0;
            PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
            if (overflow != 0) return fail("an integer does not fit 64 bits");
            out.leaf = pq::Kind::Int64;
        } else if (PyFloat_Check(o) || py::isinstance(o, npFloating_)) {
            out.leaf = pq::Kind::Float64;
        } else if (PyUnicode_Check(o)) {
            out.leaf = pq::Kind::String;
        } else if (PyBytes_Check(o)) {
            out.leaf = pq::Kind::Binary;
        } else if (py::isinstance(o, timestamp_) ||
                   py::isinstance(py::handle(o), datetime_)) {
            if (!py::handle(o).attr("tzinfo").is_none())
                return fail("a date-time in a list, map or struct carries a time zone");
            out.leaf = pq::Kind::Timestamp;
        } else if (py::isinstance(py::handle(o), date_)) {
            // Reached only after the date-time test, because datetime is a subclass of date and
            // would otherwise lose its time of day.
            out.leaf = pq::Kind::Date;
        } else {
            return fail("it holds a value of type " +
                        std::string(py::str(py::type::handle_of(o).attr("__name__"))) +
                        " that Parquet lists, maps and structs do not take");
        }
        return true;
    }

    // Merges `b` into `a`: missing and empty values fit any shape; integers widen to floats.
    bool unify(NestedShape& a, const NestedShape& b) {
        using K = NestedShape::K;
        // `b` saw only missing values and has nothing to add. The case below is the mirror image,
        // where `a` knows nothing yet and takes all of `b`.
        if (b.k == K::Unknown) return true;
        if (a.k == K::Unknown) {
            a = b;
            return true;
        }
        if (b.k == K::EmptyList) return a.k == K::EmptyList || a.k == K::List || a.k == K::Map
                                             ? true
                                             : fail("its values are not all of one shape");
        // An empty list does not show whether it is a list or a map, so the first value with
        // content decides.
        if (a.k == K::EmptyList && (b.k == K::List || b.k == K::Map)) {
            a = b;
            return true;
        }
        if (a.k != b.k) return fail("its values are not all of one shape");
        switch (a.k) {
            case K::Leaf:
                if (a.leaf == b.leaf) return true;
                // A column of [1] and [2.5] ends as lists of Float64, whichever comes first. Other
                // mixtures are refused.
                if ((a.leaf == pq::Kind::Int64 && b.leaf == pq::Kind::Float64) ||
                    (a.leaf == pq::Kind::Float64 && b.leaf == pq::Kind::Int64)) {
                    a.leaf = pq::Kind::Float64;
                    return true;
                }
                return fail(std::string("it mixes values of kinds ") + pq::kindName(a.leaf) +
                            " and " + pq::kindName(b.leaf) + " in one place");
            case K::Struct:
                if (a.fields != b.fields) return fail("its dicts do not all have the same keys");
                [[fallthrough]];
            case K::List:
            case K::Map:
                // Equal shapes have equally many children: one for a list, two for a map, and for
                // structs the equal field lists just checked. A failure can leave `a` half merged,
                // so the caller gives up the shape.
                for (std::size_t i = 0; i < a.children.size(); ++i) {
                    if (!unify(a.children[i], b.children[i])) return false;
                }
                return true;
            default:
                return true;
        }
    }

    // The codec's levels for `items` (nullptr or a missing marker where absent).
    pq::Nested build(NestedShape& shape, const std::vector<PyObject*>& items,
                     const std::string& name) {
        using K = NestedShape::K;
        // `count` is the number of instances at this level, missing ones included. `valid` stays
        // empty as long as none is missing.
        pq::Nested n;
        n.name = name;
        n.count = items.size();
        auto markMissing = [&](std::size_t i) {
            if (n.valid.empty()) n.valid.assign(n.count, 1);
            n.valid[i] = 0;
        };
        // Nothing but missing or empty values: write them as lists of (missing) texts.
        if (shape.k == K::Unknown) {
            // A place where no value was ever seen still needs a type in the file, so it becomes
            // text with every row missing.
            shape.k = K::Leaf;
            shape.leaf = pq::Kind::String;
        }
        if (shape.k == K::EmptyList) {
            shape.k = K::List;
            // The element shape is left Unknown, and the recursive call for the elements turns it
            // into text.
            shape.children.assign(1, NestedShape{});
        }
        switch (shape.k) {
            case K::Leaf: {
                n.shape = pq::Nested::Shape::Value;
                n.values = std::make_shared<pq::Column>(leafColumn(shape.leaf, items, name));
                return n;
            }
            case K::Struct: {
                n.shape = pq::Nested::Shape::Struct;
                std::vector<std::vector<PyObject*>> fields(shape.fields.size());
                std::vector<py::str> keys;
                // The Python keys are made once per field rather than once per row.
                for (const auto& f : shape.fields) keys.emplace_back(f);
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const bool absent = missing(items[i]);
                    if (absent) markMissing(i);
                    // A missing struct still adds a null to every field, so each child has as many
                    // items as the struct level and row i stays row i. PyDict_GetItem returns a
                    // borrowed pointer, kept alive by the dict.
                    for (std::size_t k = 0; k < keys.size(); ++k)
                        fields[k].push_back(absent ? nullptr
                                                   : PyDict_GetItem(items[i], keys[k].ptr()));
                }
                for (std::size_t k = 0; k < keys.size(); ++k)
                    n.children.push_back(build(shape.children[k], fields[k], shape.fields[k]));
                return n;
            }
            case K::List:
            case K::Map: {
                const bool map = shape.k == K::Map;
                n.shape = map ? pq::Nested::Shape::Map : pq::Nested::Shape::List;
                // The leading 0 makes one offset more than there are rows, so row i spans offsets
                // i to i + 1.
                n.offsets.assign(1, 0);
                std::vector<PyObject*> first, second;
                for (std::size_t i = 0; i < items.size(); ++i) {
                    if (missing(items[i])) {
                        markMissing(i);
                    } else {
                        const Py_ssize_t len = PyList_GET_SIZE(items[i]);
                        for (Py_ssize_t j = 0; j < len; ++j) {
                            PyObject* e = PyList_GET_ITEM(items[i], j);
                            if (map) {
                                first.push_back(PyTuple_GET_ITEM(e, 0));
                                second.push_back(PyTuple_GET_ITEM(e, 1));
                            } else {
                                first.push_back(e);
                            }
                        }
                    }
                    // [1, 2], None, [], [3] give the offsets 0, 2, 2, 2, 3 and the elements 1, 2,
                    // 3. The missing and the empty list look alike here; only the valid entry that
                    // markMissing cleared tells them apart.
                    n.offsets.push_back(static_cast<std::int64_t>(first.size()));
                }
                if (!map) {
                    n.children.push_back(build(shape.children[0], first, "element"));
                    return n;
                }
                // Parquet stores a map as a list of key and value structs. This middle level has
                // no missing instances, and `first` and `second` grew in step, so both children
                // match its count. The read side expects the same form when it takes the map's
                // first child apart.
                pq::Nested entries;
                entries.shape = pq::Nested::Shape::Struct;
                entries.name = "key_value";
                entries.count = first.size();
                entries.children.push_back(build(shape.children[0], first, "key"));
                entries.children.push_back(build(shape.children[1], second, "value"));
                n.children.push_back(std::move(entries));
                return n;
            }
            default:
                return n;
        }
    }

    const std::string& why() const { return why_; }

private:
    // Keeps the first reason, which comes from where the check failed. Returning false lets a
    // check report and leave in a single statement.
    bool fail(std::string reason) {
        if (why_.empty()) why_ = std::move(reason);
        return false;
    }

    pq::Column leafColumn(pq::Kind kind, const std::vector<PyObject*>& items,
                          const std::string& name) {
        pq::Column c;
        c.name = name;
        c.kind = kind;
        c.rows = items.size();
        const std::size_t n = items.size();
        auto markMissing = [&](std::size_t i) {
            if (c.valid.empty()) {
                c.valid = pq::Buffer::allocate(n);
                std::memset(c.valid.mutableData(), 1, n);
            }
            c.valid.mutableData()[i] = 0;
        };
        // Texts and bytes use the same layout as objectColumn: end offsets per row and one run of
        // bytes. shapeOf and unify have already made sure of the types, so the unchecked bytes
        // macros can be used.
        if (pq::isText(kind)) {
            c.values = pq::Buffer::allocate((n + 1) * sizeof(std::int64_t));
            auto* offsets = c.values.mutableAs<std::int64_t>();
            std::size_t used = 0;
            for (std::size_t i = 0; i < n; ++i) {
                PyObject* o = items[i];
                if (missing(o)) {
                    markMissing(i);
                } else if (kind == pq::Kind::Binary) {
                    const auto len = static_cast<std::size_t>(PyBytes_GET_SIZE(o));
                    if (used + len > c.bytes.size()) c.bytes.resize(used + len);
                    if (len > 0)
                        std::memcpy(c.bytes.mutableData() + used, PyBytes_AS_STRING(o), len);
                    used += len;
                } else {
                    appendUtf8(o, c.bytes, used);
                }
                offsets[i + 1] = static_cast<std::int64_t>(used);
            }
            c.bytes.resize(used);
            return c;
        }
        c.values = pq::Buffer::allocate(n * static_cast<std::size_t>(pq::widthOf(kind)));
        std::uint8_t* out = c.values.mutableData();
        for (std::size_t i = 0; i < n; ++i) {
            PyObject* o = items[i];
            if (missing(o)) {
                // The slot's value is not written; the valid byte says that the row has none.
                markMissing(i);
                continue;
            }
            switch (kind) {
                case pq::Kind::Bool: {
                    // Works for Python and numpy booleans alike; a negative result means that the
                    // call raised an error.
                    const int truth = PyObject_IsTrue(o);
                    if (truth < 0) throw py::error_already_set();
                    out[i] = truth != 0 ? 1 : 0;
                    break;
                }
                case pq::Kind::Int64: {
                    // Goes through a Python int so that numpy integers convert as well. shapeOf
                    // has already refused those beyond 64 bits.
                    const long long v = py::int_(py::reinterpret_borrow<py::object>(o)).cast<long long>();
                    std::memcpy(out + 8 * i, &v, 8);
                    break;
                }
                case pq::Kind::Float64: {
                    // Takes integers too, which a place widened to Float64 can contain. -1.0 is a
                    // legal value as well as the error signal, so the Python error state has the
                    // last word.
                    const double v = PyFloat_AsDouble(o);
                    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
                    std::memcpy(out + 8 * i, &v, 8);
                    break;
                }
                case pq::Kind::Timestamp: {
                    // pandas gives nanoseconds since 1970. A date-time beyond their range raises
                    // an error here, which nestedColumn catches.
                    const auto v = timestamp_(py::handle(o)).attr("value").cast<std::int64_t>();
                    std::memcpy(out + 8 * i, &v, 8);
                    break;
                }
                case pq::Kind::Date: {
                    // Counts days from 1970-01-01: that day gives 0, the day after 1 and the day
                    // before -1. All dates that Python holds fit 32 bits.
                    const auto days = py::handle(o).attr("toordinal")().cast<std::int64_t>() -
                                      719163;  // the ordinal of 1970-01-01
                    const auto v = static_cast<std::int32_t>(days);
                    std::memcpy(out + 4 * i, &v, 4);
                    break;
                }
                default:
                    break;
            }
        }
        return c;
    }

    const Py& py_;
    py::object datetime_, date_, timestamp_, npBool_, npInteger_, npFloating_;
    std::string why_;
};

// An object column of date-times only (as a read gives years beyond pandas' nanoseconds), all
// naive or all UTC, as a timestamp column in microseconds; nullopt for anything else.
std::optional<pq::Column> dateTimeColumn(const Py& py, const py::array& values,
                                         const std::string& name) {
    const auto n = static_cast<std::size_t>(values.size());
    auto* const* items = static_cast<PyObject* const*>(values.data());
    py::object datetime = py::module_::import("datetime").attr("datetime");
    py::object utc = py::module_::import("datetime").attr("timezone").attr("utc");
    py::object timestamp = py.pd.attr("Timestamp");
    auto missing = [&](PyObject* o) {
        return o == Py_None || o == py.na.ptr() || o == py.nat.ptr() ||
               (PyFloat_Check(o) && std::isnan(PyFloat_AS_DOUBLE(o)));
    };
    // Stays -1 until the first present value sets it; every later one has to agree.
    int zone = -1;  // 0 naive, 1 UTC
    std::size_t present = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The first pass only checks, so a column that does not qualify is given up before
        // anything is allocated.
        if (missing(items[i])) continue;
        py::handle o(items[i]);
        if (!py::isinstance(o, datetime)) return std::nullopt;
        py::object tz = o.attr("tzinfo");
        // 0 is naive and 1 is UTC. Any other zone is 2 and refuses the column, as does a zero
        // offset under another name, since only a UTC mark is stored and the zone's name would be
        // lost.
        const int z = tz.is_none() ? 0 : (o.attr("utcoffset")().attr("total_seconds")()
                                                      .cast<double>() == 0 &&
                                          (tz.is(utc) || std::string(py::str(tz)) == "UTC"))
                                             ? 1
                                             : 2;
        if (z == 2 || (zone >= 0 && z != zone)) return std::nullopt;
        zone = z;
        // Nanoseconds would be cut by microseconds.
        if (py::isinstance(o, timestamp) && o.attr("nanosecond").cast<int>() != 0)
            return std::nullopt;
        ++present;
    }
    // A column of nothing but gaps gives no sign of being date-times and is left to the text path.
    if (present == 0) return std::nullopt;
    pq::Column c;
    c.name = name;
    c.kind = pq::Kind::Timestamp;
    c.inMicros = true;
    c.utc = zone == 1;
    c.rows = n;
    c.values = pq::Buffer::allocate(n * 8);
    auto* out = c.values.mutableAs<std::int64_t>();
    // Python does not subtract a naive date-time from an aware one, so the epoch has to be of the
    // column's sort.
    py::object epoch = datetime(1970, 1, 1, py::arg("tzinfo") = zone == 1 ? utc : py::none());
    for (std::size_t i = 0; i < n; ++i) {
        if (missing(items[i])) {
            if (c.valid.empty()) {
                c.valid = pq::Buffer::allocate(n);
                std::memset(c.valid.mutableData(), 1, n);
            }
            c.valid.mutableData()[i] = 0;
            continue;
        }
        // Whole microseconds of the difference, exactly (timedelta keeps days, seconds, µs).
        py::object d = py::handle(items[i]) - epoch;
        const auto days = d.attr("days").cast<std::int64_t>();
        const auto secs = d.attr("seconds").cast<std::int64_t>();
        const auto us = d.attr("microseconds").cast<std::int64_t>();
        // A timedelta keeps its sign in the days alone. Half a second before 1970 is -1 day, 86399
        // s and 500000 µs, which gives (-86400 + 86399) * 1000000 + 500000 = -500000.
        out[i] = (days * 86400 + secs) * 1000000 + us;
    }
    return c;
}

// Wider than what shapeOf takes: tuples and subclasses count here too, so such a column is tried
// as nested and, when refused, stored as text with the reason told.
bool looksNested(PyObject* o) {
    return PyList_Check(o) || PyTuple_Check(o) || PyDict_Check(o);
}

// An object column whose values are lists, maps or structs of one shape as a nested column; else
// nullopt with the reason.
std::optional<pq::Column> nestedColumn(const Py& py, const py::array& values,
                                       const std::string& name, std::string& why) {
    const auto n = static_cast<std::size_t>(values.size());
    auto* const* items = static_cast<PyObject* const*>(values.data());
    NestedInference infer(py);
    NestedShape shape;
    bool ok = true;
    for (std::size_t i = 0; i < n && ok; ++i) {
        NestedShape one;
        // Merges each value's shape into the column's shape and stops at the first that does not
        // fit. Missing values come out as Unknown and pass.
        ok = infer.shapeOf(items[i], one, 0) && infer.unify(shape, one);
        if (ok && one.k == NestedShape::K::Leaf)
            ok = false;  // a plain value beside lists, maps or structs
    }
    if (!ok) {
        // `why` is empty in the infer object when the loop stopped at a plain value, which is no
        // error to shapeOf.
        why = infer.why().empty() ? "its values are not all lists, maps or structs of one shape"
                                  : infer.why();
        return std::nullopt;
    }
    // A failed conversion becomes a reason and nullopt, so the caller can store the column as text
    // instead of losing the whole save.
    try {
        // Out-of-range date-times and the like are only found when converted.
        std::vector<PyObject*> list(items, items + n);
        pq::Column c;
        c.name = name;
        c.kind = pq::Kind::Nested;
        c.rows = n;
        c.nested = std::make_shared<pq::Nested>(infer.build(shape, list, name));
        return c;
    } catch (py::error_already_set& e) {
        why = std::string("a value cannot be converted (") + e.what() + ")";
        return std::nullopt;
    }
}

// Prefers the name a zone carries itself, such as "Europe/Berlin". Zones without a text in either
// attribute, such as datetime's own UTC, give their str().
std::string timezoneName(const py::object& tz) {
    for (const char* attr : {"zone", "key"}) {  // pytz, zoneinfo
        if (py::hasattr(tz, attr)) {
            py::object v = tz.attr(attr);
            if (py::isinstance<py::str>(v)) return v.cast<std::string>();
        }
    }
    return py::str(tz);
}

// One column (a Series, or an index level) as a codec column, with its entry of the pandas
// metadata as pyarrow writes it.
pq::Column toColumn(const Py& py, const py::object& values, const std::string& name,
                    py::dict& meta) {
    // The caller has set name and field_name; this function fills in the type entries, which the
    // read side uses to restore the column. pandas' own dtypes are tested before numpy's, and
    // whatever matches no branch is stored as text at the end.
    py::object dtype = values.attr("dtype");
    const std::string dtypeText = py::str(dtype);
    meta["numpy_type"] = dtypeText;
    meta["metadata"] = py::none();
    py::object array = values.attr("array");

    if (py::isinstance(dtype, py.pd.attr("CategoricalDtype"))) {
        py::array codes = contiguous(py, array.attr("codes"));
        py::object categories = array.attr("categories");
        py::dict ignored;
        // The categories are themselves a column and take the same route. Their metadata is thrown
        // away, because the file has one entry per field.
        auto dictionary = std::make_shared<pq::Column>(toColumn(py, categories, name, ignored));
        if (dictionary->hasNulls()) throw py::value_error("categories cannot hold missing values");
        pq::Column c;
        c.name = name;
        c.kind = dictionary->kind;
        c.utc = dictionary->utc;
        c.rows = static_cast<std::size_t>(codes.size());
        // pandas picks the narrowest integer for codes, often int8, but the codec's dictionary
        // columns use int32. A missing row has code -1 and keeps it.
        py::array codes32 = codes.attr("astype")("int32");
        c.values = borrow(codes32);
        c.dictionary = std::move(dictionary);
        meta["pandas_type"] = "categorical";
        // For a categorical the numpy type noted is that of the original codes, for example
        // "int8", not that of the categories.
        meta["numpy_type"] = std::string(py::str(codes.dtype()));
        py::dict extra;
        extra["num_categories"] = py::len(categories);
        extra["ordered"] = dtype.attr("ordered").cast<bool>();
        meta["metadata"] = extra;
        return c;
    }
    if (py::isinstance(dtype, py.pd.attr("DatetimeTZDtype"))) {
        // The integers are instants in UTC whatever the zone, so the column is marked UTC and the
        // zone's name goes into the metadata only.
        py::array i8 = contiguous(py, array.attr("asi8"));
        pq::Column c;
        c.name = name;
        c.kind = pq::Kind::Timestamp;
        c.utc = true;
        c.rows = static_cast<std::size_t>(i8.size());
        c.valid = validFromNaT(static_cast<const std::int64_t*>(i8.data()), c.rows);
        c.values = borrow(i8);
        meta["pandas_type"] = "datetimetz";
        meta["numpy_type"] = "datetime64[ns]";
        py::dict extra;
        extra["timezone"] = timezoneName(dtype.attr("tz"));
        meta["metadata"] = extra;
        return c;
    }
    const std::string arrayClass = py::str(py::type::of(array).attr("__name__"));
    if (arrayClass == "IntegerArray" || arrayClass == "FloatingArray" ||
        arrayClass == "BooleanArray") {
        // Values and gaps are two arrays of equal length. A masked slot can hold any number, so
        // only the mask says what is missing. numpy_type keeps the pandas name, such as "Int64",
        // by which the read side gives the nullable type back.
        py::array data = contiguous(py, array.attr("_data"));
        py::array mask = contiguous(py, array.attr("_mask"));
        const auto kind = numericKind(data.dtype().kind(), data.itemsize());
        if (!kind) throw py::type_error("unsupported values in column " + name);
        pq::Column c;
        c.name = name;
        c.kind = *kind;
        c.rows = static_cast<std::size_t>(data.size());
        c.valid = validFromMask(mask);
        c.values = borrow(data);
        meta["pandas_type"] = std::string(py::str(data.dtype()));
        return c;
    }
    if (py::isinstance(dtype, py.pd.attr("StringDtype"))) {
        bool binary = false;
        // Whatever storage the string array uses inside, it is first turned into an object array,
        // which is the form objectColumn reads.
        py::array objects = contiguous(py, py.np.attr("asarray")(array, "object"));
        pq::Column c = objectColumn(py, objects, name, binary);
        c.kind = pq::Kind::String;
        meta["pandas_type"] = "unicode";
        return c;
    }
    if (py::isinstance(dtype, py.np.attr("dtype"))) {
        const char kind = dtype.attr("kind").cast<char>();
        if (kind == 'M' || kind == 'm') {
            // Both kinds are 64-bit integers underneath, so a view gives the numbers without
            // conversion, with NaT as the smallest int64.
            py::array i8 = contiguous(py, py.np.attr("asarray")(values).attr("view")("i8"));
            pq::Column c;
            c.name = name;
            c.kind = kind == 'M' ? pq::Kind::Timestamp : pq::Kind::Duration;
            c.rows = static_cast<std::size_t>(i8.size());
            c.valid = validFromNaT(static_cast<const std::int64_t*>(i8.data()), c.rows);
            c.values = borrow(i8);
            // pyarrow has no pandas type for durations and says "object".
            meta["pandas_type"] = kind == 'M' ? "datetime" : "object";
            return c;
        }
        if (kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f') {
            py::array a = contiguous(py, py.np.attr("asarray")(values));
            // numpy_type still says "float16", so the read side narrows the column again.
            if (kind == 'f' && a.itemsize() == 2)
                a = a.attr("astype")("float32");  // no half floats in files
            const auto k = numericKind(kind, a.itemsize());
            if (!k) throw py::type_error("unsupported values in column " + name);
            pq::Column c;
            c.name = name;
            c.kind = *k;
            c.rows = static_cast<std::size_t>(a.size());
            // NaN is pandas' missing float: stored as a missing value, as pyarrow stores it.
            if (c.kind == pq::Kind::Float64)
                c.valid = validFromNaN(static_cast<const double*>(a.data()), c.rows);
            if (c.kind == pq::Kind::Float32)
                c.valid = validFromNaN(static_cast<const float*>(a.data()), c.rows);
            c.values = borrow(a);
            meta["pandas_type"] = dtypeText;
            return c;
        }
        if (kind == 'O') {
            bool binary = false;
            py::array objects = contiguous(py, py.np.attr("asarray")(values, "object"));
            const auto n = static_cast<std::size_t>(objects.size());
            auto* const* items = static_cast<PyObject* const*>(objects.data());
            // The order matters: date-times are tried first, then nested values, and text takes
            // what is left. numpy_type stays "object" here, which is how the read side knows to
            // give Python date-times back.
            if (auto times = dateTimeColumn(py, objects, name)) {
                meta["pandas_type"] = "datetime";
                return std::move(*times);
            }
            // A single list, tuple or dict is enough to try the nested form. If that is refused,
            // the reason is shown and the code goes on to store texts.
            if (std::any_of(items, items + n, looksNested)) {
                std::string why;
                if (auto nested = nestedColumn(py, objects, name, why)) {
                    meta["pandas_type"] = "object";
                    return std::move(*nested);
                }
                console::line(QStringLiteral("⚠️ Column '%1' is stored as text: %2.")
                                  .arg(QString::fromStdString(name), QString::fromStdString(why)));
            } else {
                // Numbers, dates and the like among texts come back as texts: say so.
                for (std::size_t i = 0; i < n; ++i) {
                    PyObject* o = items[i];
                    if (o == Py_None || o == py.na.ptr() || o == py.nat.ptr() ||
                        PyUnicode_Check(o) || PyBytes_Check(o) ||
                        (PyFloat_Check(o) && std::isnan(PyFloat_AS_DOUBLE(o))))
                        continue;
                    // Names the type of the first such value and stops, so a column gives one
                    // message however many it holds.
                    console::line(
                        QStringLiteral("⚠️ Column '%1' is stored as text: it holds values of "
                                       "type %2.")
                            .arg(QString::fromStdString(name),
                                 qstr(py::str(py::type::handle_of(o).attr("__name__")))));
                    break;
                }
            }
            pq::Column c = objectColumn(py, objects, name, binary);
            meta["pandas_type"] = binary ? "bytes" : "unicode";
            return c;
        }
    }
    // Periods, intervals, complex numbers, ...: their text.
    bool binary = false;
    // The values become Python objects first and then texts. numpy_type is set to "object" because
    // the original type cannot be restored from them.
    py::array objects =
        contiguous(py, py.np.attr("asarray")(values.attr("astype")("object"), "object"));
    pq::Column c = objectColumn(py, objects, name, binary);
    c.kind = pq::Kind::String;
    meta["pandas_type"] = "unicode";
    meta["numpy_type"] = "object";
    return c;
}

struct Written {
    pq::Table table;
    std::string pandasMetadata;
};

// Turns columns, then index levels, into codec columns and records beside them what is needed to
// rebuild the frame. The table may borrow memory from `df`, which must stay unchanged until the
// table is written.
Written frameToTable(const Py& py, const py::object& df, ParquetWriteOptions::Index indexMode) {
    Written w;
    py::list columnMeta;
    py::list indexColumns;
    py::object columns = df.attr("columns");
    if (py::isinstance(columns, py.pd.attr("MultiIndex"))) {
        throw py::value_error("column labels of several levels are not supported in Parquet files");
    }
    const auto n = static_cast<std::size_t>(py::len(columns));
    py::object iloc = df.attr("iloc");
    w.table.rows = static_cast<std::size_t>(py::len(df));
    for (std::size_t i = 0; i < n; ++i) {
        py::object label = columns[py::int_(i)];
        // Taken by position because labels may repeat, and a lookup by label would then give a
        // frame instead of a series.
        py::object series = iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), i)];
        const std::string field = py::str(label);
        py::dict meta;
        meta["name"] = label;
        meta["field_name"] = field;
        meta["pandas_type"] = "";
        w.table.columns.push_back(toColumn(py, series, field, meta));
        columnMeta.append(meta);
    }
    py::object index = df.attr("index");
    if (indexMode == ParquetWriteOptions::Index::Auto &&
        py::isinstance(index, py.pd.attr("RangeIndex"))) {
        // A range index costs no column: its start, stop and step go into the metadata. The read
        // side checks their length against the row count before using them.
        py::dict range;
        range["kind"] = "range";
        range["name"] = index.attr("name");
        range["start"] = index.attr("start");
        range["stop"] = index.attr("stop");
        range["step"] = index.attr("step");
        indexColumns.append(range);
    } else if (indexMode != ParquetWriteOptions::Index::None) {
        // Reached in Columns mode for any index, a range included, and in Auto mode for all
        // others. With None nothing is recorded, and the read side makes a fresh range.
        const int levels = index.attr("nlevels").cast<int>();
        py::list names = index.attr("names");
        for (int i = 0; i < levels; ++i) {
            py::object name = names[static_cast<std::size_t>(i)];
            // A level without a name still needs one in the file, such as "__index_level_0__";
            // `name` keeps the None, so the level comes back nameless.
            const std::string field = name.is_none() ? "__index_level_" + std::to_string(i) + "__"
                                                     : std::string(py::str(name));
            py::dict meta;
            meta["name"] = name;
            meta["field_name"] = field;
            meta["pandas_type"] = "";
            // get_level_values repeats the labels for every row, so a level is as long as the data
            // columns. Levels come after all data columns in the table.
            w.table.columns.push_back(toColumn(py, index.attr("get_level_values")(i), field, meta));
            columnMeta.append(meta);
            indexColumns.append(field);
        }
    }
    // The column labels' own index, as pyarrow describes it.
    py::dict labels;
    labels["name"] = columns.attr("name");
    labels["field_name"] = columns.attr("name").is_none()
                               ? py::object(py::none())
                               : py::object(py::str(columns.attr("name")));
    labels["pandas_type"] = n == 0 ? "empty" : "unicode";
    labels["numpy_type"] = "object";
    if (n == 0) {
        labels["metadata"] = py::none();
    } else {
        py::dict encoding;
        encoding["encoding"] = "UTF-8";
        labels["metadata"] = encoding;
    }
    py::list columnIndexes;
    columnIndexes.append(labels);

    py::dict pandas;
    pandas["index_columns"] = indexColumns;
    pandas["column_indexes"] = columnIndexes;
    pandas["columns"] = columnMeta;
    py::dict creator;
    creator["library"] = "tarvo";
    creator["version"] = TARVO_VERSION;
    pandas["creator"] = creator;
    pandas["pandas_version"] = py.pd.attr("__version__");
    w.pandasMetadata = py::module_::import("json").attr("dumps")(pandas).cast<std::string>();
    return w;
}

}  // namespace

namespace parquetbridge {

py::object writeTarget(const py::object& df, const py::object& path, const py::object& compression,
                       const py::object& index, const py::object& rowGroupSize,
                       const py::object& pageSize) {
    Py py;
    ParquetWriteOptions::Index mode = ParquetWriteOptions::Index::Auto;
    // None leaves the choice to the kind of index, true stores it as columns and false drops it.
    if (!index.is_none())
        mode = index.cast<bool>() ? ParquetWriteOptions::Index::Columns
                                  : ParquetWriteOptions::Index::None;
    try {
        pq::WriteOptions options;
        options.compression = pq::compressionFromName(
            compression.is_none() ? std::string() : std::string(py::str(compression)));
        if (!rowGroupSize.is_none()) {
            const auto rows = rowGroupSize.cast<long long>();
            // Tested before the cast, because a negative number would turn into a huge unsigned
            // one.
            if (rows < 1) throw py::value_error("row_group_size must be at least 1");
            options.rowGroupRows = static_cast<std::size_t>(rows);
        }
        if (!pageSize.is_none()) {
            const auto bytes = pageSize.cast<long long>();
            if (bytes < 1) throw py::value_error("data_page_size must be at least 1");
            options.pageBytes = static_cast<std::size_t>(bytes);
        }
        Written w = frameToTable(py, df, mode);
        // The key under which the read side looks for the metadata.
        const std::vector<pq::KeyValue> meta{{"pandas", w.pandasMetadata}};
        if (path.is_none()) {
            // Without a path the whole file is built in memory, and py::bytes then makes its own
            // copy.
            const std::vector<std::uint8_t> bytes = pq::writeBuffer(w.table, meta, options);
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        pq::writeFile(path.cast<std::string>(), w.table, meta, options);
        return py::none();
    } catch (const pq::ParquetError& e) {
        raiseParquetError(e.what());
    } catch (const std::bad_alloc&) {
        raiseParquetError("not enough memory to write the table");
    }
}

}  // namespace parquetbridge

void writeParquet(const PyRef& dfRef, const QString& path, const ParquetWriteOptions& options) {
    try {
        auto df = py::reinterpret_borrow<py::object>(dfRef.get());
        if (!py::isinstance(df, py::module_::import("pandas").attr("DataFrame"))) {
            throw PyError(QStringLiteral("TypeError"), QStringLiteral("not a table"), QString());
        }
        // None stands for Auto, so writeTarget arrives at the same mode again. Row group and page
        // sizes are left at the codec's defaults.
        py::object index = py::none();
        if (options.index == ParquetWriteOptions::Index::Columns) index = py::bool_(true);
        if (options.index == ParquetWriteOptions::Index::None) index = py::bool_(false);
        writeTarget(df, py::str(utf8(path)), py::str(utf8(options.compression)), index, py::none(),
                    py::none());
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

}  // namespace tarvo
