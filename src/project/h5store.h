#pragma once
// The HDF5 side of a project store: named keys, each a small table of text columns.
//
// Layout of one key (a group at the file's root, named after the key):
//   attribute "column_attrs"  JSON text mapping every column name to an empty object
//   attribute "nrows"         the number of rows (64-bit integer)
//   columns/bytes, columns/offsets     the column names as a text array
//   cells/bytes, cells/offsets         every cell as one text array, column after column
// A text array holds n texts as their UTF-8 bytes one after the other (uint8) and n + 1 offsets
// into them (uint64, starting at 0). Both datasets are chunked and compressed with Blosc/Zstd.
// Nothing in a store is ever turned back into objects other than texts.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvo::store {

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& message);
    QString text() const { return QString::fromUtf8(what()); }
};

struct TextTable {
    QStringList columns;
    std::vector<QStringList> cells;  // one list per column, each of rowCount() texts
    qsizetype rowCount() const { return cells.empty() ? rows : cells.front().size(); }
    qsizetype rows = 0;  // kept for tables without columns (a counter row with no keys)

    // The column of that name, or nullptr.
    const QStringList* column(const QString& name) const;
};

// True when the file opens as an HDF5 file for reading, whatever its extension.
bool es_archivo_hdf5(const QString& path);

// Bob Jenkins' lookup3 hash (initial value 0), the checksum of libhdf5's version 2 metadata.
std::uint32_t lookup3(const std::uint8_t* k, std::size_t length);

// Writes a new store, truncating any file of that name.
class StoreWriter {
public:
    explicit StoreWriter(const QString& path);  // throws StoreError
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    void writeKey(const QString& key, const TextTable& table);  // throws StoreError
    void close();                                               // throws StoreError

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Everything a reader makes (texts, their lists, the raw arrays it decodes them from) is charged
// to one budget for the reader's life, as the tables a project load keeps are all held at once:
// a store declaring more is refused before the memory is taken.
class StoreReader {
public:
    // `memoryLimit` in bytes; 0 takes the default of the load limit (half of the machine's
    // memory, at most 4 GiB). A project load passes the installation's (load/memory_limit_mb).
    explicit StoreReader(const QString& path, quint64 memoryLimit = 0);  // throws StoreError
    ~StoreReader();
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    bool hasKey(const QString& key) const;
    TextTable readKey(const QString& key) const;  // throws StoreError
    const QString& path() const;
    // The most the reader's own accounting held at once, in bytes.
    quint64 peakBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace tarvo::store
