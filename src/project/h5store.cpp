#include "project/h5store.h"

#include <hdf5.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdint>
#include <string>

#include <cstring>
#include <new>
#include <optional>

#include "project/bloscfilter.h"
#include "project/parquet/table.h"

namespace tarvo::store {

namespace {

// Upper bounds for what a store may declare; the description tables are small, so anything
// beyond these is a damaged or crafted file and is refused before memory is reserved for it.
constexpr hsize_t kMaxTextBytes = hsize_t{1} << 31;
constexpr hsize_t kMaxTexts = hsize_t{1} << 27;
constexpr hsize_t kBytesChunk = hsize_t{1} << 20;
constexpr hsize_t kOffsetsChunk = hsize_t{1} << 17;

// Closes an HDF5 identifier with the matching function when it goes out of scope.
class Handle {
public:
    using Closer = herr_t (*)(hid_t);
    Handle() = default;
    Handle(hid_t id, Closer closer) : id_(id), closer_(closer) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : id_(o.id_), closer_(o.closer_) { o.id_ = H5I_INVALID_HID; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            id_ = o.id_;
            closer_ = o.closer_;
            o.id_ = H5I_INVALID_HID;
        }
        return *this;
    }
    ~Handle() { reset(); }
    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    hid_t release() {
        const hid_t id = id_;
        id_ = H5I_INVALID_HID;
        return id;
    }
    void reset() {
        if (id_ >= 0 && closer_ != nullptr) closer_(id_);
        id_ = H5I_INVALID_HID;
    }

private:
    hid_t id_ = H5I_INVALID_HID;
    Closer closer_ = nullptr;
};

Handle checked(hid_t id, Handle::Closer closer, const QString& what) {
    if (id < 0) throw StoreError(what);
    return {id, closer};
}

void ensureLibrary() {
    if (!initHdf5()) throw StoreError(QStringLiteral("The HDF5 library could not be prepared."));
}

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

// A name that stays one link: no path separators, not "." and not empty.
bool plainName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".");
}

Handle textType() {
    Handle t = checked(H5Tcopy(H5T_C_S1), H5Tclose, QStringLiteral("text type"));
    H5Tset_size(t.get(), H5T_VARIABLE);
    H5Tset_cset(t.get(), H5T_CSET_UTF8);
    return t;
}

void writeTextAttribute(hid_t owner, const char* name, const QString& value) {
    const Handle type = textType();
    const Handle space =
        checked(H5Screate(H5S_SCALAR), H5Sclose, QStringLiteral("attribute space"));
    const Handle attr = checked(
        H5Acreate2(owner, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
        QStringLiteral("Cannot write the attribute %1.").arg(QLatin1String(name)));
    const std::string bytes = utf8(value);
    const char* data = bytes.c_str();
    if (H5Awrite(attr.get(), type.get(), &data) < 0)
        throw StoreError(QStringLiteral("Cannot write the attribute %1.").arg(QLatin1String(name)));
}

void writeIntAttribute(hid_t owner, const char* name, long long value) {
    const Handle space =
        checked(H5Screate(H5S_SCALAR), H5Sclose, QStringLiteral("attribute space"));
    const Handle attr = checked(
        H5Acreate2(owner, name, H5T_STD_I64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
        QStringLiteral("Cannot write the attribute %1.").arg(QLatin1String(name)));
    const int64_t v = value;
    if (H5Awrite(attr.get(), H5T_NATIVE_INT64, &v) < 0)
        throw StoreError(QStringLiteral("Cannot write the attribute %1.").arg(QLatin1String(name)));
}

// One compressed 1-D dataset; an empty one is written too, so readers find every part.
void writeArray(hid_t group, const char* name, hid_t fileType, hid_t memType, const void* data,
                hsize_t count, hsize_t chunk) {
    const hsize_t dims[1] = {count};
    // Fixed sizes keep the chunk index small; only an empty array needs room to name a chunk.
    const hsize_t maxdims[1] = {count > 0 ? count : H5S_UNLIMITED};
    const Handle space =
        checked(H5Screate_simple(1, dims, maxdims), H5Sclose, QStringLiteral("data space"));
    const Handle dcpl =
        checked(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, QStringLiteral("dataset properties"));
    const hsize_t chunkDims[1] = {std::max<hsize_t>(1, std::min(count, chunk))};
    H5Pset_chunk(dcpl.get(), 1, chunkDims);
    const auto params = storeCompression();
    if (H5Pset_filter(dcpl.get(), kBloscFilterId, H5Z_FLAG_OPTIONAL, params.size(), params.data()) <
        0)
        throw StoreError(QStringLiteral("The Blosc compressor is not available."));
    const Handle ds = checked(
        H5Dcreate2(group, name, fileType, space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT),
        H5Dclose, QStringLiteral("Cannot create the dataset %1.").arg(QLatin1String(name)));
    if (count > 0 && H5Dwrite(ds.get(), memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0)
        throw StoreError(QStringLiteral("Cannot write the dataset %1.").arg(QLatin1String(name)));
}

void writeTexts(hid_t parent, const QString& name, const QStringList& texts) {
    const Handle group =
        checked(H5Gcreate2(parent, utf8(name).c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                H5Gclose, QStringLiteral("Cannot create the group %1.").arg(name));
    std::string bytes;
    std::vector<uint64_t> offsets;
    offsets.reserve(static_cast<size_t>(texts.size()) + 1);
    offsets.push_back(0);
    for (const QString& t : texts) {
        bytes += t.toUtf8().toStdString();
        offsets.push_back(bytes.size());
    }
    writeArray(group.get(), "bytes", H5T_STD_U8LE, H5T_NATIVE_UINT8, bytes.data(), bytes.size(),
               kBytesChunk);
    writeArray(group.get(), "offsets", H5T_STD_U64LE, H5T_NATIVE_UINT64, offsets.data(),
               offsets.size(), kOffsetsChunk);
}

QString columnAttrs(const QStringList& columns) {
    // {"a": {}, "b": {}} in column order; each name quoted by the JSON writer.
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QByteArray quoted =
            QJsonDocument(QJsonArray{columns[i]}).toJson(QJsonDocument::Compact);
        if (i > 0) out += QStringLiteral(", ");
        out += QString::fromUtf8(quoted.mid(1, quoted.size() - 2)) + QStringLiteral(": {}");
    }
    return out + u'}';
}

// Opens a child that must be a hard link to an object of the given kind: a soft or external
// link in a store could point the reader at other files.
Handle openChild(hid_t parent, const QString& name, H5I_type_t kind, const QString& where) {
    const QString missing = QStringLiteral("Missing %1 in the project store.").arg(where);
    if (!plainName(name)) throw StoreError(missing);
    const std::string n = utf8(name);
    if (H5Lexists(parent, n.c_str(), H5P_DEFAULT) <= 0) throw StoreError(missing);
    H5L_info_t info;
    if (H5Lget_info(parent, n.c_str(), &info, H5P_DEFAULT) < 0 || info.type != H5L_TYPE_HARD)
        throw StoreError(missing);
    Handle obj = checked(H5Oopen(parent, n.c_str(), H5P_DEFAULT), H5Oclose, missing);
    if (H5Iget_type(obj.get()) != kind)
        throw StoreError(QStringLiteral("Damaged %1 in the project store.").arg(where));
    return obj;
}

// The number of attributes of an object, or -1 when it cannot be told.
long long attributeCount(hid_t obj) {
    H5O_info_t info;
    if (H5Oget_info2(obj, &info, H5O_INFO_NUM_ATTRS) < 0) return -1;
    return static_cast<long long>(info.num_attrs);
}

// An error naming what the reader does not take, for a store not written by this program.
StoreError unexpected(const QString& where, const QString& what) {
    return StoreError(
        QStringLiteral("Damaged %1 in the project store: %2 is not what Tarvo writes.")
            .arg(where, what));
}

// The reader takes only what the writer writes, before libhdf5 decodes anything more of a
// dataset: a 1-D chunked layout inside the file, at most the Blosc filter, the exact integer
// type, no attributes. Other layouts, types and filters reach decoding code that a crafted file
// can turn against the program.
void requireWriterShape(hid_t ds, hid_t fileType, const QString& where) {
    const QString damaged = QStringLiteral("Damaged %1 in the project store.").arg(where);
    if (attributeCount(ds) != 0) throw unexpected(where, QStringLiteral("an attribute on a dataset"));
    const Handle dcpl = checked(H5Dget_create_plist(ds), H5Pclose, damaged);
    if (H5Pget_layout(dcpl.get()) != H5D_CHUNKED)
        throw unexpected(where, QStringLiteral("a dataset layout other than chunked"));
    if (H5Pget_external_count(dcpl.get()) != 0)
        throw unexpected(where, QStringLiteral("a dataset kept in an outside file"));
    hsize_t chunk[2] = {0, 0};
    // The writer's chunks hold at most 1 MiB: a larger one would have each chunk inflate to
    // whatever its header claims.
    const size_t elementSize = H5Tget_size(fileType);
    if (H5Pget_chunk(dcpl.get(), 2, chunk) != 1 || chunk[0] == 0 || elementSize == 0 ||
        chunk[0] > kBytesChunk / elementSize)
        throw unexpected(where, QStringLiteral("a chunk shape"));
    const int filters = H5Pget_nfilters(dcpl.get());
    if (filters < 0 || filters > 1) throw unexpected(where, QStringLiteral("a filter"));
    if (filters == 1) {
        unsigned flags = 0;
        size_t count = 7;
        unsigned values[7] = {0, 0, 0, 0, 0, 0, 0};
        unsigned config = 0;
        if (H5Pget_filter2(dcpl.get(), 0, &flags, &count, values, 0, nullptr, &config) !=
            kBloscFilterId)
            throw unexpected(where, QStringLiteral("a filter other than Blosc"));
        // The filter's own record of the chunk size bounds what one chunk may inflate to.
        if (count < 4 || values[3] != chunk[0] * elementSize)
            throw unexpected(where, QStringLiteral("the Blosc parameters"));
    }
    const Handle type = checked(H5Dget_type(ds), H5Tclose, damaged);
    if (H5Tequal(type.get(), fileType) <= 0)
        throw unexpected(where, QStringLiteral("a data type"));
}

// A declared size is believed only as far as the file holds data for it: every chunk written
// (the writer leaves none out; a missing one would be made up of fill values). No bound on the
// compression ratio: a long column of empty or equal texts compresses beyond any fixed ratio.

void requireStoredData(hid_t ds, hid_t space, hsize_t logicalBytes, const QString& where) {
    if (logicalBytes == 0) return;
    const Handle dcpl = checked(H5Dget_create_plist(ds), H5Pclose,
                                QStringLiteral("Damaged %1 in the project store.").arg(where));
    hsize_t chunk[1] = {0};
    H5Pget_chunk(dcpl.get(), 1, chunk);
    hsize_t dims[1] = {0};
    H5Sget_simple_extent_dims(space, dims, nullptr);
    hsize_t written = 0;
    if (chunk[0] == 0 || H5Dget_num_chunks(ds, space, &written) < 0 ||
        written != (dims[0] + chunk[0] - 1) / chunk[0])
        throw StoreError(QStringLiteral("Damaged %1 in the project store: part of its data is "
                                        "missing from the file.")
                             .arg(where));
}

// What a reader holds, charged before it is allocated (see StoreReader).
class Budget {
public:
    explicit Budget(quint64 limit) : limit_(limit) {}
    void charge(quint64 bytes, const QString& where) {
        if (bytes > limit_ - used_) refuse(bytes, where);
        used_ += bytes;
        peak_ = std::max(peak_, used_);
    }
    void release(quint64 bytes) { used_ -= std::min(bytes, used_); }
    quint64 peak() const { return peak_; }

private:
    [[noreturn]] void refuse(quint64 bytes, const QString& where) const {
        const auto mib = [](quint64 b) {
            return QString::number(b / (quint64{1} << 20) + (b % (quint64{1} << 20) != 0 ? 1 : 0));
        };
        const quint64 need = bytes > ~quint64{0} - used_ ? ~quint64{0} : used_ + bytes;
        throw StoreError(QStringLiteral("The %1 of the project store needs more than %2 MiB of "
                                        "memory to read, beyond the limit of %3 MiB a load may "
                                        "take (load/memory_limit_mb in tarvo.conf).")
                             .arg(where, mib(need), mib(limit_)));
    }

    quint64 limit_;
    quint64 used_ = 0;
    quint64 peak_ = 0;
};

// Bytes held for one step and given back when it ends.
class Held {
public:
    explicit Held(Budget& budget) : budget_(budget) {}
    ~Held() { budget_.release(bytes_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void charge(quint64 bytes, const QString& where) {
        budget_.charge(bytes, where);
        bytes_ += bytes;
    }

private:
    Budget& budget_;
    quint64 bytes_ = 0;
};

// A stored text as messages show it: its first 200 characters, then "…".
QString shortPrefix(const QString& text) {
    if (text.size() <= 200) return text;
    const qsizetype cut = text.at(199).isHighSurrogate() ? 199 : 200;
    return text.left(cut) + QStringLiteral("…");
}

// Saturating arithmetic for sizes computed from declared counts.
quint64 addSat(quint64 a, quint64 b) { return a > ~quint64{0} - b ? ~quint64{0} : a + b; }
quint64 mulSat(quint64 a, quint64 b) {
    return a != 0 && b > ~quint64{0} / a ? ~quint64{0} : a * b;
}

// A Blosc chunk holds at least its 16-byte header for at most 1 MiB of data: no chunk the
// writer makes inflates more than this.
constexpr quint64 kMaxInflation = kBytesChunk / 16;

// One validated 1-D array of a text array, not read yet.
struct Array {
    Handle ds;
    Handle space;
    hsize_t count = 0;
};

Array openArray(hid_t group, const char* name, hid_t fileType, std::size_t elementSize,
                hsize_t limit, const QString& where) {
    const QString damaged = QStringLiteral("Damaged %1 in the project store.").arg(where);
    Array a;
    a.ds = openChild(group, QString::fromLatin1(name), H5I_DATASET, where);
    requireWriterShape(a.ds.get(), fileType, where);
    a.space = checked(H5Dget_space(a.ds.get()), H5Sclose, damaged);
    if (H5Sget_simple_extent_type(a.space.get()) != H5S_SIMPLE ||
        H5Sget_simple_extent_ndims(a.space.get()) != 1)
        throw StoreError(damaged);
    hsize_t dims[1] = {0};
    H5Sget_simple_extent_dims(a.space.get(), dims, nullptr);
    if (dims[0] > limit) throw StoreError(damaged);
    a.count = dims[0];
    const quint64 logical = mulSat(a.count, elementSize);
    requireStoredData(a.ds.get(), a.space.get(), logical, where);
    // The declared size against what the file holds for it: more than any chunk of the writer
    // inflates to is a crafted claim.
    const Handle dcpl = checked(H5Dget_create_plist(a.ds.get()), H5Pclose, damaged);
    const quint64 stored = H5Dget_storage_size(a.ds.get());
    const quint64 inflation = H5Pget_nfilters(dcpl.get()) == 0 ? 1 : kMaxInflation;
    if (logical > mulSat(stored, inflation))
        throw StoreError(QStringLiteral("Damaged %1 in the project store: it declares more data "
                                        "than the file holds.")
                             .arg(where));
    return a;
}

template <typename T>
std::vector<T> readArray(const Array& a, hid_t memType, const QString& where) {
    std::vector<T> out(static_cast<size_t>(a.count));
    if (!out.empty() && H5Dread(a.ds.get(), memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0)
        throw StoreError(QStringLiteral("Damaged %1 in the project store.").arg(where));
    return out;
}

// What one text of `bytes` UTF-8 bytes costs at most once decoded: its UTF-16 units, its block's
// header and the allocator's rounding (an empty text allocates nothing).
constexpr quint64 kPerText = 48;

// A text array split into lists of `perList` texts (all in one list when 0). `expected`, when
// given, is the number of texts the key declares: a different count is damage, found before the
// texts are read.
std::vector<QStringList> readTexts(hid_t parent, const QString& name, const QString& where,
                                   Budget& budget, std::optional<hsize_t> expected = {},
                                   hsize_t perList = 0) {
    const QString damaged = QStringLiteral("Damaged %1 in the project store.").arg(where);
    const Handle group = openChild(parent, name, H5I_GROUP, where);
    if (attributeCount(group.get()) != 0)
        throw unexpected(where, QStringLiteral("an attribute on a text array"));
    const Array bytesArray =
        openArray(group.get(), "bytes", H5T_STD_U8LE, 1, kMaxTextBytes, where);
    const Array offsetsArray =
        openArray(group.get(), "offsets", H5T_STD_U64LE, 8, kMaxTexts + 1, where);
    if (offsetsArray.count == 0) throw StoreError(damaged);
    const hsize_t count = offsetsArray.count - 1;
    if (expected && count != *expected) throw StoreError(damaged);
    const hsize_t bytes = bytesArray.count;
    // Everything this array will take, from the declared counts, before any of it is taken:
    // the raw arrays for the time of the decoding, the texts and their lists for good.
    Held raw(budget);
    raw.charge(addSat(bytes, mulSat(offsetsArray.count, 8)), where);
    budget.charge(addSat(mulSat(count, sizeof(QString)),
                         addSat(mulSat(bytes, 2), mulSat(std::min(count, bytes), kPerText))),
                  where);
    const auto data = readArray<uint8_t>(bytesArray, H5T_NATIVE_UINT8, where);
    const auto offsets = readArray<uint64_t>(offsetsArray, H5T_NATIVE_UINT64, where);
    if (offsets.front() != 0 || offsets.back() != data.size()) throw StoreError(damaged);
    // Every offset is checked before any text is built: one past the bytes would read beyond
    // the buffer even when a later one goes backwards.
    for (size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] < offsets[i - 1] || offsets[i] > data.size()) throw StoreError(damaged);
    const hsize_t size = perList == 0 ? count : perList;
    std::vector<QStringList> lists;
    lists.reserve(size == 0 ? 0 : static_cast<size_t>(count / size));
    for (hsize_t i = 0; i < count; ++i) {
        if (size == 0 || i % size == 0) {
            lists.emplace_back();
            lists.back().reserve(static_cast<qsizetype>(std::min(size, count - i)));
        }
        const auto* start = reinterpret_cast<const char*>(data.data()) + offsets[i];
        lists.back() << QString::fromUtf8(start,
                                          static_cast<qsizetype>(offsets[i + 1] - offsets[i]));
    }
    if (perList == 0 && lists.empty()) lists.emplace_back();
    return lists;
}

// The names of an object's attributes, read once by one walk over its header. Asking libhdf5
// whether a named attribute exists (H5Aexists) makes it search a damaged header in a way that
// reads past its buffers; the walk is the path it checks.
QStringList attributeNames(hid_t obj, const QString& where) {
    QStringList names;
    hsize_t at = 0;
    const auto collect = [](hid_t, const char* name, const H5A_info_t*, void* out) -> herr_t {
        auto* list = static_cast<QStringList*>(out);
        // Names the writer uses are short; a long one is damage, not worth copying whole.
        list->append(QString::fromUtf8(name, static_cast<qsizetype>(::strnlen(name, 64))));
        return list->size() > 8 ? 1 : 0;
    };
    if (H5Aiterate2(obj, H5_INDEX_NAME, H5_ITER_INC, &at, collect, &names) < 0)
        throw unexpected(where, QStringLiteral("the attributes of a key"));
    return names;
}

Handle openAttribute(hid_t owner, const QStringList& names, const char* name,
                     const QString& where) {
    const qsizetype index = names.indexOf(QLatin1String(name));
    if (index < 0) throw StoreError(QStringLiteral("Damaged %1 in the project store.").arg(where));
    return checked(H5Aopen_by_idx(owner, ".", H5_INDEX_NAME, H5_ITER_INC,
                                  static_cast<hsize_t>(index), H5P_DEFAULT, H5P_DEFAULT),
                   H5Aclose, QStringLiteral("Damaged %1 in the project store.").arg(where));
}

long long readIntAttribute(hid_t owner, const QStringList& names, const char* name,
                           const QString& where) {
    const QString damaged = QStringLiteral("Damaged %1 in the project store.").arg(where);
    const Handle attr = openAttribute(owner, names, name, where);
    const Handle type = checked(H5Aget_type(attr.get()), H5Tclose, damaged);
    const Handle space = checked(H5Aget_space(attr.get()), H5Sclose, damaged);
    if (H5Tequal(type.get(), H5T_STD_I64LE) <= 0)
        throw unexpected(where, QStringLiteral("the type of the attribute %1").arg(QLatin1String(name)));
    if (H5Sget_simple_extent_type(space.get()) != H5S_SCALAR)
        throw unexpected(where, QStringLiteral("the shape of the attribute %1").arg(QLatin1String(name)));
    int64_t v = 0;
    if (H5Aread(attr.get(), H5T_NATIVE_INT64, &v) < 0) throw StoreError(damaged);
    return v;
}

}  // namespace

StoreError::StoreError(const QString& message) : std::runtime_error(message.toStdString()) {}

const QStringList* TextTable::column(const QString& name) const {
    const qsizetype i = columns.indexOf(name);
    return i < 0 || static_cast<size_t>(i) >= cells.size() ? nullptr
                                                           : &cells[static_cast<size_t>(i)];
}

bool es_archivo_hdf5(const QString& path) {
    if (!initHdf5()) return false;
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    const hid_t f = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0) return false;
    H5Fclose(f);
    return true;
}

// ---------------------------------------------------------------------------------------------

struct StoreWriter::Impl {
    Handle file;
    QString path;
};

StoreWriter::StoreWriter(const QString& path) : d(std::make_unique<Impl>()) {
    ensureLibrary();
    d->path = path;
    const Handle fapl =
        checked(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, QStringLiteral("file properties"));
    // The 1.10 format: attributes of any size (a counter with many keys) and compact chunk
    // indexes for the many small datasets.
    H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V110, H5F_LIBVER_LATEST);
    d->file = checked(
        H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl.get()),
        H5Fclose, QStringLiteral("Cannot create the project store %1.").arg(path));
    writeTextAttribute(d->file.get(), "format", QStringLiteral("tarvo store 1"));
}

StoreWriter::~StoreWriter() = default;

void StoreWriter::writeKey(const QString& key, const TextTable& table) {
    if (!d->file.valid()) throw StoreError(QStringLiteral("The project store is closed."));
    if (!plainName(key)) throw StoreError(QStringLiteral("Not a valid key: %1").arg(key));
    for (const auto& c : table.cells)
        if (c.size() != table.rowCount())
            throw StoreError(QStringLiteral("The columns of %1 differ in length.").arg(key));
    if (table.cells.size() != static_cast<size_t>(table.columns.size()))
        throw StoreError(QStringLiteral("The columns of %1 do not match their names.").arg(key));
    const Handle group =
        checked(H5Gcreate2(d->file.get(), utf8(key).c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                H5Gclose, QStringLiteral("Cannot create the key %1.").arg(key));
    writeTextAttribute(group.get(), "column_attrs", columnAttrs(table.columns));
    writeIntAttribute(group.get(), "nrows", table.rowCount());
    writeTexts(group.get(), QStringLiteral("columns"), table.columns);
    QStringList cells;
    cells.reserve(table.columns.size() * table.rowCount());
    for (const QStringList& column : table.cells) cells += column;
    writeTexts(group.get(), QStringLiteral("cells"), cells);
}

void StoreWriter::close() {
    if (!d->file.valid()) return;
    H5Fflush(d->file.get(), H5F_SCOPE_GLOBAL);
    if (H5Fclose(d->file.release()) < 0)
        throw StoreError(QStringLiteral("Cannot finish the project store %1.").arg(d->path));
}

// ---------------------------------------------------------------------------------------------

struct StoreReader::Impl {
    explicit Impl(quint64 limit) : budget(limit) {}
    Handle file;
    QString path;
    Budget budget;
};

StoreReader::StoreReader(const QString& path, quint64 memoryLimit)
    : d(std::make_unique<Impl>(memoryLimit != 0 ? memoryLimit
                                                : parquet::defaultMemoryLimit())) {
    ensureLibrary();
    d->path = path;
    if (!QFileInfo(path).isFile())
        throw StoreError(QStringLiteral("The project store was not found: %1").arg(path));
    d->file = checked(H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT),
                      H5Fclose, QStringLiteral("The file is not a project store: %1").arg(path));
}

StoreReader::~StoreReader() = default;

const QString& StoreReader::path() const {
    return d->path;
}

quint64 StoreReader::peakBytes() const {
    return d->budget.peak();
}

bool StoreReader::hasKey(const QString& key) const {
    try {
        openChild(d->file.get(), key, H5I_GROUP, key);
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

TextTable StoreReader::readKey(const QString& key) const {
    // Keys are named in messages; a stored name is cut short there.
    const QString where = QStringLiteral("key %1").arg(shortPrefix(key));
    const QString damaged = QStringLiteral("Damaged %1 in the project store.").arg(where);
    try {
        const Handle group = openChild(d->file.get(), key, H5I_GROUP, where);
        // A key holds its two attributes and nothing else; their names come from one walk.
        if (attributeCount(group.get()) != 2)
            throw unexpected(where, QStringLiteral("the attributes of a key"));
        const QStringList names = attributeNames(group.get(), where);
        if (names.size() != 2 || !names.contains(QLatin1String("column_attrs")) ||
            !names.contains(QLatin1String("nrows")))
            throw unexpected(where, QStringLiteral("the attributes of a key"));
        {
            const Handle attr = openAttribute(group.get(), names, "column_attrs", where);
            const Handle type = checked(H5Aget_type(attr.get()), H5Tclose, damaged);
            const Handle space = checked(H5Aget_space(attr.get()), H5Sclose, damaged);
            if (H5Tget_class(type.get()) != H5T_STRING || H5Tis_variable_str(type.get()) <= 0 ||
                H5Sget_simple_extent_type(space.get()) != H5S_SCALAR)
                throw unexpected(where, QStringLiteral("the attribute column_attrs"));
        }
        TextTable table;
        const long long rows = readIntAttribute(group.get(), names, "nrows", where);
        if (rows < 0 || static_cast<hsize_t>(rows) > kMaxTexts) throw StoreError(damaged);
        table.rows = rows;
        table.columns =
            readTexts(group.get(), QStringLiteral("columns"), where, d->budget).front();
        const auto columns = static_cast<hsize_t>(table.columns.size());
        if (columns > 0 && static_cast<hsize_t>(rows) > kMaxTexts / columns)
            throw StoreError(damaged);
        // The cells go straight into their columns: no second copy of the texts.
        if (columns > 0 && rows > 0) {
            table.cells = readTexts(group.get(), QStringLiteral("cells"), where, d->budget,
                                    columns * static_cast<hsize_t>(rows),
                                    static_cast<hsize_t>(rows));
        } else {
            readTexts(group.get(), QStringLiteral("cells"), where, d->budget, hsize_t{0});
            table.cells.resize(static_cast<size_t>(columns));
        }
        if (table.cells.size() != static_cast<size_t>(columns)) throw StoreError(damaged);
        return table;
    } catch (const std::bad_alloc&) {
        throw StoreError(QStringLiteral("Not enough memory to read the %1 of the project store.")
                             .arg(where));
    } catch (const std::length_error&) {
        throw StoreError(QStringLiteral("Not enough memory to read the %1 of the project store.")
                             .arg(where));
    }
}

}  // namespace tarvo::store
