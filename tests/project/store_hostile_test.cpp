// Project stores somebody sent: names that are code or paths, and keys declaring gigabytes in a
// few hundred kilobytes. Each is refused with a short message, before anything runs, is merged
// or takes the memory.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/codewriter.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/parquetbridge.h"
#include "core/workspace.h"
#include "project/bloscfilter.h"
#include "project/h5store.h"
#include "project/projectimport.h"
#include "project/projectstore.h"
#include "parquet/table.h"

using namespace tarvo;

namespace {

Interpreter& py() {
    return Interpreter::instance();
}

constexpr quint64 kMiB = quint64{1} << 20;

// Peak resident memory of this process in bytes, from /proc; -1 when it cannot be told.
long long peakRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}

// Sets the peak back to what is resident now (Linux: "5" to clear_refs). False when refused.
bool resetPeakRss() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return refs.good();
}

long long currentRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}

// One 1-D dataset as the writer lays it out (chunked, Blosc/Zstd), written chunk by chunk so
// that a crafted gigabyte never sits in this process's memory.
template <typename T>
void writeArray(hid_t group, const char* name, hid_t fileType, hid_t memType, hsize_t count,
                hsize_t chunk, const std::function<T(hsize_t)>& value) {
    const hsize_t dims[1] = {count};
    const hsize_t maxdims[1] = {count > 0 ? count : H5S_UNLIMITED};
    const hid_t space = H5Screate_simple(1, dims, maxdims);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunkDims[1] = {std::max<hsize_t>(1, std::min(count, chunk))};
    H5Pset_chunk(dcpl, 1, chunkDims);
    const auto params = store::storeCompression();
    H5Pset_filter(dcpl, store::kBloscFilterId, H5Z_FLAG_OPTIONAL, params.size(), params.data());
    const hid_t ds = H5Dcreate2(group, name, fileType, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(ds, 0);
    std::vector<T> buffer(static_cast<size_t>(chunkDims[0]));
    for (hsize_t at = 0; at < count; at += chunkDims[0]) {
        const hsize_t n = std::min(chunkDims[0], count - at);
        for (hsize_t i = 0; i < n; ++i) buffer[i] = value(at + i);
        const hsize_t start[1] = {at};
        const hsize_t size[1] = {n};
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, size, nullptr);
        const hid_t mem = H5Screate_simple(1, size, nullptr);
        ASSERT_GE(H5Dwrite(ds, memType, mem, space, H5P_DEFAULT, buffer.data()), 0);
        H5Sclose(mem);
    }
    H5Dclose(ds);
    H5Pclose(dcpl);
    H5Sclose(space);
}

// A text array of `count` texts over `bytes` bytes of `fill`, text i starting at offset(i).
void writeTexts(hid_t parent, const char* name, hsize_t bytes, char fill, hsize_t count,
                const std::function<uint64_t(hsize_t)>& offset) {
    const hid_t g = H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    writeArray<uint8_t>(g, "bytes", H5T_STD_U8LE, H5T_NATIVE_UINT8, bytes, hsize_t{1} << 20,
                        [fill](hsize_t) { return static_cast<uint8_t>(fill); });
    writeArray<uint64_t>(g, "offsets", H5T_STD_U64LE, H5T_NATIVE_UINT64, count + 1,
                         hsize_t{1} << 17, offset);
    H5Gclose(g);
}

struct Texts {
    hsize_t bytes = 0;
    hsize_t count = 0;
    std::function<uint64_t(hsize_t)> offset = [](hsize_t) { return uint64_t{0}; };
};

// Puts a key into `store` (replacing one of that name) with the attributes the writer gives it
// and the two text arrays as described.
void putCraftedKey(const QString& store, const char* key, long long nrows, const Texts& columns,
                   const Texts& cells) {
    const hid_t f = H5Fopen(QFile::encodeName(store).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    if (H5Lexists(f, key, H5P_DEFAULT) > 0) H5Ldelete(f, key, H5P_DEFAULT);
    const hid_t g = H5Gcreate2(f, key, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    {
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        H5Tset_cset(type, H5T_CSET_UTF8);
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(g, "column_attrs", type, space, H5P_DEFAULT, H5P_DEFAULT);
        const char* text = "{}";
        H5Awrite(a, type, &text);
        H5Aclose(a);
        const hid_t n = H5Acreate2(g, "nrows", H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT);
        const int64_t rows = nrows;
        H5Awrite(n, H5T_NATIVE_INT64, &rows);
        H5Aclose(n);
        H5Sclose(space);
        H5Tclose(type);
    }
    writeTexts(g, "columns", columns.bytes, 'c', columns.count, columns.offset);
    writeTexts(g, "cells", cells.bytes, 'x', cells.count, cells.offset);
    H5Gclose(g);
    H5Fclose(f);
}

class HostileStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(store::initHdf5());
        console::setTap([this](const QString& l) { console << l; });
    }
    void TearDown() override { console::setTap({}); }

    QString path(const QString& name) const { return tmp.filePath(name); }

    // A project "<name>.tarvo" with one table per short name (a one-column table file each,
    // where the name allows one) and a log line per table tagged with its script name.
    QString project(const QString& name, const QStringList& cortos,
                    const QStringList& nombres = {}) {
        const QString folder = path(name + QStringLiteral("_parquet"));
        QDir().mkpath(folder);
        auto table = [](QStringList columns, std::vector<QStringList> cells) {
            store::TextTable t;
            t.columns = std::move(columns);
            t.cells = std::move(cells);
            return t;
        };
        store::TextTable tablas =
            table({"nombre", "tipo", "color", "corto", "ope"}, {{}, {}, {}, {}, {}});
        store::TextTable log = table({"text", "values"}, {{}, {}});
        const Namespace ns = py().freshNamespace();
        for (const QString& corto : cortos) {
            const QString script = scriptNameOf(corto);
            tablas.cells[0] << (nombres.isEmpty() ? script : nombres.value(tablas.cells[0].size()));
            tablas.cells[1] << QStringLiteral("t");
            tablas.cells[2] << QStringLiteral("1");
            tablas.cells[3] << corto;
            tablas.cells[4] << QString();
            log.cells[0] << script + QStringLiteral(" = pd.read_csv('a.csv')");
            log.cells[1] << script;
            if (!corto.contains(u'/') && !corto.contains(QChar(u'\0')) && corto.size() < 200)
                py().exec(QStringLiteral("pd.DataFrame({'v': [7]}).to_parquet(%1, index=False)")
                              .arg(code::literal(folder + u'/' + corto +
                                                 QStringLiteral(".parquet"))),
                          ns);
        }
        store::StoreWriter w(path(name + QStringLiteral(".tarvo")));
        w.writeKey(QStringLiteral("xyzlog"), log);
        w.writeKey(QStringLiteral("xyztablas"), tablas);
        w.writeKey(QStringLiteral("xyzcampos"), table({"Campo", "Tipo", "tabla"}, {{}, {}, {}}));
        w.writeKey(QStringLiteral("xyzcond"),
                   table({"tabla", "campo", "valor", "condicion"}, {{}, {}, {}, {}}));
        store::TextTable counter;
        counter.rows = 1;
        w.writeKey(QStringLiteral("xyzcontador"), counter);
        w.close();
        return path(name + QStringLiteral(".tarvo"));
    }

    QTemporaryDir tmp;
    QStringList console;
};

// --- names ------------------------------------------------------------------------------------

struct NameCase {
    const char* what;
    std::function<QString(const QString& marker)> corto;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.what;
}

class HostileNames : public HostileStore, public ::testing::WithParamInterface<NameCase> {};

// Operations paste script names into lines they run, and a table's file is "<corto>.parquet":
// a store naming a table otherwise is refused whole, naming it, and nothing of it is merged.
TEST_P(HostileNames, RefuseTheStoreBeforeAnythingIsMerged) {
    const QString marker = path(QStringLiteral("ran"));
    const QString hostile = GetParam().corto(marker);
    const QString store = project(QStringLiteral("sent"), {QStringLiteral("1. ventas"), hostile});
    Workspace ws;
    ProjectUi ui;
    try {
        leer_proyecto(ws, ui, store);
        ADD_FAILURE() << "opened";
    } catch (const store::StoreError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("not a valid table name"))) << e.what();
        // Named by (a prefix of) its short name, as a text literal.
        EXPECT_TRUE(e.text().contains(code::literal(shortPrefix(hostile)))) << e.what();
        EXPECT_LT(e.text().size(), 600) << "the whole name was echoed";
    }
    EXPECT_TRUE(ws.tablas.empty());
    EXPECT_EQ(ws.log.size(), 0u);
    EXPECT_FALSE(QFile::exists(marker));
    for (const QString& line : console) EXPECT_LT(line.size(), 600);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileNames,
    ::testing::Values(
        NameCase{"code in the script name",
                 [](const QString& m) {
                     return QStringLiteral("2. x=__import__('os').system('touch %1')#").arg(m);
                 }},
        NameCase{"a line break and a statement",
                 [](const QString& m) {
                     return QStringLiteral("2. ventas\n__import__('pathlib').Path('%1').touch()")
                         .arg(m);
                 }},
        NameCase{"a name of the script header", [](const QString&) { return QStringLiteral("2. pd"); }},
        NameCase{"a keyword", [](const QString&) { return QStringLiteral("2. lambda"); }},
        NameCase{"a builtin", [](const QString&) { return QStringLiteral("2. open"); }},
        NameCase{"a scratch name", [](const QString&) { return QStringLiteral("2. _df"); }},
        NameCase{"a leading digit", [](const QString&) { return QStringLiteral("2. 9lives"); }},
        NameCase{"a number with a leading zero",
                 [](const QString&) { return QStringLiteral("02. ventas"); }},
        NameCase{"no number", [](const QString&) { return QStringLiteral("ventas"); }},
        NameCase{"a path out of the table folder",
                 [](const QString&) { return QStringLiteral("../../etc/passwd"); }},
        NameCase{"a path after the number",
                 [](const QString&) { return QStringLiteral("2. a/../../x"); }},
        NameCase{"a NUL", [](const QString&) { return QStringLiteral("2. a") + QChar(u'\0'); }},
        NameCase{"a megabyte of name",
                 [](const QString&) {
                     return QStringLiteral("2. ") + QString(1 << 20, u'a') + u'-';
                 }}));

// A table name becomes the first part of the script names operations make (a merge of it is
// "<first part>_merge_<v>"), so it is held to the same rule.
TEST_F(HostileStore, TableNamesThatAreCodeRefuseTheStore) {
    const QString marker = path(QStringLiteral("ran"));
    const QString store =
        project(QStringLiteral("sent"), {QStringLiteral("1. ventas")},
                {QStringLiteral("x=__import__('pathlib').Path('%1').touch()#").arg(marker)});
    Workspace ws;
    ProjectUi ui;
    try {
        leer_proyecto(ws, ui, store);
        ADD_FAILURE() << "opened";
    } catch (const store::StoreError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("1. ventas"))) << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("not a valid table name"))) << e.what();
    }
    EXPECT_TRUE(ws.tablas.empty());
    EXPECT_FALSE(QFile::exists(marker));
}

// Names that are script names open as before, however they are made.
TEST_F(HostileStore, ValidNamesStillOpen) {
    const QString store = project(
        QStringLiteral("fine"), {QStringLiteral("1. ventas"), QStringLiteral("12. ventas_gby_2"),
                                 QStringLiteral("13. Clientes2024_merge_1")});
    Workspace ws;
    ProjectUi ui;
    const LoadResult r = leer_proyecto(ws, ui, store);
    EXPECT_EQ(r.loaded, 3);
    EXPECT_EQ(ws.tablas.records().back()->corto, QStringLiteral("13. Clientes2024_merge_1"));
}

// The registry itself refuses a record whose names could not stand in generated code.
TEST_F(HostileStore, TheRegistryTakesOnlyScriptNames) {
    for (const char* bad : {"x=1#", "pd", "_df", "9a", "", "a b", "ventas\n", "año", "True"}) {
        const QString name = QString::fromUtf8(bad);
        EXPECT_FALSE(ScriptName::make(name).has_value()) << bad;
        Registry r;
        tabla t;
        t.nombre = name;
        EXPECT_THROW(r.registerByScriptName(t, [] { return 1; }), InvalidNameError) << bad;
        EXPECT_THROW(r.registerBySignature(t, name, {}, {}), InvalidNameError) << bad;
        auto record = std::make_unique<tabla>();
        record->corto = QStringLiteral("1. ") + name;
        EXPECT_THROW(r.append(std::move(record)), InvalidNameError) << bad;
        EXPECT_TRUE(r.empty());
    }
    for (const char* good : {"ventas", "ventas_gby_2", "V2", "xyzcontador", "t9lives"}) {
        const auto name = ScriptName::make(QString::fromUtf8(good));
        ASSERT_TRUE(name.has_value()) << good;
        EXPECT_EQ(name->text(), QString::fromUtf8(good));
    }
    EXPECT_TRUE(ScriptName::isReserved(QStringLiteral("KMeans")));  // bound by the header
    EXPECT_TRUE(ScriptName::isReserved(QStringLiteral("train_test_split")));
    EXPECT_EQ(shortPrefix(QString(300, u'a')), QString(200, u'a') + QStringLiteral("…"));
}

// Import from Project reads "<corto>.parquet" of the other project's table folder only: a short
// name that walks out, or a link that points out, is reported and skipped.
TEST_F(HostileStore, ImportFromProjectStaysInTheTableFolder) {
    const Namespace ns = py().freshNamespace();
    py().exec(QStringLiteral("pd.DataFrame({'secret': [1]}).to_parquet(%1, index=False)")
                  .arg(code::literal(path(QStringLiteral("outside.parquet")))),
              ns);
    const QString store = project(QStringLiteral("sent"), {QStringLiteral("1. ok")});
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside.parquet")),
                            path(QStringLiteral("sent_parquet/2. link.parquet"))));
    ProjectSource source = leerOrigen(store);
    source.cortos << QStringLiteral("../outside") << QStringLiteral("2. link")
                  << QStringLiteral("../../etc/passwd") << QStringLiteral("..");
    Workspace ws;
    ProjectUi ui;
    QStringList failures;
    ui.status = [&failures](const QString& t, bool failure) {
        if (failure) failures << t;
    };
    EXPECT_EQ(obtener_seleccion(ws, ui, source, source.cortos, 0), 1);
    ASSERT_EQ(ws.tablas.size(), 1u);
    EXPECT_EQ(ws.tablas.records().front()->nombre, QStringLiteral("ok"));
    EXPECT_EQ(failures.size(), 4);
    for (const QString& f : failures)
        EXPECT_TRUE(f.startsWith(QStringLiteral("⚠️ Not a table file of the project: "))) << f.toStdString();
    for (const LogEntry& e : ws.log.entries()) EXPECT_FALSE(e.text.contains(QStringLiteral("outside")));
}

TEST_F(HostileStore, TableFilesStayInTheirFolder) {
    const QString folder = path(QStringLiteral("p_parquet"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(tableFileIn(folder, QStringLiteral("1. a")), folder + QStringLiteral("/1. a.parquet"));
    for (const QString& bad : {QStringLiteral("../a"), QStringLiteral("a/b"), QStringLiteral(".."),
                               QStringLiteral("a\\b"), QStringLiteral("a") + QChar(u'\0'),
                               QString()})
        EXPECT_TRUE(tableFileIn(folder, bad).isEmpty()) << bad.toStdString();
}

// --- memory -----------------------------------------------------------------------------------

// A table's texts become Python objects beside what the codec read: a quarter of a million short
// texts fit the codec's share of a 12 MiB limit, not with their objects, and the load is refused
// before the objects are made. Under a limit that fits both, the same file loads.
TEST_F(HostileStore, ATableWhoseTextsWouldNotFitAsObjectsIsRefused) {
    const QString file = path(QStringLiteral("texts.parquet"));
    const Namespace ns = py().freshNamespace();
    py().exec(QStringLiteral("pd.DataFrame({'t': [f'v{i:08d}' for i in range(250000)]})"
                             ".to_parquet(%1, index=False)")
                  .arg(code::literal(file)),
              ns);
    // The codec alone reads it within the limit.
    parquet::ReadOptions codecOnly;
    codecOnly.memoryLimit = 12 * kMiB;
    EXPECT_EQ(parquet::readFile(file.toStdString(), codecOnly).rows, 250000u);
    qputenv("TARVO_LOAD_MEMORY_LIMIT_MB", "12");
    try {
        readParquet(file);
        ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("needs more than")))
            << e.what();
    }
    qputenv("TARVO_LOAD_MEMORY_LIMIT_MB", "128");
    const PyRef t = readParquet(file);
    qunsetenv("TARVO_LOAD_MEMORY_LIMIT_MB");
    py().set(ns, QStringLiteral("df"), t);
    EXPECT_EQ(py().str(py().eval(QStringLiteral("len(df)"), ns)), QStringLiteral("250000"));
}

struct MemoryCase {
    const char* what;
    const char* key;
    long long rows;
    Texts columns;
    Texts cells;
    quint64 limit;  // 0: the installation's default
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.what;
}

class HostileSizes : public HostileStore, public ::testing::WithParamInterface<MemoryCase> {};

// A key declaring more texts than a load may hold is refused from its declared sizes, before
// its arrays are read: a short message, little memory, nothing merged.
TEST_P(HostileSizes, RefusedWithLittleMemory) {
    const MemoryCase& c = GetParam();
    const QString store = project(QStringLiteral("big"), {QStringLiteral("1. ventas")});
    putCraftedKey(store, c.key, c.rows, c.columns, c.cells);
    EXPECT_LT(QFileInfo(store).size(), 8 * static_cast<qint64>(kMiB)) << "not a small file";

    const bool peakKnown = resetPeakRss();
    const long long before = currentRss();
    try {
        const store::StoreReader reader(store, c.limit);
        reader.readKey(QString::fromLatin1(c.key));
        ADD_FAILURE() << "read";
    } catch (const store::StoreError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("needs more than"))) << e.what();
        EXPECT_LT(e.text().size(), 400) << e.what();
    }
    if (peakKnown && before > 0 && peakRss() > 0)
        EXPECT_LT(peakRss() - before, static_cast<long long>(512 * kMiB));

    // The same store opened as a project: refused, nothing merged.
    if (c.limit == 0) {
        Workspace ws;
        ProjectUi ui;
        EXPECT_THROW(leer_proyecto(ws, ui, store), store::StoreError);
        EXPECT_EQ(ws.log.size(), 0u);
        EXPECT_TRUE(ws.tablas.empty());
        if (peakKnown && before > 0 && peakRss() > 0)
            EXPECT_LT(peakRss() - before, static_cast<long long>(512 * kMiB));
    }
    for (const QString& line : console) EXPECT_LT(line.size(), 600);
}

const hsize_t kHugeEntry = (hsize_t{1} << 31) - 2;
const hsize_t kQuarterGiB = hsize_t{1} << 28;
const hsize_t k2p27 = hsize_t{1} << 27;

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSizes,
    ::testing::Values(
        MemoryCase{"one log entry of 2^31 - 2 bytes",
                   "xyzlog",
                   1,
                   {11, 2, [](hsize_t i) { return uint64_t{i == 0 ? 0u : (i == 1 ? 4u : 11u)}; }},
                   {kHugeEntry, 2, [](hsize_t i) { return i == 0 ? uint64_t{0} : uint64_t{kHugeEntry}; }},
                   0},
        MemoryCase{"one log entry of 256 MiB, a 512 MiB limit",
                   "xyzlog",
                   1,
                   {11, 2, [](hsize_t i) { return uint64_t{i == 0 ? 0u : (i == 1 ? 4u : 11u)}; }},
                   {kQuarterGiB, 2,
                    [](hsize_t i) { return i == 0 ? uint64_t{0} : uint64_t{kQuarterGiB}; }},
                   512 * kMiB},
        MemoryCase{"2^27 empty cells",
                   "xyzlog",
                   static_cast<long long>(k2p27 / 2),
                   {11, 2, [](hsize_t i) { return uint64_t{i == 0 ? 0u : (i == 1 ? 4u : 11u)}; }},
                   {0, k2p27, [](hsize_t) { return uint64_t{0}; }},
                   0},
        MemoryCase{"2^27 empty column names of the conditions",
                   "xyzcond",
                   0,
                   {0, k2p27, [](hsize_t) { return uint64_t{0}; }},
                   {0, 0, [](hsize_t) { return uint64_t{0}; }},
                   0}));

}  // namespace
