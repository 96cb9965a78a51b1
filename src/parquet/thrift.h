#pragma once
// Thrift compact protocol, as Parquet's footer and page headers use it: just enough to read and
// write the structures we need and to skip every field we do not know.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::parquet::thrift {

enum Type : std::uint8_t {
    Stop = 0,
    BoolTrue = 1,
    BoolFalse = 2,
    Byte = 3,
    I16 = 4,
    I32 = 5,
    I64 = 6,
    Double = 7,
    Binary = 8,
    List = 9,
    Set = 10,
    Map = 11,
    Struct = 12,
};

// Reads from a bounded byte range; every malformed or out-of-range read throws ParquetError.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size, const char* what);

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }

    struct Field {
        std::int16_t id = 0;
        std::uint8_t type = Stop;
    };
    void beginStruct();
    void endStruct();
    // The next field of the current struct; false at its end.
    bool nextField(Field& field);
    bool fieldBool(const Field& field) const;  // a bool field carries its value in its type

    std::int8_t readByte();
    std::int16_t readI16();
    std::int32_t readI32();
    std::int64_t readI64();
    double readDouble();
    std::string readString();

    struct ListHeader {
        std::uint8_t elementType = 0;
        std::uint32_t size = 0;
    };
    ListHeader readListHeader();
    bool readListBool();

    void skip(std::uint8_t type);

    [[noreturn]] void fail(const std::string& message) const;

private:
    std::uint64_t varint();
    std::uint8_t byte();
    void skip(std::uint8_t type, int depth);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    const char* what_;
    std::vector<std::int16_t> lastIds_;
    std::int16_t lastId_ = 0;
};

class Writer {
public:
    std::string& out() { return out_; }

    void beginStruct();
    void endStruct();  // writes the stop byte
    void fieldBool(std::int16_t id, bool value);
    void fieldByte(std::int16_t id, std::int8_t value);
    void fieldI16(std::int16_t id, std::int16_t value);
    void fieldI32(std::int16_t id, std::int32_t value);
    void fieldI64(std::int16_t id, std::int64_t value);
    void fieldString(std::int16_t id, const std::string& value);
    void fieldStruct(std::int16_t id);  // followed by the struct's fields and endStruct()
    void fieldList(std::int16_t id, std::uint8_t elementType, std::size_t size);

    void i32(std::int32_t value);
    void i64(std::int64_t value);
    void string(const std::string& value);

private:
    void fieldHeader(std::int16_t id, std::uint8_t type);
    void varint(std::uint64_t v);

    std::string out_;
    std::vector<std::int16_t> lastIds_;
    std::int16_t lastId_ = 0;
};

}  // namespace tarvo::parquet::thrift
