#include "project/h5store.h"

#include <hdf5.h>

#include <QFile>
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
#include "parquet/table.h"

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


template <typename T>
T little(const std::uint8_t* p, std::size_t n = sizeof(T)) {
    T v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
    return v;
}

// A key's two attributes exactly as the writer encodes them (attribute message version 3):
// "column_attrs", a scalar UTF-8 variable-length text, and "nrows", a scalar 64-bit signed
// little-endian integer.
const std::uint8_t kVarTextType[20] = {0x19, 0x01, 0x01, 0x00, 0x10, 0x00, 0x00,
                                       0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x08, 0x00};
const std::uint8_t kInt64Type[12] = {0x10, 0x08, 0x00, 0x00, 0x08, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x40, 0x00};
const std::uint8_t kScalarSpace[4] = {0x02, 0x00, 0x00, 0x00};

// Reads a key's "nrows" from the bytes of its object header, after checking that the header
// holds the two attributes as the writer encodes them and nothing else of the kind. libhdf5
// decodes attribute messages without checking their inner sizes (asking it whether an
// attribute exists, or walking the attributes, reads past its buffers on a damaged message
// whose header checksum was made to match), so it is never asked about a key's attributes.
long long keyRows(const QString& path, hid_t group, const QString& where) {
    const StoreError damaged = unexpected(where, QStringLiteral("the attributes of a key"));
    H5O_info_t info;
    if (H5Oget_info2(group, &info, H5O_INFO_BASIC) < 0 || info.addr == HADDR_UNDEF) throw damaged;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw damaged;
    // One chunk of the header: its bytes, checked against its checksum.
    constexpr qint64 kMaxChunk = 1 << 16;
    const auto chunk = [&](quint64 at, qint64 size) {
        if (size < 4 || size > kMaxChunk || at > static_cast<quint64>(file.size()) ||
            !file.seek(static_cast<qint64>(at)))
            throw damaged;
        const QByteArray bytes = file.read(size);
        if (bytes.size() != size) throw damaged;
        return bytes;
    };
    // The first chunk: "OHDR", version 2, flags, optional times and attribute limits, its size.
    QByteArray head = chunk(info.addr, 6);
    const auto* h = reinterpret_cast<const std::uint8_t*>(head.constData());
    if (std::memcmp(h, "OHDR", 4) != 0 || h[4] != 2) throw damaged;
    const std::uint8_t flags = h[5];
    const qint64 prefix = 6 + ((flags & 0x20) ? 16 : 0) + ((flags & 0x10) ? 4 : 0);
    const qint64 width = qint64{1} << (flags & 3);
    head = chunk(info.addr, prefix + width);
    const qint64 size0 =
        static_cast<qint64>(little<quint64>(reinterpret_cast<const std::uint8_t*>(head.constData()) + prefix,
                                            static_cast<std::size_t>(width)));
    if (size0 <= 0 || size0 > kMaxChunk) throw damaged;
    struct Chunk {
        QByteArray bytes;
        qint64 from;  // where its messages start
        qint64 to;    // where they end (the checksum follows)
    };
    std::vector<Chunk> chunks;
    {
        const QByteArray all = chunk(info.addr, prefix + width + size0 + 4);
        chunks.push_back({all, prefix + width, prefix + width + size0});
    }
    const bool ordered = (flags & 0x04) != 0;  // messages carry a creation order
    long long rows = -1;
    int attributes = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        if (chunks.size() > 16) throw damaged;
        const Chunk ch = chunks[c];
        const auto* b = reinterpret_cast<const std::uint8_t*>(ch.bytes.constData());
        if (lookup3(b, static_cast<std::size_t>(ch.to)) != little<std::uint32_t>(b + ch.to))
            throw damaged;
        qint64 at = ch.from;
        const qint64 headerSize = ordered ? 6 : 4;
        while (at + headerSize <= ch.to) {
            const std::uint8_t type = b[at];
            const qint64 length = little<std::uint16_t>(b + at + 1);
            at += headerSize;
            if (length > ch.to - at) throw damaged;
            const std::uint8_t* m = b + at;
            if (type == 0x10) {  // continuation: another chunk "OCHK"
                if (length < 16) throw damaged;
                const quint64 address = little<quint64>(m);
                const quint64 size = little<quint64>(m + 8);
                if (size < 8 || size > static_cast<quint64>(kMaxChunk)) throw damaged;
                const QByteArray next = chunk(address, static_cast<qint64>(size));
                if (!next.startsWith("OCHK")) throw damaged;
                chunks.push_back({next, 4, static_cast<qint64>(size) - 4});
            } else if (type == 0x15) {
                // Attribute info: the writer's keys keep their attributes in the header, so
                // the heap that would hold them elsewhere must be absent.
                const qint64 heap = 2 + ((length >= 2 && (m[1] & 1)) ? 2 : 0);
                if (length < heap + 8 || m[0] != 0 || little<quint64>(m + heap) != ~quint64{0})
                    throw damaged;
            } else if (type == 0x0C) {
                ++attributes;
                // Version 3, no flags, an ASCII name: as the writer makes them.
                if (length < 9 || m[0] != 3 || m[1] != 0 || m[8] != 0) throw damaged;
                const qint64 nameSize = little<std::uint16_t>(m + 2);
                const qint64 typeSize = little<std::uint16_t>(m + 4);
                const qint64 spaceSize = little<std::uint16_t>(m + 6);
                const qint64 data = 9 + nameSize + typeSize + spaceSize;
                if (nameSize < 1 || data > length || m[9 + nameSize - 1] != 0) throw damaged;
                const QByteArray name(reinterpret_cast<const char*>(m + 9),
                                      static_cast<qsizetype>(nameSize - 1));
                const std::uint8_t* dtype = m + 9 + nameSize;
                const std::uint8_t* space = dtype + typeSize;
                if (spaceSize != 4 || std::memcmp(space, kScalarSpace, 4) != 0) throw damaged;
                if (name == "nrows") {
                    if (typeSize != 12 || std::memcmp(dtype, kInt64Type, 12) != 0 ||
                        length - data < 8 || rows != -1)
                        throw damaged;
                    rows = little<long long>(space + 4);
                    if (rows < 0) throw damaged;
                } else if (name == "column_attrs") {
                    if (typeSize != 20 || std::memcmp(dtype, kVarTextType, 20) != 0 ||
                        length - data < 16)
                        throw damaged;
                } else {
                    throw damaged;
                }
            }
            at += length;
        }
    }
    if (attributes != 2 || rows < 0) throw damaged;
    return rows;
}

}  // namespace

std::uint32_t lookup3(const std::uint8_t* k, std::size_t length) {
    const auto rot = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    const auto word = [](const std::uint8_t* p, std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n && i < 4; ++i) v |= std::uint32_t{p[i]} << (8 * i);
        return v;
    };
    std::uint32_t a = 0xdeadbeef + static_cast<std::uint32_t>(length);
    std::uint32_t b = a;
    std::uint32_t c = a;
    while (length > 12) {
        a += word(k, 4);
        b += word(k + 4, 4);
        c += word(k + 8, 4);
        a -= c; a ^= rot(c, 4);  c += b;
        b -= a; b ^= rot(a, 6);  a += c;
        c -= b; c ^= rot(b, 8);  b += a;
        a -= c; a ^= rot(c, 16); c += b;
        b -= a; b ^= rot(a, 19); a += c;
        c -= b; c ^= rot(b, 4);  b += a;
        length -= 12;
        k += 12;
    }
    if (length == 0) return c;
    a += word(k, std::min<std::size_t>(length, 4));
    if (length > 4) b += word(k + 4, std::min<std::size_t>(length - 4, 4));
    if (length > 8) c += word(k + 8, length - 8);
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
    return c;
}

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
        // A key holds its two attributes and nothing else, read from its header's bytes.
        if (attributeCount(group.get()) != 2)
            throw unexpected(where, QStringLiteral("the attributes of a key"));
        TextTable table;
        const long long rows = keyRows(d->path, group.get(), where);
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
