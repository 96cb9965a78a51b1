// pd.read_parquet / DataFrame.to_parquet through the installed engine on our codec.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cctype>
#include <ostream>

#include "core/console.h"
#include "core/interpreter.h"
#include "core/parquetbridge.h"
#include "parquet/table.h"

using tarvo::Interpreter;
using tarvo::Namespace;
using tarvo::PyError;

namespace {

// Runs Python in a fresh namespace with `folder` bound to a temporary folder; a Python failure
// (an assert_frame_equal among them) fails the test with its message and traceback.
void run(const QString& code, const QString& folder = QString()) {
    // The interpreter is one shared instance, so the fresh namespace is what keeps names bound by
    // one script from reaching the next. The scripts import os or io themselves but use pd and np
    // straight away, so they count on both being bound before they start.
    auto& py = Interpreter::instance();
    Namespace ns = py.freshNamespace();
    // The raw triple-quoted literal keeps backslashes in a path from being read as Python escapes.
    // This must run before the script, in the same namespace, because most scripts build their
    // paths from `folder`.
    py.exec(QStringLiteral("folder = ") + QStringLiteral("r'''%1'''").arg(folder), ns);
    try {
        py.exec(code, ns);
    } catch (const PyError& e) {
        // ADD_FAILURE records the failure without throwing or ending the test, so run returns
        // normally and the caller's later checks, such as those on console lines, still execute.
        ADD_FAILURE() << e.text().toStdString() << "\n" << e.traceback().toStdString();
    }
}

// Both pointers refer to string literals, which live as long as the program, so gtest may copy a
// Frame freely. The code must leave its result in a variable called `df`, since the round trip
// script is appended to it and uses that name.
struct Frame {
    const char* name;
    const char* code;  // builds `df`
};

// Every column type the project store writes, with missing values wherever the type has them.
const Frame kFrames[] = {
    {"every type", R"(
df = pd.DataFrame({
    'i8': np.array([1, -128, 127], dtype='int8'),
    'i16': np.array([1, -32768, 32767], dtype='int16'),
    'i32': np.array([1, -2**31, 2**31 - 1], dtype='int32'),
    'i64': np.array([1, -2**63, 2**63 - 1], dtype='int64'),
    'u8': np.array([0, 255, 7], dtype='uint8'),
    'u64': np.array([0, 2**64 - 1, 5], dtype='uint64'),
    'Int64': pd.array([1, None, -3], dtype='Int64'),
    'f32': np.array([1.5, np.nan, -3e38], dtype='float32'),
    'f64': [0.1, np.nan, -0.0],
    'Float64': pd.array([0.5, None, 2.0], dtype='Float64'),
    'bool': [True, False, True],
    'boolean': pd.array([True, None, False], dtype='boolean'),
    'text': ['a', None, 'ñandú, 東京 ✓'],
    'string': pd.array(['x', None, 'Ünïcödé'], dtype='string'),
    'when': pd.to_datetime(['2024-03-01 09:30', None, '1969-12-31 23:59:59.123456789']),
    'zoned': pd.to_datetime(['2024-03-31 01:30', None, '2024-10-27 03:00']).tz_localize('Europe/Madrid'),
    'delta': pd.to_timedelta(['1 days 02:00:00', None, '-3ns']),
    'cat': pd.Categorical(['b', None, 'a'], categories=['c', 'b', 'a']),
    'ordered': pd.Categorical(['lo', 'hi', 'lo'], categories=['lo', 'hi'], ordered=True),
    'numcat': pd.Categorical([3, 1, 3]),
})
)"},
    {"no columns", "df = pd.DataFrame()"},
    {"no rows", R"(
df = pd.DataFrame({'a': pd.Series([], dtype='int64'), 'b': pd.Series([], dtype='object'),
                   'c': pd.Series([], dtype='category'), 'd': pd.Series([], dtype='Int64'),
                   'e': pd.Series([], dtype='datetime64[ns]'), 'f': pd.Series([], dtype='string')})
)"},
    {"only missing values", R"(
df = pd.DataFrame({'o': [None, None], 'f': [np.nan, np.nan], 'I': pd.array([None, None], dtype='Int64'),
                   't': pd.Series([pd.NaT, pd.NaT], dtype='datetime64[ns]'),
                   'c': pd.Categorical([None, None], categories=['x'])})
)"},
    {"named index", "df = pd.DataFrame({'v': [1.0, 2.0]}, index=pd.Index(['x', 'y'], name='key'))"},
    {"range index with a step",
     "df = pd.DataFrame({'v': [1, 2, 3]}, index=pd.RangeIndex(10, 16, 2, name='n'))"},
    {"index of dates",
     "df = pd.DataFrame({'v': [1, 2]}, index=pd.to_datetime(['2020-01-01', '2021-06-30']))"},
    {"two-level index", R"(
df = pd.DataFrame({'v': [1, 2]}, index=pd.MultiIndex.from_tuples([('a', 1), ('b', 2)], names=['k', None]))
)"},
    {"labels with a name", "df = pd.DataFrame({'a': [1]}); df.columns.name = 'fields'"},
    {"several pages and row groups", R"(
n = 5000
df = pd.DataFrame({'i': np.arange(n), 'f': np.where(np.arange(n) % 7 == 0, np.nan, np.arange(n) / 3),
                   's': [f'row {i % 100}' for i in range(n)], 'u': [f'unique {i}' for i in range(n)],
                   'I': pd.array(np.where(np.arange(n) % 5 == 0, None, np.arange(n)), dtype='Int64'),
                   'c': pd.Categorical(np.arange(n) % 3)})
)"},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Frame.
// Without it a failing case would be printed as the raw bytes of the struct, that is, as pointer
// values.
void PrintTo(const Frame& frame, std::ostream* out) {
    *out << frame.name;
}

// The fixture holds no state: each Frame becomes a test of its own, with its own temporary folder.
class ParquetRoundTrip : public ::testing::TestWithParam<Frame> {};

// Each frame is written and read eight times: four compressions, each once through a file and once
// through bytes. The small row_group_size and data_page_size matter for the 5000-row frame, where
// a limit of 2000 rows asks for groups of 2000, 2000 and 1000; the other frames have at most three
// rows.
TEST_P(ParquetRoundTrip, ReadGivesBackWhatWasWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Frame code and common script are joined into one text. The raw literal starts with a line
    // break, which ends one-line frames such as `df = pd.DataFrame()` before the import. The frame
    // code holds accented and Japanese text, hence fromUtf8. For compression None the file is
    // called table-None.parquet, and the final listing formats its names the same way, so the two
    // agree.
    run(QString::fromUtf8(GetParam().code) + QStringLiteral(R"(
import io, os
for compression in ['snappy', 'gzip', 'zstd', None]:
    path = os.path.join(folder, f'table-{compression}.parquet')
    df.to_parquet(path, compression=compression, row_group_size=2000, data_page_size=4096)
    pd.testing.assert_frame_equal(pd.read_parquet(path), df)
    # The bytes form and file-like objects, as pandas offers them.
    pd.testing.assert_frame_equal(pd.read_parquet(io.BytesIO(df.to_parquet(compression=compression))), df)
# No temporary file stays behind.
assert sorted(os.listdir(folder)) == sorted(f'table-{c}.parquet' for c in ['snappy', 'gzip', 'zstd', None])
)"),
        dir.path());
}

// ValuesIn copies the frames out of the array; the lambda below turns each frame's name into the
// suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Frames, ParquetRoundTrip, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<Frame>& info) {
                             // gtest accepts only letters, digits and underscores here and wants
                             // each name once, so "two-level index" becomes two_level_index. Two
                             // frames whose names differ in punctuation alone would collide.
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char may hold for bytes above 127.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(ParquetPandas, GenericColumnsAreStoredAsTheirText) {
    QTemporaryDir dir;
    // The raw C++ literal passes the backslashes on untouched, so it is Python that turns \xc3\xa9
    // into bytes. The list after the assertion's comma becomes its message and shows what was
    // really read.
    run(QStringLiteral(R"(
import datetime, decimal, os
path = os.path.join(folder, 'o.parquet')
df = pd.DataFrame({'o': [['a', None], {'k': 1, 'ñ': (2, None)}, b'caf\xc3\xa9\xff', 7, 2.5,
                         pd.Timestamp('2024-03-01 09:30'), datetime.date(2024, 3, 1), decimal.Decimal('1.10'),
                         None, np.nan, pd.NA, True]})
df.to_parquet(path)
back = pd.read_parquet(path)
assert str(back['o'].dtype) == 'object'
assert back['o'].tolist() == ['["a", null]', '{"k": "1", "ñ": "[\\"2\\", null]"}', 'café', '7', '2.5',
                              '2024-03-01T09:30:00', '2024-03-01', '1.10', None, None, None, 'True'], back['o'].tolist()
# A column of bytes only stays bytes.
b = pd.DataFrame({'b': [b'\x00\xff', None, b'']})
b.to_parquet(path)
assert pd.read_parquet(path)['b'].tolist() == [b'\x00\xff', None, b'']
)"),
        dir.path());
}

// The options are checked on one path that is written three times, so each read depends on the
// write just before it having replaced the file.
TEST(ParquetPandas, ReadOptionsOfPandas) {
    QTemporaryDir dir;
    // With use_nullable_dtypes the plain int64, object and bool columns come back as Int64, string
    // and boolean, though only 'b' has a missing value. For index=False the labels 7 and 8 are
    // given on purpose: reading back 0 and 1 shows that they were not stored.
    run(QStringLiteral(R"(
import os
path = os.path.join(folder, 'x.parquet')
df = pd.DataFrame({'a': [1, 2], 'b': ['x', None], 'c': [True, False]}, index=pd.Index([5, 6], name='id'))
df.to_parquet(path)
# The index comes along with the chosen columns, in the order asked.
pd.testing.assert_frame_equal(pd.read_parquet(path, columns=['c', 'a']), df[['c', 'a']])
nullable = pd.read_parquet(path, use_nullable_dtypes=True)
assert [str(t) for t in nullable.dtypes] == ['Int64', 'string', 'boolean'], nullable.dtypes
# index=False leaves the row labels out; index=True stores even a RangeIndex as a column.
pd.DataFrame({'a': [1, 2]}, index=[7, 8]).to_parquet(path, index=False)
assert pd.read_parquet(path).index.tolist() == [0, 1]
pd.DataFrame({'a': [1, 2]}).to_parquet(path, index=True)
assert pd.read_parquet(path).index.tolist() == [0, 1]
)"),
        dir.path());
}

// Each failing call must raise the expected Python type with a telling word in its message. In the
// helper `fails`, an exception of another type passes through and is reported by run, and a call
// that raises nothing reaches the else branch, whose AssertionError is not caught by the except
// above it.
TEST(ParquetPandas, ErrorsArriveAsPythonExceptions) {
    QTemporaryDir dir;
    // The bad file opens with the PAR1 magic but does not end with it, as a Parquet file must, so
    // looking at the first four bytes alone would not be enough to refuse it.
    run(QStringLiteral(R"(
import os
def fails(call, kind, text):
    try:
        call()
    except kind as e:
        assert text in str(e), str(e)
    else:
        raise AssertionError('no error')
fails(lambda: pd.read_parquet(os.path.join(folder, 'missing.parquet')), FileNotFoundError, 'missing.parquet')
bad = os.path.join(folder, 'bad.parquet')
open(bad, 'wb').write(b'PAR1 not really')
fails(lambda: pd.read_parquet(bad), ValueError, 'not a Parquet file')
df = pd.DataFrame({'a': [1]})
fails(lambda: df.to_parquet(os.path.join(folder, 'b.parquet'), compression='brotli'), ValueError, 'brotli')
fails(lambda: df.to_parquet(os.path.join(folder, 'nofolder', 'b.parquet')), ValueError, 'nofolder')
fails(lambda: pd.DataFrame({1: [1]}).to_parquet(bad), ValueError, 'string column names')
)"),
        dir.path());
}

// Calls writeParquet and readParquet directly from C++, then checks that pd.read_parquet sees the
// same file in the same way.
TEST(ParquetPandas, ProjectStoreCallsFromCpp) {
    QTemporaryDir dir;
    auto& py = Interpreter::instance();
    Namespace ns = py.freshNamespace();
    py.exec(QStringLiteral("df = pd.DataFrame({'a': [1, 2], 'b': ['x', 'y']}, index=[3, 4])"), ns);
    const QString path = dir.filePath(QStringLiteral("1. ventas.parquet"));
    tarvo::ParquetWriteOptions options;
    // The frame has the labels 3 and 4. Index::None keeps them out of the file, which is why the
    // index read back below is 0 and 1.
    options.index = tarvo::ParquetWriteOptions::Index::None;
    tarvo::writeParquet(py.get(ns, QStringLiteral("df")), path, options);
    py.set(ns, QStringLiteral("back"), tarvo::readParquet(path));
    // Comparing Python's own text of the dict checks the values, their Python types and the order
    // of the columns in one go.
    EXPECT_EQ(py.str(py.eval(QStringLiteral("back.to_dict('list')"), ns)),
              QStringLiteral("{'a': [1, 2], 'b': ['x', 'y']}"));
    EXPECT_EQ(py.str(py.eval(QStringLiteral("back.index.tolist()"), ns)), QStringLiteral("[0, 1]"));
    // The replayed script reads it with the line the import writes.
    py.set(ns, QStringLiteral("path"), py.eval(QStringLiteral("r'''%1'''").arg(path), ns));
    // The frame from the C++ call and the one from pandas must be equal in values, dtypes and
    // index, or a replayed script would work on other data than the import did.
    py.exec(
        QStringLiteral("again = pd.read_parquet(path)\npd.testing.assert_frame_equal(again, back)"),
        ns);

    // Errors reach C++ as PyError carrying the name of the Python class. ADD_FAILURE is reached
    // only if the read did not throw.
    try {
        tarvo::readParquet(dir.filePath(QStringLiteral("none.parquet")));
        ADD_FAILURE() << "no error";
    } catch (const PyError& e) {
        EXPECT_EQ(e.type(), QStringLiteral("FileNotFoundError"));
    }
}

// The installation's limit on what one table's load may take: beyond it the load is refused
// with the table's name, under it the same file reads.
TEST(ParquetPandas, LoadsBeyondTheMemorySettingAreRefusedByName) {
    QTemporaryDir dir;
    auto& py = Interpreter::instance();
    Namespace ns = py.freshNamespace();
    // 400000 integers of 8 bytes are 3,200,000 bytes, about 3.05 MiB: more than the 1 MiB limit
    // set first and less than the 8 MiB set later. A change to the row count has to keep it
    // between the two.
    py.exec(QStringLiteral("df = pd.DataFrame({'n': range(400000)})"), ns);
    const QString path = dir.filePath(QStringLiteral("ventas.parquet"));
    tarvo::writeParquet(py.get(ns, QStringLiteral("df")), path, {});
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so the end of the test can tell the two apart.
    const QByteArray before = qgetenv("TARVO_LOAD_MEMORY_LIMIT_MB");
    // The variable changes twice within one process, so the test also demands that the limit is
    // looked up at each load and not remembered from the first.
    qputenv("TARVO_LOAD_MEMORY_LIMIT_MB", "1");
    try {
        tarvo::readParquet(path);
        ADD_FAILURE() << "no error";
    } catch (const PyError& e) {
        // The table's name in the message is the file name without its folder and suffix:
        // ventas.parquet gives 'ventas'.
        EXPECT_TRUE(e.text().contains(QStringLiteral("table 'ventas' needs more than")))
            << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("limit of 1 MiB"))) << e.text().toStdString();
    }
    qputenv("TARVO_LOAD_MEMORY_LIMIT_MB", "8");
    py.set(ns, QStringLiteral("back"), tarvo::readParquet(path));
    EXPECT_EQ(py.str(py.eval(QStringLiteral("len(back)"), ns)), QStringLiteral("400000"));
    // Puts the environment back for the tests that run later in this process. The checks since the
    // change are EXPECT and ADD_FAILURE, not ASSERT, because an early return would skip this step.
    if (before.isNull())
        qunsetenv("TARVO_LOAD_MEMORY_LIMIT_MB");
    else
        qputenv("TARVO_LOAD_MEMORY_LIMIT_MB", before);
}

// assert_frame_equal compares dtypes as well as values, so the numbers must arrive as integers and
// the texts with the dtype pandas itself gives them. The script needs no folder, as it only reads
// from the source tree.
TEST(ParquetPandas, FileOfPyarrowGivesItsDtypes) {
    run(QStringLiteral(R"(
df = pd.read_parquet(r'%1/tests/project/data/pandas_simple.parquet')
pd.testing.assert_frame_equal(df, pd.DataFrame({'A': [1, 2, 3], 'B': ['foo', 'foo', 'foo']}))
)")
            .arg(QStringLiteral(TARVO_SOURCE_DIR)));
}

// Console lines while `body` runs.
QStringList consoleDuring(const std::function<void()>& body) {
    QStringList lines;
    // The tap holds a reference to the local `lines`, so it must be taken off again before this
    // function returns; otherwise a later console line would write to a dead list.
    tarvo::console::setTap([&](const QString& line) { lines << line; });
    body();
    tarvo::console::setTap({});
    return lines;
}

// `column` is a Python expression that the script pastes in twice, once as the values and once
// inside len(), so it must give the same list each time.
struct SaveCase {
    const char* name;
    const char* column;  // builds the values of column `c`
    // Empty: a save and load gives the same frame, quietly. Else the console says this about
    // column 'c'.
    const char* message;
};

// Object columns of lists, maps and structs are written nested and read back equal; any other
// object column is stored as text, and the console names the column and why.
const SaveCase kSaveCases[] = {
    {"list of ints", "[[1, None, 3], [], None, [2**62]]", ""},
    {"list of lists of text", "[[['a', None], None, []], [[]], None]", ""},
    {"int and float widen", "[[1, 1.5], [2.0, None]]", ""},
    {"numpy scalars", "[[np.int32(3), np.int64(-4)], [np.float64(0.5)], [np.float32(2.0)]]", ""},
    {"numpy booleans", "[[np.bool_(True), None], [np.bool_(False)]]", ""},
    {"booleans beside integers", "[[True, 1]]", "mixes values of kinds"},
    {"map", "[[('a', 1), ('b', None)], [], None, [('c', 3)]]", ""},
    {"map of lists", "[[('k', [1, 2])], None]", ""},
    {"struct of list", "[{'a': [1], 'b': 'x'}, None, {'a': [], 'b': None}]", ""},
    {"list of structs, every leaf",
     "[[{'d': datetime.date(2020, 1, 2), 't': pd.Timestamp('2020-01-01 10:00:00.5'), 'b': True, "
     "'f': 1.5, 'y': b'\\x00\\xff', 's': 'ñ'}], None, []]",
     ""},
    {"only empty lists", "[[], [], None]", ""},
    {"dates beyond pandas' years",
     "[datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), None, datetime.datetime(1, 1, 1),"
     " pd.Timestamp('2020-01-01')]",
     ""},
    {"list beside a scalar", "[[1], 2]", "not all of one shape"},
    {"dicts of other keys", "[{'a': 1}, {'b': 1}]", "do not all have the same keys"},
    {"decimal in a list", "[[decimal.Decimal('1.5')]]", "type Decimal"},
    {"tuple", "[(1, 2, 3)]", "type tuple"},
    {"numbers among texts", "['x', 1]", "type int"},
};

// The quiet cases make two trips: what was read is saved again and must still equal the first
// frame, so the values a read hands out have to be storable themselves. [[True, 1]] must be stored
// as text although Python's bool is a subclass of int: True equals 1 there, so a silent widening
// would be hard to notice.
TEST(ParquetPandas, ObjectColumnsSaveNestedOrSayWhy) {
    for (const auto& c : kSaveCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString message = QString::fromUtf8(c.message);
        const QStringList lines = consoleDuring([&] {
            // Column 'n' is an ordinary neighbour that has to survive beside the object column.
            // The two-argument arg() fills %1 and %2 in one pass, so a percent sign inside the
            // pasted values would be left alone. When a message is expected the file is still
            // written and read, but the frames are not compared, since texts differ from the
            // original objects.
            run(QStringLiteral(R"(
import datetime, decimal
df = pd.DataFrame({'c': pd.Series(%1, dtype=object), 'n': range(len(%1))})
df.to_parquet(f'{folder}/t.parquet')
back = pd.read_parquet(f'{folder}/t.parquet')
if %2:
    pd.testing.assert_frame_equal(back, df)
    back.to_parquet(f'{folder}/t2.parquet')
    pd.testing.assert_frame_equal(pd.read_parquet(f'{folder}/t2.parquet'), df)
)")
                    .arg(QString::fromUtf8(c.column),
                         message.isEmpty() ? QStringLiteral("True") : QStringLiteral("False")),
                dir.path());
        });
        // Only the stored-as-text notice is forbidden here; other console lines do not fail the
        // case.
        if (message.isEmpty()) {
            for (const QString& l : lines) {
                EXPECT_FALSE(l.contains(QStringLiteral("stored as text"))) << l.toStdString();
            }
        } else {
            // Exactly one line may announce the fallback and exactly one may give the reason, so a
            // notice repeated for each row, or for each write, would fail.
            EXPECT_TRUE(lines.filter(QStringLiteral("Column 'c' is stored as text")).size() == 1 &&
                        lines.filter(message).size() == 1)
                << lines.join(u'\n').toStdString();
        }
    }
}

// `values` and `dtype` are pasted into the script to build the expected series, so they must be
// valid Python; `column` is a function, and each call builds a new Column.
struct ForeignCase {
    const char* name;
    std::function<tarvo::parquet::Column()> column;  // named "c", 3 rows
    const char* values;                              // what pandas holds after a read
    const char* dtype;
    const char* message;  // a console line about column 'c', or empty
};

// Builds a column by hand from 64-bit integers, whatever its kind. `valid` has one byte for each
// row, 1 for present and 0 for missing; a missing row still takes up a slot among the values.
tarvo::parquet::Column fixed(tarvo::parquet::Kind kind, std::vector<std::int64_t> values,
                             std::vector<std::uint8_t> valid, bool micros = false) {
    namespace pq = tarvo::parquet;
    pq::Column c;
    c.name = "c";
    c.kind = kind;
    c.inMicros = micros;
    c.rows = values.size();
    const auto w = static_cast<std::size_t>(pq::widthOf(kind));
    c.values = pq::Buffer::allocate(c.rows * w);
    // Copies the low w bytes of each integer, which come first in little-endian order. As Int32,
    // -2 is copied as FE FF FF FF, still -2 in four bytes; as UInt8, 255 is the single byte FF.
    // The width must not exceed 8, the size of the source integer.
    for (std::size_t i = 0; i < c.rows; ++i)
        std::memcpy(c.values.mutableData() + i * w, &values[i], w);  // little-endian
    c.valid = pq::Buffer::allocate(valid.size());
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!valid.empty()) std::memcpy(c.valid.mutableData(), valid.data(), valid.size());
    return c;
}

// Files of other writers (no pandas metadata): missing values keep the column's type, and times
// beyond pandas' years are kept; a save and load gives the same values and dtype back.
TEST(ParquetPandas, ForeignColumnsWithGapsKeepTheirType) {
    namespace pq = tarvo::parquet;
    // Missing rows carry 0 as their value, so only the valid bytes tell them apart: in the boolean
    // case rows two and three both store 0, yet one reads as pd.NA and the other as False.
    const ForeignCase cases[] = {
        {"booleans with gaps", [] { return fixed(pq::Kind::Bool, {1, 0, 0}, {1, 0, 1}); },
         "[True, pd.NA, False]", "boolean", ""},
        {"int32 with gaps", [] { return fixed(pq::Kind::Int32, {7, 0, -2}, {1, 0, 1}); },
         "[7, pd.NA, -2]", "Int32", ""},
        {"uint8 with gaps", [] { return fixed(pq::Kind::UInt8, {255, 0, 1}, {1, 0, 1}); },
         "[255, pd.NA, 1]", "UInt8", ""},
        {"times beyond pandas' years",
         [] {
             // In microseconds since 1970 these are the last instant of year 9999 and the first of
             // year 1. Python's datetime can hold both, nanoseconds in 64 bits cannot, so the
             // column becomes objects. The message counts 2, leaving out the missing row.
             return fixed(pq::Kind::Timestamp, {253402300799999999, 0, -62135596800000000},
                          {1, 0, 1}, true);
         },
         "[datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), None, datetime.datetime(1, 1, 1)]",
         "object", "2 date-time(s) lie outside the years 1677 to 2262"},
        {"times beyond Python's years",
         [] {
             // One microsecond before year 1 has no Python datetime and reads as None. The second
             // row is a present 0, the epoch itself, and must not be taken for missing; only the
             // first row is counted in the message.
             return fixed(pq::Kind::Timestamp, {-62135596800000001, 0, 0}, {1, 1, 0}, true);
         },
         "[None, pd.Timestamp(0), None]", "object", "1 date-time(s) lie outside the years 1 to 9999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        pq::Table t;
        // The table's row count is set apart from the column's own, and the two must agree: each
        // case builds three rows.
        t.rows = 3;
        t.columns.push_back(c.column());
        pq::writeFile(dir.filePath(QStringLiteral("f.parquet")).toStdString(), t, {});
        const QStringList lines = consoleDuring([&] {
            // The dtype is asserted on its own first, so that a failure names the dtype found. The
            // second file is written through pandas, which shows that the frame read from a
            // foreign file can be saved and read without change.
            run(QStringLiteral(R"(
import datetime
df = pd.read_parquet(f'{folder}/f.parquet')
assert str(df['c'].dtype) == '%2', df['c'].dtype
want = pd.Series(%1, dtype='%2', name='c')
pd.testing.assert_series_equal(df['c'], want)
df.to_parquet(f'{folder}/g.parquet')
pd.testing.assert_frame_equal(pd.read_parquet(f'{folder}/g.parquet'), df)
)")
                    .arg(QString::fromUtf8(c.values), QString::fromUtf8(c.dtype)),
                dir.path());
        });
        const QString message = QString::fromUtf8(c.message);
        // Stricter than the save cases: without an expected message, no console line may mention
        // 'c' at all.
        if (message.isEmpty()) {
            EXPECT_TRUE(lines.filter(QStringLiteral("'c'")).isEmpty())
                << lines.join(u'\n').toStdString();
        } else {
            // The filters are chained, so one and the same line must name the column and hold the
            // message.
            EXPECT_FALSE(lines.filter(QStringLiteral("Column 'c'")).filter(message).isEmpty())
                << lines.join(u'\n').toStdString();
        }
    }
}

}  // namespace
