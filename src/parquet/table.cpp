/*
 * Keeps column bytes in a movable buffer that either owns malloc'ed memory or borrows memory held
 * by someone else, and answers small questions about value kinds, compression names and the
 * writer's own name. A buffer starts empty and becomes owned through allocate or a first resize,
 * or borrowed through borrow. From then on owned_ decides whether the destructor frees, whether
 * the bytes may be changed and whether release hands anything over.
 */
#include "parquet/table.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tarvo::parquet {

Buffer Buffer::allocate(std::size_t bytes) {
    Buffer b;
    // Ownership is set before resize, which then allocates and zeroes the bytes. For 0 bytes
    // nothing is allocated and data() stays null.
    b.owned_ = true;
    b.resize(bytes);
    return b;
}

Buffer Buffer::borrow(const void* data, std::size_t bytes, std::shared_ptr<void> keepAlive) {
    Buffer b;
    // The const is cast away only to share one pointer field; mutableData and resize throw for a
    // borrowed buffer, so the source is not written through it.
    b.data_ = static_cast<std::uint8_t*>(const_cast<void*>(data));
    b.size_ = bytes;
    b.capacity_ = bytes;
    b.owned_ = false;
    b.keepAlive_ = std::move(keepAlive);
    return b;
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      capacity_(other.capacity_),
      owned_(other.owned_),
      keepAlive_(std::move(other.keepAlive_)) {
    // The source must forget the pointer, or both destructors would free the same block. It is
    // left empty and can be filled again.
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    other.owned_ = false;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        // Memory this buffer owned is freed before the pointer is overwritten; the self-assignment
        // test above keeps that from freeing the very block being moved.
        if (owned_) std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        owned_ = other.owned_;
        keepAlive_ = std::move(other.keepAlive_);
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.owned_ = false;
    }
    return *this;
}

Buffer::~Buffer() {
    if (owned_) std::free(data_);
}

std::uint8_t* Buffer::mutableData() {
    if (!owned_ && data_ != nullptr) throw std::logic_error("a borrowed buffer is read-only");
    return data_;
}

void Buffer::resize(std::size_t bytes) {
    if (!owned_ && data_ != nullptr) throw std::logic_error("a borrowed buffer cannot grow");
    owned_ = true;
    if (bytes > capacity_) {
        // Capacity grows by half, or straight to the request if that is larger: from 100, asking
        // for 120 gives 150, asking for 400 gives 400.
        std::size_t capacity = capacity_ + capacity_ / 2;
        if (capacity < bytes) capacity = bytes;
        // realloc moves large blocks by remapping pages, so growing costs no copy.
        void* p = std::realloc(data_, capacity == 0 ? 1 : capacity);
        if (p == nullptr) throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(p);
        capacity_ = capacity;
    }
    // Only the bytes coming into use are cleared: spare capacity is never touched.
    if (bytes > size_) std::memset(data_ + size_, 0, bytes - size_);
    // Shrinking only lowers the size. The old bytes stay in place, and a later growth clears them
    // again.
    size_ = bytes;
}

void* Buffer::release() {
    if (!owned_) return nullptr;
    void* p = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    owned_ = false;
    return p;
}

int widthOf(Kind kind) {
    switch (kind) {
        case Kind::Bool:
        case Kind::Int8:
        case Kind::UInt8:
            return 1;
        case Kind::Int16:
        case Kind::UInt16:
            return 2;
        case Kind::Int32:
        case Kind::UInt32:
        case Kind::Float32:
        case Kind::Date:
            return 4;
        case Kind::Int64:
        case Kind::UInt64:
        case Kind::Float64:
        case Kind::Timestamp:
        case Kind::Duration:
        case Kind::Time:
            return 8;
        // These have no fixed width: text is measured by its offsets and nested values by their
        // levels, so test for them before multiplying rows by the width.
        case Kind::String:
        case Kind::Binary:
        case Kind::Decimal:
        case Kind::Nested:
            return 0;
    }
    return 0;
}

bool isText(Kind kind) {
    return kind == Kind::String || kind == Kind::Binary || kind == Kind::Decimal;
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Bool:
            return "bool";
        case Kind::Int8:
            return "int8";
        case Kind::Int16:
            return "int16";
        case Kind::Int32:
            return "int32";
        case Kind::Int64:
            return "int64";
        case Kind::UInt8:
            return "uint8";
        case Kind::UInt16:
            return "uint16";
        case Kind::UInt32:
            return "uint32";
        case Kind::UInt64:
            return "uint64";
        case Kind::Float32:
            return "float32";
        case Kind::Float64:
            return "float64";
        case Kind::Timestamp:
            return "timestamp";
        case Kind::Duration:
            return "duration";
        case Kind::Date:
            return "date";
        case Kind::Time:
            return "time";
        case Kind::String:
            return "string";
        case Kind::Binary:
            return "binary";
        case Kind::Decimal:
            return "decimal";
        case Kind::Nested:
            return "nested";
    }
    return "?";
}

Compression compressionFromName(const std::string& name) {
    std::string n;
    // Only A to Z are folded, whatever the locale, so "SNAPPY" matches. The error below quotes the
    // name as the caller gave it.
    for (char c : name) n.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (n == "snappy") return Compression::Snappy;
    if (n == "gzip") return Compression::Gzip;
    if (n == "zstd") return Compression::Zstd;
    if (n.empty() || n == "none" || n == "uncompressed") return Compression::None;
    throw ParquetError("compression '" + name +
                       "' is not supported; use 'snappy', 'gzip', 'zstd' or None");
}

std::string createdByText() {
#ifdef TARVO_VERSION
    return std::string("tarvo version ") + TARVO_VERSION;
#else
    return "tarvo";
#endif
}

}  // namespace tarvo::parquet
