// The value conversions of the project store: `_to_str` before a save, the "object" columns
// turned into text columns in place, and `convertir_campos` after a load.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cctype>
#include <optional>

#include "core/codewriter.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/parquetbridge.h"
#include "core/storebridge.h"
#include "project/projectstore.h"

using namespace tarvo;

namespace {

// Shorthand for the one interpreter the process shares. Tests keep apart by working in namespaces
// of their own, not by starting another interpreter.
Interpreter& py() {
    return Interpreter::instance();
}

// Evaluates one Python expression in a namespace of its own, so that no case sees names left by
// another. The import runs first because some cases build `datetime` objects; `pd` and `np` are
// used without an import, so they have to come with the fresh namespace.
PyRef value(const QString& expr) {
    const Namespace ns = py().freshNamespace();
    py().exec(QStringLiteral("import datetime"), ns);
    return py().eval(expr, ns);
}

// Compares Python results by their `str()`. For a list that shows the repr of its elements, so the
// text '1' prints with quotes and the number 1 without, and a type mix-up shows in the expected
// text.
QString evalText(const Namespace& ns, const QString& expr) {
    return py().str(py().eval(expr, ns));
}

// `expr` passes through two rounds of escapes, C++ first and then Python: `\\n` in a literal here
// reaches Python as `\n` and becomes a line break there.
struct ToStrCase {
    const char* expr;
    std::optional<const char*> text;  // none: missing
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
void PrintTo(const ToStrCase& c, std::ostream* os) {
    *os << c.expr;
}

}  // namespace

class ToStr : public ::testing::TestWithParam<ToStrCase> {};

// Takes one value from Python source to its stored text. No text at all and an empty text are
// different results, which is why the function gives an optional.
TEST_P(ToStr, GivesTheStoredText) {
    const ToStrCase& c = GetParam();
    const std::optional<QString> got = _to_str(value(QString::fromUtf8(c.expr)));
    if (!c.text) {
        // The streamed part is evaluated only when the expectation fails, that is when `got` does
        // hold a text, so the dereference never meets an empty optional.
        EXPECT_FALSE(got.has_value()) << c.expr << " gave " << got->toStdString();
    } else {
        // Fatal on purpose: the next line dereferences `got`.
        ASSERT_TRUE(got.has_value()) << c.expr;
        EXPECT_EQ(got->toStdString(), std::string(*c.text)) << c.expr;
    }
}

// Containers become JSON whose elements are texts themselves: 1 turns into "1" and a missing
// element into null. An inner list is converted first and then quoted as a string, so ['é', ['x']]
// gives ["é", "[\"x\"]"]. Bytes are read as UTF-8 with the invalid \xff dropped, and date-times
// take the ISO form with a T.
INSTANTIATE_TEST_SUITE_P(
    Values, ToStr,
    ::testing::Values(
        ToStrCase{"['a', None]", R"(["a", null])"},
        ToStrCase{"('x', 1, float('nan'))", R"(["x", "1", null])"},
        ToStrCase{"{'k': 1, 2: None, 'ñ': 'ü'}", R"({"k": "1", "2": null, "ñ": "ü"})"},
        ToStrCase{"np.array([1.5, np.nan])", R"(["1.5", null])"},
        ToStrCase{"pd.Series(['q\"', 'a\\\\b', 'l\\n\\x01'])", R"(["q\"", "a\\b", "l\n\u0001"])"},
        ToStrCase{"['é', ['x']]", R"(["é", "[\"x\"]"])"}, ToStrCase{"[]", "[]"},
        ToStrCase{"b'caf\\xc3\\xa9\\xff!'", "café!"},
        ToStrCase{"pd.Timestamp('2024-03-01 09:30')", "2024-03-01T09:30:00"},
        ToStrCase{"datetime.datetime(2024, 3, 1, 9, 30, 5)", "2024-03-01T09:30:05"},
        ToStrCase{"np.datetime64('2024-03-01T09:30')", "2024-03-01T09:30:00"},
        ToStrCase{"datetime.date(2024, 3, 1)", "2024-03-01"},
        ToStrCase{"'tab\\there'", "tab\there"}, ToStrCase{"12", "12"},
        ToStrCase{"np.int64(3)", "3"}, ToStrCase{"1.5", "1.5"}, ToStrCase{"True", "True"},
        ToStrCase{"None", std::nullopt}, ToStrCase{"float('nan')", std::nullopt},
        ToStrCase{"np.float32('nan')", std::nullopt}, ToStrCase{"pd.NA", std::nullopt},
        ToStrCase{"pd.NaT", std::nullopt}, ToStrCase{"np.datetime64('NaT')", std::nullopt}));

// The conversion has to change the frame it is given, because the caller goes on using the same
// object. The identity is noted in Python before the call and compared after it.
TEST(StoreConvert, ObjectColumnsBecomeTextColumnsInPlace) {
    const Namespace ns = py().freshNamespace();
    py().exec(QStringLiteral("df = pd.DataFrame({'o': ['a', None, ['a', None]], 'n': [1, 2, 3],"
                             " 'm': [b'x', 2.5, pd.Timestamp('2024-03-01 09:30')]})\n"
                             "before = id(df)"),
              ns);
    const PyRef df = py().get(ns, QStringLiteral("df"));
    // The result counts the converted columns: `o` and `m` are generic, while `n` is already int64
    // and is left alone.
    EXPECT_EQ(storebridge::convertObjectColumns(df), 2);
    EXPECT_EQ(evalText(ns, QStringLiteral("id(df) == before")), QStringLiteral("True"));
    EXPECT_EQ(evalText(ns, QStringLiteral("[str(t) for t in df.dtypes]")),
              QStringLiteral("['string', 'int64', 'string']"));
    // None stays a missing value and does not become the text 'None', whereas the None inside the
    // list becomes a JSON null within that cell's text.
    EXPECT_EQ(evalText(ns, QStringLiteral("df['o'].tolist()")),
              QStringLiteral("['a', <NA>, '[\"a\", null]']"));
    EXPECT_EQ(evalText(ns, QStringLiteral("df['m'].tolist()")),
              QStringLiteral("['x', '2.5', '2024-03-01T09:30:00']"));
}

// The pairs follow the column order of the frame. The integer label 3 comes out as the text "3",
// and `int64` and `Int64` stay distinct, since the second is the pandas type that can hold missing
// values.
TEST(StoreConvert, AttributesAreNameAndTypePerColumn) {
    const Namespace ns = py().freshNamespace();
    py().exec(
        QStringLiteral("df = pd.DataFrame({'a': [1], 'b': pd.array([1], dtype='Int64'), 3: ['x'],"
                       " 'd': pd.to_datetime(['2024-01-01'])})"),
        ns);
    const auto attrs = obtener_atributos(py().get(ns, QStringLiteral("df")));
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("a"), QStringLiteral("int64")},
        {QStringLiteral("b"), QStringLiteral("Int64")},
        {QStringLiteral("3"), QStringLiteral("object")},
        {QStringLiteral("d"), QStringLiteral("datetime64[ns]")}};
    EXPECT_EQ(attrs, expected);
}

namespace {

// `type` and `values` describe the column after the call. Where the restoration cannot be done
// they repeat the loaded state, so a refusal is tested in the same way as a success.
struct RestoreCase {
    const char* column;  // Python list literal of the loaded values
    const char* stored;  // recorded type
    const char* type;    // type after the restoration
    const char* values;  // str(list) after the restoration
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.column << " as " << c.stored;
}

}  // namespace

class Restore : public ::testing::TestWithParam<RestoreCase> {};

// Loads a column, restores it from a recorded type and checks the type, the values and that the
// neighbouring column is untouched.
TEST_P(Restore, GivesTheRecordedTypeWhereItCan) {
    const RestoreCase& c = GetParam();
    const Namespace ns = py().freshNamespace();
    // The scalar 0 is spread over as many rows as `c` has, so the same line serves lists of
    // different lengths.
    py().exec(
        QStringLiteral("df = pd.DataFrame({'c': %1, 'other': 0})").arg(QString::fromUtf8(c.column)),
        ns);
    const PyRef df = py().get(ns, QStringLiteral("df"));
    // The column is recorded twice and only the first record may count. ['1.5', '4'] with int64
    // shows it best: the first record fails, the second (float64) would succeed, and yet the
    // column must stay `object`.
    const PyRef out = convertir_campos(df, {{QStringLiteral("c"), QString::fromUtf8(c.stored)},
                                            {QStringLiteral("c"), QStringLiteral("float64")}});
    // The returned reference is the frame that was passed in, not a copy.
    EXPECT_TRUE(out.sameObject(df));
    EXPECT_EQ(evalText(ns, QStringLiteral("str(df['c'].dtype)")).toStdString(), c.type) << c.column;
    EXPECT_EQ(evalText(ns, QStringLiteral("df['c'].tolist()")).toStdString(), c.values) << c.column;
    EXPECT_EQ(evalText(ns, QStringLiteral("str(df['other'].dtype)")), QStringLiteral("int64"));
}

// `Int64` is lenient: a text that is no number, such as 'x', becomes <NA> and the rest is still
// converted. `int64` has no missing value to fall back on, so the single '1.5' leaves the whole
// column as it was loaded.
INSTANTIATE_TEST_SUITE_P(
    Cases, Restore,
    ::testing::Values(
        RestoreCase{"['1', '2', None]", "Int64", "Int64", "[1, 2, <NA>]"},
        RestoreCase{"['1', 'nan', '<NA>', '', 'NaN', 'x']", "Int64", "Int64",
                    "[1, <NA>, <NA>, <NA>, <NA>, <NA>]"},
        RestoreCase{"[1.0, None, 3.0]", "Int64", "Int64", "[1, <NA>, 3]"},
        RestoreCase{"['3', '4']", "int64", "int64", "[3, 4]"},
        RestoreCase{"['1.5', '4']", "int64", "object", "['1.5', '4']"},  // fails: kept as loaded
        RestoreCase{"['2024-01-02', '2024-03-01 09:30']", "datetime64[ns]", "datetime64[ns]",
                    "[Timestamp('2024-01-02 00:00:00'), Timestamp('2024-03-01 09:30:00')]"},
        RestoreCase{"['True', 'False']", "bool", "bool", "[True, False]"},
        RestoreCase{"['a', 'b', 'a']", "category", "category", "['a', 'b', 'a']"},
        RestoreCase{"['1 days', '2 hours']", "timedelta64[ns]", "timedelta64[ns]",
                    "[Timedelta('1 days 00:00:00'), Timedelta('0 days 02:00:00')]"},
        RestoreCase{"['1.5', '2']", "float64", "float64", "[1.5, 2.0]"},
        RestoreCase{"['nan', 'nan']", "float64", "object", "['nan', 'nan']"},  // all "nan": skipped
        RestoreCase{"[None, None]", "Int64", "object", "[None, None]"},  // all missing: skipped
        RestoreCase{"['1', '2']", "object", "object", "['1', '2']"},
        RestoreCase{"['1', '2']", "Float64", "object", "['1', '2']"}));  // not a restored type

// A column with no recorded type keeps the type it was loaded with; a missing record is not an
// error.
TEST(StoreConvert, ColumnsWithoutARowStayAsLoaded) {
    const Namespace ns = py().freshNamespace();
    py().exec(QStringLiteral("df = pd.DataFrame({'a': ['1'], 'b': ['2']})"), ns);
    // The result is ignored because the change happens in the frame itself, which `ns` still holds
    // as `df`.
    convertir_campos(py().get(ns, QStringLiteral("df")),
                     {{QStringLiteral("b"), QStringLiteral("int64")}});
    EXPECT_EQ(evalText(ns, QStringLiteral("[str(t) for t in df.dtypes]")),
              QStringLiteral("['object', 'int64']"));
}

TEST(StoreConvert, TextFrameKeepsRepeatedNamesAndEmptyShapes) {
    const Namespace ns = py().freshNamespace();
    // The last argument is 0 here, yet the frame gets two rows: with columns present, the cells
    // decide the row count.
    py().set(
        ns, QStringLiteral("a"),
        storebridge::textFrame(
            {QStringLiteral("x"), QStringLiteral("x")},
            {{QStringLiteral("1"), QStringLiteral("2")}, {QStringLiteral("3"), QString()}}, 0));
    // Without columns there are no cells to count, so the last argument alone gives the single
    // row, and the shape is (1, 0).
    py().set(ns, QStringLiteral("b"), storebridge::textFrame({}, {}, 1));
    py().set(ns, QStringLiteral("c"), storebridge::textFrame({QStringLiteral("tabla")}, {{}}, 0));
    // The second column is picked by position, because with two columns named `x` the name would
    // select both. The null QString arrives in Python as an empty text, not as a missing value.
    EXPECT_EQ(evalText(ns, QStringLiteral("(a.shape, a.columns.tolist(), a.iloc[:, 1].tolist())")),
              QStringLiteral("((2, 2), ['x', 'x'], ['3', ''])"));
    EXPECT_EQ(evalText(ns, QStringLiteral("b.shape")), QStringLiteral("(1, 0)"));
    EXPECT_EQ(evalText(ns, QStringLiteral("(c.shape, str(c['tabla'].dtype))")),
              QStringLiteral("((0, 1), 'object')"));
    EXPECT_EQ(storebridge::columnTexts(py().get(ns, QStringLiteral("a")), 1),
              (QStringList{QStringLiteral("3"), QString("")}));
}

// A project save and DataFrame.to_parquet store a generic column as the same texts.
namespace {

// `name` also becomes part of the test's name, so two cases must not end up with the same letters
// and digits in the same places.
struct SameTextCase {
    const char* name;
    const char* values;    // Python list of the column's values, one per row
    const char* expected;  // str() of the texts read back, None for a missing value
};

void PrintTo(const SameTextCase& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class SameTextBothWays : public ::testing::TestWithParam<SameTextCase> {};

// Sends the same values down both paths, reads both files back and compares the texts. `df2` is
// copied before the conversion, because that works in place; otherwise the second path would
// receive texts already converted.
TEST_P(SameTextBothWays, SaveAndToParquetAgree) {
    const SameTextCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = dir.filePath(QStringLiteral("saved.parquet"));
    const QString engine = dir.filePath(QStringLiteral("engine.parquet"));
    const Namespace ns = py().freshNamespace();
    // Each row holds the value itself, however list-like it is.
    py().exec(
        QStringLiteral(
            "import datetime\n"
            "values = %1\n"
            "column = np.empty(len(values), dtype=object)\n"
            "for i, v in enumerate(values):\n"
            "    column[i] = v\n"
            "df = pd.DataFrame({'o': pd.Series(column, dtype=object), 'n': range(len(values))})\n"
            "df2 = df.copy()")
            .arg(QString::fromUtf8(c.values)),
        ns);

    // The save: converted in place, then written without row labels.
    const PyRef df = py().get(ns, QStringLiteral("df"));
    storebridge::convertObjectColumns(df);
    ParquetWriteOptions options;
    // The other file is written with `index=False`, so both leave out row labels and differ only
    // in who converted the column.
    options.index = ParquetWriteOptions::Index::None;
    writeParquet(df, saved, options);
    // A script line.
    py().set(ns, QStringLiteral("engine_path"), py().eval(code::literal(engine), ns));
    py().exec(QStringLiteral("df2.to_parquet(engine_path, index=False)"), ns);

    py().set(ns, QStringLiteral("a"), readParquet(saved));
    py().set(ns, QStringLiteral("b"), readParquet(engine));
    // Missing values may come back as None or as <NA>, depending on the column type read. Both are
    // brought to None, so that the comparison is about texts only.
    const QString texts = QStringLiteral("[None if pd.isna(v) else v for v in %1['o'].tolist()]");
    const QString fromSave = evalText(ns, texts.arg(QStringLiteral("a")));
    // One side is held against the fixed text and the other against the first, so two paths that
    // agree on a wrong text still fail.
    EXPECT_EQ(fromSave.toStdString(), c.expected);
    EXPECT_EQ(evalText(ns, texts.arg(QStringLiteral("b"))), fromSave);
    EXPECT_EQ(evalText(ns, QStringLiteral("(a['n'].tolist() == b['n'].tolist())")),
              QStringLiteral("True"));
}

// The nested case shows the layers of escaping: [2, None] becomes ["2", null], is quoted inside
// the outer list as \"2\", and the repr of the Python list then doubles the backslash. np.array(7)
// has no dimension, so it counts as the plain value '7' and not as a list.
INSTANTIATE_TEST_SUITE_P(
    Values, SameTextBothWays,
    ::testing::Values(
        SameTextCase{"mixed column", "[1, None, 'a', 2.5, True]",
                     "['1', None, 'a', '2.5', 'True']"},
        SameTextCase{"list in a cell", "[[1, None, 'a'], 'x']", R"(['["1", null, "a"]', 'x'])"},
        SameTextCase{"nested list", "[[1, [2, None]], ('t', ['u'])]",
                     R"(['["1", "[\\"2\\", null]"]', '["t", "[\\"u\\"]"]'])"},
        SameTextCase{"mapping", "[{'k': [1, None], 2: 'ñ'}]",
                     R"(['{"k": "[\\"1\\", null]", "2": "ñ"}'])"},
        SameTextCase{"nullable integer array with a gap",
                     "[pd.array([1, None, 3], dtype='Int64'), 'x']",
                     R"(['["1", null, "3"]', 'x'])"},
        SameTextCase{"numpy array with NaN", "[np.array([1.5, np.nan]), np.array(7)]",
                     R"(['["1.5", null]', '7'])"},
        SameTextCase{"bytes, bytearray and memoryview",
                     "[b'caf\\xc3\\xa9\\xff', bytearray(b'xy'), memoryview(b'abcd')[::2], 'w']",
                     "['café', 'xy', 'ac', 'w']"},
        SameTextCase{"missing values",
                     "[None, float('nan'), np.float32('nan'), pd.NA, pd.NaT, 'x']",
                     "[None, None, None, None, None, 'x']"},
        SameTextCase{"dates", "[pd.Timestamp('2024-03-01 09:30'), datetime.date(2024, 3, 1)]",
                     "['2024-03-01T09:30:00', '2024-03-01']"}),
    [](const ::testing::TestParamInfo<SameTextCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a test name, so "list in a
        // cell" becomes list_in_a_cell. The cast matters because `isalnum` is undefined for
        // negative characters.
        std::string name;
        for (const char* p = info.param.name; *p != 0; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// One awkward value must not stop a save. The array protocol of `Odd` raises, so asking pandas
// whether such a value is missing ends in an exception; the value then counts as present and is
// stored as its `str()`.
TEST(StoreConvert, ValueThatPandasCannotJudgeIsKeptAsTextAndReported) {
    const Namespace ns = py().freshNamespace();
    py().exec(QStringLiteral(R"(
class Odd:
    def __array__(self, *args):
        raise RuntimeError('no array for this value')
    def __str__(self):
        return 'odd'
column = np.empty(3, dtype=object)
column[0], column[1], column[2] = Odd(), Odd(), 'x'
df = pd.DataFrame({'o': pd.Series(column, dtype=object)})
)"),
              ns);
    QStringList lines;
    // The tap keeps a reference to the local `lines`, so it has to be removed before this test
    // returns.
    console::setTap([&](const QString& line) { lines << line; });
    storebridge::convertObjectColumns(py().get(ns, QStringLiteral("df")));
    console::setTap({});
    EXPECT_EQ(evalText(ns, QStringLiteral("df['o'].tolist()")),
              QStringLiteral("['odd', 'odd', 'x']"));
    // One line for the column, not one per value.
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("⚠️ "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Odd"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("RuntimeError: no array for this value")))
        << lines[0].toStdString();
}
