#pragma once
// Page encodings: the RLE / bit-packed hybrid (levels, dictionary indices, booleans), the delta
// encodings and BYTE_STREAM_SPLIT. Decoders read from bounded ranges and throw ParquetError when
// the data ends early or is inconsistent; they never read outside the range.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::parquet::encoding {

// Bits needed for values 0..maxValue.
int bitWidthFor(std::uint64_t maxValue);

class RleDecoder {
public:
    RleDecoder(const std::uint8_t* data, std::size_t size, int bitWidth, const char* what);
    // Exactly `count` values; throws when the data holds fewer.
    void decode(std::uint32_t* out, std::size_t count);
    void decode(std::uint8_t* out, std::size_t count);  // bit widths up to 8
    // Checks that the data holds `count` values, each below `limit`, without storing them, and
    // gives how many equal 1. Lets callers prove a page's claimed count before allocating for it.
    std::size_t scan(std::size_t count, std::uint64_t limit);

private:
    template <typename T>
    void decodeInto(T* out, std::size_t count);
    bool nextRun();
    [[noreturn]] void fail(const char* message) const;

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    int bitWidth_;
    const char* what_;
    std::uint64_t rleLeft_ = 0;
    std::uint32_t rleValue_ = 0;
    std::uint64_t packedLeft_ = 0;  // values left in the current bit-packed run
    const std::uint8_t* packed_ = nullptr;
    std::size_t packedBytes_ = 0;    // bytes of the run actually present
    std::uint64_t packedIndex_ = 0;  // next value's index within the run
};

// Appends the RLE / bit-packed hybrid encoding of `values` (each below 2^bitWidth) to `out`.
void rleEncode(const std::uint32_t* values, std::size_t count, int bitWidth, std::string& out);
void rleEncode(const std::uint8_t* values, std::size_t count, int bitWidth, std::string& out);

// DELTA_BINARY_PACKED.
class DeltaDecoder {
public:
    DeltaDecoder(const std::uint8_t* data, std::size_t size, const char* what);
    std::uint64_t total() const { return total_; }
    // All `total()` values; afterwards `consumed()` is the encoded length.
    void decodeAll(std::int64_t* out);
    std::size_t consumed() const { return static_cast<std::size_t>(p_ - begin_); }

private:
    [[noreturn]] void fail(const char* message) const;
    std::uint64_t varint();

    const std::uint8_t* begin_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    const char* what_;
    std::uint64_t blockSize_ = 0;
    std::uint64_t miniblocks_ = 0;
    std::uint64_t total_ = 0;
    std::int64_t first_ = 0;
};

// Text-like values decoded densely: `offsets` has count + 1 entries.
struct ByteArrays {
    std::vector<std::int64_t> offsets;
    std::string bytes;
};

// DELTA_LENGTH_BYTE_ARRAY and DELTA_BYTE_ARRAY: exactly `count` values.
void decodeDeltaLengthByteArray(const std::uint8_t* data, std::size_t size, std::size_t count,
                                ByteArrays& out, std::size_t* consumed = nullptr);
// Values sharing prefixes expand beyond the page: more than `maxBytes` of them is refused.
void decodeDeltaByteArray(const std::uint8_t* data, std::size_t size, std::size_t count,
                          ByteArrays& out, std::uint64_t maxBytes = ~std::uint64_t{0});

// BYTE_STREAM_SPLIT of `count` values of `width` bytes into `out` (count × width bytes).
void decodeByteStreamSplit(const std::uint8_t* data, std::size_t size, std::size_t count,
                           std::size_t width, std::uint8_t* out);

}  // namespace tarvo::parquet::encoding
