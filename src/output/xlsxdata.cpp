// Bridge: writes a DataFrame to a worksheet from its numpy buffers.
#include "output/xlsxdata.h"

#include "core/objecttext.h"
#include "core/pybridge.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <datetime.h>
#include <xlsxwriter.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace py = pybind11;
using namespace tarvo::bridge;

namespace tarvo::xlsx {

namespace {

constexpr std::int64_t kNsPerDay = 86400LL * 1000000000LL;
// pandas keeps a missing date or duration as the smallest 64-bit integer, so this value must be
// caught before any arithmetic on nanoseconds.
constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();
// Day 25569 of the workbook's calendar is 1970-01-01; before 1900-03-01 (day 61) its calendar
// counts a day that never was, so such dates are written as text.
constexpr std::int64_t kEpochSerial = 25569;
constexpr std::int64_t kFirstSerial = 61;
constexpr int kMaxText = 32767;  // characters a cell holds

const char* const kTzRefusal =
    "Excel does not support datetimes with timezones. Please ensure that datetimes are "
    "timezone unaware before writing to Excel.";

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counting the year from March puts the leap day last, so the month lengths follow one
    // formula. 1970-01-01 becomes day 306 of year 1969: era 4 and day 135080 of that era give 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, with the same March-based year. Day 0 shifts to 719468, which is day
// 135080 of era 4; that gives day 306 of 1969 and month index 10, hence January 1, and the last
// line moves the year on to 1970.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// secondOfDay must lie in 0 to 86399 and is ignored without withTime. 45296 gives 12:34:56: 45296
// / 3600 = 12, 45296 / 60 % 60 = 34 and 45296 % 60 = 56.
std::string isoText(std::int64_t days, std::int64_t secondOfDay, bool withTime)
{
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[64];
    if (withTime)
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                      static_cast<long long>(y), m, d, static_cast<long long>(secondOfDay / 3600),
                      static_cast<long long>(secondOfDay / 60 % 60),
                      static_cast<long long>(secondOfDay % 60));
    else
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

// Copies the bytes instead of casting the pointer, since an array's elements need not be aligned
// for T and a cast read would then be undefined.
template <typename T>
T load(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Formats of one column: its fill and the number formats its values need.
struct Formats {
    lxw_format* header = nullptr;
    // Null for a column without fill, which makes blank() write no cell at all; a filled column
    // gets a format here so that its empty cells are coloured too.
    lxw_format* plain = nullptr;
    lxw_format* datetime = nullptr;
    lxw_format* date = nullptr;
    lxw_format* duration = nullptr;
};

// Makes the formats of a fill colour once and shares them between the columns that use it. The
// references handed out stay good while the book lives, because a std::map does not move its
// entries when others are added.
class FormatBook {
public:
    explicit FormatBook(lxw_workbook* wb) : wb_(wb) {}

    const Formats& of(std::optional<std::uint32_t> fill)
    {
        // Fills are unsigned 32-bit values, so -1 can't be one of them and is free to mean no
        // fill; a fill of 0 keeps its own entry.
        const std::int64_t key = fill ? static_cast<std::int64_t>(*fill) : -1;
        auto it = cache_.find(key);
        if (it != cache_.end())
            return it->second;
        Formats f;
        f.header = make(fill, nullptr, true);
        f.plain = fill ? make(fill, nullptr, false) : nullptr;
        f.datetime = make(fill, "yyyy-mm-dd hh:mm:ss", false);
        f.date = make(fill, "yyyy-mm-dd", false);
        f.duration = make(fill, "[h]:mm:ss", false);
        return cache_.emplace(key, f).first->second;
    }

private:
    lxw_format* make(std::optional<std::uint32_t> fill, const char* numberFormat, bool header)
    {
        lxw_format* f = workbook_add_format(wb_);
        if (fill) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, static_cast<lxw_color_t>(*fill));
        }
        if (numberFormat)
            format_set_num_format(f, numberFormat);
        if (header) {
            format_set_bold(f);
            format_set_border(f, LXW_BORDER_THIN);
            format_set_align(f, LXW_ALIGN_CENTER);
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        }
        return f;
    }

    lxw_workbook* wb_;
    std::map<std::int64_t, Formats> cache_;
};

// Where one column's values come from.
struct Source {
    enum class Kind { Float, Signed, Unsigned, Bool, DateTime, Duration, Objects, Range };
    Kind kind = Kind::Objects;
    // Borrowed from the array held in keep, as mask is from keepMask; both must stay referenced
    // until the last cell is written. With Objects the elements are themselves references owned by
    // that array.
    const char* data = nullptr;
    qint64 stride = 0;
    int itemSize = 0;
    const char* mask = nullptr;  // nullable numbers: true = missing
    qint64 maskStride = 0;
    double start = 0, step = 1;  // Range
    py::object keep, keepMask;
};

// Takes a one-dimensional numpy array with native byte order and an element size writeValue can
// read. On false the source is unchanged and the caller goes on to another route; a two-byte float
// is turned down, for instance.
bool attachNumbers(Source& s, const py::object& values)
{
    if (!py::isinstance<py::array>(values))
        return false;
    auto arr = py::reinterpret_borrow<py::array>(values);
    if (arr.ndim() != 1 || !arr.dtype().attr("isnative").cast<bool>())
        return false;
    const char kind = arr.dtype().kind();
    const auto size = static_cast<int>(arr.itemsize());
    if (kind == 'f' && (size == 4 || size == 8))
        s.kind = Source::Kind::Float;
    else if (kind == 'i' && (size == 1 || size == 2 || size == 4 || size == 8))
        s.kind = Source::Kind::Signed;
    else if (kind == 'u' && (size == 1 || size == 2 || size == 4 || size == 8))
        s.kind = Source::Kind::Unsigned;
    else if (kind == 'b' && size == 1)
        s.kind = Source::Kind::Bool;
    else
        return false;
    s.itemSize = size;
    s.data = static_cast<const char*>(arr.data());
    s.stride = arr.strides(0);
    s.keep = arr;
    return true;
}

void attachArray(Source& s, const py::array& arr, Source::Kind kind)
{
    s.kind = kind;
    s.data = static_cast<const char*>(arr.data());
    s.stride = arr.strides(0);
    s.itemSize = static_cast<int>(arr.itemsize());
    s.keep = arr;
}

// Tries the routes that read raw buffers first: plain numbers, nullable numbers with their mask,
// then dates and durations as 64-bit nanoseconds. What is left, such as strings or dates kept in
// another unit, becomes an array of Python objects.
Source sourceOf(const py::object& series)
{
    Source s;
    py::object dtype = series.attr("dtype");
    const std::string dtypeName = py::str(dtype);
    // A zoned type is spelled like "datetime64[ns, UTC]", with a comma where the plain one closes.
    // The columns are all prepared before the first cell is written, so this refusal leaves the
    // sheet untouched.
    if (dtypeName.rfind("datetime64[ns, ", 0) == 0)
        throw std::runtime_error(kTzRefusal);
    py::object values = series.attr("_values");
    const std::string cls = py::str(py::type::of(values).attr("__name__"));
    if (cls == "IntegerArray" || cls == "FloatingArray" || cls == "BooleanArray") {
        // The values under a true mask are fillers, so the mask has to travel with the data.
        // Should either part not be a fitting array, control falls to the object route below,
        // which sets kind, data, stride and size anew.
        py::object mask = values.attr("_mask");
        if (attachNumbers(s, values.attr("_data")) && py::isinstance<py::array>(mask)) {
            auto m = py::reinterpret_borrow<py::array>(mask);
            s.mask = static_cast<const char*>(m.data());
            s.maskStride = m.strides(0);
            s.keepMask = m;
            return s;
        }
    } else if (attachNumbers(s, values)) {
        return s;
    } else if (dtypeName == "datetime64[ns]" || dtypeName == "timedelta64[ns]") {
        // The view reads the same eight bytes as integers, so nothing is converted and NaT arrives
        // as kNaT.
        py::array arr = series.attr("to_numpy")().attr("view")("i8");
        attachArray(s, arr, dtypeName[0] == 'd' ? Source::Kind::DateTime : Source::Kind::Duration);
        return s;
    }
    py::array arr = series.attr("to_numpy")(py::arg("dtype") = py::module_::import("builtins").attr("object"));
    attachArray(s, arr, Source::Kind::Objects);
    return s;
}

// Writes single values of any kind; Python objects are told apart with the C API.
class CellWriter {
public:
    CellWriter(lxw_worksheet* sheet) : sheet_(sheet)
    {
        // The datetime macros work through a pointer that this source file must fill itself; it
        // stays null if the import failed, with the Python error still pending to be rethrown.
        if (PyDateTimeAPI == nullptr)
            PyDateTime_IMPORT;
        if (PyDateTimeAPI == nullptr)
            throw py::error_already_set();
        py::module_ pd = py::module_::import("pandas");
        py::module_ np = py::module_::import("numpy");
        na_ = pd.attr("NA");
        nat_ = pd.attr("NaT");
        npInteger_ = np.attr("integer");
        npFloating_ = np.attr("floating");
        npBool_ = np.attr("bool_");
        npDatetime_ = np.attr("datetime64");
        npTimedelta_ = np.attr("timedelta64");
        timestamp_ = pd.attr("Timestamp");
        timedelta_ = pd.attr("Timedelta");
    }

    // A cell can't hold NaN or infinity as a number, so the first counts as missing and the second
    // goes in as text.
    void number(lxw_row_t r, lxw_col_t c, double v, lxw_format* f)
    {
        if (std::isnan(v)) {
            blank(r, c, f);
        } else if (std::isinf(v)) {
            worksheet_write_string(sheet_, r, c, v > 0 ? "inf" : "-inf", f);
        } else {
            worksheet_write_number(sheet_, r, c, v, f);
        }
    }
    void boolean(lxw_row_t r, lxw_col_t c, bool v, lxw_format* f)
    {
        worksheet_write_boolean(sheet_, r, c, v ? 1 : 0, f);
    }
    void blank(lxw_row_t r, lxw_col_t c, lxw_format* f)
    {
        if (f != nullptr)
            worksheet_write_blank(sheet_, r, c, f);
    }
    void text(lxw_row_t r, lxw_col_t c, const char* s, Py_ssize_t size, lxw_format* f)
    {
        // Longer text than a cell holds is cut at a character boundary.
        if (size > kMaxText) {
            // size counts bytes but the limit counts characters, so characters are counted only
            // when the bytes exceed it. 20000 two-byte characters take 40000 bytes, yet the loop
            // reaches the end of the text first and they are written whole.
            Py_ssize_t chars = 0, at = 0;
            while (at < size && chars < kMaxText) {
                ++at;
                while (at < size && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
                    ++at;
                ++chars;
            }
            if (at < size) {
                cut_.assign(s, static_cast<std::size_t>(at));
                worksheet_write_string(sheet_, r, c, cut_.c_str(), f);
                return;
            }
        }
        worksheet_write_string(sheet_, r, c, s, f);
    }
    // Nanoseconds since 1970 as a date-time.
    void stamp(lxw_row_t r, lxw_col_t c, std::int64_t ns, const Formats& fm, bool dateOnly = false)
    {
        if (ns == kNaT) {
            blank(r, c, fm.plain);
            return;
        }
        std::int64_t days = ns / kNsPerDay;
        std::int64_t rest = ns % kNsPerDay;
        // Division truncates towards zero, so instants before 1970 need a borrow: -1 ns gives day
        // 0 and rest -1, corrected to day -1 and a rest of one day less 1 ns.
        if (rest < 0) {
            rest += kNsPerDay;
            --days;
        }
        // 1900-02-28 is day -25509 and gives 60, so it is written as text; 1900-03-01 gives 61 and
        // is the first real date cell. The text drops fractions of a second.
        if (days + kEpochSerial < kFirstSerial) {
            const std::string t = isoText(days, rest / 1000000000LL, !dateOnly);
            worksheet_write_string(sheet_, r, c, t.c_str(), fm.plain);
            return;
        }
        // Whole days plus the fraction of the day: 1970-01-02 at noon is 25570.5.
        const double serial = static_cast<double>(days + kEpochSerial) +
                              static_cast<double>(rest) / static_cast<double>(kNsPerDay);
        worksheet_write_number(sheet_, r, c, serial, dateOnly ? fm.date : fm.datetime);
    }
    void duration(lxw_row_t r, lxw_col_t c, std::int64_t ns, const Formats& fm)
    {
        if (ns == kNaT) {
            blank(r, c, fm.plain);
            return;
        }
        // The cell holds a count of days, so 36 hours become 1.5, and the [h] in the format shows
        // 36:00:00 instead of starting over at 24.
        worksheet_write_number(sheet_, r, c,
                               static_cast<double>(ns) / static_cast<double>(kNsPerDay), fm.duration);
    }

    // The order of the tests matters, since Python's bool is an int, its datetime is a date, and
    // NaT counts as a datetime. With PyLong_Check ahead of PyBool_Check, True would be written as
    // 1; with PyDate_Check ahead of PyDateTime_Check, the time of day would be lost.
    void object(lxw_row_t r, lxw_col_t c, PyObject* v, const Formats& fm)
    {
        if (v == Py_None || v == na_.ptr() || v == nat_.ptr()) {
            blank(r, c, fm.plain);
        } else if (PyUnicode_Check(v)) {
            Py_ssize_t size = 0;
            const char* s = PyUnicode_AsUTF8AndSize(v, &size);
            if (s == nullptr) {
                // Text with a lone surrogate has no UTF-8 form. The error must be cleared before
                // more Python calls are made, and utf8Of supplies the text instead.
                PyErr_Clear();
                scratch_ = utf8Of(v);
                text(r, c, scratch_.c_str(), static_cast<Py_ssize_t>(scratch_.size()), fm.plain);
            } else {
                text(r, c, s, size, fm.plain);
            }
        } else if (PyBool_Check(v)) {
            boolean(r, c, v == Py_True, fm.plain);
        } else if (PyFloat_Check(v)) {
            number(r, c, PyFloat_AS_DOUBLE(v), fm.plain);
        } else if (PyLong_Check(v)) {
            number(r, c, PyLong_AsDouble(v), fm.plain);
            PyErr_Clear();
        } else if (PyDateTime_Check(v)) {
            if (PyObject_HasAttrString(v, "tzinfo")) {
                py::object tz = py::reinterpret_borrow<py::object>(v).attr("tzinfo");
                if (!tz.is_none())
                    throw std::runtime_error(kTzRefusal);
            }
            const std::int64_t days = daysFromCivil(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v),
                                                    PyDateTime_GET_DAY(v));
            const std::int64_t us = ((PyDateTime_DATE_GET_HOUR(v) * 60LL + PyDateTime_DATE_GET_MINUTE(v)) * 60LL +
                                     PyDateTime_DATE_GET_SECOND(v)) * 1000000LL +
                                    PyDateTime_DATE_GET_MICROSECOND(v);
            stamp(r, c, days * kNsPerDay + us * 1000LL, fm);
        } else if (PyDate_Check(v)) {
            const std::int64_t days =
                daysFromCivil(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v));
            stamp(r, c, days * kNsPerDay, fm, true);
        } else if (PyDelta_Check(v)) {
            // Python stores a negative timedelta with only its days below zero: -1 microsecond is
            // -1 day, 86399 seconds and 999999 microseconds, which the sum brings back to -1.
            const std::int64_t us = (PyDateTime_DELTA_GET_DAYS(v) * 86400LL + PyDateTime_DELTA_GET_SECONDS(v)) *
                                        1000000LL +
                                    PyDateTime_DELTA_GET_MICROSECONDS(v);
            duration(r, c, us * 1000LL, fm);
        } else {
            other(r, c, v, fm);
        }
    }

private:
    // numpy scalars and everything else: numbers stay numbers, the rest is written as its str().
    void other(lxw_row_t r, lxw_col_t c, PyObject* v, const Formats& fm)
    {
        py::handle h(v);
        if (py::isinstance(h, npBool_)) {
            boolean(r, c, PyObject_IsTrue(v) == 1, fm.plain);
        } else if (py::isinstance(h, npInteger_) || py::isinstance(h, npFloating_)) {
            const double d = PyFloat_AsDouble(v);
            if (PyErr_Occurred())
                PyErr_Clear();
            number(r, c, d, fm.plain);
        } else if (py::isinstance(h, npDatetime_) || py::isinstance(h, npTimedelta_)) {
            // The pandas types derive from Python's datetime and timedelta, and a missing value
            // turns into NaT, so the second pass through object() finds a branch there and doesn't
            // come back here.
            py::object converted = py::isinstance(h, npDatetime_) ? timestamp_(h) : timedelta_(h);
            object(r, c, converted.ptr(), fm);
        } else {
            PyObject* s = PyObject_Str(v);
            if (s == nullptr)
                throw py::error_already_set();
            // PyObject_Str returns a new reference, which keep releases after the cell is written.
            // As the result is a string, object() ends in its text branch.
            py::object keep = py::reinterpret_steal<py::object>(s);
            object(r, c, s, fm);
        }
    }

    lxw_worksheet* sheet_;
    py::object na_, nat_, npInteger_, npFloating_, npBool_, npDatetime_, npTimedelta_, timestamp_,
        timedelta_;
    std::string cut_, scratch_;
};

void writeValue(CellWriter& w, const Source& s, qint64 i, lxw_row_t r, lxw_col_t c, const Formats& fm)
{
    if (s.mask != nullptr && s.mask[i * s.maskStride] != 0) {
        w.blank(r, c, fm.plain);
        return;
    }
    const char* p = s.data + i * s.stride;
    switch (s.kind) {
    case Source::Kind::Float:
        w.number(r, c, s.itemSize == 4 ? static_cast<double>(load<float>(p)) : load<double>(p), fm.plain);
        break;
    case Source::Kind::Signed:
        switch (s.itemSize) {
        case 1: w.number(r, c, load<std::int8_t>(p), fm.plain); break;
        case 2: w.number(r, c, load<std::int16_t>(p), fm.plain); break;
        case 4: w.number(r, c, load<std::int32_t>(p), fm.plain); break;
        default: w.number(r, c, static_cast<double>(load<std::int64_t>(p)), fm.plain); break;
        }
        break;
    case Source::Kind::Unsigned:
        switch (s.itemSize) {
        case 1: w.number(r, c, load<std::uint8_t>(p), fm.plain); break;
        case 2: w.number(r, c, load<std::uint16_t>(p), fm.plain); break;
        case 4: w.number(r, c, load<std::uint32_t>(p), fm.plain); break;
        default: w.number(r, c, static_cast<double>(load<std::uint64_t>(p)), fm.plain); break;
        }
        break;
    case Source::Kind::Bool:
        w.boolean(r, c, *p != 0, fm.plain);
        break;
    case Source::Kind::DateTime:
        w.stamp(r, c, load<std::int64_t>(p), fm);
        break;
    case Source::Kind::Duration:
        w.duration(r, c, load<std::int64_t>(p), fm);
        break;
    case Source::Kind::Objects:
        w.object(r, c, load<PyObject*>(p), fm);
        break;
    case Source::Kind::Range:
        // Labels of a RangeIndex are worked out, not stored: start 10 and step 5 give 25 for the
        // row with i = 3.
        w.number(r, c, s.start + static_cast<double>(i) * s.step, fm.plain);
        break;
    }
}

}  // namespace

// No data and data without a length give the same empty answer; the Python error is swallowed
// here.
std::optional<qint64> rowCount(const PyRef& data)
{
    if (!data)
        return std::nullopt;
    try {
        return static_cast<qint64>(py::len(fromRef(data)));
    } catch (py::error_already_set&) {
        return std::nullopt;
    }
}

FrameShape shapeOf(const PyRef& dfRef)
{
    FrameShape out;
    try {
        py::object df = fromRef(dfRef);
        if (!dfRef || !py::isinstance(df, py::module_::import("pandas").attr("DataFrame")))
            throw PyError(QStringLiteral("TypeError"), QStringLiteral("not a table"), QString());
        out.rows = static_cast<qint64>(py::len(df));
        for (const auto& name : py::list(df.attr("columns")))
            out.fields << qstr(name);
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
    return out;
}

// Gathers a value source and a set of formats for the row labels and each column first, then
// writes the header and the rows. Labels take sheet column 0 and the header row 0, so frame column
// c lands in c + 1 and data row i in i + 1. fills goes by frame column and may be shorter than the
// table. A zoned datetime among Python objects stops the writing midway, with earlier cells
// already in the sheet.
void writeDataSheet(lxw_workbook* workbook, lxw_worksheet* sheet, const PyRef& dfRef,
                    const std::vector<std::optional<std::uint32_t>>& fills)
{
    try {
        py::object df = fromRef(dfRef);
        py::module_ pd = py::module_::import("pandas");
        if (!dfRef || !py::isinstance(df, pd.attr("DataFrame")))
            throw PyError(QStringLiteral("TypeError"), QStringLiteral("not a table"), QString());
        const auto rows = static_cast<qint64>(py::len(df));
        py::list names(df.attr("columns"));
        const auto n = static_cast<int>(names.size());

        FormatBook book(workbook);
        std::vector<Source> sources;
        std::vector<const Formats*> formats;
        sources.reserve(static_cast<std::size_t>(n) + 1);
        py::object index = df.attr("index");
        Source labels;
        if (py::isinstance(index, pd.attr("RangeIndex"))) {
            labels.kind = Source::Kind::Range;
            labels.start = index.attr("start").cast<double>();
            labels.step = index.attr("step").cast<double>();
        } else {
            labels = sourceOf(pd.attr("Series")(index));
        }
        sources.push_back(std::move(labels));
        py::object iloc = df.attr("iloc");
        for (int c = 0; c < n; ++c) {
            // Columns are taken by position, since two of them may share a name and a lookup by
            // name would then give a table.
            py::object series = iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), c)];
            sources.push_back(sourceOf(series));
        }

        // Row labels look like the header (bold, framed), as the engine's own writer has them.
        const Formats& labelFormats = book.of(std::nullopt);
        // A copy, because the cached entry also serves unfilled data columns, which must not turn
        // bold. Setting plain to the header format frames missing labels too.
        Formats labelCells = labelFormats;
        labelCells.plain = labelFormats.header;
        formats.push_back(&labelCells);
        for (int c = 0; c < n; ++c)
            formats.push_back(&book.of(static_cast<std::size_t>(c) < fills.size()
                                           ? fills[static_cast<std::size_t>(c)]
                                           : std::nullopt));

        // Dates need room to show; everything else keeps the default width.
        for (int c = 0; c <= n; ++c) {
            const auto k = sources[static_cast<std::size_t>(c)].kind;
            // The width of 19 is the length of a text like 2024-01-31 12:34:56.
            if (k == Source::Kind::DateTime)
                worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), 19, nullptr);
        }

        CellWriter w(sheet);
        py::object indexName = index.attr("name");
        if (!indexName.is_none()) {
            const std::string t = py::str(indexName);
            worksheet_write_string(sheet, 0, 0, t.c_str(), labelFormats.header);
        }
        for (int c = 0; c < n; ++c) {
            const std::string t = utf8(qstr(names[static_cast<std::size_t>(c)]));
            w.text(0, static_cast<lxw_col_t>(c + 1), t.c_str(), static_cast<Py_ssize_t>(t.size()),
                   formats[static_cast<std::size_t>(c) + 1]->header);
        }
        for (qint64 i = 0; i < rows; ++i) {
            const auto r = static_cast<lxw_row_t>(i + 1);
            for (int c = 0; c <= n; ++c)
                writeValue(w, sources[static_cast<std::size_t>(c)], i, r, static_cast<lxw_col_t>(c),
                           *formats[static_cast<std::size_t>(c)]);
        }
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

}  // namespace tarvo::xlsx
