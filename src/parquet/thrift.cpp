/*
 * Decodes and encodes Thrift's compact protocol over a byte range and a growing string. Field ids
 * are stored as differences from the previous field of the same struct, so Reader and Writer both
 * keep lastId_ for the current struct and a stack of the outer ones; beginStruct and endStruct
 * must therefore pair up. Reader checks the bytes left before it takes or skips any, and each
 * failure goes through fail, which throws with the position reached.
 */
#include "parquet/thrift.h"

#include <cstring>

#include "parquet/table.h"

namespace tarvo::parquet::thrift {

namespace {

// Deeper nesting than any Parquet structure needs is a crafted file, not a real one; the limit
// keeps skipping from exhausting the stack.
constexpr int kMaxDepth = 32;

// Zigzag puts the sign in the lowest bit, so small negative numbers stay short: 0, 1, 2, 3 stand
// for 0, -1, 1, -2. For 3, 3 >> 1 is 1, and 1 ^ -1 gives -2.
std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// The inverse of unzigzag: the signed shift yields all ones for a negative value and zero
// otherwise. For -2 that flips ...FC into 3.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

}  // namespace

Reader::Reader(const std::uint8_t* data, std::size_t size, const char* what)
    : data_(data), size_(size), what_(what) {}

void Reader::fail(const std::string& message) const {
    throw ParquetError(std::string("malformed ") + what_ + ": " + message + " (at byte " +
                       std::to_string(pos_) + ")");
}

std::uint8_t Reader::byte() {
    if (pos_ >= size_) fail("it ends too early");
    return data_[pos_++];
}

std::uint64_t Reader::varint() {
    std::uint64_t result = 0;
    // Seven bits per byte, lowest group first, high bit set while more follow; ten bytes are the
    // most a 64-bit value needs. AC 02 gives 0x2C + (2 << 7) = 300.
    for (int shift = 0; shift < 70; shift += 7) {
        const std::uint8_t b = byte();
        result |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return result;
    }
    fail("an integer is too long");
}

void Reader::beginStruct() {
    if (lastIds_.size() >= kMaxDepth) fail("structures nest too deeply");
    // The outer struct's last id is put aside, because ids inside the new struct count from 0
    // again.
    lastIds_.push_back(lastId_);
    lastId_ = 0;
}

void Reader::endStruct() {
    lastId_ = lastIds_.empty() ? 0 : lastIds_.back();
    if (!lastIds_.empty()) lastIds_.pop_back();
}

bool Reader::nextField(Field& field) {
    const std::uint8_t b = byte();
    field.type = b & 0x0F;
    if (field.type == Stop) return false;
    // The high four bits hold the step from the previous id. After field 1, the byte 0x35 means
    // type 5 and id 1 + 3 = 4. A step of 0 says the full id follows as a zigzag integer.
    const int delta = b >> 4;
    if (delta != 0) {
        field.id = static_cast<std::int16_t>(lastId_ + delta);
    } else {
        field.id = readI16();
    }
    if (field.type > Struct) fail("unknown field type " + std::to_string(field.type));
    lastId_ = field.id;
    return true;
}

bool Reader::fieldBool(const Field& field) const {
    // No byte is read here: nextField has already taken the value along with the type.
    return field.type == BoolTrue;
}

std::int8_t Reader::readByte() {
    return static_cast<std::int8_t>(byte());
}

std::int16_t Reader::readI16() {
    const std::int64_t v = unzigzag(varint());
    if (v < INT16_MIN || v > INT16_MAX) fail("a 16-bit integer is out of range");
    return static_cast<std::int16_t>(v);
}

std::int32_t Reader::readI32() {
    const std::int64_t v = unzigzag(varint());
    if (v < INT32_MIN || v > INT32_MAX) fail("a 32-bit integer is out of range");
    return static_cast<std::int32_t>(v);
}

std::int64_t Reader::readI64() {
    return unzigzag(varint());
}

double Reader::readDouble() {
    if (remaining() < 8) fail("it ends too early");
    double v;
    std::memcpy(&v, data_ + pos_, 8);
    pos_ += 8;
    return v;
}

std::string Reader::readString() {
    const std::uint64_t n = varint();
    // The length is compared with the bytes left before the string is built, so a false length
    // cannot cause a huge allocation.
    if (n > remaining()) fail("a text is longer than what is left");
    std::string s(reinterpret_cast<const char*>(data_ + pos_), static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
}

Reader::ListHeader Reader::readListHeader() {
    const std::uint8_t b = byte();
    ListHeader h;
    h.elementType = b & 0x0F;
    // Sizes up to 14 sit in the high four bits, and 15 says that a varint with the real size
    // follows. 0x35 is a list of three elements of type 5.
    std::uint64_t size = b >> 4;
    if (size == 15) size = varint();
    // Every element takes at least one byte, so a longer list cannot be real.
    if (size > remaining()) fail("a list claims more elements than bytes left");
    h.size = static_cast<std::uint32_t>(size);
    return h;
}

bool Reader::readListBool() {
    // Writers differ: 1 (the compact type code) or 0/1 for false/true.
    return byte() == 1;
}

void Reader::skip(std::uint8_t type) {
    skip(type, 0);
}

void Reader::skip(std::uint8_t type, int depth) {
    // This depth also counts lists and maps, which the stack in beginStruct does not see.
    if (depth > kMaxDepth) fail("structures nest too deeply");
    switch (type) {
        case BoolTrue:
        case BoolFalse:
            return;  // a bool field's value is in its header
        case Byte:
            byte();
            return;
        case I16:
        case I32:
        case I64:
            varint();
            return;
        case Double:
            if (remaining() < 8) fail("it ends too early");
            pos_ += 8;
            return;
        case Binary: {
            const std::uint64_t n = varint();
            if (n > remaining()) fail("a text is longer than what is left");
            pos_ += static_cast<std::size_t>(n);
            return;
        }
        case List:
        case Set: {
            const ListHeader h = readListHeader();
            for (std::uint32_t i = 0; i < h.size; ++i) {
                if (h.elementType == BoolTrue || h.elementType == BoolFalse) {
                    byte();  // list booleans take a byte each
                } else {
                    skip(h.elementType, depth + 1);
                }
            }
            return;
        }
        case Map: {
            const std::uint64_t n = varint();
            // An empty map is a single zero byte; reading a type byte after it would eat into the
            // next field.
            if (n == 0) return;
            if (n > remaining()) fail("a map claims more entries than bytes left");
            const std::uint8_t types = byte();
            for (std::uint64_t i = 0; i < n; ++i) {
                for (const std::uint8_t t : {static_cast<std::uint8_t>(types >> 4),
                                             static_cast<std::uint8_t>(types & 0x0F)}) {
                    if (t == BoolTrue || t == BoolFalse) {
                        byte();
                    } else {
                        skip(t, depth + 1);
                    }
                }
            }
            return;
        }
        case Struct: {
            // Even a struct being thrown away needs its own id scope. Without it the next field of
            // the outer struct would add its step to an id from inside the skipped one.
            beginStruct();
            Field f;
            while (nextField(f)) skip(f.type, depth + 1);
            endStruct();
            return;
        }
        default:
            fail("unknown field type " + std::to_string(type));
    }
}

void Writer::varint(std::uint64_t v) {
    // Writes the low seven bits first, with the high bit as the sign that more follow: 300 becomes
    // AC 02. Zero still takes one byte.
    while (v >= 0x80) {
        out_.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out_.push_back(static_cast<char>(v));
}

void Writer::fieldHeader(std::int16_t id, std::uint8_t type) {
    const int delta = id - lastId_;
    // The short form holds steps of 1 to 15 only, since 0 marks the long form. From id 4 to 7 with
    // type 5 gives the byte 0x35; from 4 to 20 gives 0x05 and then zigzag(20) = 40. Ids may go
    // backwards, at the cost of the long form.
    if (delta > 0 && delta <= 15) {
        out_.push_back(static_cast<char>((delta << 4) | type));
    } else {
        out_.push_back(static_cast<char>(type));
        varint(zigzag(id));
    }
    lastId_ = id;
}

void Writer::beginStruct() {
    lastIds_.push_back(lastId_);
    lastId_ = 0;
}

void Writer::endStruct() {
    out_.push_back(static_cast<char>(Stop));
    lastId_ = lastIds_.empty() ? 0 : lastIds_.back();
    if (!lastIds_.empty()) lastIds_.pop_back();
}

void Writer::fieldBool(std::int16_t id, bool value) {
    fieldHeader(id, value ? BoolTrue : BoolFalse);
}

void Writer::fieldByte(std::int16_t id, std::int8_t value) {
    fieldHeader(id, Byte);
    out_.push_back(static_cast<char>(value));
}

void Writer::fieldI16(std::int16_t id, std::int16_t value) {
    fieldHeader(id, I16);
    varint(zigzag(value));
}

void Writer::fieldI32(std::int16_t id, std::int32_t value) {
    fieldHeader(id, I32);
    varint(zigzag(value));
}

void Writer::fieldI64(std::int16_t id, std::int64_t value) {
    fieldHeader(id, I64);
    varint(zigzag(value));
}

void Writer::fieldString(std::int16_t id, const std::string& value) {
    fieldHeader(id, Binary);
    string(value);
}

void Writer::fieldStruct(std::int16_t id) {
    // The header must come before beginStruct, as its step is counted from the outer struct's last
    // id.
    fieldHeader(id, Struct);
    beginStruct();
}

void Writer::fieldList(std::int16_t id, std::uint8_t elementType, std::size_t size) {
    fieldHeader(id, List);
    // Three elements of type 12 give 0x3C; twenty give 0xFC and then the varint 0x14. The caller
    // must follow with exactly this many elements, written without field headers.
    if (size < 15) {
        out_.push_back(static_cast<char>((size << 4) | elementType));
    } else {
        out_.push_back(static_cast<char>(0xF0 | elementType));
        varint(size);
    }
}

void Writer::i32(std::int32_t value) {
    varint(zigzag(value));
}
void Writer::i64(std::int64_t value) {
    varint(zigzag(value));
}

void Writer::string(const std::string& value) {
    varint(value.size());
    out_.append(value);
}

}  // namespace tarvo::parquet::thrift
