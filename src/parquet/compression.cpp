/*
 * Turns a page's compressed bytes back into exactly the number of bytes its header declares, and
 * compresses bytes for writing, picking the library by codec number. A caller can first bound the
 * declared size with maxExpansion and compare it with the data's own account through
 * checkDeclaredSize, neither of which needs the output buffer to exist. decompress then treats too
 * few and too many bytes alike as damage, so a normal return means the output is full. Library
 * error codes surface as ParquetError, and no state is kept from one call to the next.
 */
#include "parquet/compression.h"

#include <brotli/decode.h>
#include <lz4.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "parquet/format.h"
#include "parquet/table.h"

namespace tarvo::parquet::compression {

namespace {

// Marked noreturn so that a switch can end in this call without a return after it.
[[noreturn]] void unsupported(std::int32_t codec) {
    throw ParquetError(std::string("compression codec ") + format::codecName(codec) +
                       " is not supported (this reader takes UNCOMPRESSED, SNAPPY, GZIP, ZSTD, LZ4, LZ4_RAW and "
                       "BROTLI)");
}

// Decodes into a private buffer and copies to `out` only after the whole stream has been checked,
// so damaged data leaves `out` untouched. The price is a second buffer of the page's size while it
// runs.
void inflateAll(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                std::size_t outSize) {
    // One spare byte tells a stream that holds more than the page claims from one that fits.
    std::vector<std::uint8_t> buffer(outSize + 1);
    // The buffer above is made before zlib's state: if that allocation throws, there is no state
    // yet that inflateEnd would have to free.
    z_stream z{};
    // 15 + 32: zlib or gzip header, detected.
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        throw ParquetError("GZIP data could not be decompressed");
    z.next_in = const_cast<Bytef*>(in);
    z.next_out = buffer.data();
    std::size_t inLeft = inSize;
    std::size_t outLeft = buffer.size();
    int rc = Z_OK;
    while (true) {
        // zlib counts in uInt, which may be narrower than size_t, so each round offers at most
        // what uInt can hold. The true remainders live in inLeft and outLeft, while next_in and
        // next_out are moved on by inflate itself.
        const auto inChunk =
            static_cast<uInt>(std::min<std::size_t>(inLeft, std::numeric_limits<uInt>::max()));
        const auto outChunk =
            static_cast<uInt>(std::min<std::size_t>(outLeft, std::numeric_limits<uInt>::max()));
        z.avail_in = inChunk;
        z.avail_out = outChunk;
        rc = inflate(&z, Z_NO_FLUSH);
        // inflate lowers avail_in and avail_out by what it used, so the difference from the
        // offered chunk is this round's progress.
        inLeft -= inChunk - z.avail_in;
        outLeft -= outChunk - z.avail_out;
        if (rc == Z_STREAM_END) {
            // Several gzip members one after the other form one stream of data.
            if (inLeft == 0 || outLeft == 0 || inflateReset(&z) != Z_OK) break;
            continue;
        }
        if (rc != Z_OK || outLeft == 0) break;  // Z_BUF_ERROR: the input ended inside the stream
    }
    inflateEnd(&z);
    // For a page of 100 bytes the buffer has 101, and a right stream leaves outLeft at 1. A stream
    // of 101 bytes or more leaves 0 and one of 99 leaves 2, so both are refused, as is input left
    // over after the end.
    if (rc != Z_STREAM_END || inLeft != 0 || outLeft != 1) {
        throw ParquetError("GZIP data is damaged or does not match the page size");
    }
    // With outSize 0 the caller's pointer may be null, which memcpy does not allow even for zero
    // bytes.
    if (outSize > 0) std::memcpy(out, buffer.data(), outSize);
}

// One LZ4 block that must fill `out` exactly.
bool lz4Block(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize) {
    // LZ4 takes its sizes as int, so a larger size is reported as a failure before the casts below
    // could change its value.
    if (inSize > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        outSize > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                      static_cast<int>(inSize), static_cast<int>(outSize));
    // LZ4 returns a negative number for damaged data and otherwise the bytes written, which can be
    // fewer than the room given. The sign is tested first because the cast would turn a negative
    // number into a huge size.
    return n >= 0 && static_cast<std::size_t>(n) == outSize;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Hadoop's framing of the LZ4 codec: blocks of [uncompressed size, compressed size] (big-endian
// 32-bit) and an LZ4 block. False when the data is not in that framing or does not fill `out`.
bool lz4Hadoop(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize) {
    std::size_t inPos = 0;
    std::size_t outPos = 0;
    // A block of 1000 bytes packed into 400 takes 408 bytes here: 00 00 03 E8, 00 00 01 90, then
    // the data. Both sizes are compared with what remains, by subtraction from the totals, so
    // neither position can pass its end. A tail of 1 to 7 bytes cannot hold a header; it ends the
    // loop and fails the final test.
    while (inSize - inPos >= 8) {
        const std::size_t expected = bigEndian32(in + inPos);
        const std::size_t packed = bigEndian32(in + inPos + 4);
        inPos += 8;
        if (packed > inSize - inPos || expected > outSize - outPos) return false;
        if (!lz4Block(in + inPos, packed, out + outPos, expected)) return false;
        inPos += packed;
        outPos += expected;
    }
    return inPos == inSize && outPos == outSize;
}

}  // namespace

// The added constants leave room for very small inputs, where headers and a single block outweigh
// the ratio. For example, 100 bytes of Snappy allow 100 * 22 + 64 = 2264 bytes, the 22 being 64 /
// 3 rounded up.
std::uint64_t maxExpansion(std::int32_t codec, std::uint64_t inSize) {
    switch (codec) {
        case format::Uncompressed:
            return inSize;
        // A 3-byte copy element yields at most 64 bytes.
        case format::Snappy:
            return inSize * 22 + 64;
        // Deflate tops out near 1032:1.
        case format::Gzip:
            return inSize * 1032 + 1024;
        // An LZ4 match's length grows by 255 per extra byte.
        case format::Lz4:
        case format::Lz4Raw:
            return inSize * 255 + 1024;
        // A Zstandard block of 3 header bytes and 1 repeated byte yields at most 128 KiB.
        case format::Zstd:
            // The factor is 131072 / 4, a full block for every 4 bytes of input.
            return inSize * 32768 + 131072;
        // Brotli has no practical ratio bound: its stream is measured before room is made.
        case format::Brotli:
            return std::numeric_limits<std::uint64_t>::max();
        default:
            return 0;
    }
}

void decompress(std::int32_t codec, const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                std::size_t outSize) {
    switch (codec) {
        case format::Uncompressed:
            if (inSize != outSize) throw ParquetError("an uncompressed page's sizes disagree");
            if (outSize > 0) std::memcpy(out, in, outSize);
            return;
        case format::Snappy: {
            // Nothing in and nothing out is accepted without asking the library, since zero bytes
            // are not a valid Snappy stream. The other compressed codecs below do the same, but
            // input that is not empty still has to decode, even to zero bytes.
            if (outSize == 0 && inSize == 0) return;
            std::size_t length = 0;
            if (snappy_uncompressed_length(reinterpret_cast<const char*>(in), inSize, &length) !=
                    SNAPPY_OK ||
                length != outSize) {
                throw ParquetError("Snappy data is damaged or does not match the page size");
            }
            std::size_t produced = outSize;
            if (snappy_uncompress(reinterpret_cast<const char*>(in), inSize,
                                  reinterpret_cast<char*>(out), &produced) != SNAPPY_OK ||
                produced != outSize) {
                throw ParquetError("Snappy data is damaged");
            }
            return;
        }
        case format::Gzip:
            if (outSize == 0 && inSize == 0) return;
            inflateAll(in, inSize, out, outSize);
            return;
        case format::Zstd: {
            if (outSize == 0 && inSize == 0) return;
            // The result is either a byte count or an error code in the same size_t, so it has to
            // go through ZSTD_isError before it means anything as a size. Several frames in a row
            // are decoded as one output.
            const std::size_t produced = ZSTD_decompress(out, outSize, in, inSize);
            if (ZSTD_isError(produced) != 0 || produced != outSize) {
                throw ParquetError(
                    std::string("ZSTD data is damaged or does not match the page size") +
                    (ZSTD_isError(produced) != 0
                         ? std::string(" (") + ZSTD_getErrorName(produced) + ")"
                         : std::string()));
            }
            return;
        }
        case format::Lz4Raw:
            if (outSize == 0 && inSize == 0) return;
            if (!lz4Block(in, inSize, out, outSize))
                throw ParquetError("LZ4 data is damaged or does not match the page size");
            return;
        case format::Lz4:
            // Writers emit this codec in Hadoop's framing or as one raw block; the framing is
            // tried first, as other readers do.
            if (outSize == 0 && inSize == 0) return;
            // A failed try at the framing may already have written part of `out`. The raw attempt
            // starts again at its beginning and must fill all of it, so none of the earlier bytes
            // remain on success.
            if (!lz4Hadoop(in, inSize, out, outSize) && !lz4Block(in, inSize, out, outSize))
                throw ParquetError("LZ4 data is damaged or does not match the page size");
            return;
        case format::Brotli: {
            if (outSize == 0 && inSize == 0) return;
            BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
            if (state == nullptr) throw ParquetError("not enough memory to decompress BROTLI data");
            std::size_t inLeft = inSize;
            const std::uint8_t* next = in;
            std::size_t outLeft = outSize;
            std::uint8_t* to = out;
            // Output is bounded by the page's declared size: a stream wanting more is refused.
            const BrotliDecoderResult rc =
                BrotliDecoderDecompressStream(state, &inLeft, &next, &outLeft, &to, nullptr);
            BrotliDecoderDestroyInstance(state);
            if (rc != BROTLI_DECODER_RESULT_SUCCESS || inLeft != 0 || outLeft != 0)
                throw ParquetError("BROTLI data is damaged or does not match the page size");
            return;
        }
        default:
            unsupported(codec);
    }
}

// GZIP and LZ4 fall through to the default without a check, so for them a wrong size shows only in
// decompress.
void checkDeclaredSize(std::int32_t codec, const std::uint8_t* in, std::size_t inSize,
                       std::size_t outSize) {
    if (inSize == 0 && outSize == 0) return;
    switch (codec) {
        case format::Snappy: {
            std::size_t length = 0;
            if (snappy_uncompressed_length(reinterpret_cast<const char*>(in), inSize, &length) !=
                    SNAPPY_OK ||
                length != outSize) {
                throw ParquetError("Snappy data is damaged or does not match the page size");
            }
            return;
        }
        case format::Zstd: {
            // Frames written with their content size say it; streamed frames do not, and are
            // then held to the ratio bound alone. A page of one frame must say the page's size.
            const unsigned long long size = ZSTD_getFrameContentSize(in, inSize);
            if (size == ZSTD_CONTENTSIZE_ERROR) throw ParquetError("ZSTD data is damaged");
            if (size == ZSTD_CONTENTSIZE_UNKNOWN) return;
            const std::size_t frame = ZSTD_findFrameCompressedSize(in, inSize);
            // If a frame says 1000 bytes and the page 3000, the page is refused when that frame is
            // the whole input. With more data behind it the frame may be the first of several, so
            // only a size above the page's is refused and decompress checks the total.
            if (size > outSize || (ZSTD_isError(frame) == 0 && frame == inSize && size != outSize))
                throw ParquetError("ZSTD data does not match the page size");
            return;
        }
        case format::Brotli: {
            // Decoded once into a small window to count its bytes, stopping past the claim.
            BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
            if (state == nullptr) throw ParquetError("not enough memory to decompress BROTLI data");
            std::uint8_t window[1 << 16];
            std::size_t inLeft = inSize;
            const std::uint8_t* next = in;
            std::uint64_t produced = 0;
            BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
            // The window is overwritten each round and only its byte count is kept. For a claim of
            // 100000 bytes an endless stream stops after two rounds, at 131072, so the work is
            // bounded by the claim and not by the stream.
            while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && produced <= outSize) {
                std::size_t outLeft = sizeof window;
                std::uint8_t* to = window;
                rc = BrotliDecoderDecompressStream(state, &inLeft, &next, &outLeft, &to, nullptr);
                produced += sizeof window - outLeft;
            }
            BrotliDecoderDestroyInstance(state);
            if (rc != BROTLI_DECODER_RESULT_SUCCESS || produced != outSize)
                throw ParquetError("BROTLI data is damaged or does not match the page size");
            return;
        }
        default:
            return;
    }
}

void compress(std::int32_t codec, const std::uint8_t* in, std::size_t size, std::string& out) {
    // Earlier content of `out` is kept. The string grows by the codec's worst case, the data is
    // written from `at`, and the string is then cut to the real length: with 100 bytes present, a
    // bound of 50 and a result of 30, it ends at 130.
    const std::size_t at = out.size();
    switch (codec) {
        case format::Uncompressed:
            out.append(reinterpret_cast<const char*>(in), size);
            return;
        case format::Snappy: {
            // `n` goes in as the room available and comes back as the size written.
            std::size_t n = snappy_max_compressed_length(size);
            out.resize(at + n);
            if (snappy_compress(reinterpret_cast<const char*>(in), size, &out[at], &n) !=
                SNAPPY_OK) {
                throw ParquetError("Snappy compression failed");
            }
            out.resize(at + n);
            return;
        }
        case format::Gzip: {
            z_stream z{};
            // 15 + 16 asks for the largest window with a gzip header and trailer in place of
            // zlib's.
            if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                             Z_DEFAULT_STRATEGY) != Z_OK) {
                throw ParquetError("GZIP compression failed");
            }
            // With room for deflateBound bytes, a single deflate call with Z_FINISH can complete
            // the stream, so no output loop is needed and anything but Z_STREAM_END is an error.
            const uLong bound = deflateBound(&z, static_cast<uLong>(size));
            out.resize(at + bound);
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(size);
            z.next_out = reinterpret_cast<Bytef*>(&out[at]);
            z.avail_out = static_cast<uInt>(bound);
            const int rc = deflate(&z, Z_FINISH);
            const std::size_t n = bound - z.avail_out;
            deflateEnd(&z);
            if (rc != Z_STREAM_END) throw ParquetError("GZIP compression failed");
            out.resize(at + n);
            return;
        }
        case format::Zstd: {
            const std::size_t bound = ZSTD_compressBound(size);
            out.resize(at + bound);
            const std::size_t n = ZSTD_compress(&out[at], bound, in, size, ZSTD_CLEVEL_DEFAULT);
            if (ZSTD_isError(n) != 0) throw ParquetError("ZSTD compression failed");
            out.resize(at + n);
            return;
        }
        // LZ4 and BROTLI end here too: they can be read but not written.
        default:
            unsupported(codec);
    }
}

// Slices of at most 1 GiB keep each length within uInt. Passing the running value back in gives
// the same checksum as one pass over everything, and empty data gives 0. The leading :: selects
// zlib's function; without it the call would find this one.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt n = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = ::crc32(crc, data, n);
        data += n;
        size -= n;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace tarvo::parquet::compression
