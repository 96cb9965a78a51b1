/*
 * Holds the in-memory form of a Parquet file's metadata and declares the functions that turn it to
 * and from bytes. Reading starts with readFileMetaData, whose schema and row groups say which
 * column chunks exist; readPageHeader then describes the pages met inside a chunk. Codes such as
 * types, encodings and codecs are kept in the structs as plain 32-bit integers, so a number
 * without an enumerator can still be stored and reported. A std::optional member tells an absent
 * field from one that holds zero or an empty string.
 */
#pragma once
// The footer and page-header structures of the Parquet format that the codec reads and writes,
// and their Thrift compact encoding. Fields we do not use are skipped on reading.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parquet/table.h"

namespace tarvo::parquet::format {

// These numbers are what the file stores, so they must not be renumbered. The enums here are
// unscoped and share one namespace, hence names such as Int32Converted beside Int32.
enum PhysicalType : std::int32_t {
    Boolean = 0,
    Int32 = 1,
    Int64 = 2,
    Int96 = 3,
    Float = 4,
    Double = 5,
    ByteArray = 6,
    FixedLenByteArray = 7,
};

// The reader consults this older annotation for lists and maps only when the element has no
// logical type.
enum ConvertedType : std::int32_t {
    Utf8 = 0,
    MapConverted = 1,
    MapKeyValue = 2,
    ListConverted = 3,
    Enum = 4,
    Decimal = 5,
    Date = 6,
    TimeMillis = 7,
    TimeMicros = 8,
    TimestampMillis = 9,
    TimestampMicros = 10,
    Uint8 = 11,
    Uint16 = 12,
    Uint32 = 13,
    Uint64 = 14,
    Int8 = 15,
    Int16 = 16,
    Int32Converted = 17,
    Int64Converted = 18,
    Json = 19,
    Bson = 20,
    Interval = 21,
};

// Optional adds one definition level to a path; Repeated adds one definition and one repetition
// level. The reader takes an absent value as Required.
enum Repetition : std::int32_t { Required = 0, Optional = 1, Repeated = 2 };

enum Encoding : std::int32_t {
    Plain = 0,
    PlainDictionary = 2,
    Rle = 3,
    BitPacked = 4,
    DeltaBinaryPacked = 5,
    DeltaLengthByteArray = 6,
    DeltaByteArray = 7,
    RleDictionary = 8,
    ByteStreamSplit = 9,
};

enum Codec : std::int32_t {
    Uncompressed = 0,
    Snappy = 1,
    Gzip = 2,
    Lzo = 3,
    Brotli = 4,
    Lz4 = 5,
    Zstd = 6,
    Lz4Raw = 7,
};

enum PageType : std::int32_t { DataPage = 0, IndexPage = 1, DictionaryPage = 2, DataPageV2 = 3 };

enum TimeUnit : std::int32_t { NoUnit = 0, Millis = 1, Micros = 2, Nanos = 3 };

const char* encodingName(std::int32_t encoding);
const char* codecName(std::int32_t codec);
const char* physicalTypeName(std::int32_t type);

// Which members carry meaning depends on id: scale and precision go with decimals, unit and
// adjustedToUtc with times, bitWidth and isSigned with integers.
struct LogicalType {
    enum Id : std::int32_t {
        None = 0,
        String = 1,
        Map = 2,
        List = 3,
        EnumType = 4,
        DecimalType = 5,
        DateType = 6,
        Time = 7,
        Timestamp = 8,
        Integer = 10,
        Unknown = 11,
        JsonType = 12,
        BsonType = 13,
        Uuid = 14,
        Float16 = 15,
        Newer = 1000,  // a kind this reader does not know: read by its physical type
    };
    Id id = None;
    std::int32_t scale = 0;
    std::int32_t precision = 0;
    bool adjustedToUtc = false;
    TimeUnit unit = NoUnit;
    std::int32_t bitWidth = 0;
    bool isSigned = true;
};

// The schema tree is stored flat, parents before children: a group with numChildren 2 is followed
// by its first child's whole subtree, then its second's. An element without a type is a group.
struct SchemaElement {
    std::optional<std::int32_t> type;
    std::int32_t typeLength = 0;
    std::optional<std::int32_t> repetition;
    std::string name;
    std::int32_t numChildren = 0;
    std::optional<std::int32_t> convertedType;
    std::int32_t scale = 0;
    std::int32_t precision = 0;
    LogicalType logical;
};

struct Statistics {
    std::optional<std::string> max, min, maxValue, minValue;
    std::optional<std::int64_t> nullCount;
};

struct ColumnMetaData {
    std::int32_t type = 0;
    std::vector<std::int32_t> encodings;
    std::vector<std::string> path;
    std::int32_t codec = 0;
    std::int64_t numValues = 0;
    std::int64_t totalUncompressedSize = 0;
    std::int64_t totalCompressedSize = 0;
    std::int64_t dataPageOffset = 0;
    std::optional<std::int64_t> dictionaryPageOffset;
    std::optional<Statistics> statistics;
};

// The metadata may be absent; the reader's memory estimate then counts no values for the chunk.
struct ColumnChunk {
    std::string filePath;
    std::int64_t fileOffset = 0;
    std::optional<ColumnMetaData> meta;
};

// Columns stand in the order of the schema's leaves, so a leaf's running number is its index here.
struct RowGroup {
    std::vector<ColumnChunk> columns;
    std::int64_t totalByteSize = 0;
    std::int64_t numRows = 0;
    std::optional<std::int64_t> fileOffset;
    std::optional<std::int64_t> totalCompressedSize;
    std::int16_t ordinal = 0;
};

// The first schema element is the root; its numChildren counts the top-level columns.
struct FileMetaData {
    std::int32_t version = 2;
    std::vector<SchemaElement> schema;
    std::int64_t numRows = 0;
    std::vector<RowGroup> rowGroups;
    std::vector<KeyValue> keyValues;
    std::string createdBy;
    std::size_t columnOrders = 0;  // written: one TYPE_ORDER per leaf column
    bool encrypted = false;
};

struct DataPageHeader {
    std::int32_t numValues = 0;
    std::int32_t encoding = 0;
    std::int32_t defEncoding = Rle;
    std::int32_t repEncoding = Rle;
};

struct DictionaryPageHeader {
    std::int32_t numValues = 0;
    std::int32_t encoding = Plain;
};

// Here the level lengths stand in the header, and compressed says whether the values are
// compressed.
struct DataPageHeaderV2 {
    std::int32_t numValues = 0;
    std::int32_t numNulls = 0;
    std::int32_t numRows = 0;
    std::int32_t encoding = 0;
    std::int32_t defLength = 0;
    std::int32_t repLength = 0;
    bool compressed = true;
};

struct PageHeader {
    std::int32_t type = DataPage;
    std::int32_t uncompressedSize = 0;
    std::int32_t compressedSize = 0;
    std::optional<std::int32_t> crc;
    std::optional<DataPageHeader> data;
    std::optional<DictionaryPageHeader> dictionary;
    std::optional<DataPageHeaderV2> dataV2;
};

// Takes just the encoded footer, without the length and the mark that follow it in the file.
FileMetaData readFileMetaData(const std::uint8_t* data, std::size_t size);
// Decodes a page header at the start of [data, data + size); `headerSize` gets its length.
PageHeader readPageHeader(const std::uint8_t* data, std::size_t size, std::size_t& headerSize);

std::string writeFileMetaData(const FileMetaData& meta);
std::string writePageHeader(const PageHeader& header);

}  // namespace tarvo::parquet::format
