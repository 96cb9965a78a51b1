#pragma once
// Our own Apache Parquet codec: flat tables of plain C++ columns to and from Parquet files.
// No Python here; the bridge in core/ (parquetbridge_*.cpp) turns these tables into DataFrames
// and back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo::parquet {

// Every failure to read or write a file: a malformed or unsupported file, a failed disk write.
class ParquetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes of a column: either owned (allocated with std::malloc, so they can be handed over to
// another owner such as a numpy array and released with std::free) or borrowed from memory that
// a keep-alive handle holds.
class Buffer {
public:
    Buffer() = default;
    static Buffer allocate(std::size_t bytes);  // zero-filled
    static Buffer borrow(const void* data, std::size_t bytes, std::shared_ptr<void> keepAlive = {});
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();

    const std::uint8_t* data() const { return data_; }
    std::uint8_t* mutableData();  // owned buffers only
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    template <typename T>
    const T* as() const {
        return reinterpret_cast<const T*>(data_);
    }
    template <typename T>
    T* mutableAs() {
        return reinterpret_cast<T*>(mutableData());
    }

    // Grows or shrinks an owned buffer; new bytes are zero. Geometric growth, so appending page
    // by page stays linear.
    void resize(std::size_t bytes);
    // Hands the owned memory over: the caller releases it with std::free. Null when empty.
    void* release();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool owned_ = false;
    std::shared_ptr<void> keepAlive_;
};

enum class Kind : std::uint8_t {
    Bool,  // one byte per value, 0 or 1
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float32,
    Float64,
    Timestamp,  // int64 nanoseconds since 1970-01-01; `utc` tells whether they are UTC instants
    Duration,   // int64 nanoseconds
    Date,       // int32 days since 1970-01-01
    Time,       // int64 nanoseconds since midnight
    String,     // UTF-8 text: int64 offsets (rows + 1) in `values`, characters in `bytes`
    Binary,     // bytes, laid out as String
    Decimal,    // read only: the exact decimal text ("-12.30"), laid out as String
    Nested,     // lists, maps and structs: the shape and the values are in `nested`
};

// Bytes per value in `values` for the fixed-width kinds; 0 for the text kinds.
int widthOf(Kind kind);
bool isText(Kind kind);
const char* kindName(Kind kind);

struct Column;

// The values of a nested column, level by level: each node holds one entry per instance of its
// level (a row at the top, an element further down).
struct Nested {
    enum class Shape : std::uint8_t {
        Value,   // a primitive: `values` holds `count` rows
        List,    // `offsets` (count + 1) into children[0]'s instances
        Map,     // as List; children[0] is a Struct of the key and (when the map has them) value
        Struct,  // children: the fields, each with `count` instances
    };
    Shape shape = Shape::Value;
    std::string name;
    std::size_t count = 0;
    std::vector<std::uint8_t> valid;  // empty = every instance present; else 1 = present
    std::vector<std::int64_t> offsets;
    std::vector<Nested> children;
    std::shared_ptr<Column> values;

    bool isPresent(std::size_t i) const { return valid.empty() || valid[i] != 0; }
};

struct Column {
    std::string name;
    Kind kind = Kind::Int64;
    bool utc = false;      // Timestamp: instants in UTC (written isAdjustedToUTC = true)
    int precision = 0;     // Decimal
    int scale = 0;         // Decimal
    bool optional = true;  // written OPTIONAL (as pyarrow does); read: the file's repetition
    // Timestamp: written in microseconds (values of years nanoseconds cannot hold).
    bool inMicros = false;
    std::size_t rows = 0;

    // Fixed-width kinds: rows × widthOf(kind) bytes; the value under a missing row is zero.
    // Text kinds: rows + 1 int64 offsets into `bytes`; a missing row is empty.
    // Dictionary-encoded columns: rows int32 codes into `dictionary`, -1 for a missing row.
    Buffer values;
    Buffer bytes;
    // Empty when no row is missing; else one byte per row, 1 = present.
    Buffer valid;
    // Set for dictionary-encoded columns (categories): the distinct values, in order; its kind
    // is the column's kind.
    std::shared_ptr<Column> dictionary;
    // Set for Kind::Nested (then `values`, `bytes` and `valid` are empty); its top has `rows`
    // instances.
    std::shared_ptr<Nested> nested;
    // Read Timestamp columns: per row, 1 = the value is in microseconds because nanoseconds
    // cannot hold its year, 2 = not even microseconds hold it (the row is missing); empty when
    // every value is in nanoseconds.
    std::vector<std::uint8_t> wide;

    bool hasNulls() const { return !valid.empty(); }
    bool isPresent(std::size_t row) const { return valid.empty() || valid.data()[row] != 0; }
};

struct KeyValue {
    std::string key;
    std::string value;
};

struct Table {
    std::size_t rows = 0;
    std::vector<Column> columns;
    std::vector<KeyValue> metadata;  // the file's key-value metadata, e.g. "pandas"
    std::string createdBy;
    std::vector<std::string> notes;  // what the reader mended in the file (a footer's row total)
};

enum class Compression { None, Snappy, Gzip, Zstd };

// Parses "snappy", "gzip", "zstd", "none"/"uncompressed"/""; throws ParquetError naming any other.
Compression compressionFromName(const std::string& name);

struct WriteOptions {
    Compression compression = Compression::Snappy;
    std::size_t rowGroupRows = std::size_t{1} << 20;  // a few row groups only for huge tables
    std::size_t pageBytes = std::size_t{1} << 20;     // data pages of about this size
    bool statistics = true;
    bool pageChecksums = true;  // lets readers (ours included) catch damaged pages
};

// The default cap on what one read may allocate.
constexpr std::uint64_t kDefaultMemoryLimit = std::uint64_t{4} << 30;
// What a read may take unless told: half of this machine's memory, at most kDefaultMemoryLimit.
std::uint64_t defaultMemoryLimit();

struct ReadOptions {
    // Only these columns, in this order; empty = all columns.
    std::vector<std::string> columns;
    bool selectColumns = false;
    // Asked per column: keep dictionary-encoded columns as codes + dictionary when every page of
    // the column is dictionary-encoded. Text columns are always kept so when possible (each
    // distinct text is then converted once).
    std::function<bool(const std::string& name)> keepDictionary;
    bool verifyChecksums = true;
    // What one read may allocate in all (column buffers, decompressed pages, dictionaries): a
    // file needing more is refused before the memory is taken. Tiny crafted files can declare
    // gigabytes of rows, runs or repeated dictionary entries; this is what stops them.
    std::uint64_t memoryLimit = defaultMemoryLimit();
    // What the caller adds for each text value it makes of the read (its own object and the
    // pointer to it) and how many more copies of the characters it makes. Counted against the
    // limit where a few bytes of the file expand into many texts (dictionary entries repeated),
    // so such a file is refused before its expansion is made rather than during the conversion.
    std::uint64_t textValueCost = 0;
    std::uint64_t textByteCopies = 0;
    // Named in the refusal, e.g. the project table the file holds; empty = "the table".
    std::string tableName;
    // When set: the most the read held at once by its own accounting.
    std::uint64_t* peakBytes = nullptr;
};

// A file's bytes, memory-mapped for reading.
class MappedFile {
public:
    explicit MappedFile(const std::string& path);  // throws ParquetError
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    int fd_ = -1;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Reads a whole file (memory-mapped). Throws ParquetError with a readable message.
Table readFile(const std::string& path, const ReadOptions& options = {});
Table readBuffer(const std::uint8_t* data, std::size_t size, const ReadOptions& options = {});
// The key-value metadata and column names only, without decoding any page.
Table readSchema(const std::uint8_t* data, std::size_t size);

// Writes to a temporary name in the same folder and renames it into place, so a failed write
// never leaves a half-written file where a good one stood.
void writeFile(const std::string& path, const Table& table, const std::vector<KeyValue>& metadata,
               const WriteOptions& options = {});
std::vector<std::uint8_t> writeBuffer(const Table& table, const std::vector<KeyValue>& metadata,
                                      const WriteOptions& options = {});

// The created_by text our files carry.
std::string createdByText();

}  // namespace tarvo::parquet
