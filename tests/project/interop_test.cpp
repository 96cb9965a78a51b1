// Our Parquet files read by an independent implementation (DuckDB, from npm), and its files read
// by us. scripts/install-test-tools.sh installs it into tests/interop.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/interpreter.h"

using tarvo::Interpreter;
using tarvo::Namespace;
using tarvo::PyError;

namespace {

// The macro is a string literal, joined to the rest at compile time. The folder is both where the
// DuckDB package is looked for and the working directory of the node process.
const QString kScripts = QStringLiteral(TARVO_SOURCE_DIR "/tests/interop");

// Gives a test a node process, a temporary folder and a Python interpreter. Data passes between
// the two sides as files in that folder: a test writes a plan or a Parquet file, asks node() to
// write or read, stores the answer as JSON, and lets python() compare it with what pandas loads.
// Both helpers record failures without throwing, so a caller looks at node()'s result for
// emptiness before it goes on.
class Interop : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // with no server started.
    void SetUp() override {
        node_ = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node_.isEmpty())
            GTEST_SKIP()
                << "node is not on PATH; install Node.js to run the interoperability tests";
        if (!QFile::exists(kScripts +
                           QStringLiteral("/node_modules/@duckdb/node-api/package.json"))) {
            GTEST_SKIP()
                << "tests/interop/node_modules is missing; run scripts/install-test-tools.sh";
        }
        ASSERT_TRUE(dir_.isValid());
    }

    void TearDown() override {
        // Covers skipped tests, tests that made no request, and a server that has already stopped.
        if (server_.state() == QProcess::NotRunning) return;
        server_.closeWriteChannel();  // the request loop ends with its input
        // Ten seconds are allowed for an orderly end, then the process is killed. The wait that
        // follows collects a killed process, and returns at once if the first wait succeeded.
        if (!server_.waitForFinished(10000)) server_.kill();
        server_.waitForFinished();
    }

    // One request to DuckDB, as `node read.mjs FILE` or `node write.mjs PLAN OUT` would run it:
    // what the script prints, or a test failure. One node serves all of a test's requests.
    QString node(const QStringList& arguments) {
        const QString script = arguments.value(0);
        // Translates the script's file name to the word the server expects. Another name leaves
        // `what` empty, which fails the test below before a process is started.
        const QString what = script == QLatin1String("read.mjs")    ? QStringLiteral("read")
                             : script == QLatin1String("write.mjs") ? QStringLiteral("write")
                                                                    : QString();
        if (what.isEmpty()) {
            ADD_FAILURE() << "no such node script: " << script.toStdString();
            return {};
        }
        // Starts the server on the first request, and again if an earlier one stopped or was
        // killed after a timeout, so a failed request doesn't take the following ones with it.
        if (server_.state() == QProcess::NotRunning) {
            server_.setWorkingDirectory(kScripts);
            server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // never a full pipe
            server_.start(node_, {QStringLiteral("serve.mjs")});
            if (!server_.waitForStarted()) {
                ADD_FAILURE() << "node did not start: " << server_.errorString().toStdString();
                return {};
            }
        }
        // The request is an array with the command first: {"read.mjs", "/t/a.parquet"} becomes
        // ["read","/t/a.parquet"].
        QJsonArray request{what};
        for (qsizetype i = 1; i < arguments.size(); ++i) request.append(arguments[i]);
        // Compact JSON contains no line breaks, so the newline added here marks the end of the
        // request. Indented output would split it over several lines.
        server_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QElapsedTimer clock;
        clock.start();
        // An answer is one line, and the loop waits until its newline has arrived. The buffer is
        // checked before the process state, so a complete answer is still read if node ends right
        // after printing it.
        while (!server_.canReadLine()) {
            if (server_.state() == QProcess::NotRunning) {
                ADD_FAILURE() << "node stopped at " << arguments.join(u' ').toStdString()
                              << " (its messages are above)";
                return {};
            }
            if (clock.hasExpired(180000)) {
                // After three minutes the process is killed rather than left running: its late
                // answer would otherwise be taken for that of the next request.
                server_.kill();
                server_.waitForFinished();
                ADD_FAILURE() << "node did not finish: " << arguments.join(u' ').toStdString();
                return {};
            }
            // There is no event loop here, so this wait is also what sends the request written
            // above. Its limit of one second lets the state and the clock be checked regularly
            // while node is silent.
            server_.waitForReadyRead(1000);
        }
        // A line that isn't a JSON object gives an empty object, whose missing "ok" counts as
        // false, so it ends in the failure branch too.
        const QJsonObject answer = QJsonDocument::fromJson(server_.readLine()).object();
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            ADD_FAILURE() << "node " << arguments.join(u' ').toStdString() << " failed: "
                          << answer.value(QStringLiteral("error")).toString().toStdString();
            return {};
        }
        // The callers that use the result treat an empty string as a failure already recorded, so
        // a successful read has to return some text.
        return answer.value(QStringLiteral("out")).toString();
    }

    // Runs Python in a fresh namespace where `folder` is the test's folder and `read(path)` gives
    // DuckDB's view of a file; failures become test failures.
    void python(const QString& code) {
        auto& py = Interpreter::instance();
        // Nothing defined in one call is visible in the next. Shared helpers such as kDuckText
        // must therefore be put in front of the code that calls them, and modules such as json
        // imported again.
        Namespace ns = py.freshNamespace();
        try {
            // The raw string keeps backslashes in a path from being read as escapes.
            py.exec(QStringLiteral("folder = r'''%1'''").arg(dir_.path()), ns);
            py.exec(code, ns);
        } catch (const PyError& e) {
            ADD_FAILURE() << e.text().toStdString() << "\n" << e.traceback().toStdString();
        }
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // Loads `file`, saves it with our writer and loads that again: the same frame, and DuckDB reads
    // the saved file with the same values as the original, lists, maps and structs still nested.
    void savedFileReadsTheSame(const QString& file) {
        // The names are fixed, so a second call within a test overwrites the files of the first.
        const QString saved = path(QStringLiteral("saved.parquet"));
        // Both paths are given to a single arg() call, which fills in the two uses of %2 and
        // doesn't search the inserted paths for further markers.
        python(QStringLiteral(R"(
df = pd.read_parquet(r'''%1''')
df.to_parquet(r'''%2''')
pd.testing.assert_frame_equal(pd.read_parquet(r'''%2'''), df)
)")
                   .arg(file, saved));
        const QString before = node({QStringLiteral("read.mjs"), file});
        const QString after = node({QStringLiteral("read.mjs"), saved});
        // node() has already recorded the failure, and there is nothing to compare.
        if (before.isEmpty() || after.isEmpty()) return;
        // The answers go through files because their text may hold quotes and backslashes that
        // would need escaping inside Python source.
        QFile a(path(QStringLiteral("before.json"))), b(path(QStringLiteral("after.json")));
        ASSERT_TRUE(a.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(b.open(QIODevice::WriteOnly | QIODevice::Truncate));
        a.write(before.toUtf8());
        b.write(after.toUtf8());
        // Closing writes out what is still buffered; Python opens the files by name next and would
        // otherwise find them incomplete.
        a.close();
        b.close();
        // Types are compared only by their outer kind, so a column may change its width but not
        // its nesting: INTEGER and BIGINT are both VALUE, while INTEGER[] is LIST. The prefixes
        // are tested before the suffix, so MAP(VARCHAR, INTEGER)[] counts as MAP. The rows must
        // match exactly.
        python(QStringLiteral(R"(
import json
before = json.load(open(f'{folder}/before.json', encoding='utf-8'))
after = json.load(open(f'{folder}/after.json', encoding='utf-8'))
assert after['columns'] == before['columns'], (before['columns'], after['columns'])
def nesting(t):
    return 'MAP' if t.startswith('MAP(') else 'STRUCT' if t.startswith('STRUCT(') else \
           'LIST' if t.endswith(']') else 'VALUE'
assert [nesting(t) for t in after['types']] == [nesting(t) for t in before['types']], \
    (before['types'], after['types'])
assert after['rows'] == before['rows'], r'''%1'''
)")
                   .arg(file));
    }

    QString node_;
    QProcess server_;  // node serve.mjs, started at a test's first request
    // Removed with its contents when the fixture is destroyed, which is after TearDown has ended
    // the server that used them.
    QTemporaryDir dir_;
};

// Writes one frame with four compression settings and has DuckDB read each file. Its texts are
// compared with the values our own reader returns, so the writer and both readers have to agree.
TEST_F(Interop, DuckDBReadsOurFiles) {
    // The integer columns reach the ends of their ranges, and the nullable ones have a gap in the
    // middle row. In the file name, compression None is formatted as the word, giving
    // ours-None.parquet.
    python(QStringLiteral(R"(
df = pd.DataFrame({
    'i8': np.array([1, -128, 127], dtype='int8'),
    'i16': np.array([1, -32768, 32767], dtype='int16'),
    'i32': np.array([1, -2**31, 2**31 - 1], dtype='int32'),
    'i64': np.array([1, -2**63, 2**63 - 1], dtype='int64'),
    'u8': np.array([0, 255, 7], dtype='uint8'),
    'u64': np.array([0, 2**64 - 1, 5], dtype='uint64'),
    'Int64': pd.array([1, None, -3], dtype='Int64'),
    'f32': np.array([1.5, np.nan, -3e38], dtype='float32'),
    'f64': [0.1, np.nan, -1e300],
    'Float64': pd.array([0.5, None, 2.0], dtype='Float64'),
    'bool': [True, False, True],
    'boolean': pd.array([True, None, False], dtype='boolean'),
    'text': ['a', None, 'ñandú, 東京 ✓'],
    'string': pd.array(['x', None, "it's"], dtype='string'),
    'when': pd.to_datetime(['2024-03-01 09:30', None, '1969-12-31 23:59:59.123456789']),
    'zoned': pd.to_datetime(['2024-03-31 01:30', None, '2024-10-27 03:00']).tz_localize('Europe/Madrid'),
    'delta': pd.to_timedelta(['1 days 02:00:00', None, '-3ns']),
    'cat': pd.Categorical(['b', None, 'a'], categories=['c', 'b', 'a']),
    'numcat': pd.Categorical([3, 1, 3]),
})
for compression in ['snappy', 'gzip', 'zstd', None]:
    df.to_parquet(f'{folder}/ours-{compression}.parquet', compression=compression)
)"));
    // This is the text of a Python dict, inserted into the script below as an expression. Several
    // pandas types share one DuckDB type: int64 and Int64 are both BIGINT. A timedelta arrives as
    // its count of nanoseconds, and a categorical as the type of its categories, so `numcat` is
    // BIGINT and `cat` VARCHAR.
    const QString expectedTypes = QStringLiteral(
        "{'i8': 'TINYINT', 'i16': 'SMALLINT', 'i32': 'INTEGER', 'i64': 'BIGINT', 'u8': 'UTINYINT', "
        "'u64': 'UBIGINT', 'Int64': 'BIGINT', 'f32': 'FLOAT', 'f64': 'DOUBLE', 'Float64': "
        "'DOUBLE', "
        "'bool': 'BOOLEAN', 'boolean': 'BOOLEAN', 'text': 'VARCHAR', 'string': 'VARCHAR', "
        "'when': 'TIMESTAMP_NS', 'zoned': 'TIMESTAMP WITH TIME ZONE', 'delta': 'BIGINT', "
        "'cat': 'VARCHAR', 'numcat': 'BIGINT'}");
    // The last entry is the string "None", to match the file name made from Python's None.
    for (const char* compression : {"snappy", "gzip", "zstd", "None"}) {
        SCOPED_TRACE(compression);
        const QString file =
            path(QStringLiteral("ours-%1.parquet").arg(QString::fromLatin1(compression)));
        const QString out = node({QStringLiteral("read.mjs"), file});
        if (out.isEmpty()) continue;
        QFile json(path(QStringLiteral("duckdb.json")));
        // WriteOnly alone empties an existing file, so the codecs can share this name.
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(out.toUtf8());
        json.close();
        // DuckDB's values arrive as text, so same() converts them by the column's dtype. Missing
        // values are handled first, and NaN has to arrive as null like None does. A float32 is
        // parsed and then rounded to 32 bits, since its short decimal text needn't equal the
        // stored value as a double. The delta of -3ns is compared as the integer -3. The stop of 3
        // in the index metadata is the frame's row count.
        python(QStringLiteral(R"(
import json
got = json.load(open(f'{folder}/duckdb.json', encoding='utf-8'))
df = pd.read_parquet(r'''%1''')
assert dict(zip(got['columns'], got['types'])) == %2, got['types']

def same(text, value, dtype):
    if pd.isna(value):
        return text is None
    if text is None:
        return False
    if str(dtype) in ('float32',):
        return np.float32(float(text)) == value
    if str(dtype) in ('float64', 'Float64'):
        return float(text) == value
    if str(dtype) in ('bool', 'boolean'):
        return text == ('true' if value else 'false')
    if str(dtype).startswith('datetime64'):
        return pd.Timestamp(text) == value
    if str(dtype).startswith('timedelta64'):
        return int(text) == value.value
    if str(dtype) == 'category':
        return text == str(value)
    if isinstance(value, str):
        return text == value
    return int(text) == int(value)

for k, name in enumerate(got['columns']):
    for r, value in enumerate(df[name].tolist()):
        assert same(got['rows'][r][k], value, df[name].dtype), (name, r, got['rows'][r][k], value)
# pandas users elsewhere find pyarrow's metadata.
meta = json.loads(got['metadata']['pandas'])
assert [c['name'] for c in meta['columns']] == list(df.columns)
assert meta['index_columns'] == [{'kind': 'range', 'name': None, 'start': 0, 'stop': 3, 'step': 1}]
)")
                   .arg(file, expectedTypes));
    }
}

// The opposite direction: DuckDB writes a small file with gaps and a large one for each pair of
// codec and version, and pandas must load the values the plans describe.
TEST_F(Interop, WeReadDuckDBFiles) {
    struct Writer {
        const char* compression;
        const char* version;
    };
    const Writer writers[] = {{"snappy", "V1"}, {"zstd", "V1"}, {"snappy", "V2"},
                          {"zstd", "V2"},   {"gzip", "V1"}, {"uncompressed", "V2"}};
    for (const auto& s : writers) {
        // Goes into the file names, so the pairs don't overwrite one another, and into the trace,
        // so a failure names its pair.
        const QString tag = QStringLiteral("%1-%2").arg(QString::fromLatin1(s.compression),
                                                        QString::fromLatin1(s.version));
        SCOPED_TRACE(tag.toStdString());
        // Values with gaps, of each common type.
        const QString small = path(QStringLiteral("small-%1.json").arg(tag));
        QFile f(small);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral(R"({"compression": "%1", "version": "%2", "columns": [
  {"name": "i32", "type": "INTEGER", "values": [1, -2, 2147483647]},
  {"name": "i64", "type": "BIGINT", "values": [1, null, -9007199254740991]},
  {"name": "d", "type": "DOUBLE", "values": [0.5, null, -1e300]},
  {"name": "s", "type": "VARCHAR", "values": ["a", null, "ñandú ✓"]},
  {"name": "t", "type": "TIMESTAMP", "values": ["2024-03-01 09:30:00", null, "1970-01-01 00:00:00.000001"]},
  {"name": "b", "type": "BOOLEAN", "values": [true, false, null]}]})")
                    .arg(QString::fromLatin1(s.compression), QString::fromLatin1(s.version))
                    .toUtf8());
        // The plan must be complete on disk before node, a separate process, opens it.
        f.close();
        // Enough rows for several pages, dictionaries and row groups.
        const QString large = path(QStringLiteral("large-%1.json").arg(tag));
        QFile g(large);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // The raw string has its own delimiter because the SQL contains a parenthesis followed by
        // a quote, which would end a plain one. The space in "i % 100" matters as well: arg()
        // takes a percent sign directly followed by a digit for a marker. With 61440 rows to a
        // group, 150000 rows are asked for as two full groups and one of 27120.
        g.write(
            QStringLiteral(
                R"json({"compression": "%1", "version": "%2", "rows": 150000, "rowGroupSize": 61440, "columns": [
  {"name": "i", "type": "BIGINT", "expr": "i"},
  {"name": "k", "type": "VARCHAR", "expr": "'key ' || (i % 100)"},
  {"name": "u", "type": "VARCHAR", "expr": "'unique ' || i"},
  {"name": "d", "type": "DOUBLE", "expr": "CASE WHEN i % 10 = 0 THEN NULL ELSE i / 4 END"},
  {"name": "t", "type": "TIMESTAMP", "expr": "TIMESTAMP '2020-01-01' + INTERVAL (i) SECOND"}]})json")
                .arg(QString::fromLatin1(s.compression), QString::fromLatin1(s.version))
                .toUtf8());
        g.close();
        // The result isn't needed, as node() records a failure itself; the script below then also
        // fails when it loads the file.
        node({QStringLiteral("write.mjs"), small,
              path(QStringLiteral("small-%1.parquet").arg(tag))});
        node({QStringLiteral("write.mjs"), large,
              path(QStringLiteral("large-%1.parquet").arg(tag))});
        // A gap turns BIGINT into Int64 and BOOLEAN into boolean, while `i32`, which has none,
        // stays int32 and doubles use NaN. In the large file, `d` is checked at rows 0, 10, 20 for
        // null and at 1, 11, 21 for its value: row 11 must hold 2.75.
        python(QStringLiteral(R"(
small = pd.read_parquet(f'{folder}/small-%1.parquet')
expected = pd.DataFrame({
    'i32': np.array([1, -2, 2147483647], dtype='int32'),
    'i64': pd.array([1, None, -9007199254740991], dtype='Int64'),
    'd': [0.5, np.nan, -1e300],
    's': ['a', None, 'ñandú ✓'],
    't': pd.to_datetime(['2024-03-01 09:30:00', None, '1970-01-01 00:00:00.000001']),
    'b': pd.array([True, False, None], dtype='boolean'),
})
pd.testing.assert_frame_equal(small, expected)

large = pd.read_parquet(f'{folder}/large-%1.parquet')
n = 150000
i = np.arange(n)
assert large['i'].tolist() == i.tolist()
assert large['k'].tolist() == [f'key {v % 100}' for v in range(n)]
assert large['u'].tolist() == [f'unique {v}' for v in range(n)]
d = large['d'].to_numpy()
assert np.isnan(d[::10]).all() and (d[1::10] == (i[1::10] / 4)).all()
assert (large['t'] == pd.Timestamp('2020-01-01') + pd.to_timedelta(i, unit='s')).all()
)")
                   .arg(tag));
    }
}

// Renders a value as DuckDB casts it to text, so values of any nesting compare as one string.
const char* const kDuckText = R"(
import json, numbers

def duck_text(value, empty_map=False):
    if value is None or (not isinstance(value, (list, dict, tuple)) and pd.isna(value)):
        return 'NULL'
    if isinstance(value, (bool, np.bool_)):
        return 'true' if value else 'false'
    if isinstance(value, list):
        if value and isinstance(value[0], tuple) or (not value and empty_map):
            return '{' + ', '.join(duck_text(k, empty_map) + '=' + duck_text(v, empty_map)
                                   for k, v in value) + '}'
        return '[' + ', '.join(duck_text(v, empty_map) for v in value) + ']'
    if isinstance(value, dict):
        return '{' + ', '.join(f"'{k}': " + duck_text(v, empty_map) for k, v in value.items()) + '}'
    if isinstance(value, bytes):
        return value.decode('latin-1')
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))
    return str(value)

def same_as_duckdb(path, expected_json):
    got = json.load(open(expected_json, encoding='utf-8'))
    df = pd.read_parquet(path)
    assert list(df.columns) == got['columns'], (list(df.columns), got['columns'])
    assert len(df) == len(got['rows']), (len(df), len(got['rows']))
    for k, name in enumerate(got['columns']):
        maps = got['types'][k].startswith('MAP(')
        for r, value in enumerate(df[name].tolist()):
            want = got['rows'][r][k]
            have = duck_text(value, maps)
            assert (want is None and have == 'NULL') or have == want, (path, name, r, want, value)
)";

// Files of other writers, every codec and nesting: the values DuckDB reads from the same file.
TEST_F(Interop, NestedAndCompressedFilesReadAsDuckDBReadsThem) {
    // A file to load with pandas and, if DuckDB can't read it, the one that supplies the expected
    // values.
    struct Case {
        const char* file;
        const char* expectedFrom;  // DuckDB has no Hadoop-framed LZ4: the same data as LZ4_RAW
    };
    const Case cases[] = {
        {"lz4_raw_compressed.parquet", nullptr},
        {"hadoop_lz4_compressed.parquet", "lz4_raw_compressed.parquet"},
        {"nested_lists.snappy.parquet", nullptr},
        {"nested_maps.snappy.parquet", nullptr},
        {"old_list_structure.parquet", nullptr},
        {"datapage_v2.snappy.parquet", nullptr},
        {"nulls.snappy.parquet", nullptr},
    };
    const QString data = QStringLiteral(TARVO_SOURCE_DIR "/tests/project/data/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = data + QString::fromLatin1(c.file);
        // Only DuckDB's side switches to the substitute; `file` stays the one pandas loads, so the
        // Hadoop-framed file is compared with the values of its LZ4_RAW counterpart.
        const QString out = node({QStringLiteral("read.mjs"),
                                  data + QString::fromLatin1(c.expectedFrom ? c.expectedFrom
                                                                            : c.file)});
        if (out.isEmpty()) continue;
        QFile json(path(QStringLiteral("duckdb.json")));
        // The name is reused for each case, so the previous answer has to be cleared.
        ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write(out.toUtf8());
        json.close();
        // arg() applies to the last literal alone, before the two are joined, so the helper's text
        // isn't searched for markers.
        python(QString::fromLatin1(kDuckText) +
               QStringLiteral("same_as_duckdb(r'''%1''', f'{folder}/duckdb.json')\n").arg(file));
        // The round trip has DuckDB read the original file as well, which it can't do for a case
        // that needs a substitute.
        if (c.expectedFrom == nullptr) savedFileReadsTheSame(file);
    }
}

// Lists (empty, null, of lists), maps (empty, null values), structs of lists, in several row
// groups, written by DuckDB with each codec it has and both page versions.
TEST_F(Interop, NestedColumnsOfEveryShapeReadAsDuckDBReadsThem) {
    // The remainders give the columns different cycles, so nulls and empty values meet in changing
    // combinations. Row 0 has null for `l`, `m` and `s`, while `ll` is [['a0', NULL], NULL, []].
    // Row 2 has [2, NULL, 3] in `l`, a map from k2 to 2 and z to null, and a struct with [2] and a
    // null. 3000 rows at 1000 to a group ask for three groups.
    const QString plan = QStringLiteral(R"json({"compression": "%1", "version": "%2", "rows": 3000, "rowGroupSize": 1000, "columns": [
  {"name": "l", "type": "INTEGER[]", "expr": "CASE WHEN i % 5 = 0 THEN NULL WHEN i % 5 = 1 THEN [] ELSE [i, NULL, i + 1] END"},
  {"name": "ll", "type": "VARCHAR[][]", "expr": "CASE WHEN i % 3 = 0 THEN [['a' || i, NULL], NULL, []] ELSE [[]] END"},
  {"name": "m", "type": "MAP(VARCHAR, INTEGER)", "expr": "CASE WHEN i % 4 = 0 THEN NULL WHEN i % 4 = 1 THEN MAP {} ELSE MAP {'k' || i: i, 'z': NULL} END"},
  {"name": "s", "type": "STRUCT(a INTEGER[], b VARCHAR)", "expr": "CASE WHEN i % 6 = 0 THEN NULL ELSE {'a': [i], 'b': CASE WHEN i % 2 = 0 THEN NULL ELSE 'x' END} END"},
  {"name": "x", "type": "DOUBLE", "expr": "i / 2"}]})json");
    // Codec and page version, in the order in which they fill %1 and %2 of the plan. The list
    // covers both versions without trying each codec with each of them.
    const char* const writers[][2] = {{"brotli", "V1"}, {"lz4_raw", "V2"}, {"snappy", "V2"},
                                      {"zstd", "V1"},   {"uncompressed", "V1"}};
    for (const auto& w : writers) {
        const QString tag = QStringLiteral("%1-%2").arg(QString::fromLatin1(w[0]),
                                                        QString::fromLatin1(w[1]));
        SCOPED_TRACE(tag.toStdString());
        QFile f(path(QStringLiteral("plan-%1.json").arg(tag)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // arg() returns a new string, so the plan keeps its markers for the next pair.
        f.write(plan.arg(QString::fromLatin1(w[0]), QString::fromLatin1(w[1])).toUtf8());
        f.close();
        const QString file = path(QStringLiteral("nested-%1.parquet").arg(tag));
        node({QStringLiteral("write.mjs"), f.fileName(), file});
        const QString out = node({QStringLiteral("read.mjs"), file});
        // This also covers a failed write: the read then has no file to open and returns nothing.
        if (out.isEmpty()) continue;
        QFile json(path(QStringLiteral("duckdb-%1.json").arg(tag)));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(out.toUtf8());
        json.close();
        // Both full paths are passed because the JSON file's name contains the tag. The comparison
        // turns pandas' nested values into DuckDB's notation: a list of tuples becomes a map, and
        // an empty list is shown as {} in a MAP column but as [] elsewhere.
        python(QString::fromLatin1(kDuckText) +
               QStringLiteral("same_as_duckdb(r'''%1''', r'''%2''')\n")
                   .arg(file, json.fileName()));
        // Loading correctly doesn't show that our writer keeps the nesting, so the file is saved
        // and compared once more.
        savedFileReadsTheSame(file);
    }
}

}  // namespace
