/*
 * Converts Parquet footers and page headers between Thrift compact-protocol bytes and plain
 * structs, and names encoding, codec and type numbers for messages. The readers share one pattern:
 * beginStruct, a nextField loop that switches on the field id and reads or skips the value,
 * endStruct, then a check of the mandatory fields where there are some. One Reader is handed down
 * through the nested readers and its position is their shared state, so a nested reader must
 * consume exactly its own struct. The writers mirror this with one Writer, where an opened struct
 * needs its matching endStruct. Enum-like numbers are stored as read, without a range check.
 */
#include "parquet/format.h"

#include "parquet/thrift.h"

namespace tarvo::parquet::format {

using thrift::Reader;
using thrift::Writer;

// Takes the raw number instead of an enum because the readers store whatever the file holds.
// Unlisted values get a fallback phrase that still reads well inside a message. The result is a
// string literal, so callers must not free it.
const char* encodingName(std::int32_t encoding) {
    switch (encoding) {
        case Plain:
            return "PLAIN";
        case 1:
            return "GROUP_VAR_INT";
        case PlainDictionary:
            return "PLAIN_DICTIONARY";
        case Rle:
            return "RLE";
        case BitPacked:
            return "BIT_PACKED";
        case DeltaBinaryPacked:
            return "DELTA_BINARY_PACKED";
        case DeltaLengthByteArray:
            return "DELTA_LENGTH_BYTE_ARRAY";
        case DeltaByteArray:
            return "DELTA_BYTE_ARRAY";
        case RleDictionary:
            return "RLE_DICTIONARY";
        case ByteStreamSplit:
            return "BYTE_STREAM_SPLIT";
        case 10:
            return "ALP";
        default:
            return "an unknown encoding";
    }
}

// Same contract as encodingName: any number is accepted, and the fallback phrase covers codecs not
// listed here.
const char* codecName(std::int32_t codec) {
    switch (codec) {
        case Uncompressed:
            return "UNCOMPRESSED";
        case Snappy:
            return "SNAPPY";
        case Gzip:
            return "GZIP";
        case Lzo:
            return "LZO";
        case Brotli:
            return "BROTLI";
        case Lz4:
            return "LZ4";
        case Zstd:
            return "ZSTD";
        case Lz4Raw:
            return "LZ4_RAW";
        default:
            return "an unknown codec";
    }
}

// Accepts any number, as the schema and column readers store the type field unchecked.
const char* physicalTypeName(std::int32_t type) {
    switch (type) {
        case Boolean:
            return "BOOLEAN";
        case Int32:
            return "INT32";
        case Int64:
            return "INT64";
        case Int96:
            return "INT96";
        case Float:
            return "FLOAT";
        case Double:
            return "DOUBLE";
        case ByteArray:
            return "BYTE_ARRAY";
        case FixedLenByteArray:
            return "FIXED_LEN_BYTE_ARRAY";
        default:
            return "an unknown type";
    }
}

namespace {

// Tracks which required fields a struct had.
struct Seen {
    // One bit per field id. After fields 2, 3 and 4 the value is 4 + 8 + 16 = 28, and has(1) tests
    // bit value 2 and gives false. Ids must lie in 0..31, since a larger or negative shift is
    // undefined; callers that mark ids straight from the input clamp them first.
    unsigned bits = 0;
    void mark(int id) { bits |= 1u << id; }
    bool has(int id) const { return (bits & (1u << id)) != 0; }
};

// Run after the whole struct has been read, because fields may come in any order. The first
// missing id, in the order listed, is the one reported: a row group holding just field 3 gives "a
// row group lacks its required field 1".
void require(const Reader& r, const Seen& seen, std::initializer_list<int> ids, const char* what) {
    for (int id : ids) {
        if (!seen.has(id))
            r.fail(std::string(what) + " lacks its required field " + std::to_string(id));
    }
}

// An enum or i32 field; other types are malformed.
std::int32_t i32Field(Reader& r, const Reader::Field& f) {
    // The type is checked before reading because the reader would otherwise interpret another
    // type's bytes as an integer and lose its place for the fields that follow.
    if (f.type != thrift::I32) r.fail("field " + std::to_string(f.id) + " has the wrong type");
    return r.readI32();
}

// Also accepts a field declared as i32. The compact protocol stores both widths as zigzag varints,
// so readI64 decodes either one.
std::int64_t i64Field(Reader& r, const Reader::Field& f) {
    if (f.type != thrift::I64 && f.type != thrift::I32) {
        r.fail("field " + std::to_string(f.id) + " has the wrong type");
    }
    return r.readI64();
}

// Serves text and raw binary alike, since Thrift has one wire type for both; statistics bounds
// come through here as plain bytes.
std::string stringField(Reader& r, const Reader::Field& f) {
    if (f.type != thrift::Binary) r.fail("field " + std::to_string(f.id) + " has the wrong type");
    return r.readString();
}

// In the compact protocol a boolean field has no bytes of its own: its value is the type code in
// the field header. That is why two types are accepted and fieldBool gets the header f.
bool boolField(Reader& r, const Reader::Field& f) {
    if (f.type != thrift::BoolTrue && f.type != thrift::BoolFalse) {
        r.fail("field " + std::to_string(f.id) + " has the wrong type");
    }
    return r.fieldBool(f);
}

// Checks the header and consumes nothing. The caller must go on to read the struct itself,
// starting with beginStruct.
void expectStruct(Reader& r, const Reader::Field& f) {
    if (f.type != thrift::Struct) r.fail("field " + std::to_string(f.id) + " has the wrong type");
}

// Leaves the reader at the first element. List elements carry no field headers, so the caller must
// then read exactly h.size values of elementType, or the next field header is read from the wrong
// place.
Reader::ListHeader listField(Reader& r, const Reader::Field& f, std::uint8_t elementType) {
    // Sets share the list layout in the compact protocol, so both are accepted.
    if (f.type != thrift::List && f.type != thrift::Set) {
        r.fail("field " + std::to_string(f.id) + " has the wrong type");
    }
    Reader::ListHeader h = r.readListHeader();
    // The element type matters only when there are elements to decode, so an empty list passes
    // whatever type it declares.
    if (h.size > 0 && h.elementType != elementType) {
        r.fail("field " + std::to_string(f.id) + " holds elements of the wrong type");
    }
    return h;
}

// The unit is a union: which member is present is the information, and the member's own struct
// holds nothing that is needed here. A unit outside Millis..Nanos leaves NoUnit, so callers can
// tell that it was not understood.
TimeUnit readTimeUnit(Reader& r) {
    TimeUnit unit = NoUnit;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        if (f.type == thrift::Struct && f.id >= Millis && f.id <= Nanos)
            unit = static_cast<TimeUnit>(f.id);
        // Runs for the recognised member too, because its struct still has to be consumed before
        // the next field header.
        r.skip(f.type);
    }
    r.endStruct();
    return unit;
}

// Reads a union whose field id names the kind of type. The LogicalType::Id enumerators equal those
// Thrift ids, which lets this function cast the id directly and writeLogicalType cast it back;
// renumbering the enum would break both directions.
LogicalType readLogicalType(Reader& r) {
    LogicalType lt;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        // Union members are structs even when they have no parameters. Anything else is skipped
        // and leaves lt unchanged.
        if (f.type != thrift::Struct) {
            r.skip(f.type);
            continue;
        }
        switch (f.id) {
            case LogicalType::DecimalType: {
                lt.id = LogicalType::DecimalType;
                r.beginStruct();
                Reader::Field g;
                while (r.nextField(g)) {
                    if (g.id == 1)
                        lt.scale = i32Field(r, g);
                    else if (g.id == 2)
                        lt.precision = i32Field(r, g);
                    else
                        r.skip(g.type);
                }
                r.endStruct();
                break;
            }
            case LogicalType::Time:
            case LogicalType::Timestamp: {
                // Time and Timestamp have the same parameters, so one branch reads both and the id
                // keeps them apart.
                lt.id = static_cast<LogicalType::Id>(f.id);
                r.beginStruct();
                Reader::Field g;
                while (r.nextField(g)) {
                    if (g.id == 1)
                        lt.adjustedToUtc = boolField(r, g);
                    else if (g.id == 2 && g.type == thrift::Struct)
                        lt.unit = readTimeUnit(r);
                    else
                        r.skip(g.type);
                }
                r.endStruct();
                break;
            }
            case LogicalType::Integer: {
                lt.id = LogicalType::Integer;
                r.beginStruct();
                Reader::Field g;
                while (r.nextField(g)) {
                    // A width of another wire type is skipped and bitWidth keeps its default,
                    // whereas a wrongly typed sign flag below is rejected by boolField.
                    if (g.id == 1 && g.type == thrift::Byte)
                        lt.bitWidth = r.readByte();
                    else if (g.id == 2)
                        lt.isSigned = boolField(r, g);
                    else
                        r.skip(g.type);
                }
                r.endStruct();
                break;
            }
            case LogicalType::String:
            case LogicalType::Map:
            case LogicalType::List:
            case LogicalType::EnumType:
            case LogicalType::DateType:
            case LogicalType::Unknown:
            case LogicalType::JsonType:
            case LogicalType::BsonType:
            case LogicalType::Uuid:
            case LogicalType::Float16:
                // These kinds are told by their id alone. Their struct is skipped, not ignored, so
                // that the reader stands at the next field.
                lt.id = static_cast<LogicalType::Id>(f.id);
                r.skip(f.type);
                break;
            default:
                // Keeps an annotation with an unlisted id distinct from having no annotation at
                // all, so callers can treat the two differently.
                lt.id = LogicalType::Newer;
                r.skip(f.type);
                break;
        }
    }
    r.endStruct();
    return lt;
}

SchemaElement readSchemaElement(Reader& r) {
    SchemaElement e;
    Seen seen;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        switch (f.id) {
            case 1:
                // Left unset when the field is absent, which marks a group rather than a leaf;
                // writeFileMetaData relies on the same distinction.
                e.type = i32Field(r, f);
                break;
            case 2:
                e.typeLength = i32Field(r, f);
                break;
            case 3:
                e.repetition = i32Field(r, f);
                break;
            case 4:
                e.name = stringField(r, f);
                seen.mark(4);
                break;
            case 5:
                e.numChildren = i32Field(r, f);
                break;
            case 6:
                e.convertedType = i32Field(r, f);
                break;
            case 7:
                e.scale = i32Field(r, f);
                break;
            case 8:
                e.precision = i32Field(r, f);
                break;
            case 10:
                expectStruct(r, f);
                e.logical = readLogicalType(r);
                break;
            default:
                // Skipping must consume the value according to its wire type. This is what lets
                // files with additional fields still be read.
                r.skip(f.type);
                break;
        }
    }
    r.endStruct();
    // The name is the sole field insisted on. The rest keep their defaults when missing, so
    // callers must check what they need for a leaf or a group.
    require(r, seen, {4}, "a schema element");
    return e;
}

// Accepts both pairs of bounds: the older max and min in fields 1 and 2, and maxValue and minValue
// in 5 and 6. They are kept apart so callers can choose which to rely on. Nothing is mandatory,
// and an absent value stays unset instead of becoming zero or an empty string.
Statistics readStatistics(Reader& r) {
    Statistics s;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        switch (f.id) {
            case 1:
                s.max = stringField(r, f);
                break;
            case 2:
                s.min = stringField(r, f);
                break;
            case 3:
                s.nullCount = i64Field(r, f);
                break;
            case 5:
                s.maxValue = stringField(r, f);
                break;
            case 6:
                s.minValue = stringField(r, f);
                break;
            default:
                r.skip(f.type);
                break;
        }
    }
    r.endStruct();
    return s;
}

ColumnMetaData readColumnMetaData(Reader& r) {
    ColumnMetaData m;
    Seen seen;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        // The id comes from the input, so it is folded into the range Seen can hold: 12 stays 12,
        // while -1, 0 and 40 all become 31. Bit 31 is thus a catch-all and must not be used as a
        // required id.
        seen.mark(f.id > 0 && f.id < 31 ? f.id : 31);
        switch (f.id) {
            case 1:
                m.type = i32Field(r, f);
                break;
            case 2: {
                const auto h = listField(r, f, thrift::I32);
                // The elements are bare integers without headers, which is why readI32 is called
                // directly instead of i32Field.
                for (std::uint32_t i = 0; i < h.size; ++i) m.encodings.push_back(r.readI32());
                break;
            }
            case 3: {
                const auto h = listField(r, f, thrift::Binary);
                for (std::uint32_t i = 0; i < h.size; ++i) m.path.push_back(r.readString());
                break;
            }
            case 4:
                m.codec = i32Field(r, f);
                break;
            case 5:
                m.numValues = i64Field(r, f);
                break;
            case 6:
                m.totalUncompressedSize = i64Field(r, f);
                break;
            case 7:
                m.totalCompressedSize = i64Field(r, f);
                break;
            case 9:
                m.dataPageOffset = i64Field(r, f);
                break;
            case 11:
                // Stays unset for a chunk without this field, so callers can tell "no dictionary
                // offset given" from an offset of 0.
                m.dictionaryPageOffset = i64Field(r, f);
                break;
            case 12:
                expectStruct(r, f);
                m.statistics = readStatistics(r);
                break;
            default:
                r.skip(f.type);
                break;
        }
    }
    r.endStruct();
    // Encodings (2), path (3) and uncompressed size (6) are not enforced, so callers may find them
    // empty or at their defaults.
    require(r, seen, {1, 4, 5, 7, 9}, "a column's metadata");
    return m;
}

// Has no mandatory fields: meta stays unset when field 3 is absent, so callers must test it before
// dereferencing.
ColumnChunk readColumnChunk(Reader& r) {
    ColumnChunk c;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        switch (f.id) {
            case 1:
                c.filePath = stringField(r, f);
                break;
            case 2:
                c.fileOffset = i64Field(r, f);
                break;
            case 3:
                expectStruct(r, f);
                c.meta = readColumnMetaData(r);
                break;
            default:
                r.skip(f.type);
                break;
        }
    }
    r.endStruct();
    return c;
}

RowGroup readRowGroup(Reader& r) {
    RowGroup g;
    Seen seen;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        switch (f.id) {
            case 1: {
                // Marks the field's presence, not its contents, so a row group with an empty
                // column list still passes the check below.
                seen.mark(1);
                const auto h = listField(r, f, thrift::Struct);
                g.columns.reserve(h.size);
                for (std::uint32_t i = 0; i < h.size; ++i) g.columns.push_back(readColumnChunk(r));
                break;
            }
            case 2:
                g.totalByteSize = i64Field(r, f);
                break;
            case 3:
                g.numRows = i64Field(r, f);
                seen.mark(3);
                break;
            case 5:
                g.fileOffset = i64Field(r, f);
                break;
            case 6:
                g.totalCompressedSize = i64Field(r, f);
                break;
            default:
                r.skip(f.type);
                break;
        }
    }
    r.endStruct();
    require(r, seen, {1, 3}, "a row group");
    return g;
}

// A missing key or value is tolerated and leaves that member as constructed.
KeyValue readKeyValue(Reader& r) {
    KeyValue kv;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        if (f.id == 1)
            kv.key = stringField(r, f);
        else if (f.id == 2)
            kv.value = stringField(r, f);
        else
            r.skip(f.type);
    }
    r.endStruct();
    return kv;
}

}  // namespace

// Entry point for the footer. The range must start at the metadata struct itself. Schema elements
// and row groups are appended in file order, and the schema's order has to be kept because the
// tree is stored flattened, with child counts in place of links.
FileMetaData readFileMetaData(const std::uint8_t* data, std::size_t size) {
    Reader r(data, size, "file footer");
    FileMetaData m;
    Seen seen;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        switch (f.id) {
            case 1:
                m.version = i32Field(r, f);
                break;
            case 2: {
                seen.mark(2);
                const auto h = listField(r, f, thrift::Struct);
                m.schema.reserve(h.size);
                for (std::uint32_t i = 0; i < h.size; ++i) m.schema.push_back(readSchemaElement(r));
                break;
            }
            case 3:
                m.numRows = i64Field(r, f);
                seen.mark(3);
                break;
            case 4: {
                seen.mark(4);
                const auto h = listField(r, f, thrift::Struct);
                m.rowGroups.reserve(h.size);
                for (std::uint32_t i = 0; i < h.size; ++i) m.rowGroups.push_back(readRowGroup(r));
                break;
            }
            case 5: {
                const auto h = listField(r, f, thrift::Struct);
                for (std::uint32_t i = 0; i < h.size; ++i) m.keyValues.push_back(readKeyValue(r));
                break;
            }
            case 6:
                m.createdBy = stringField(r, f);
                break;
            case 8:
                // The mere presence of field 8 sets the flag; its contents are skipped. Callers
                // have to look at the flag themselves, as parsing carries on normally.
                m.encrypted = true;
                r.skip(f.type);
                break;
            default:
                r.skip(f.type);
                break;
        }
    }
    r.endStruct();
    // The version (1) is not demanded. An empty schema or row group list passes, since the check
    // concerns presence alone.
    require(r, seen, {2, 3, 4}, "the file's metadata");
    return m;
}

// Parses one header from the front of a range that may run on into the page body, since the
// header's length is not known beforehand. The type number is not compared with the sub-headers
// found, so callers must check that the one they need (data, dictionary or dataV2) is set. Sizes
// and counts are signed and come back unchecked, negative ones included.
PageHeader readPageHeader(const std::uint8_t* data, std::size_t size, std::size_t& headerSize) {
    Reader r(data, size, "page header");
    PageHeader h;
    Seen seen;
    r.beginStruct();
    Reader::Field f;
    while (r.nextField(f)) {
        switch (f.id) {
            case 1:
                h.type = i32Field(r, f);
                seen.mark(1);
                break;
            case 2:
                h.uncompressedSize = i32Field(r, f);
                seen.mark(2);
                break;
            case 3:
                h.compressedSize = i32Field(r, f);
                seen.mark(3);
                break;
            case 4:
                h.crc = i32Field(r, f);
                break;
            case 5: {
                expectStruct(r, f);
                DataPageHeader d;
                // A separate set for the nested struct, because its field ids start again at 1 and
                // would mix with those of the page header.
                Seen s;
                r.beginStruct();
                Reader::Field g;
                while (r.nextField(g)) {
                    s.mark(g.id > 0 && g.id < 31 ? g.id : 31);
                    switch (g.id) {
                        case 1:
                            d.numValues = i32Field(r, g);
                            break;
                        case 2:
                            d.encoding = i32Field(r, g);
                            break;
                        case 3:
                            d.defEncoding = i32Field(r, g);
                            break;
                        case 4:
                            d.repEncoding = i32Field(r, g);
                            break;
                        default:
                            r.skip(g.type);
                            break;
                    }
                }
                r.endStruct();
                // The two level encodings (3 and 4) may be missing, in which case d keeps its
                // defaults.
                require(r, s, {1, 2}, "a data page header");
                h.data = d;
                break;
            }
            case 7: {
                expectStruct(r, f);
                DictionaryPageHeader d;
                Seen s;
                r.beginStruct();
                Reader::Field g;
                while (r.nextField(g)) {
                    s.mark(g.id > 0 && g.id < 31 ? g.id : 31);
                    switch (g.id) {
                        case 1:
                            d.numValues = i32Field(r, g);
                            break;
                        case 2:
                            d.encoding = i32Field(r, g);
                            break;
                        default:
                            r.skip(g.type);
                            break;
                    }
                }
                r.endStruct();
                // The encoding is optional here, unlike in a data page header, where field 2 is
                // required.
                require(r, s, {1}, "a dictionary page header");
                h.dictionary = d;
                break;
            }
            case 8: {
                expectStruct(r, f);
                DataPageHeaderV2 d;
                Seen s;
                r.beginStruct();
                Reader::Field g;
                while (r.nextField(g)) {
                    s.mark(g.id > 0 && g.id < 31 ? g.id : 31);
                    switch (g.id) {
                        case 1:
                            d.numValues = i32Field(r, g);
                            break;
                        case 2:
                            d.numNulls = i32Field(r, g);
                            break;
                        case 3:
                            d.numRows = i32Field(r, g);
                            break;
                        case 4:
                            d.encoding = i32Field(r, g);
                            break;
                        case 5:
                            d.defLength = i32Field(r, g);
                            break;
                        case 6:
                            d.repLength = i32Field(r, g);
                            break;
                        case 7:
                            // Optional: if the field is missing, the default from DataPageHeaderV2
                            // stands.
                            d.compressed = boolField(r, g);
                            break;
                        default:
                            r.skip(g.type);
                            break;
                    }
                }
                r.endStruct();
                // The level lengths (5 and 6) are mandatory as well as the count and encoding.
                // Null and row counts are not, so callers that depend on them must allow for the
                // defaults.
                require(r, s, {1, 4, 5, 6}, "a data page header");
                h.dataV2 = d;
                break;
            }
            default:
                r.skip(f.type);
                break;
        }
    }
    r.endStruct();
    require(r, seen, {1, 2, 3}, "a page header");
    // Set last, after the mandatory fields have been checked. It is the number of bytes consumed,
    // so the page body begins at data + headerSize.
    headerSize = r.position();
    return h;
}

namespace {

// Writes field 10 of a schema element, so it must be called while that element's struct is open
// and after its lower-numbered fields. The nesting is field 10 (the union), then a member whose id
// is lt.id, then the parameters; the last two endStruct calls close the member and the union.
void writeLogicalType(Writer& w, const LogicalType& lt) {
    w.fieldStruct(10);
    w.fieldStruct(static_cast<std::int16_t>(lt.id));
    switch (lt.id) {
        case LogicalType::Timestamp:
        case LogicalType::Time:
            w.fieldBool(1, lt.adjustedToUtc);
            w.fieldStruct(2);
            // The unit is written as an empty struct whose field id is the unit, the form
            // readTimeUnit expects. The unit must be one of Millis..Nanos to survive a round trip.
            // The two endStruct calls that follow close this member and the unit union.
            w.fieldStruct(static_cast<std::int16_t>(lt.unit));
            w.endStruct();
            w.endStruct();
            break;
        case LogicalType::Integer:
            w.fieldByte(1, static_cast<std::int8_t>(lt.bitWidth));
            w.fieldBool(2, lt.isSigned);
            break;
        case LogicalType::DecimalType:
            w.fieldI32(1, lt.scale);
            w.fieldI32(2, lt.precision);
            break;
        default:
            // The remaining kinds have no parameters, so their member struct stays empty.
            break;
    }
    w.endStruct();
    w.endStruct();
}

// Writes the bounds in fields 5 and 6 alone, although readStatistics also accepts the older 1 and
// 2. Unset values are left out, so a reader can tell "unknown" from a null count of 0 or an empty
// string bound.
void writeStatistics(Writer& w, std::int16_t id, const Statistics& s) {
    w.fieldStruct(id);
    if (s.nullCount) w.fieldI64(3, *s.nullCount);
    if (s.maxValue) w.fieldString(5, *s.maxValue);
    if (s.minValue) w.fieldString(6, *s.minValue);
    w.endStruct();
}

}  // namespace

// Produces the bare Thrift struct, without any framing around it. Fields go out in ascending id
// order within a struct, which lets the compact protocol encode small id steps in the header byte.
// List headers state their size first, so the loop after one must write exactly that many
// elements.
std::string writeFileMetaData(const FileMetaData& m) {
    Writer w;
    w.beginStruct();
    w.fieldI32(1, m.version);
    w.fieldList(2, thrift::Struct, m.schema.size());
    for (const auto& e : m.schema) {
        w.beginStruct();
        if (e.type) w.fieldI32(1, *e.type);
        // The length has meaning for fixed-length values only, so other leaves omit it.
        if (e.type && *e.type == FixedLenByteArray) w.fieldI32(2, e.typeLength);
        if (e.repetition) w.fieldI32(3, *e.repetition);
        w.fieldString(4, e.name);
        // An element has either a type or a child count. A root with two leaf columns, for
        // example, writes field 5 as 2 and no field 1, and the two leaves must follow it directly
        // in m.schema.
        if (!e.type) w.fieldI32(5, e.numChildren);
        if (e.convertedType) w.fieldI32(6, *e.convertedType);
        if (e.logical.id != LogicalType::None) writeLogicalType(w, e.logical);
        w.endStruct();
    }
    w.fieldI64(3, m.numRows);
    w.fieldList(4, thrift::Struct, m.rowGroups.size());
    for (const auto& g : m.rowGroups) {
        w.beginStruct();
        w.fieldList(1, thrift::Struct, g.columns.size());
        for (const auto& c : g.columns) {
            w.beginStruct();
            w.fieldI64(2, c.fileOffset);
            // Precondition: the chunk's metadata must be set, as it is dereferenced without a
            // test. readColumnChunk can return chunks where it is not.
            const ColumnMetaData& cm = *c.meta;
            w.fieldStruct(3);
            w.fieldI32(1, cm.type);
            w.fieldList(2, thrift::I32, cm.encodings.size());
            // List elements are written without field headers, hence i32 here and string for the
            // path below, instead of the fieldI32 and fieldString forms.
            for (auto e : cm.encodings) w.i32(e);
            w.fieldList(3, thrift::Binary, cm.path.size());
            for (const auto& p : cm.path) w.string(p);
            w.fieldI32(4, cm.codec);
            w.fieldI64(5, cm.numValues);
            w.fieldI64(6, cm.totalUncompressedSize);
            w.fieldI64(7, cm.totalCompressedSize);
            w.fieldI64(9, cm.dataPageOffset);
            if (cm.dictionaryPageOffset) w.fieldI64(11, *cm.dictionaryPageOffset);
            if (cm.statistics) writeStatistics(w, 12, *cm.statistics);
            w.endStruct();
            w.endStruct();
        }
        w.fieldI64(2, g.totalByteSize);
        w.fieldI64(3, g.numRows);
        if (g.fileOffset) w.fieldI64(5, *g.fileOffset);
        if (g.totalCompressedSize) w.fieldI64(6, *g.totalCompressedSize);
        // Written for other readers: readRowGroup skips field 7, so the ordinal does not come back
        // when this output is read again.
        w.fieldI16(7, g.ordinal);
        w.endStruct();
    }
    // An empty list is left out altogether; reading it back gives the same empty vector.
    if (!m.keyValues.empty()) {
        w.fieldList(5, thrift::Struct, m.keyValues.size());
        for (const auto& kv : m.keyValues) {
            w.beginStruct();
            w.fieldString(1, kv.key);
            w.fieldString(2, kv.value);
            w.endStruct();
        }
    }
    w.fieldString(6, m.createdBy);
    // columnOrders is a count, not a list: that many identical entries are written, each a union
    // with an empty member 1. Readers match the entries to leaf columns by position, so the count
    // should equal the number of leaves. Zero omits the field.
    if (m.columnOrders > 0) {
        w.fieldList(7, thrift::Struct, m.columnOrders);
        for (std::size_t i = 0; i < m.columnOrders; ++i) {
            w.beginStruct();
            w.fieldStruct(1);  // TYPE_ORDER
            w.endStruct();
            w.endStruct();
        }
    }
    w.endStruct();
    // The writer is local and finished, so its buffer can be given up to the caller.
    return std::move(w.out());
}

// Writes data (field 5) and dictionary (field 7) sub-headers; h.dataV2 is not written, so it must
// not be the sole description of a page. Sizes and type are taken as given, and the caller must
// have set them, along with the sub-header that fits h.type.
std::string writePageHeader(const PageHeader& h) {
    Writer w;
    w.beginStruct();
    w.fieldI32(1, h.type);
    w.fieldI32(2, h.uncompressedSize);
    w.fieldI32(3, h.compressedSize);
    // Left out when unset, so a reader does not mistake a missing checksum for a checksum of 0.
    if (h.crc) w.fieldI32(4, *h.crc);
    if (h.data) {
        w.fieldStruct(5);
        w.fieldI32(1, h.data->numValues);
        w.fieldI32(2, h.data->encoding);
        w.fieldI32(3, h.data->defEncoding);
        w.fieldI32(4, h.data->repEncoding);
        w.endStruct();
    }
    if (h.dictionary) {
        w.fieldStruct(7);
        w.fieldI32(1, h.dictionary->numValues);
        w.fieldI32(2, h.dictionary->encoding);
        w.endStruct();
    }
    w.endStruct();
    return std::move(w.out());
}

}  // namespace tarvo::parquet::format
