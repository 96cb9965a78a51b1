#pragma once
// Page compression: Snappy, GZIP (several members allowed), ZSTD, LZ4 (raw and Hadoop-framed),
// BROTLI, or none. Writing takes Snappy, GZIP and ZSTD.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo::parquet::compression {

// Decompresses into exactly `outSize` bytes; throws ParquetError naming an unsupported codec or
// when the data does not decompress to that size. Never writes past `out + outSize`.
void decompress(std::int32_t codec, const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                std::size_t outSize);

// Appends the compressed form of [in, in + size) to `out`.
void compress(std::int32_t codec, const std::uint8_t* in, std::size_t size, std::string& out);

// The largest size `inSize` compressed bytes of this codec can honestly expand to; a page header
// claiming more is crafted or damaged. Zero for an unsupported codec.
std::uint64_t maxExpansion(std::int32_t codec, std::uint64_t inSize);

// Checks a page's declared size against what its compressed data says of itself (Snappy's and
// Zstandard's own length fields, a Brotli stream's actual output), before room is made for it.
// Throws ParquetError when they disagree.
void checkDeclaredSize(std::int32_t codec, const std::uint8_t* in, std::size_t inSize,
                       std::size_t outSize);

std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

}  // namespace tarvo::parquet::compression
