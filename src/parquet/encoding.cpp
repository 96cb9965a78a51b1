/*
 * Reads and writes the packed integer forms used inside pages, and rebuilds byte strings and
 * fixed-width values from them. The decoders walk the page's bytes in place with a cursor that is
 * checked against the end, and throw ParquetError when the data is cut off or contradicts the
 * page's value count. RleDecoder hands out values over several calls, while DeltaDecoder reads its
 * header on construction and everything else in decodeAll. The byte-array decoders depend on that
 * order, since the next section starts where the delta data before it stopped.
 */
#include "parquet/encoding.h"

#include <algorithm>
#include <cstring>

#include "parquet/table.h"

namespace tarvo::parquet::encoding {

namespace {

constexpr std::size_t kMaxDecodedBytes = std::size_t{1} << 30;

// `width` bits (up to 64) at bit `bit` of a little-endian, LSB-first packed range of `size` bytes.
inline std::uint64_t bitsAt(const std::uint8_t* p, std::size_t size, std::uint64_t bit, int width) {
    const std::size_t byte = static_cast<std::size_t>(bit >> 3);
    const int shift = static_cast<int>(bit & 7);
    if (width == 0) return 0;
    // A value may start up to 7 bits into its byte, and 7 + 56 = 63 bits still fit the 64-bit
    // word. Wider values, and those in the last 7 bytes of the range, are put together byte by
    // byte below.
    if (width <= 56 && byte + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, p + byte, 8);
        return (word >> shift) & ((std::uint64_t{1} << width) - 1);
    }
    std::uint64_t v = 0;
    // For width 3 at bit 6, shift is 6 and (6 + 3 + 7) / 8 = 2 bytes are needed. The first gives
    // its top 2 bits as bits 0 and 1 of the result, the second is placed at 8 - 6 = 2, and the
    // mask drops what lies above bit 2.
    const int needed = (shift + width + 7) / 8;
    for (int k = 0; k < needed; ++k) {
        const std::uint64_t b = byte + k < size ? p[byte + k] : 0;
        if (k == 0) {
            v = b >> shift;
        } else {
            const int at = 8 * k - shift;
            if (at < 64) v |= b << at;
        }
    }
    // Shifting a 64-bit one by 64 is undefined, so a full-width value is returned without a mask.
    return width == 64 ? v : v & ((std::uint64_t{1} << width) - 1);
}

}  // namespace

// Gives 0 for 0, 1 for 1, 3 for 7 and 4 for 8. The loop tests `w < 64` first because a shift by 64
// would be undefined.
int bitWidthFor(std::uint64_t maxValue) {
    int w = 0;
    while (w < 64 && (maxValue >> w) != 0) ++w;
    return w;
}

RleDecoder::RleDecoder(const std::uint8_t* data, std::size_t size, int bitWidth, const char* what)
    : p_(data), end_(data + size), bitWidth_(bitWidth), what_(what) {
    // Values are delivered as 32-bit integers, so a wider width could not be represented. The
    // bytes are not copied and must stay alive as long as the decoder is used.
    if (bitWidth < 0 || bitWidth > 32) fail("its bit width is out of range");
}

void RleDecoder::fail(const char* message) const {
    throw ParquetError(std::string("malformed ") + what_ + ": " + message);
}

// Loads the next run into either the rle or the packed fields and returns false when the input is
// used up at a run boundary. A run may have length zero; the callers then simply ask again, and
// since a header takes at least one byte this comes to an end.
bool RleDecoder::nextRun() {
    if (p_ >= end_) return false;
    std::uint64_t header = 0;
    int shift = 0;
    while (true) {
        if (p_ >= end_) fail("a run header is cut off");
        const std::uint8_t b = *p_++;
        header |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) break;
        shift += 7;
        // This allows a header of up to 6 bytes, or 42 bits, so the multiplications by 8 and by a
        // width of up to 32 below stay far from 64-bit overflow.
        if (shift > 35) fail("a run header is too long");
    }
    if ((header & 1) != 0) {
        const std::uint64_t groups = header >> 1;
        const std::uint64_t bytes = groups * static_cast<std::uint64_t>(bitWidth_);
        const auto available = static_cast<std::uint64_t>(end_ - p_);
        // Writers may leave out the padding of the last group: read only what is there.
        packedBytes_ = static_cast<std::size_t>(bytes < available ? bytes : available);
        packed_ = p_;
        p_ += packedBytes_;
        // The header counts groups of 8 values. At width 3, one group takes 3 bytes; if only 2 are
        // left, 16 / 3 = 5 whole values are present and packedLeft_ becomes 5, not 8. At width 0 a
        // group takes no bytes and all its values are zero.
        packedLeft_ = groups * 8;
        if (bitWidth_ > 0) {
            const std::uint64_t present = packedBytes_ * 8 / static_cast<std::uint64_t>(bitWidth_);
            if (present < packedLeft_) packedLeft_ = present;
        }
        packedIndex_ = 0;
        rleLeft_ = 0;
    } else {
        rleLeft_ = header >> 1;
        // A repeated value is stored in whole bytes, low byte first, so width 9 takes 2 bytes and
        // width 0 takes none.
        const int byteWidth = (bitWidth_ + 7) / 8;
        if (end_ - p_ < byteWidth) fail("a run value is cut off");
        std::uint32_t v = 0;
        for (int k = 0; k < byteWidth; ++k) v |= static_cast<std::uint32_t>(p_[k]) << (8 * k);
        p_ += byteWidth;
        rleValue_ = v;
        packedLeft_ = 0;
    }
    return true;
}

template <typename T>
void RleDecoder::decodeInto(T* out, std::size_t count) {
    // What is left of a run stays in the members between calls. After 4 values from a run of 10,
    // the next call continues with the remaining 6 before it reads another header.
    std::size_t done = 0;
    while (done < count) {
        if (rleLeft_ > 0) {
            const std::uint64_t n = std::min<std::uint64_t>(rleLeft_, count - done);
            const T v = static_cast<T>(rleValue_);
            for (std::uint64_t i = 0; i < n; ++i) out[done + i] = v;
            done += static_cast<std::size_t>(n);
            rleLeft_ -= n;
        } else if (packedLeft_ > 0) {
            const std::uint64_t n = std::min<std::uint64_t>(packedLeft_, count - done);
            // The position is worked out from the index within the run, so a call can resume in
            // the middle of a group.
            std::uint64_t bit = packedIndex_ * static_cast<std::uint64_t>(bitWidth_);
            for (std::uint64_t i = 0; i < n; ++i, bit += static_cast<std::uint64_t>(bitWidth_)) {
                out[done + i] = static_cast<T>(bitsAt(packed_, packedBytes_, bit, bitWidth_));
            }
            done += static_cast<std::size_t>(n);
            packedLeft_ -= n;
            packedIndex_ += n;
        } else if (!nextRun()) {
            fail("it holds fewer values than the page claims");
        }
    }
}

void RleDecoder::decode(std::uint32_t* out, std::size_t count) {
    decodeInto(out, count);
}

// Walks values without storing them, checks each against `limit` and counts those equal to 1. For
// levels of 0 and 1 that is the number of present values. It uses up the input just as decode
// does, so decoding the same values afterwards takes a new decoder.
std::size_t RleDecoder::scan(std::size_t count, std::uint64_t limit) {
    std::size_t done = 0;
    std::size_t ones = 0;
    while (done < count) {
        if (rleLeft_ > 0) {
            const std::uint64_t n = std::min<std::uint64_t>(rleLeft_, count - done);
            // The bit width alone does not bound a repeated value, as its whole bytes are taken
            // unmasked: at width 1 the stored byte could still be 255.
            if (rleValue_ >= limit) fail("a value is out of range");
            if (rleValue_ == 1) ones += static_cast<std::size_t>(n);
            done += static_cast<std::size_t>(n);
            rleLeft_ -= n;
        } else if (packedLeft_ > 0) {
            const std::uint64_t n = std::min<std::uint64_t>(packedLeft_, count - done);
            std::uint64_t bit = packedIndex_ * static_cast<std::uint64_t>(bitWidth_);
            for (std::uint64_t i = 0; i < n; ++i, bit += static_cast<std::uint64_t>(bitWidth_)) {
                const std::uint64_t v = bitsAt(packed_, packedBytes_, bit, bitWidth_);
                if (v >= limit) fail("a value is out of range");
                if (v == 1) ++ones;
            }
            done += static_cast<std::size_t>(n);
            packedLeft_ -= n;
            packedIndex_ += n;
        } else if (!nextRun()) {
            fail("it holds fewer values than the page claims");
        }
    }
    return ones;
}

void RleDecoder::decode(std::uint8_t* out, std::size_t count) {
    // Wider values would be cut to their low byte by the cast in decodeInto.
    if (bitWidth_ > 8) fail("its bit width is out of range");
    decodeInto(out, count);
}

namespace {

// Writes 7 bits per byte, lowest first, with the top bit set on all but the last: 300 becomes AC
// 02.
void putVarint(std::uint64_t v, std::string& out) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

template <typename T>
void flushLiterals(const T* values, std::size_t count, int bitWidth, std::string& out) {
    // Groups of 8, up to 63 groups per run so the header stays one byte.
    std::size_t i = 0;
    while (i < count) {
        // 63 groups give the header 63 * 2 + 1 = 127, the largest that fits one byte, so a run
        // covers at most 504 values. Only the last run can have a partly filled group, and its
        // unused places stay zero.
        const std::size_t n = std::min<std::size_t>(count - i, 63 * 8);
        const std::size_t groups = (n + 7) / 8;
        putVarint((groups << 1) | 1, out);
        const std::size_t bytes = groups * static_cast<std::size_t>(bitWidth);
        const std::size_t at = out.size();
        // The bytes must start as zero because the loop below only sets bits with OR.
        out.resize(at + bytes, '\0');
        auto* dst = reinterpret_cast<std::uint8_t*>(&out[at]);
        std::uint64_t bit = 0;
        for (std::size_t k = 0; k < n; ++k, bit += static_cast<std::uint64_t>(bitWidth)) {
            std::uint64_t v = static_cast<std::uint64_t>(values[i + k]);
            std::uint64_t b = bit;
            int left = bitWidth;
            while (left > 0) {
                const int shift = static_cast<int>(b & 7);
                // Takes as many bits as fit in the current byte. At width 3 the third value starts
                // at bit 6, so 2 bits go into the first byte and 1 into the next. Values must fit
                // `bitWidth`, as higher bits are dropped here.
                const int take = std::min(8 - shift, left);
                dst[b >> 3] |= static_cast<std::uint8_t>((v & ((1u << take) - 1)) << shift);
                v >>= take;
                b += static_cast<std::uint64_t>(take);
                left -= take;
            }
        }
        i += n;
    }
}

template <typename T>
void encodeHybrid(const T* values, std::size_t count, int bitWidth, std::string& out) {
    const int byteWidth = (bitWidth + 7) / 8;
    std::size_t litStart = 0;
    std::size_t litCount = 0;
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && values[i + run] == values[i]) ++run;
        // A repeat is written only when the pending literals fill whole groups, so the flush
        // before it adds no padding.
        if (run >= 8 && litCount % 8 == 0) {
            if (litCount > 0) flushLiterals(values + litStart, litCount, bitWidth, out);
            putVarint(static_cast<std::uint64_t>(run) << 1, out);
            const auto v = static_cast<std::uint64_t>(values[i]);
            for (int k = 0; k < byteWidth; ++k)
                out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
            i += run;
            litStart = i;
            litCount = 0;
        } else if (run >= 8) {
            // With 3 literals pending and 20 equal values ahead, 5 of those complete the group and
            // the remaining 15 become a repeated run on the next round. With 12 equal values only
            // 7 would remain, too few for a run, and they join the literals.
            const std::size_t take = 8 - litCount % 8;  // completes the pending group
            litCount += take;
            i += take;
        } else {
            litCount += run;
            i += run;
        }
    }
    if (litCount > 0) flushLiterals(values + litStart, litCount, bitWidth, out);
}

}  // namespace

void rleEncode(const std::uint32_t* values, std::size_t count, int bitWidth, std::string& out) {
    encodeHybrid(values, count, bitWidth, out);
}

void rleEncode(const std::uint8_t* values, std::size_t count, int bitWidth, std::string& out) {
    encodeHybrid(values, count, bitWidth, out);
}

DeltaDecoder::DeltaDecoder(const std::uint8_t* data, std::size_t size, const char* what)
    : begin_(data), p_(data), end_(data + size), what_(what) {
    // The header is four varints in fixed order: block size, miniblocks per block, value count and
    // first value.
    blockSize_ = varint();
    miniblocks_ = varint();
    total_ = varint();
    const std::uint64_t z = varint();
    // Undoes the zigzag form, which keeps small negative numbers short: 3 becomes 1 ^ -1 = -2, and
    // 4 becomes 2.
    first_ = static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
    // A miniblock of a multiple of 32 values fills whole bytes at any bit width, which decodeAll
    // relies on when it steps from one to the next. The zero tests come before the divisions they
    // protect.
    if (blockSize_ == 0 || blockSize_ % 128 != 0 || blockSize_ > (1u << 20) || miniblocks_ == 0 ||
        blockSize_ % miniblocks_ != 0 || (blockSize_ / miniblocks_) % 32 != 0) {
        fail("its block layout is invalid");
    }
    // Every block after the first value costs at least its minimum delta and its bit widths, so
    // a count beyond what the bytes can hold is a crafted header, refused before any allocation.
    const std::uint64_t blocks = static_cast<std::uint64_t>(end_ - p_) / (1 + miniblocks_) + 1;
    if (total_ > 1 && (total_ - 1 + blockSize_ - 1) / blockSize_ > blocks) {
        fail("it claims more values than its bytes can hold");
    }
}

void DeltaDecoder::fail(const char* message) const {
    throw ParquetError(std::string("malformed ") + what_ + ": " + message);
}

std::uint64_t DeltaDecoder::varint() {
    std::uint64_t result = 0;
    // Ten bytes of 7 bits are enough for 64 bits; a tenth byte that still asks for more is
    // refused.
    for (int shift = 0; shift < 70; shift += 7) {
        if (p_ >= end_) fail("it ends too early");
        const std::uint8_t b = *p_++;
        result |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return result;
    }
    fail("an integer is too long");
}

// `out` must have room for total() values. Each value is the one before plus the block's minimum
// delta plus an unsigned packed difference: from 10, a minimum of -2 and packed 0 and 5 give 8 and
// 11. The cursor ends behind the last miniblock used, so consumed() tells where the next section
// begins only after this call.
void DeltaDecoder::decodeAll(std::int64_t* out) {
    if (total_ == 0) return;
    out[0] = first_;
    std::uint64_t done = 1;
    auto last = static_cast<std::uint64_t>(first_);
    const std::uint64_t perMini = blockSize_ / miniblocks_;
    while (done < total_) {
        const std::uint64_t zmin = varint();
        const auto minDelta = static_cast<std::uint64_t>(static_cast<std::int64_t>(zmin >> 1) ^
                                                         -static_cast<std::int64_t>(zmin & 1));
        // One width byte is stored for each miniblock, including those behind the last value. The
        // loop below stops once all values are done, so no data is consumed for the unused ones.
        if (static_cast<std::uint64_t>(end_ - p_) < miniblocks_) fail("it ends too early");
        const std::uint8_t* widths = p_;
        p_ += miniblocks_;
        for (std::uint64_t m = 0; m < miniblocks_ && done < total_; ++m) {
            const int w = widths[m];
            if (w > 64) fail("a bit width is out of range");
            const std::uint64_t n = std::min<std::uint64_t>(perMini, total_ - done);
            const std::uint64_t full = perMini * static_cast<std::uint64_t>(w) / 8;
            // `needed` covers just the values wanted, while `full` includes the padding. For 5
            // values of width 3 in a miniblock of 32, 2 bytes are required and up to 12 are
            // skipped.
            const std::uint64_t needed = (n * static_cast<std::uint64_t>(w) + 7) / 8;
            const auto available = static_cast<std::uint64_t>(end_ - p_);
            if (available < needed) fail("it ends too early");
            // The last miniblock should be padded to full size; accept writers that cut it.
            const std::uint64_t bytes = std::min(full, available);
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint64_t d = bitsAt(p_, static_cast<std::size_t>(bytes),
                                               k * static_cast<std::uint64_t>(w), w);
                last += minDelta + d;  // wraps, as the encoding intends
                out[done + k] = static_cast<std::int64_t>(last);
            }
            done += n;
            p_ += bytes;
        }
    }
}

void decodeDeltaLengthByteArray(const std::uint8_t* data, std::size_t size, std::size_t count,
                                ByteArrays& out, std::size_t* consumed) {
    // All lengths come first, followed by the characters of all values without separators.
    DeltaDecoder lengths(data, size, "DELTA_LENGTH_BYTE_ARRAY data");
    if (lengths.total() != count) {
        throw ParquetError("malformed DELTA_LENGTH_BYTE_ARRAY data: it holds " +
                           std::to_string(lengths.total()) + " values, the page " +
                           std::to_string(count));
    }
    std::vector<std::int64_t> lens(count);
    lengths.decodeAll(lens.data());
    std::size_t at = lengths.consumed();
    out.offsets.assign(count + 1, 0);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // `sum` never exceeds size - at, so the subtraction cannot wrap. The sign is tested first
        // because a negative length would otherwise be cast to a huge one.
        if (lens[i] < 0 || static_cast<std::uint64_t>(lens[i]) > size - at - sum) {
            throw ParquetError(
                "malformed DELTA_LENGTH_BYTE_ARRAY data: a length runs past the page");
        }
        sum += static_cast<std::uint64_t>(lens[i]);
        // Lengths 3, 0 and 2 give the offsets 0, 3, 3, 5, so value i lies between offsets i and i
        // + 1, and an empty value has two equal ones.
        out.offsets[i + 1] = static_cast<std::int64_t>(sum);
    }
    out.bytes.assign(reinterpret_cast<const char*>(data + at), static_cast<std::size_t>(sum));
    if (consumed != nullptr) *consumed = at + static_cast<std::size_t>(sum);
}

// Each value is stored as the length of the prefix it shares with the value before and the rest as
// a suffix. "apple" then "apply" come as prefixes 0 and 4 with suffixes "apple" and "y", and
// decode to "appleapply" with offsets 0, 5, 10. The sections follow each other: prefix lengths,
// suffix lengths, suffix characters.
void decodeDeltaByteArray(const std::uint8_t* data, std::size_t size, std::size_t count,
                          ByteArrays& out, std::uint64_t maxBytes) {
    // The smaller limit applies, and the message below names the cause by whether the 1 GiB cap
    // was the one in force.
    maxBytes = std::min<std::uint64_t>(maxBytes, kMaxDecodedBytes);
    DeltaDecoder prefixes(data, size, "DELTA_BYTE_ARRAY data");
    if (prefixes.total() != count) {
        throw ParquetError("malformed DELTA_BYTE_ARRAY data: it holds " +
                           std::to_string(prefixes.total()) + " values, the page " +
                           std::to_string(count));
    }
    std::vector<std::int64_t> pre(count);
    prefixes.decodeAll(pre.data());
    ByteArrays suffixes;
    const std::size_t at = prefixes.consumed();
    decodeDeltaLengthByteArray(data + at, size - at, count, suffixes);
    out.offsets.assign(count + 1, 0);
    out.bytes.clear();
    std::size_t prevStart = 0;
    std::size_t prevLen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // prevLen starts at 0, so the first value can only have an empty prefix.
        if (pre[i] < 0 || static_cast<std::uint64_t>(pre[i]) > prevLen) {
            throw ParquetError(
                "malformed DELTA_BYTE_ARRAY data: a prefix is longer than the value before");
        }
        const auto p = static_cast<std::size_t>(pre[i]);
        const std::size_t start = out.bytes.size();
        // Shared prefixes can make a small page expand without bound: refuse a crafted one.
        if (start + p + static_cast<std::size_t>(suffixes.offsets[i + 1] - suffixes.offsets[i]) >
            maxBytes) {
            throw ParquetError(maxBytes == kMaxDecodedBytes
                                   ? "malformed DELTA_BYTE_ARRAY data: its values exceed 1 GiB "
                                     "in one page"
                                   : "DELTA_BYTE_ARRAY data: its values need more memory than "
                                     "the read may take");
        }
        // The prefix is copied from the previous value inside the same string, so copy by index.
        for (std::size_t k = 0; k < p; ++k) out.bytes.push_back(out.bytes[prevStart + k]);
        const auto s0 = static_cast<std::size_t>(suffixes.offsets[i]);
        const auto s1 = static_cast<std::size_t>(suffixes.offsets[i + 1]);
        out.bytes.append(suffixes.bytes, s0, s1 - s0);
        prevStart = start;
        prevLen = out.bytes.size() - start;
        out.offsets[i + 1] = static_cast<std::int64_t>(out.bytes.size());
    }
}

// Byte b of every value is stored together in stream b. Two values of width 4 in 8 bytes make
// streams of 2, and the first value is made of bytes 0, 2, 4 and 6. `out` must hold count * width
// bytes.
void decodeByteStreamSplit(const std::uint8_t* data, std::size_t size, std::size_t count,
                           std::size_t width, std::uint8_t* out) {
    // Dividing the size avoids the overflow that count * width could have with a huge claimed
    // count.
    if (width == 0 || count > size / width) {
        throw ParquetError(
            "malformed BYTE_STREAM_SPLIT data: the page holds fewer values than it claims");
    }
    // Streams are laid out for all values of the page, and a page with missing rows holds only the
    // present ones, so the stream length comes from the data size.
    const std::size_t stream = size / width;
    for (std::size_t b = 0; b < width; ++b) {
        const std::uint8_t* src = data + b * stream;
        for (std::size_t i = 0; i < count; ++i) out[i * width + b] = src[i];
    }
}

}  // namespace tarvo::parquet::encoding
