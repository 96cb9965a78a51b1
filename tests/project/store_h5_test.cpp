// The HDF5 side of the project store: text keys, compression parameters, recognition, and what a
// damaged or crafted file does to the reader (an error, never a crash or a foreign file read).
#include <gtest/gtest.h>
#include <hdf5.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "project/bloscfilter.h"
#include "project/h5store.h"

using namespace tarvo::store;

namespace {

// GoogleTest builds a new fixture for each test, so each one gets an empty folder of its own and
// file names can repeat between tests.
class StoreH5 : public ::testing::Test {
protected:
    // A fatal failure here skips the test body. HDF5 has to be set up before a store is written or
    // opened, because the stores depend on the Blosc filter.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(initHdf5());
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // A store with the key "k" holding the given table.
    QString storeWith(const TextTable& t, const QString& name = QStringLiteral("s.tarvo")) {
        // The writer is closed before the path is returned, so callers get a finished file that
        // they may reopen, copy or edit.
        StoreWriter w(path(name));
        w.writeKey(QStringLiteral("k"), t);
        w.close();
        return path(name);
    }

    // Deletes the folder with its files when the fixture goes, so readers and handles should be
    // closed by then.
    QTemporaryDir dir;
};

// Three columns of three cells, held column by column. Cases further down rely on that shape: nine
// cells mean ten offsets, three column names mean four, and `nrows` is 3. The texts cover null,
// empty, line breaks, quotes and UTF-8 characters of two to four bytes.
TextTable sample() {
    TextTable t;
    t.columns = {QStringLiteral("text"), QStringLiteral("values"), QStringLiteral("ñandú")};
    t.cells = {{QStringLiteral("import pandas as pd"), QString(),
                QStringLiteral("línea 1\nlínea 2 \"q\"")},
               {QString(), QStringLiteral("ventas"), QStringLiteral("ventas")},
               {QStringLiteral("€"), QStringLiteral("😀"), QStringLiteral("")}};
    return t;
}

// Gives a negative handle on failure, and the caller has to close a good one. A file left open
// here could get in the way of the reader that opens it next.
hid_t openFile(const QString& p, unsigned mode = H5F_ACC_RDWR) {
    return H5Fopen(QFile::encodeName(p).constData(), mode, H5P_DEFAULT);
}

// Rewrites one dataset of a store with other contents (same name), keeping everything else.
void replaceDataset(const QString& store, const char* name, hid_t type, const void* data,
                    hsize_t n) {
    // A failed ASSERT in this helper leaves only the helper; the calling test goes on with the
    // store as it then is.
    const hid_t f = openFile(store);
    ASSERT_GE(f, 0);
    ASSERT_GE(H5Ldelete(f, name, H5P_DEFAULT), 0);
    // Chunked as the writer lays datasets out, so the reader looks at the contents.
    const hsize_t dims[1] = {n};
    // HDF5 refuses a chunk larger than a fixed maximum size. With n = 0 the chunk still has to be
    // 1, so the maximum is made unlimited.
    const hsize_t maxdims[1] = {n > 0 ? n : H5S_UNLIMITED};
    const hsize_t chunk[1] = {n > 0 ? n : 1};
    const hid_t space = H5Screate_simple(1, dims, maxdims);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 1, chunk);
    const hid_t ds = H5Dcreate2(f, name, type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(ds, 0);
    // With n = 0 the dataset exists but stays empty, and `data` is not read.
    if (n > 0) H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    H5Dclose(ds);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Fclose(f);
}

// Writes one dataset of a store again with the same values under another file type or dataset
// properties (`setup` edits them; the default is the writer's chunked layout).
void rewriteDataset(const QString& store, const char* name, hid_t fileType,
                    const std::function<void(hid_t dcpl, hsize_t n)>& setup) {
    const hid_t f = openFile(store);
    ASSERT_GE(f, 0);
    const hid_t old = H5Dopen2(f, name, H5P_DEFAULT);
    const hid_t space = H5Dget_space(old);
    hsize_t dims[1] = {0};
    H5Sget_simple_extent_dims(space, dims, nullptr);
    // Unsigned 64-bit integers hold both the single bytes and the offsets, so one buffer serves
    // each dataset rewritten here. HDF5 converts the numbers on reading and again on writing.
    std::vector<uint64_t> values(dims[0]);
    if (dims[0] > 0) H5Dread(old, H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Sclose(space);
    H5Dclose(old);
    ASSERT_GE(H5Ldelete(f, name, H5P_DEFAULT), 0);
    const hid_t fresh = H5Screate_simple(1, dims, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    // Runs before the dataset is created, since layout and filters are fixed from then on. It
    // receives the length because a chunk size may depend on it.
    setup(dcpl, dims[0]);
    const hid_t ds = H5Dcreate2(f, name, fileType, fresh, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(ds, 0);
    // The values stay the same and only their form in the file changes: the byte 0x69 written as a
    // big-endian 16-bit integer is stored as 00 69. A refusal is therefore about the form and not
    // the contents.
    if (dims[0] > 0) H5Dwrite(ds, H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(ds);
    H5Pclose(dcpl);
    H5Sclose(fresh);
    H5Fclose(f);
}

// Puts the whole dataset in one chunk. A chunk of 0 elements is not allowed, so an empty dataset
// gets a chunk of 1.
void chunked(hid_t dcpl, hsize_t n) {
    const hsize_t chunk[1] = {n > 0 ? n : 1};
    H5Pset_chunk(dcpl, 1, chunk);
}

// Replaces an attribute of an object of a store by one of that type and shape (a scalar when
// `n` is 0), holding `value` in each element.
void replaceAttribute(const QString& store, const char* object, const char* name, hid_t type,
                      hsize_t n, int64_t value) {
    const hid_t f = openFile(store);
    // Opens groups and datasets alike, so `object` may name the key itself or one of its arrays.
    const hid_t o = H5Oopen(f, object, H5P_DEFAULT);
    // Creating an attribute whose name is taken fails, so the old one goes first. When there is
    // none, the function simply adds the attribute.
    if (H5Aexists(o, name) > 0) H5Adelete(o, name);
    const hsize_t dims[1] = {n};
    const hid_t space = n == 0 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, dims, nullptr);
    const hid_t a = H5Acreate2(o, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    // A scalar has n = 0 but still holds one element, hence the minimum of 1. The buffer is always
    // 64-bit, and HDF5 converts it to the attribute's type on writing.
    const std::vector<int64_t> values(std::max<hsize_t>(n, 1), value);
    H5Awrite(a, H5T_NATIVE_INT64, values.data());
    H5Aclose(a);
    H5Sclose(space);
    H5Oclose(o);
    H5Fclose(f);
}

// The number of elements of a 1-D dataset of a store.
uint64_t datasetLength(const QString& store, const char* name) {
    // Read-only, since the length is only looked up before the store is edited through another
    // handle.
    const hid_t f = openFile(store, H5F_ACC_RDONLY);
    const hid_t ds = H5Dopen2(f, name, H5P_DEFAULT);
    const hid_t space = H5Dget_space(ds);
    hsize_t dims[1] = {0};
    H5Sget_simple_extent_dims(space, dims, nullptr);
    H5Sclose(space);
    H5Dclose(ds);
    H5Fclose(f);
    return dims[0];
}

}  // namespace

TEST_F(StoreH5, TextKeysComeBackExactly) {
    const TextTable in = sample();
    const QString p = storeWith(in);
    const StoreReader r(p);
    ASSERT_TRUE(r.hasKey(QStringLiteral("k")));
    EXPECT_FALSE(r.hasKey(QStringLiteral("other")));
    // A key is a plain name, not a path through the file, so `../k` must not find the key "k".
    EXPECT_FALSE(r.hasKey(QStringLiteral("../k")));
    const TextTable out = r.readKey(QStringLiteral("k"));
    EXPECT_EQ(out.columns, in.columns);
    ASSERT_EQ(out.cells.size(), in.cells.size());
    // Qt treats a null and an empty QString as equal, so a null cell may come back as an empty
    // text here.
    for (size_t i = 0; i < in.cells.size(); ++i) EXPECT_EQ(out.cells[i], in.cells[i]) << i;
}

// Two kinds of emptiness that must not be confused: columns without rows, and a row without
// columns. Both go into one file, which also shows that a store can hold more than one key.
TEST_F(StoreH5, EmptyTablesKeepTheirShape) {
    TextTable noRows;
    noRows.columns = {QStringLiteral("tabla"), QStringLiteral("campo")};
    noRows.cells = {{}, {}};
    TextTable counterWithoutKeys;  // one row, no columns
    // There is no cell to count, so the row number has to be given explicitly and has to survive
    // the file.
    counterWithoutKeys.rows = 1;
    StoreWriter w(path(QStringLiteral("e.tarvo")));
    w.writeKey(QStringLiteral("xyzcond"), noRows);
    w.writeKey(QStringLiteral("xyzcontador"), counterWithoutKeys);
    w.close();

    const StoreReader r(path(QStringLiteral("e.tarvo")));
    const TextTable a = r.readKey(QStringLiteral("xyzcond"));
    EXPECT_EQ(a.columns, noRows.columns);
    EXPECT_EQ(a.rowCount(), 0);
    const TextTable b = r.readKey(QStringLiteral("xyzcontador"));
    EXPECT_TRUE(b.columns.isEmpty());
    EXPECT_EQ(b.rowCount(), 1);
}

// Looks at the file through HDF5 itself rather than the reader, so a writer and reader that
// changed together would still be caught.
TEST_F(StoreH5, WrittenWithBloscZstdLevel5AndColumnAttrs) {
    const QString p = storeWith(sample());
    const hid_t f = openFile(p, H5F_ACC_RDONLY);
    ASSERT_GE(f, 0);

    const hid_t ds = H5Dopen2(f, "k/cells/offsets", H5P_DEFAULT);
    ASSERT_GE(ds, 0);
    const hid_t dcpl = H5Dget_create_plist(ds);
    unsigned flags = 0;
    unsigned values[8] = {};
    // Goes in as the capacity of `values` and comes back as the number of parameters stored, so it
    // must be set before the call.
    size_t n = 8;
    ASSERT_GE(H5Pget_filter_by_id2(dcpl, kBloscFilterId, &flags, &n, values, 0, nullptr, nullptr),
              0);
    ASSERT_EQ(n, 7u);
    EXPECT_EQ(values[0], kBloscFilterRevision);
    EXPECT_EQ(values[1], 2u);        // Blosc format version
    EXPECT_EQ(values[2], 8u);        // 64-bit offsets
    EXPECT_EQ(values[3], 10u * 8u);  // one chunk of the ten offsets (nine cells)
    EXPECT_EQ(values[4], 5u);        // level
    EXPECT_EQ(values[5], 1u);        // shuffle
    EXPECT_EQ(values[6], 5u);        // Zstandard
    H5Pclose(dcpl);
    H5Dclose(ds);

    const hid_t group = H5Gopen2(f, "k", H5P_DEFAULT);
    const hid_t attr = H5Aopen(group, "column_attrs", H5P_DEFAULT);
    ASSERT_GE(attr, 0);
    const hid_t type = H5Aget_type(attr);
    char* text = nullptr;
    // The attribute is a variable-length string: the library allocates the text and hands back a
    // pointer to it. Reading with the attribute's own type keeps the stored encoding.
    ASSERT_GE(H5Aread(attr, type, &text), 0);
    EXPECT_EQ(QString::fromUtf8(text),
              QStringLiteral("{\"text\": {}, \"values\": {}, \"ñandú\": {}}"));
    const hid_t space = H5Aget_space(attr);
    // Frees the text allocated by the read. It needs both the type and the space, so it runs
    // before they are closed, and after the comparison that still uses the text.
    H5Dvlen_reclaim(type, space, H5P_DEFAULT, &text);
    H5Sclose(space);
    H5Tclose(type);
    H5Aclose(attr);
    H5Gclose(group);
    H5Fclose(f);
}

TEST_F(StoreH5, ACounterWithThousandsOfKeysFits) {
    // Its column_attrs text passes the 64 kB an attribute may hold in the oldest file format.
    TextTable t;
    t.rows = 1;
    for (int i = 0; i < 3000; ++i) {
        // An entry such as "columna_importada_numero_1234": {} takes about 37 bytes with its
        // separator, so 3000 of them come to roughly 110 kB, well over the limit.
        t.columns << QStringLiteral("columna_importada_numero_%1").arg(i);
        t.cells.push_back({QString::number(i % 7)});
    }
    const TextTable out = StoreReader(storeWith(t)).readKey(QStringLiteral("k"));
    EXPECT_EQ(out.columns, t.columns);
    // 2999 = 7 · 428 + 3, so the last cell holds "3".
    EXPECT_EQ(out.cells[2999], QStringList{QStringLiteral("3")});
}

TEST_F(StoreH5, LargeTextsCompress) {
    TextTable t;
    t.columns = {QStringLiteral("text")};
    QStringList lines;
    // Only ten different lines occur, so the size limit below fails if the texts were stored
    // uncompressed.
    for (int i = 0; i < 20000; ++i)
        lines << QStringLiteral("df_%1 = pd.read_csv('data.csv')").arg(i % 10);
    t.cells = {lines};
    const QString p = storeWith(t);
    EXPECT_LT(QFileInfo(p).size(), 100000);  // ~700 kB of text
    EXPECT_EQ(StoreReader(p).readKey(QStringLiteral("k")).cells[0], lines);
}

TEST_F(StoreH5, RecognisesAStoreWhateverItsName) {
    const QString store = storeWith(sample(), QStringLiteral("backup.dat"));
    QFile csv(path(QStringLiteral("a.tarvo")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("a,b\n1,2\n");
    csv.close();
    EXPECT_TRUE(es_archivo_hdf5(store));
    EXPECT_FALSE(es_archivo_hdf5(csv.fileName()));
    EXPECT_FALSE(es_archivo_hdf5(path(QStringLiteral("missing.tarvo"))));
    EXPECT_FALSE(es_archivo_hdf5(dir.path()));
}

TEST_F(StoreH5, PluginLoadingIsOff) {
    // A store naming an unknown filter must not make the library load a shared object.
    unsigned state = 1;
    // The state is a mask of the plugin kinds that may be loaded, and 0 means none. It starts at
    // 1, so a call that left it untouched would fail the check.
    ASSERT_GE(H5PLget_loading_state(&state), 0);
    EXPECT_EQ(state, 0u);
}

TEST_F(StoreH5, MissingOrForeignFilesGiveErrors) {
    // The constructor itself reports a file that cannot be opened; there is no half-open reader to
    // test afterwards.
    EXPECT_THROW(StoreReader(path(QStringLiteral("missing.tarvo"))), StoreError);
    QFile junk(path(QStringLiteral("junk.tarvo")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray("\x89HDF\r\n\x1a\n", 8) +
               QByteArray(600, '\xff'));  // signature, garbage after
    junk.close();
    EXPECT_THROW(StoreReader(junk.fileName()), StoreError);

    // A valid HDF5 file without our keys.
    const hid_t f = H5Fcreate(QFile::encodeName(path(QStringLiteral("other.h5"))).constData(),
                              H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    H5Fclose(f);
    // Opening succeeds, because any valid HDF5 file is accepted at this point. A missing key shows
    // only when asked for: `hasKey` says no, and `readKey` throws.
    const StoreReader r(path(QStringLiteral("other.h5")));
    EXPECT_FALSE(r.hasKey(QStringLiteral("xyztablas")));
    EXPECT_THROW(r.readKey(QStringLiteral("xyztablas")), StoreError);
}

TEST_F(StoreH5, TruncatedStoreGivesAnError) {
    TextTable t;
    t.columns = {QStringLiteral("text")};
    QStringList lines;
    for (int i = 0; i < 5000; ++i) lines << QStringLiteral("line %1 of a longer log").arg(i);
    t.cells = {lines};
    const QString p = storeWith(t);
    QFile f(p);
    const qint64 size = f.size();
    // The cuts fall in the middle, shortly before the end and just after the start, so different
    // structures of the file are lost each time.
    for (const qint64 keep : {size / 2, size - 200, qint64(64)}) {
        // `QFile::copy` does not overwrite, so the copy of the previous round has to go first.
        QFile::remove(path(QStringLiteral("cut.tarvo")));
        ASSERT_TRUE(QFile::copy(p, path(QStringLiteral("cut.tarvo"))));
        QFile cut(path(QStringLiteral("cut.tarvo")));
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        cut.resize(keep);
        cut.close();
        // Depending on where the cut falls, either opening or reading may notice it, so both are
        // inside the block. An exception of another type escapes and fails the test.
        try {
            const StoreReader r(cut.fileName());
            r.readKey(QStringLiteral("k"));
            ADD_FAILURE() << "a store cut to " << keep << " bytes was read";
        } catch (const StoreError&) {
        }
    }
}

TEST_F(StoreH5, DamagedCompressedChunkGivesAnError) {
    TextTable t;
    t.columns = {QStringLiteral("text")};
    QStringList lines;
    // The multiplication varies the digits from line to line, so the chunk does not shrink to a
    // handful of bytes and there is enough of it to damage.
    for (int i = 0; i < 3000; ++i) lines << QStringLiteral("entry %1").arg(i * 7919);
    t.cells = {lines};
    const QString p = storeWith(t);

    // Overwrite the middle of the bytes chunk on disk with noise.
    const hid_t f = openFile(p, H5F_ACC_RDONLY);
    const hid_t ds = H5Dopen2(f, "k/cells/bytes", H5P_DEFAULT);
    haddr_t addr = HADDR_UNDEF;
    hsize_t chunkSize = 0;
    {
        const hsize_t offset[1] = {0};
        unsigned mask = 0;
        // Gives the place of the chunk in the file and its compressed size, so the damage below
        // lands in the data and not in HDF5's own structures.
        ASSERT_GE(H5Dget_chunk_info_by_coord(ds, offset, &mask, &addr, &chunkSize), 0);
    }
    // Everything is closed before the file is changed behind the library's back.
    H5Dclose(ds);
    H5Fclose(f);
    // Keeps the length written below positive and inside the chunk. In a chunk of 100 bytes, 70
    // are overwritten, from 20 to 89. The 16-byte Blosc header stays whole, so the damage is in
    // the compressed data only.
    ASSERT_GT(chunkSize, 40u);
    QFile file(p);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(static_cast<qint64>(addr) + 20);
    file.write(QByteArray(static_cast<int>(chunkSize) - 30, '\x5a'));
    file.close();

    // Opening must still work, since the structure of the file is intact; the error belongs to the
    // reading of the key.
    const StoreReader r(p);
    EXPECT_THROW(r.readKey(QStringLiteral("k")), StoreError);
}

// How many times its stored size a dataset of a store declares.
double inflation(const QString& store, const char* dataset) {
    const hid_t f = openFile(store, H5F_ACC_RDONLY);
    const hid_t ds = H5Dopen2(f, dataset, H5P_DEFAULT);
    const hid_t space = H5Dget_space(ds);
    const hid_t type = H5Dget_type(ds);
    // Computed as floating point, so a very large declared size cannot overflow the product.
    const double logical = double(H5Sget_simple_extent_npoints(space)) * double(H5Tget_size(type));
    const double stored = double(H5Dget_storage_size(ds));
    H5Tclose(type);
    H5Sclose(space);
    H5Dclose(ds);
    H5Fclose(f);
    // Nothing stored gives 0 rather than a division by zero, and 0 fails the lower bounds set by
    // the test below.
    return stored > 0 ? logical / stored : 0;
}

TEST_F(StoreH5, ALongRepetitiveKeyIsStillRead) {
    // A full chunk of equal letters and as many empty texts, whose offsets are all the same: data
    // that compresses to almost nothing, the kind the checks on declared sizes must not refuse.
    // A chunk's worth is as repetitive as any longer column, and far cheaper to build.
    constexpr int rows = 131072;
    TextTable t;
    t.columns = {QStringLiteral("text"), QStringLiteral("empty")};
    // 131072 texts of 8 letters make exactly 1 MiB. The empty column adds no bytes, but as many
    // equal offsets.
    t.cells = {QStringList(rows, QStringLiteral("xxxxxxxx")), QStringList(rows, QString())};
    const QString store = storeWith(t);
    // Both arrays inflate beyond what a fixed ratio would let through (1 MiB of letters to ~150
    // bytes, the offsets beyond 1,000 to 1).
    EXPECT_GT(inflation(store, "k/cells/bytes"), 4096.0);
    EXPECT_GT(inflation(store, "k/cells/offsets"), 1000.0);
    const StoreReader r(store);
    EXPECT_EQ(r.readKey(QStringLiteral("k")).rowCount(), rows);
}

// Each case edits a good store so that its key "k" lies about itself.
struct Crafted {
    const char* what;
    // Receives the path of the store and the test's folder, the second for cases that need another
    // file. It has to close all its handles, because the reader opens the store right after it.
    std::function<void(const QString& store, const QString& folder)> edit;
    // Left null, any StoreError passes. Set, it makes sure that the intended check refused the
    // file and not another one that happened to come first.
    const char* says = nullptr;  // a part of the error, where the case names it
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Crafted& c, std::ostream* os) {
    *os << c.what;
}

// Joins the fixture's folder and helpers with the parameter, so each case edits a newly written
// store.
class StoreH5Crafted : public StoreH5, public ::testing::WithParamInterface<Crafted> {};

// Starts from a store known to be readable, applies one edit and expects a StoreError from opening
// or reading. A crash, another exception or a successful read fails the case.
TEST_P(StoreH5Crafted, RefusedWithAnError) {
    const QString p = storeWith(sample());
    GetParam().edit(p, dir.path());
    try {
        const StoreReader r(p);
        r.readKey(QStringLiteral("k"));
        ADD_FAILURE() << GetParam().what << ": read without complaint";
    } catch (const StoreError& e) {
        EXPECT_FALSE(e.text().isEmpty());
        if (GetParam().says)
            EXPECT_TRUE(e.text().contains(QLatin1String(GetParam().says))) << e.text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreH5Crafted,
    ::testing::Values(
        Crafted{"offsets past the bytes",
                [](const QString& s, const QString&) {
                    // First and last offsets agree with the bytes, so only the check of each
                    // offset inside the loop can stop the far one before it is read.
                    const uint64_t end = datasetLength(s, "k/cells/bytes");
                    const uint64_t o[10] = {0, 3, uint64_t{1} << 40, 4, end, end, end, end, end, end};
                    replaceDataset(s, "k/cells/offsets", H5T_NATIVE_UINT64, o, 10);
                }},
        Crafted{"an offset just past the bytes, then back",
                [](const QString& s, const QString&) {
                    const uint64_t end = datasetLength(s, "k/cells/bytes");
                    // Cell i runs from offset i to offset i + 1, so the first cell would be end +
                    // 1 bytes long, one more than there are. The last offset is correct, so
                    // comparing it alone with the length finds nothing.
                    const uint64_t o[10] = {0, end + 1, end + 1, end + 1, end + 1,
                                            end + 1, end + 1, end + 1, end + 1, end};
                    replaceDataset(s, "k/cells/offsets", H5T_NATIVE_UINT64, o, 10);
                }},
        Crafted{"offsets going backwards",
                [](const QString& s, const QString&) {
                    // Three column names need four offsets, and the count is right. The second
                    // name would run from 10 to 2, a negative length that turns huge in unsigned
                    // arithmetic.
                    const uint64_t o[4] = {0, 10, 2, 0};
                    replaceDataset(s, "k/columns/offsets", H5T_NATIVE_UINT64, o, 4);
                }},
        Crafted{"fewer cells than rows",
                [](const QString& s, const QString&) {
                    // Two offsets describe one cell, while three columns of three rows need nine
                    // cells and so ten offsets.
                    const uint64_t o[2] = {0, 0};
                    const uint8_t b[1] = {0};
                    replaceDataset(s, "k/cells/offsets", H5T_NATIVE_UINT64, o, 2);
                    replaceDataset(s, "k/cells/bytes", H5T_NATIVE_UINT8, b, 0);
                }},
        Crafted{"bytes stored as floating point",
                [](const QString& s, const QString&) {
                    const double d[3] = {1, 2, 3};
                    replaceDataset(s, "k/cells/bytes", H5T_NATIVE_DOUBLE, d, 3);
                }},
        Crafted{"cells that are a soft link",
                [](const QString& s, const QString&) {
                    const hid_t f = openFile(s);
                    H5Ldelete(f, "k/cells", H5P_DEFAULT);
                    // The link leads to a real group of texts within the same file, so nothing
                    // appears broken when it is followed; the kind of link has to be looked at.
                    H5Lcreate_soft("/k/columns", f, "k/cells", H5P_DEFAULT, H5P_DEFAULT);
                    H5Fclose(f);
                }},
        Crafted{"cells in another file",
                [](const QString& s, const QString& folder) {
                    const QString other = QDir(folder).filePath(QStringLiteral("other.tarvo"));
                    // The target is an intact copy with the same cells. A reader that followed the
                    // link would succeed, which is what makes the case fail when the link is not
                    // refused.
                    QFile::copy(s, other);
                    const hid_t f = openFile(s);
                    H5Ldelete(f, "k/cells", H5P_DEFAULT);
                    H5Lcreate_external(QFile::encodeName(other).constData(), "/k/cells", f,
                                       "k/cells", H5P_DEFAULT, H5P_DEFAULT);
                    H5Fclose(f);
                }},
        Crafted{"bytes kept in an outside raw file",
                [](const QString& s, const QString& folder) {
                    QFile secret(QDir(folder).filePath(QStringLiteral("secret.txt")));
                    secret.open(QIODevice::WriteOnly);
                    secret.write("password=hunter2");
                    secret.close();
                    const hid_t f = openFile(s);
                    H5Ldelete(f, "k/cells/bytes", H5P_DEFAULT);
                    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
                    // The dataset's contents are taken from the named file, from byte 0 for 16
                    // bytes, which is the declared length. The data is therefore complete, and
                    // only the storage properties tell that it lies outside the store.
                    H5Pset_external(dcpl, QFile::encodeName(secret.fileName()).constData(), 0, 16);
                    const hsize_t dims[1] = {16};
                    const hid_t space = H5Screate_simple(1, dims, nullptr);
                    H5Dclose(H5Dcreate2(f, "k/cells/bytes", H5T_NATIVE_UINT8, space, H5P_DEFAULT,
                                        dcpl, H5P_DEFAULT));
                    H5Sclose(space);
                    H5Pclose(dcpl);
                    H5Fclose(f);
                }},
        Crafted{"a billion rows declared",
                [](const QString& s, const QString&) {
                    const hid_t f = openFile(s);
                    const hid_t g = H5Gopen2(f, "k", H5P_DEFAULT);
                    H5Adelete(g, "nrows");
                    const hid_t space = H5Screate(H5S_SCALAR);
                    const hid_t a =
                        H5Acreate2(g, "nrows", H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT);
                    // Three columns of a billion rows would need 3,000,000,001 offsets, and the
                    // store has ten. The declared number must be checked against them before
                    // memory is set aside for it.
                    const int64_t v = 1000000000;
                    H5Awrite(a, H5T_NATIVE_INT64, &v);
                    H5Aclose(a);
                    H5Sclose(space);
                    H5Gclose(g);
                    H5Fclose(f);
                }},
        Crafted{"bytes in the compact layout",
                [](const QString& s, const QString&) {
                    // The compact layout keeps the data inside the object header instead of in
                    // chunks. The values are unchanged, so the layout alone is the reason to
                    // refuse.
                    rewriteDataset(s, "k/columns/bytes", H5T_STD_U8LE,
                                   [](hid_t dcpl, hsize_t) { H5Pset_layout(dcpl, H5D_COMPACT); });
                }, "is not what Tarvo writes"},
        Crafted{"offsets in the contiguous layout",
                [](const QString& s, const QString&) {
                    rewriteDataset(s, "k/cells/offsets", H5T_STD_U64LE, [](hid_t dcpl, hsize_t) {
                        H5Pset_layout(dcpl, H5D_CONTIGUOUS);
                    });
                }, "is not what Tarvo writes"},
        Crafted{"offsets as signed integers",
                [](const QString& s, const QString&) {
                    // All the offsets are small enough to look the same with or without a sign, so
                    // only the declared type differs.
                    rewriteDataset(s, "k/cells/offsets", H5T_STD_I64LE, chunked);
                }, "is not what Tarvo writes"},
        Crafted{"bytes as big-endian 16-bit integers",
                [](const QString& s, const QString&) {
                    rewriteDataset(s, "k/cells/bytes", H5T_STD_U16BE, chunked);
                }, "is not what Tarvo writes"},
        Crafted{"bytes through a filter the writer never uses",
                [](const QString& s, const QString&) {
                    rewriteDataset(s, "k/cells/bytes", H5T_STD_U8LE, [](hid_t dcpl, hsize_t n) {
                        // HDF5 applies filters to chunked datasets only, so the chunk has to be
                        // set for the shuffle and deflate steps to be usable.
                        chunked(dcpl, n);
                        H5Pset_shuffle(dcpl);
                        H5Pset_deflate(dcpl, 1);
                    });
                }, "is not what Tarvo writes"},
        Crafted{"an attribute on a dataset",
                [](const QString& s, const QString&) {
                    replaceAttribute(s, "k/cells/offsets", "extra", H5T_STD_I64LE, 0, 1);
                }, "is not what Tarvo writes"},
        Crafted{"a third attribute on the key",
                [](const QString& s, const QString&) {
                    replaceAttribute(s, "k", "extra", H5T_STD_I64LE, 0, 1);
                }, "is not what Tarvo writes"},
        Crafted{"the row count as a 32-bit integer",
                [](const QString& s, const QString&) {
                    // 3 is the true row count, here and in the next case. Only the width of the
                    // integer is wrong here, and only the shape there: one element in an array in
                    // place of a scalar.
                    replaceAttribute(s, "k", "nrows", H5T_STD_I32LE, 0, 3);
                }, "is not what Tarvo writes"},
        Crafted{"the row count as an array",
                [](const QString& s, const QString&) {
                    replaceAttribute(s, "k", "nrows", H5T_STD_I64LE, 1, 3);
                }, "is not what Tarvo writes"},
        Crafted{"column_attrs as an integer",
                [](const QString& s, const QString&) {
                    replaceAttribute(s, "k", "column_attrs", H5T_STD_I64LE, 0, 3);
                }, "is not what Tarvo writes"},
        Crafted{"2^30 bytes declared, no chunk of them written",
                [](const QString& s, const QString&) {
                    const hid_t f = openFile(s);
                    H5Ldelete(f, "k/cells/bytes", H5P_DEFAULT);
                    // 2^30 bytes in chunks of 2^20 are 1024 chunks, and none is written. HDF5
                    // would fill such gaps with zeros on reading, so a small file would yield a
                    // gigabyte of made-up data.
                    const hsize_t dims[1] = {hsize_t{1} << 30};
                    const hsize_t chunk[1] = {1 << 20};
                    const hid_t space = H5Screate_simple(1, dims, nullptr);
                    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
                    H5Pset_chunk(dcpl, 1, chunk);
                    H5Dclose(H5Dcreate2(f, "k/cells/bytes", H5T_STD_U8LE, space, H5P_DEFAULT,
                                        dcpl, H5P_DEFAULT));
                    H5Pclose(dcpl);
                    H5Sclose(space);
                    H5Fclose(f);
                }, "missing from the file"},
        Crafted{"bytes in a chunk larger than the writer's, each chunk inflating to 2 MiB",
                [](const QString& s, const QString&) {
                    const hid_t f = openFile(s);
                    const hid_t old = H5Dopen2(f, "k/cells/bytes", H5P_DEFAULT);
                    const hid_t oldSpace = H5Dget_space(old);
                    hsize_t dims[1] = {0};
                    H5Sget_simple_extent_dims(oldSpace, dims, nullptr);
                    std::vector<uint8_t> bytes(dims[0]);
                    H5Dread(old, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data());
                    H5Sclose(oldSpace);
                    H5Dclose(old);
                    H5Ldelete(f, "k/cells/bytes", H5P_DEFAULT);
                    // The few bytes of the sample are far fewer than one chunk, and HDF5 allows
                    // that only when the maximum size is not fixed below the chunk size.
                    const hsize_t maxdims[1] = {H5S_UNLIMITED};
                    // 2^21 bytes, or 2 MiB: the filter works on whole chunks, so even a few bytes
                    // cost that much memory to unpack.
                    const hsize_t chunk[1] = {hsize_t{1} << 21};
                    const hid_t space = H5Screate_simple(1, dims, maxdims);
                    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
                    H5Pset_chunk(dcpl, 1, chunk);
                    // The same filter and parameters that the writer uses, so the chunk size is
                    // what sets this dataset apart.
                    const auto params = tarvo::store::storeCompression();
                    H5Pset_filter(dcpl, tarvo::store::kBloscFilterId, H5Z_FLAG_OPTIONAL,
                                  params.size(), params.data());
                    const hid_t ds = H5Dcreate2(f, "k/cells/bytes", H5T_STD_U8LE, space,
                                                H5P_DEFAULT, dcpl, H5P_DEFAULT);
                    H5Dwrite(ds, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data());
                    H5Dclose(ds);
                    H5Pclose(dcpl);
                    H5Sclose(space);
                    H5Fclose(f);
                }, "is not what Tarvo writes"},
        Crafted{"a 2^40-byte text column that holds nothing",
                [](const QString& s, const QString&) {
                    const hid_t f = openFile(s);
                    H5Ldelete(f, "k/cells/bytes", H5P_DEFAULT);
                    // 2^40 bytes are 1 TiB. Without a written chunk the file stays small, so the
                    // declared length must not be used as a buffer size before it is compared with
                    // what is stored.
                    const hsize_t dims[1] = {hsize_t{1} << 40};
                    const hsize_t chunk[1] = {1 << 20};
                    const hid_t space = H5Screate_simple(1, dims, nullptr);
                    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
                    H5Pset_chunk(dcpl, 1, chunk);
                    H5Dclose(H5Dcreate2(f, "k/cells/bytes", H5T_NATIVE_UINT8, space, H5P_DEFAULT,
                                        dcpl, H5P_DEFAULT));
                    H5Pclose(dcpl);
                    H5Sclose(space);
                    H5Fclose(f);
                }}),
    [](const ::testing::TestParamInfo<Crafted>& info) {
        // The descriptions hold spaces, commas and signs that a test name may not contain, so the
        // number is used and `PrintTo` supplies the description.
        return "case" + std::to_string(info.index);
    });

namespace {

// libhdf5's metadata checksum, to damage a header the way a crafted file does: with a
// checksum that still holds.
using tarvo::store::lookup3;

// Reads four bytes as a little-endian number, the order in which HDF5 stores its checksums. The
// caller makes sure that `at + 4` lies within the file.
uint32_t sumAt(const QByteArray& f, qsizetype at) {
    const auto* p = reinterpret_cast<const uint8_t*>(f.constData()) + at;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// The bytes just before an attribute's name (its sizes and encoding) damaged under a checksum
// made to match: asking libhdf5 about such an attribute read past its buffers. The reader
// checks the key's header itself and refuses it; nothing of libhdf5 decodes the damage.
TEST_F(StoreH5, DamagedAttributeMessagesUnderAValidChecksumAreRefused) {
    const QString good = storeWith(sample());
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    int checked = 0;
    for (const QByteArray name : {QByteArray("nrows"), QByteArray("column_attrs")}) {
        // The name is stored with a closing zero byte; searching with it avoids a match on a
        // longer word that merely begins the same way.
        const qsizetype at = bytes.indexOf(name + '\0');
        ASSERT_GT(at, 0);
        // The header chunk holding it, "OHDR" or "OCHK", and the length its checksum covers.
        const qsizetype start = std::max(bytes.lastIndexOf("OHDR", at), bytes.lastIndexOf("OCHK", at));
        ASSERT_GE(start, 0);
        qsizetype covered = -1;
        // The covered length is found by trial: from the name onwards, the first length whose
        // checksum equals the four bytes after it is taken. The bound on the file size keeps
        // `sumAt` inside the buffer, and the limit of 65536 ends a search that finds nothing.
        for (qsizetype n = at - start; start + n + 4 <= bytes.size() && n < 65536; ++n) {
            if (lookup3(reinterpret_cast<const uint8_t*>(bytes.constData()) + start,
                        static_cast<size_t>(n)) == sumAt(bytes, start + n)) {
                covered = n;
                break;
            }
        }
        ASSERT_GT(covered, 0) << name.constData();
        for (qsizetype back = 1; back <= 8; ++back) {
            for (const char value : {'\x00', '\xff', '\x7f'}) {
                QByteArray bad = bytes;
                // Writing the value already there would leave a good file, which the reader
                // rightly accepts, so such combinations are left out.
                if (bad[at - back] == value) continue;
                bad[at - back] = value;
                const uint32_t sum = lookup3(reinterpret_cast<const uint8_t*>(bad.constData()) + start,
                                             static_cast<size_t>(covered));
                // Puts the new sum where the old one stood, lowest byte first, matching `sumAt`.
                // Without this the damage would be caught by the checksum and the checks behind it
                // would never be reached.
                for (int i = 0; i < 4; ++i) bad[start + covered + i] = static_cast<char>(sum >> (8 * i));
                const QString p = path(QStringLiteral("bad.tarvo"));
                // One file name serves for all variants. Each is written from a new copy of the
                // good bytes, so exactly one byte besides the checksum differs.
                QFile out(p);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(bad);
                out.close();
                try {
                    const StoreReader r(p);
                    r.readKey(QStringLiteral("k"));
                    ADD_FAILURE() << name.constData() << ": a damaged byte " << back
                                  << " before the name was read";
                } catch (const StoreError&) {
                    ++checked;
                }
            }
        }
    }
    // Two names, eight positions and three values give at most 48 variants, fewer where the value
    // was already there. The limit fails the test if nearly all of them were skipped.
    EXPECT_GT(checked, 20);
}
