// Decoding of one column's chunks: pages, levels, encodings, values.
#include "parquet/columns.h"

#include <algorithm>
#include <limits>

#include "parquet/compression.h"

namespace tarvo::parquet::detail {

// Gives the bytes one value takes in the decoded buffers, which for Boolean is not its size on the
// page. ByteArray falls to the default and yields 0, as its values vary in length; the decoders
// that divide by this width test for 0 first or rule that type out.
int physicalWidthOf(std::int32_t physical, std::int32_t typeLength) {
    switch (physical) {
        case Boolean:
            return 1;  // after unpacking
        case Int32:
        case Float:
            return 4;
        case Int64:
        case Double:
            return 8;
        case Int96:
            return 12;
        case FixedLenByteArray:
            return typeLength;
        default:
            return 0;
    }
}

// Maps the schema's physical type and its annotation to the kind the column is delivered as.
// Besides returning the kind it writes unit, utc and float16 into the leaf, which identityLayout
// and convert read later, so it has to run before any page is decoded.
Kind kindOf(Leaf& leaf) {
    const SchemaElement& e = *leaf.element;
    const LogicalType& lt = e.logical;
    // An absent converted type becomes -1, which matches none of the cases below, so the column
    // falls back to its plain physical kind.
    const int ct = e.convertedType.value_or(-1);
    // The converted type counts when there is no logical type; where both are present the logical
    // type decides. The integer, time and text branches below follow the same order of precedence.
    const bool decimal =
        lt.id == LogicalType::DecimalType || (lt.id == LogicalType::None && ct == Decimal);
    switch (leaf.physical) {
        case Boolean:
            return Kind::Bool;
        case Int32: {
            if (decimal) return Kind::Decimal;
            int bits = 32;
            bool isSigned = true;
            if (lt.id == LogicalType::Integer) {
                bits = lt.bitWidth;
                isSigned = lt.isSigned;
            } else if (lt.id == LogicalType::None) {
                switch (ct) {
                    case Int8:
                        bits = 8;
                        break;
                    case Int16:
                        bits = 16;
                        break;
                    case Uint8:
                        bits = 8;
                        isSigned = false;
                        break;
                    case Uint16:
                        bits = 16;
                        isSigned = false;
                        break;
                    case Uint32:
                        isSigned = false;
                        break;
                    case Date:
                        return Kind::Date;
                    case TimeMillis:
                        leaf.unit = Millis;
                        return Kind::Time;
                    default:
                        break;
                }
            } else if (lt.id == LogicalType::DateType) {
                return Kind::Date;
            } else if (lt.id == LogicalType::Time && lt.unit == Millis) {
                leaf.unit = Millis;
                return Kind::Time;
            }
            // Widths other than 8 and 16 end up as 32 bits. The narrower kinds are still stored as
            // four bytes in the file, so convert has to cut them down.
            if (bits == 8) return isSigned ? Kind::Int8 : Kind::UInt8;
            if (bits == 16) return isSigned ? Kind::Int16 : Kind::UInt16;
            return isSigned ? Kind::Int32 : Kind::UInt32;
        }
        case Int64: {
            if (decimal) return Kind::Decimal;
            if (lt.id == LogicalType::Timestamp) {
                leaf.unit = lt.unit;
                leaf.utc = lt.adjustedToUtc;
                return Kind::Timestamp;
            }
            if (lt.id == LogicalType::Time) {
                leaf.unit = lt.unit;
                return Kind::Time;
            }
            // A signed Integer annotation needs no case here: it falls through to Int64, whatever
            // bit width it names.
            if (lt.id == LogicalType::Integer && !lt.isSigned) return Kind::UInt64;
            if (lt.id == LogicalType::None) {
                // Older files carry only the converted type; it meant UTC instants.
                if (ct == TimestampMillis || ct == TimestampMicros) {
                    leaf.unit = ct == TimestampMillis ? Millis : Micros;
                    leaf.utc = true;
                    return Kind::Timestamp;
                }
                if (ct == TimeMicros) {
                    leaf.unit = Micros;
                    return Kind::Time;
                }
                if (ct == Uint64) return Kind::UInt64;
            }
            return Kind::Int64;
        }
        // Int96 carries no annotation that matters here: it is read as a timestamp in nanoseconds,
        // and utc is left as it was.
        case Int96:
            leaf.unit = Nanos;
            return Kind::Timestamp;
        case Float:
            return Kind::Float32;
        case Double:
            return Kind::Float64;
        case ByteArray:
            if (decimal) return Kind::Decimal;
            if (lt.id == LogicalType::String || lt.id == LogicalType::EnumType ||
                lt.id == LogicalType::JsonType) {
                return Kind::String;
            }
            if (lt.id == LogicalType::None && (ct == Utf8 || ct == Enum || ct == Json))
                return Kind::String;
            return Kind::Binary;
        case FixedLenByteArray:
            if (decimal) return Kind::Decimal;
            // Half floats are two raw bytes in the file but are delivered as Float32. The flag
            // keeps identityLayout from passing the two-byte values on as if they were four bytes
            // wide.
            if (lt.id == LogicalType::Float16 && e.typeLength == 2) {
                leaf.float16 = true;
                return Kind::Float32;
            }
            return Kind::Binary;
        default:
            throw ParquetError("column " + quoted(leaf.name) + " has an unknown physical type " +
                               std::to_string(leaf.physical));
    }
}

// Values of one page (or a dictionary) in their physical form, densely (missing rows left out).

namespace {

// Widens an IEEE half to a float by moving the sign, exponent and mantissa bits. Each half has an
// exact float counterpart, so nothing is rounded. For example 0x3C00 has exponent 15 and mantissa
// 0; the exponent becomes 15 - 15 + 127 = 127, which is 1.0.
float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
    std::uint32_t exp = (h >> 10) & 0x1F;
    std::uint32_t mant = h & 0x3FF;
    std::uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            // A subnormal half has no implicit leading 1, so the mantissa is shifted until one
            // appears at bit 10, with the exponent lowered per shift. Mantissa 0x200 takes one
            // shift and ends with exponent 112, that is 2^-15; the loop ends because a zero
            // mantissa was handled above.
            exp = 127 - 15 + 1;
            while ((mant & 0x400) == 0) {
                mant <<= 1;
                --exp;
            }
            // The leading 1 is implicit in the float format, so it is removed before the remaining
            // bits are placed.
            mant &= 0x3FF;
            bits = sign | (exp << 23) | (mant << 13);
        }
    } else if (exp == 31) {
        // Exponent 31 means infinity or NaN. Keeping the mantissa bits keeps the two apart: zero
        // stays infinity, anything else stays NaN.
        bits = sign | 0x7F800000u | (mant << 13);
    } else {
        bits = sign | ((exp - 15 + 127) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The exact text of an unscaled decimal with `scale` digits after the point.
std::string decimalText(__int128 v, int scale) {
    // The magnitude is built as -(v + 1) + 1 in unsigned arithmetic because the smallest __int128
    // has no positive counterpart and negating it directly would overflow.
    const bool negative = v < 0;
    unsigned __int128 u =
        negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    // Digits are collected from the last to the first, then padded with zeros until one digit
    // stands before the point. With v = -5 and scale 2 the list becomes 5, 0, 0 and the text reads
    // -0.05.
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u != 0);
    while (static_cast<int>(digits.size()) <= scale) digits.push_back('0');
    std::string out;
    if (negative) out.push_back('-');
    for (int i = static_cast<int>(digits.size()) - 1; i >= 0; --i) {
        out.push_back(digits[static_cast<std::size_t>(i)]);
        // Index i counts digits from the right, so the digit at i == scale is the last one of the
        // integer part. With scale 0 no point is written.
        if (i == scale && scale > 0) out.push_back('.');
    }
    return out;
}

// Reads a two's complement number stored most significant byte first. Zero bytes give 0, and more
// than 16 are refused because the result would not fit in 128 bits.
__int128 bigEndianSigned(const std::uint8_t* p, std::size_t n, const std::string& column) {
    if (n > 16) {
        throw ParquetError("column " + quoted(column) +
                           " holds decimals wider than 16 bytes, which are not supported");
    }
    if (n == 0) return 0;
    // Starting from all ones when the top bit is set extends the sign to 128 bits. The bytes FF 38
    // shift in to give ...FFFF38, which is -200; starting from 0 would give 65336.
    unsigned __int128 u = (p[0] & 0x80) != 0 ? ~static_cast<unsigned __int128>(0) : 0;
    for (std::size_t i = 0; i < n; ++i) u = (u << 8) | p[i];
    return static_cast<__int128>(u);
}

// Times of a coarser unit in nanoseconds; false when pandas' nanoseconds cannot hold them.
bool toNanos(std::int64_t v, TimeUnit unit, std::int64_t& out) {
    // Nanoseconds keep the factor 1 and so cannot overflow. A millisecond value is multiplied by
    // 1000000, so anything beyond about 9223372036854 ms, in the year 2262, makes this return
    // false.
    std::int64_t factor = 1;
    if (unit == Millis)
        factor = 1000000;
    else if (unit == Micros)
        factor = 1000;
    return !__builtin_mul_overflow(v, factor, &out);
}

}  // namespace

// Tells whether decoded physical bytes already have the layout of the output kind. If so, convert
// moves the buffer instead of copying it, and decodeDataPage may copy a plain page straight into
// the column. A kind listed here by mistake would be delivered unconverted.
bool ColumnDecoder::identityLayout() const {
    switch (leaf_.physical) {
        case Boolean:
            return leaf_.kind == Kind::Bool;
        case Int32:
            return leaf_.kind == Kind::Int32 || leaf_.kind == Kind::UInt32 ||
                   leaf_.kind == Kind::Date;
        case Int64:
            return leaf_.kind == Kind::Int64 || leaf_.kind == Kind::UInt64 ||
                   leaf_.kind == Kind::Duration ||
                   ((leaf_.kind == Kind::Timestamp || leaf_.kind == Kind::Time) &&
                    leaf_.unit == Nanos);
        case Float:
            return leaf_.kind == Kind::Float32 && !leaf_.float16;
        case Double:
            return leaf_.kind == Kind::Float64;
        default:
            return false;
    }
}

// Returns the page's bytes ready for decoding: the file's own bytes when there is no compression,
// otherwise scratch_. The next compressed page overwrites scratch_, so callers must copy out what
// they keep before calling again.
const std::uint8_t* ColumnDecoder::uncompressed(const std::uint8_t* body, std::size_t size,
                                                std::size_t outSize) {
    // Both limits are tested before any buffer is sized, so a damaged header cannot cause a huge
    // allocation. The first is a fixed cap, the second depends on the codec and the compressed
    // size.
    if (outSize > kMaxPageBytes)
        fail("a page claims " + std::to_string(outSize) + " bytes, more than 1 GiB");
    if (outSize > compression::maxExpansion(codec_, size)) {
        fail("a page claims " + std::to_string(outSize) + " bytes, more than its " +
             std::to_string(size) + " compressed bytes can hold");
    }
    if (codec_ == Uncompressed) {
        if (size != outSize) fail("an uncompressed page's sizes disagree");
        return body;
    }
    try {
        compression::checkDeclaredSize(codec_, body, size, outSize);
    } catch (const ParquetError& e) {
        fail(e.what());
    }
    // The page buffer is reused: only what it grows by is charged, for the column's whole read.
    if (outSize > scratchCharged_) {
        budget_.charge(outSize - scratchCharged_);
        scratchCharged_ = outSize;
    }
    scratch_.resize(outSize);
    try {
        compression::decompress(codec_, body, size, scratch_.data(), outSize);
    } catch (const ParquetError& e) {
        fail(e.what());
    }
    return scratch_.data();
}

// Decodes one column chunk and appends its rows to the column. It checks the metadata against the
// schema, finds the byte range, then walks the pages, passing each to decodeDictionaryPage or
// decodeDataPage. State such as rows_, out_ and the merged dictionary carries on from chunk to
// chunk, so chunks must be read in row order.
void ColumnDecoder::readChunk(const std::uint8_t* file, std::size_t footerStart,
                              const ColumnChunk& chunk, std::int64_t rows, std::size_t rowGroup) {
    rowGroup_ = rowGroup;
    if (!chunk.filePath.empty())
        fail("its data is in another file (" + chunk.filePath + "), which is not supported");
    if (!chunk.meta) fail("the column's metadata is missing");
    const ColumnMetaData& m = *chunk.meta;
    if (m.type != leaf_.physical) fail("the chunk's type disagrees with the schema");
    // A nested leaf holds one level entry per value, empty list or null: at least one per row.
    if (leaf_.nested ? m.numValues < rows : m.numValues != rows) {
        fail("the chunk holds " + std::to_string(m.numValues) + " values for " +
             std::to_string(rows) + " rows");
    }
    // Pages count entries, not rows: for a nested leaf a list of three values takes three entries
    // in one row. The loop below therefore runs until this many entries are read.
    const std::int64_t entries = leaf_.nested ? m.numValues : rows;
    // Remembers where this chunk's repetition levels begin, because reps_ also holds those of
    // earlier chunks and the row check at the end must count the new ones alone.
    const std::size_t firstEntry = reps_.size();
    // A chunk without values needs no bytes: some writers leave its offsets anywhere.
    if (rows == 0) return;
    codec_ = m.codec;
    // A maximum expansion of 0 is how a codec that cannot be read shows itself here, so it is
    // refused before any page is touched.
    if (compression::maxExpansion(codec_, 1) == 0) {
        fail(std::string("compression codec ") + codecName(codec_) +
             " is not supported (this reader takes UNCOMPRESSED, SNAPPY, GZIP, ZSTD, LZ4, LZ4_RAW "
             "and BROTLI)");
    }
    std::int64_t start = m.dataPageOffset;
    // Some writers leave the dictionary offset at 0; the dictionary page then starts the chunk
    // anyway.
    if (m.dictionaryPageOffset && *m.dictionaryPageOffset > 0 && *m.dictionaryPageOffset < start) {
        start = *m.dictionaryPageOffset;
    }
    // The first four bytes of a Parquet file are its magic number, so no page can start there. The
    // order of the tests matters: start is known to lie below footerStart before it is subtracted,
    // otherwise the unsigned difference would wrap to a huge size.
    if (start < 4 || static_cast<std::uint64_t>(start) >= footerStart ||
        m.totalCompressedSize < 0 ||
        static_cast<std::uint64_t>(m.totalCompressedSize) >
            footerStart - static_cast<std::uint64_t>(start)) {
        fail("the chunk's byte range lies outside the file's data");
    }
    // Pages must lie inside the chunk's declared range: a page running past it is damage (some
    // old writers left the dictionary page header out of the size; such files are refused too).
    const std::size_t end = static_cast<std::size_t>(start + m.totalCompressedSize);

    // A dictionary belongs to one chunk. Without the reset, a chunk lacking its own dictionary
    // page would resolve its indices against the previous chunk's entries.
    chunkDict_.reset();
    remap_.clear();
    // This chunk's dictionary is held while its pages are read.
    Held dictHeld(budget_);
    std::size_t pos = static_cast<std::size_t>(start);
    std::int64_t done = 0;
    bool sawData = false;
    // The loop ends by entries read, not by bytes, so bytes left after the last needed page are
    // ignored. Running out of bytes first is an error.
    while (done < entries) {
        if (pos >= end) {
            fail("the pages end after " + std::to_string(done) + " of " +
                 std::to_string(entries) + " values");
        }
        std::size_t headerSize = 0;
        PageHeader h;
        try {
            h = readPageHeader(file + pos, end - pos, headerSize);
        } catch (const ParquetError& e) {
            fail(e.what());
        }
        pos += headerSize;
        // The signs are tested before the cast to an unsigned type, where a negative size would
        // turn into a very large one.
        if (h.compressedSize < 0 || h.uncompressedSize < 0 ||
            static_cast<std::size_t>(h.compressedSize) > end - pos) {
            fail("a page runs past the end of its column chunk");
        }
        const std::uint8_t* body = file + pos;
        const auto size = static_cast<std::size_t>(h.compressedSize);
        // The position moves past the body before the page is decoded, so page kinds that are
        // skipped in the switch still advance the loop.
        pos += size;
        // The checksum covers the bytes as stored, so it is computed before decompression. A page
        // without one is accepted as it is.
        if (verify_ && h.crc &&
            compression::crc32(body, size) != static_cast<std::uint32_t>(*h.crc)) {
            fail("a page's checksum does not match its data; the file is damaged");
        }
        switch (h.type) {
            case DictionaryPage:
                if (!h.dictionary) fail("a dictionary page lacks its header");
                // The dictionary has to come before any data page and may appear once: indices
                // already decoded would otherwise refer to entries that have since been replaced.
                if (sawData || chunkDict_) fail("a dictionary page comes after the first page");
                decodeDictionaryPage(
                    h, uncompressed(body, size, static_cast<std::size_t>(h.uncompressedSize)),
                    static_cast<std::size_t>(h.uncompressedSize), dictHeld);
                break;
            case DataPage: {
                if (!h.data) fail("a data page lacks its header");
                const std::int32_t n = h.data->numValues;
                // Comparing with what is left, rather than adding n to done, keeps the sum from
                // growing past the chunk. It also guarantees that done never exceeds entries.
                if (n < 0 || n > entries - done)
                    fail("a page claims more values than the chunk holds");
                const std::uint8_t* page =
                    uncompressed(body, size, static_cast<std::size_t>(h.uncompressedSize));
                // In a v1 page levels and values were compressed together, so the whole body is
                // unpacked first and decodeDataPage splits it by the length prefixes. The null
                // pointers stand for parts it finds by itself.
                decodeDataPage(page, static_cast<std::size_t>(h.uncompressedSize), true,
                               h.data->defEncoding, nullptr, 0, nullptr, 0,
                               static_cast<std::size_t>(n), h.data->encoding);
                done += n;
                sawData = true;
                break;
            }
            case DataPageV2: {
                if (!h.dataV2) fail("a data page lacks its header");
                const DataPageHeaderV2& v2 = *h.dataV2;
                if (v2.numValues < 0 || v2.numValues > entries - done)
                    fail("a page claims more values than the chunk holds");
                // The level sizes are checked against both the stored and the unpacked page size,
                // because both subtractions below are unsigned and would wrap if the levels were
                // larger.
                if (v2.defLength < 0 || v2.repLength < 0 ||
                    static_cast<std::size_t>(v2.defLength) +
                            static_cast<std::size_t>(v2.repLength) >
                        size ||
                    v2.defLength + v2.repLength > h.uncompressedSize) {
                    fail("a page's level sizes run past the page");
                }
                const std::size_t levelBytes =
                    static_cast<std::size_t>(v2.defLength) + static_cast<std::size_t>(v2.repLength);
                // A v2 page lays out repetition levels, then definition levels, then values. The
                // levels are stored uncompressed even when the values are compressed, so they are
                // read directly from the body.
                const std::uint8_t* defs = body + v2.repLength;
                const std::size_t valuesIn = size - levelBytes;
                const std::size_t valuesOut =
                    static_cast<std::size_t>(h.uncompressedSize) - levelBytes;
                const std::uint8_t* values = body + levelBytes;
                if (v2.compressed && codec_ != Uncompressed) {
                    // A page whose rows are all missing may have no value bytes at all; the
                    // decompressor is then not called on an empty input.
                    values = valuesOut == 0 ? values : uncompressed(values, valuesIn, valuesOut);
                } else if (valuesIn != valuesOut) {
                    fail("an uncompressed page's sizes disagree");
                }
                decodeDataPage(defs, static_cast<std::size_t>(v2.defLength), false, Rle, body,
                               static_cast<std::size_t>(v2.repLength), values, valuesOut,
                               static_cast<std::size_t>(v2.numValues), v2.encoding);
                done += v2.numValues;
                sawData = true;
                break;
            }
            default:
                break;  // index pages and kinds we do not know carry no values
        }
    }
    if (leaf_.nested) {
        // Each row starts with repetition level 0; the chunk must hold exactly its rows.
        const auto starts = static_cast<std::int64_t>(
            std::count(reps_.begin() + static_cast<std::ptrdiff_t>(firstEntry), reps_.end(), 0));
        // The count of zeros alone would miss a chunk that begins in the middle of a row, so the
        // first level is tested separately.
        if (reps_.size() > firstEntry && reps_[firstEntry] != 0)
            fail("the chunk's first value does not start a row");
        if (starts != rows) {
            fail("the chunk holds " + std::to_string(starts) + " rows, its row group " +
                 std::to_string(rows));
        }
    }
}

// Decodes k values stored one after another and fills either out.fixed or out.arrays, depending on
// the physical type. In each branch the count is checked against the bytes at hand before memory
// is charged and taken, so a false count costs nothing.
void ColumnDecoder::decodePlain(const std::uint8_t* p, std::size_t size, std::size_t k,
                                Physical& out, Held& held) {
    out.count = k;
    if (leaf_.physical == Boolean) {
        if ((k + 7) / 8 > size) fail("a page holds fewer values than it claims");
        held.charge(k);
        out.fixed.resize(k);
        // Booleans are packed eight to a byte, lowest bit first, and unpacked to a byte each. The
        // byte 0x05 gives 1, 0, 1 and then zeros.
        for (std::size_t i = 0; i < k; ++i) out.fixed[i] = (p[i >> 3] >> (i & 7)) & 1;
        return;
    }
    if (leaf_.physical == ByteArray) {
        // Each value has a four-byte length in front, so size / 4 is the most a page can hold,
        // even if they are all empty. Dividing avoids the overflow that k * 4 could bring.
        if (k > size / 4) fail("a page holds fewer values than it claims");
        held.charge((k + 1) * sizeof(std::int64_t));
        out.arrays.offsets.assign(k + 1, 0);
        out.arrays.bytes.clear();
        std::size_t at = 0;
        std::size_t total = 0;
        // First pass checks lengths and sizes the characters once.
        for (std::size_t i = 0; i < k; ++i) {
            if (size - at < 4) fail("a page holds fewer values than it claims");
            const std::uint32_t len = load<std::uint32_t>(p + at);
            at += 4;
            if (len > size - at) fail("a value's length runs past the page");
            at += len;
            total += len;
        }
        held.charge(total);
        out.arrays.bytes.resize(total);
        at = 0;
        std::size_t w = 0;
        // The second pass can read without checks because the first one proved each length against
        // the page. Values ab and c give offsets 0, 2, 3, so value i lies between offsets i and i
        // + 1.
        for (std::size_t i = 0; i < k; ++i) {
            const std::uint32_t len = load<std::uint32_t>(p + at);
            at += 4;
            std::memcpy(out.arrays.bytes.data() + w, p + at, len);
            at += len;
            w += len;
            out.arrays.offsets[i + 1] = static_cast<std::int64_t>(w);
        }
        return;
    }
    const auto pw = static_cast<std::size_t>(leaf_.physicalWidth);
    // The zero test must come first, as the width is the divisor of the next condition.
    if (pw == 0 || k > size / pw) fail("a page holds fewer values than it claims");
    held.charge(k * pw);
    out.fixed.assign(p, p + k * pw);
}

// Picks the decoder for the page's encoding. Dictionary pages leave their result in indices and
// set isDictionary; the other encodings fill out. k counts the values present on the page, not the
// rows. An encoding that does not suit the physical type breaks out of the switch and reaches the
// error at the end.
void ColumnDecoder::decodeValues(const std::uint8_t* p, std::size_t size, std::size_t k,
                                 std::int32_t enc, Physical& out,
                                 std::vector<std::uint32_t>& indices, bool& isDictionary,
                                 Held& held) {
    isDictionary = false;
    out.count = k;
    switch (enc) {
        case Plain:
            decodePlain(p, size, k, out, held);
            return;
        case PlainDictionary:
        case RleDictionary: {
            if (!chunkDict_) fail("a dictionary-encoded page comes without a dictionary page");
            isDictionary = true;
            indices.clear();
            // A page whose rows are all missing may leave out even the byte holding the index
            // width, so this test comes before p[0] is read.
            if (k == 0) return;
            if (size < 1) fail("a page holds fewer values than it claims");
            // The first byte gives the width of an index in bits; the runs start right after it.
            const int bitWidth = p[0];
            if (bitWidth > 32) fail("a dictionary index width is out of range");
            try {
                // Proves the indices are there and inside the dictionary before making room.
                encoding::RleDecoder(p + 1, size - 1, bitWidth, "dictionary indices")
                    .scan(k, chunkDict_->count);
            } catch (const ParquetError& e) {
                fail(e.what());
            }
            held.charge(k * sizeof(std::uint32_t));
            try {
                indices.resize(k);
                encoding::RleDecoder(p + 1, size - 1, bitWidth, "dictionary indices")
                    .decode(indices.data(), k);
            } catch (const ParquetError& e) {
                fail(e.what());
            }
            return;
        }
        case Rle: {
            // This encoding is accepted for values of type Boolean alone; for others it is used
            // for levels and dictionary indices, not for values.
            if (leaf_.physical != Boolean) break;
            if (size < 4) fail("a page holds fewer values than it claims");
            const std::uint32_t len = load<std::uint32_t>(p);
            if (len > size - 4) fail("a run length runs past the page");
            try {
                // The limit 2 is exclusive, so the runs may hold 0 and 1. The scan comes before
                // the charge and the resize, as with dictionary indices.
                encoding::RleDecoder(p + 4, len, 1, "boolean runs").scan(k, 2);
            } catch (const ParquetError& e) {
                fail(e.what());
            }
            held.charge(k);
            try {
                out.fixed.resize(k);
                encoding::RleDecoder(p + 4, len, 1, "boolean runs").decode(out.fixed.data(), k);
            } catch (const ParquetError& e) {
                fail(e.what());
            }
            return;
        }
        case DeltaBinaryPacked: {
            if (leaf_.physical != Int32 && leaf_.physical != Int64) break;
            try {
                encoding::DeltaDecoder d(p, size, "DELTA_BINARY_PACKED data");
                if (d.total() != k) fail("the delta-encoded values do not match the page's count");
                // Eight bytes per value are for the temporary 64-bit results, the rest for the
                // final ones. An Int32 page of 1000 values charges 12000 bytes.
                held.charge(k * (8 + static_cast<std::size_t>(leaf_.physicalWidth)));
                std::vector<std::int64_t> v(k);
                d.decodeAll(v.data());
                const auto pw = static_cast<std::size_t>(leaf_.physicalWidth);
                out.fixed.resize(k * pw);
                for (std::size_t i = 0; i < k; ++i) {
                    if (pw == 4) {
                        // The deltas are summed in 64 bits, and for Int32 the low 32 bits are
                        // kept, so sums that wrap around in the writer's 32-bit arithmetic come
                        // out right.
                        const auto x = static_cast<std::int32_t>(v[i]);
                        std::memcpy(out.fixed.data() + 4 * i, &x, 4);
                    } else {
                        std::memcpy(out.fixed.data() + 8 * i, &v[i], 8);
                    }
                }
            } catch (const ParquetError& e) {
                // Messages that already start with the column's name pass through unchanged; the
                // decoder's own messages go through fail first. Without the test the first sort
                // would be wrapped twice.
                if (std::strncmp(e.what(), "column ", 7) == 0) throw;
                fail(e.what());
            }
            return;
        }
        case DeltaLengthByteArray:
            if (leaf_.physical != ByteArray) break;
            // Lengths, offsets and characters: the characters are bounded by the page.
            held.charge(k * 16 + size);
            try {
                encoding::decodeDeltaLengthByteArray(p, size, k, out.arrays);
            } catch (const ParquetError& e) {
                fail(e.what());
            }
            return;
        case DeltaByteArray: {
            if (leaf_.physical != ByteArray && leaf_.physical != FixedLenByteArray) break;
            // Shared prefixes expand beyond the page: the values may take what the read has left.
            held.charge(k * 32 + 2 * size);
            try {
                encoding::ByteArrays arrays;
                // The result's size is not known beforehand, so the decoder gets the remaining
                // budget as its limit and the actual size is charged afterwards.
                encoding::decodeDeltaByteArray(p, size, k, arrays, budget_.remaining());
                held.charge(arrays.bytes.size());
                if (leaf_.physical == ByteArray) {
                    out.arrays = std::move(arrays);
                } else {
                    const auto pw = static_cast<std::size_t>(leaf_.physicalWidth);
                    // The encoding gives each value its own length, while fixed-length columns
                    // store no offsets. The total must be exactly k * pw, because the bytes are
                    // later cut at multiples of pw.
                    if (arrays.bytes.size() != k * pw)
                        fail("fixed-length values have the wrong length");
                    out.fixed.assign(arrays.bytes.begin(), arrays.bytes.end());
                }
            } catch (const ParquetError& e) {
                if (std::strncmp(e.what(), "column ", 7) == 0) throw;
                fail(e.what());
            }
            return;
        }
        case ByteStreamSplit: {
            if (leaf_.physical == Boolean || leaf_.physical == ByteArray || leaf_.physical == Int96)
                break;
            const auto pw = static_cast<std::size_t>(leaf_.physicalWidth);
            // The bytes of a value are spread over pw streams of k bytes each, so the page needs k
            // * pw bytes in total, the same as with plain values.
            if (pw == 0 || k > size / pw) fail("a page holds fewer values than it claims");
            held.charge(k * pw);
            out.fixed.resize(k * pw);
            try {
                encoding::decodeByteStreamSplit(p, size, k, pw, out.fixed.data());
            } catch (const ParquetError& e) {
                fail(e.what());
            }
            return;
        }
        default:
            break;
    }
    fail(std::string("encoding ") + encodingName(enc) + " (" + std::to_string(enc) +
         ") is not supported for " + physicalTypeName(leaf_.physical) + " values");
}

// Turns physical values into the form of the column's kind, still densely, one per present row. It
// may move buffers out of `in`, which must not be used afterwards. There are three routes:
// decimals become text, text keeps or gains offsets, and fixed-width kinds are moved or converted
// one by one.
void ColumnDecoder::convert(Physical& in, Dense& out, Held& held) {
    const std::size_t k = in.count;
    out.count = k;
    const Kind kind = leaf_.kind;
    if (kind == Kind::Decimal) {
        // An offset and at most 41 characters (sign, 39 digits, point) per value.
        held.charge(k * (8 + 41) + 8);
        // The scale comes from the same annotation that made kindOf choose Decimal; finish picks
        // precision and scale by the same rule.
        const int scale = leaf_.element->logical.id == LogicalType::DecimalType
                              ? leaf_.element->logical.scale
                              : leaf_.element->scale;
        out.arrays.offsets.assign(k + 1, 0);
        out.arrays.bytes.clear();
        for (std::size_t i = 0; i < k; ++i) {
            __int128 v = 0;
            if (leaf_.physical == Int32)
                v = load<std::int32_t>(in.fixed.data() + 4 * i);
            else if (leaf_.physical == Int64)
                v = load<std::int64_t>(in.fixed.data() + 8 * i);
            else if (leaf_.physical == FixedLenByteArray) {
                const auto pw = static_cast<std::size_t>(leaf_.physicalWidth);
                v = bigEndianSigned(in.fixed.data() + pw * i, pw, leaf_.name);
            } else {
                const auto a = static_cast<std::size_t>(in.arrays.offsets[i]);
                const auto b = static_cast<std::size_t>(in.arrays.offsets[i + 1]);
                v = bigEndianSigned(
                    reinterpret_cast<const std::uint8_t*>(in.arrays.bytes.data()) + a, b - a,
                    leaf_.name);
            }
            out.arrays.bytes += decimalText(v, std::max(0, scale));
            out.arrays.offsets[i + 1] = static_cast<std::int64_t>(out.arrays.bytes.size());
        }
        return;
    }
    if (isText(kind)) {
        if (leaf_.physical == ByteArray) {
            out.arrays = std::move(in.arrays);
            return;
        }
        // Fixed-length bytes (UUIDs, intervals, ...).
        const auto pw = static_cast<std::size_t>(leaf_.physicalWidth);
        held.charge((k + 1) * 8 + k * pw);
        out.arrays.offsets.resize(k + 1);
        // Fixed-length values have no offsets in the file, so they are made up here: with a width
        // of 16 they run 0, 16, 32 and so on. The text code downstream then needs no special case.
        for (std::size_t i = 0; i <= k; ++i)
            out.arrays.offsets[i] = static_cast<std::int64_t>(i * pw);
        out.arrays.bytes.assign(in.fixed.begin(),
                                in.fixed.begin() + static_cast<std::ptrdiff_t>(k * pw));
        return;
    }
    const auto w = static_cast<std::size_t>(width_);
    if (identityLayout()) {
        out.fixed = std::move(in.fixed);
        return;
    }
    held.charge(k * w);
    out.fixed.resize(k * w);
    std::uint8_t* dst = out.fixed.data();
    const std::uint8_t* src = in.fixed.data();
    for (std::size_t i = 0; i < k; ++i) {
        switch (kind) {
            case Kind::Int8:
            case Kind::UInt8:
                // Small integers are stored as 32 bits and cut to their low byte. Signed and
                // unsigned kinds can share the code since the bits are the same: -1 becomes 0xFF
                // and 200 becomes 0xC8.
                dst[i] = static_cast<std::uint8_t>(load<std::int32_t>(src + 4 * i));
                break;
            case Kind::Int16:
            case Kind::UInt16: {
                const auto v = static_cast<std::uint16_t>(load<std::int32_t>(src + 4 * i));
                std::memcpy(dst + 2 * i, &v, 2);
                break;
            }
            case Kind::Float32: {  // half floats
                const float f = halfToFloat(load<std::uint16_t>(src + 2 * i));
                std::memcpy(dst + 4 * i, &f, 4);
                break;
            }
            case Kind::Timestamp:
            case Kind::Time: {
                std::int64_t ns = 0;
                bool ok;
                // The same time in microseconds, for times nanoseconds cannot hold.
                std::int64_t micros = 0;
                bool microsOk;
                if (leaf_.physical == Int96) {
                    // Nanoseconds of the day, then the Julian day number.
                    const std::int64_t nanos = load<std::int64_t>(src + 12 * i);
                    const std::int64_t day = load<std::int32_t>(src + 12 * i + 8);
                    constexpr std::int64_t kUnixEpochJulianDay = 2440588;
                    constexpr std::int64_t kNanosPerDay = 86400LL * 1000000000LL;
                    // The day is counted from 1970 before scaling. Day 2440589 with 0 nanoseconds
                    // gives 1 * 86400000000000 ns, the second of January 1970. Both the
                    // multiplication and the addition may overflow, for dates far from 1970.
                    ok = !__builtin_mul_overflow(day - kUnixEpochJulianDay, kNanosPerDay, &ns) &&
                         !__builtin_add_overflow(ns, nanos, &ns);
                    microsOk = !__builtin_mul_overflow(day - kUnixEpochJulianDay,
                                                       kNanosPerDay / 1000, &micros) &&
                               !__builtin_add_overflow(micros, nanos / 1000, &micros);
                } else {
                    const std::int64_t raw = leaf_.physical == Int32
                                                 ? load<std::int32_t>(src + 4 * i)
                                                 : load<std::int64_t>(src + 8 * i);
                    ok = toNanos(raw, leaf_.unit, ns);
                    micros = raw;
                    // Microseconds need no scaling, and milliseconds are multiplied by 1000, which
                    // can itself overflow. Only a time that fits here can be kept at the coarser
                    // resolution.
                    microsOk = leaf_.unit == Micros ||
                               (leaf_.unit == Millis && !__builtin_mul_overflow(raw, 1000, &micros));
                }
                // pandas keeps the smallest int64 for NaT: a time landing there is out of range
                // too.
                if (!ok || ns == std::numeric_limits<std::int64_t>::min()) {
                    // The flags are made on the first value out of range, so columns without one
                    // pay nothing. An empty vector therefore means that all values are in range.
                    if (out.outOfRange.empty()) {
                        held.charge(k);
                        out.outOfRange.assign(k, 0);
                    }
                    const bool keep = kind == Kind::Timestamp && microsOk;
                    // Flag 1 means the slot holds microseconds, flag 2 that the value is lost and
                    // scatter will mark the row missing. The end of 9999, 253402300799000 ms,
                    // overflows in nanoseconds but fits as 253402300799000000 microseconds, so a
                    // timestamp gets flag 1. A time of day that does not fit gets flag 2.
                    out.outOfRange[i] = keep ? 1 : 2;
                    ns = keep ? micros : 0;
                }
                std::memcpy(dst + 8 * i, &ns, 8);
                break;
            }
            default:
                fail(std::string("values of kind ") + kindName(kind) + " cannot come from " +
                     physicalTypeName(leaf_.physical));
        }
    }
}

// Decodes and converts the chunk's dictionary once, so that data pages need only copy entries. In
// dictionary mode it also merges the entries into the dictionary shared by the column's chunks.
void ColumnDecoder::decodeDictionaryPage(const PageHeader& h, const std::uint8_t* body,
                                         std::size_t size, Held& held) {
    const std::int32_t n = h.dictionary->numValues;
    if (n < 0) fail("a dictionary claims a negative size");
    if (h.dictionary->encoding != Plain && h.dictionary->encoding != PlainDictionary) {
        fail(std::string("dictionary encoding ") + encodingName(h.dictionary->encoding) +
             " is not supported");
    }
    Physical phys;
    decodePlain(body, size, static_cast<std::size_t>(n), phys, held);
    Dense dict;
    convert(phys, dict, held);
    if (dictMode_) {
        // Entries get their place in the column's dictionary; equal entries of later chunks reuse
        // it.
        held.charge(dict.count * sizeof(std::int32_t));
        // remap_ translates this chunk's indices into places in the merged dictionary. If the
        // first chunk has entries a, b and the second has b, c, the merged list is a, b, c and the
        // second chunk's remap_ is 1, 2.
        remap_.assign(dict.count, 0);
        for (std::size_t i = 0; i < dict.count; ++i) {
            std::string key;
            if (isText(leaf_.kind)) {
                const auto a = static_cast<std::size_t>(dict.arrays.offsets[i]);
                const auto b = static_cast<std::size_t>(dict.arrays.offsets[i + 1]);
                key.assign(dict.arrays.bytes, a, b - a);
            } else {
                key.assign(reinterpret_cast<const char*>(dict.fixed.data()) +
                               i * static_cast<std::size_t>(width_),
                           static_cast<std::size_t>(width_));
            }
            // The candidate place is the current count, so a new entry goes to the end and an
            // equal one returns its earlier place. Codes already written stay valid because
            // entries are neither moved nor removed.
            auto [it, inserted] =
                mergedIndex_.try_emplace(key, static_cast<std::int32_t>(merged_.count));
            if (inserted) {
                // The entry, its key in the index and the index's node: kept for the column.
                budget_.charge(2 * key.size() + 64);
                // The running sum lets leaveDictionaryMode give back exactly what the merged
                // dictionary was charged.
                mergedCharged_ += 2 * key.size() + 64;
                if (isText(leaf_.kind)) {
                    if (merged_.arrays.offsets.empty()) merged_.arrays.offsets.push_back(0);
                    merged_.arrays.bytes += key;
                    merged_.arrays.offsets.push_back(
                        static_cast<std::int64_t>(merged_.arrays.bytes.size()));
                } else {
                    merged_.fixed.insert(merged_.fixed.end(), key.begin(), key.end());
                }
                ++merged_.count;
            }
            remap_[i] = it->second;
        }
    }
    // The chunk's own dictionary is kept in dictionary mode too: decodeValues checks indices
    // against its count, and gatherFromDictionary reads it if the column leaves the mode in the
    // middle of the chunk.
    chunkDict_ = std::move(dict);
}

// Decodes one data page in four steps: repetition levels, definition levels, values, then placing
// them at rows_. For v1 pages `page` is the whole body and the value pointer moves past the levels
// as they are read; for v2 pages `page` holds the definition levels and the rest comes in
// separately.
void ColumnDecoder::decodeDataPage(const std::uint8_t* page, std::size_t pageSize, bool v1,
                                   std::int32_t levelEncoding, const std::uint8_t* reps,
                                   std::size_t repsSize, const std::uint8_t* values,
                                   std::size_t valuesSize, std::size_t n, std::int32_t encoding) {
    // Definition levels: the maximum = present, less = missing (flat columns have a maximum level
    // of 1).
    const std::uint8_t* levels = nullptr;
    std::size_t present = n;
    if (v1) {
        values = page;
        valuesSize = pageSize;
    }
    Held held(budget_);  // this page's own buffers
    if (leaf_.nested) {
        // Repetition levels come first; in v1 pages they are length-prefixed like the definition
        // levels.
        const std::size_t at = reps_.size();
        grow(reps_, at + n);
        if (leaf_.maxRep > 0) {
            if (v1) {
                if (levelEncoding != Rle) {
                    fail(std::string("level encoding ") + encodingName(levelEncoding) +
                         " is not supported for repeated values");
                }
                if (valuesSize < 4) fail("a page's levels are cut off");
                const std::uint32_t len = load<std::uint32_t>(values);
                if (len > valuesSize - 4) fail("a page's levels run past the page");
                reps = values + 4;
                repsSize = len;
                values += 4 + len;
                valuesSize -= 4 + len;
            }
            // Levels are packed in as few bits as the highest one needs: a maximum of 1 takes one
            // bit, a maximum of 3 takes two.
            const int width = encoding::bitWidthFor(static_cast<std::uint64_t>(leaf_.maxRep));
            try {
                encoding::RleDecoder(reps, repsSize, width, "repetition levels")
                    .scan(n, static_cast<std::uint64_t>(leaf_.maxRep) + 1);
                encoding::RleDecoder(reps, repsSize, width, "repetition levels")
                    .decode(reps_.data() + at, n);
            } catch (const ParquetError& e) {
                fail(e.what());
            }
        }
        grow(defs_, at + n);
    }
    if (leaf_.maxDef > 0) {
        // The levels prove the page's count (a claim alone makes no room) and give the present
        // rows.
        const std::uint8_t* levelData = page;
        std::size_t levelSize = pageSize;
        if (v1) {
            if (levelEncoding == Rle) {
                if (valuesSize < 4) fail("a page's levels are cut off");
                const std::uint32_t len = load<std::uint32_t>(values);
                if (len > valuesSize - 4) fail("a page's levels run past the page");
                levelData = values + 4;
                levelSize = len;
                values += 4 + len;
                valuesSize -= 4 + len;
            } else if (levelEncoding == BitPacked && leaf_.maxDef == 1) {
                // Bit-packed levels have no length prefix; their size follows from the count,
                // rounded up to whole bytes. Ten rows take (10 + 7) / 8 = 2 bytes.
                const std::size_t len = (n + 7) / 8;
                if (len > valuesSize) fail("a page's levels run past the page");
                held.charge(n);
                levels_.resize(n);
                present = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    levels_[i] =
                        (values[i >> 3] >> (7 - (i & 7))) & 1;  // this old encoding is MSB first
                    present += levels_[i];
                }
                values += len;
                valuesSize -= len;
                // The levels are already unpacked, so the run-length branch below must be skipped.
                levelData = nullptr;
            } else {
                fail(std::string("level encoding ") + encodingName(levelEncoding) +
                     " is not supported");
            }
        }
        if (levelData != nullptr) {
            const int width = encoding::bitWidthFor(static_cast<std::uint64_t>(leaf_.maxDef));
            try {
                present = encoding::RleDecoder(levelData, levelSize, width, "definition levels")
                              .scan(n, static_cast<std::uint64_t>(leaf_.maxDef) + 1);
            } catch (const ParquetError& e) {
                fail(e.what());
            }
            held.charge(n);
            try {
                levels_.resize(n);
                encoding::RleDecoder(levelData, levelSize, width, "definition levels")
                    .decode(levels_.data(), n);
            } catch (const ParquetError& e) {
                fail(e.what());
            }
        }
        if (leaf_.nested) {
            // A page of no values leaves both buffers empty (and their addresses null).
            if (n > 0) std::memcpy(defs_.data() + (defs_.size() - n), levels_.data(), n);
            present = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // The raw levels are kept in defs_ first, since they are needed to tell empty
                // lists from nulls. Here they shrink to present or missing: with a maximum of 3,
                // the levels 3, 2, 0, 3 become 1, 0, 0, 1 and present is 2.
                levels_[i] = levels_[i] == leaf_.maxDef ? 1 : 0;
                present += levels_[i];
            }
        }
        // When no row is missing the pointer stays null. The code below takes null as all present,
        // which opens the direct copy and avoids making validity flags.
        if (present < n) levels = levels_.data();
    }

    Physical phys;
    std::vector<std::uint32_t> indices;
    bool isDictionary = false;

    // Our own files and most others: plain fixed-width values straight into the column.
    if (encoding == Plain && levels == nullptr && !dictMode_ && identityLayout() &&
        leaf_.physical != Boolean) {
        const auto w = static_cast<std::size_t>(width_);
        if (n > valuesSize / w) fail("a page holds fewer values than it claims");
        grow(out_, (rows_ + n) * w);
        if (n > 0) std::memcpy(out_.mutableData() + rows_ * w, values, n * w);
        // Validity flags exist only once a row was missing. From then on they must grow with each
        // page, or the flags would no longer line up with the rows.
        if (anyMissing_) {
            grow(valid_, rows_ + n);
            std::memset(valid_.mutableData() + rows_, 1, n);
        }
        rows_ += n;
        return;
    }

    // The page stores no bytes for missing rows, so the number of values to decode is present, not
    // n. The scatter functions put the gaps back.
    decodeValues(values, valuesSize, present, encoding, phys, indices, isDictionary, held);
    if (isDictionary) {
        if (dictMode_) {
            scatterCodes(indices, levels, n);
            return;
        }
        Dense dense;
        gatherFromDictionary(indices, dense, held);
        scatter(dense, levels, n);
        return;
    }
    // This has to happen before scatter: out_ still holds four-byte codes, and values appended
    // behind them would be read with the wrong width.
    if (dictMode_) leaveDictionaryMode();
    Dense dense;
    convert(phys, dense, held);
    scatter(dense, levels, n);
}

// Replaces indices by the chunk's dictionary entries, giving the same dense form that convert
// produces. It does no bounds checks itself and relies on the scan in decodeValues having held
// each index below the dictionary's count.
void ColumnDecoder::gatherFromDictionary(const std::vector<std::uint32_t>& indices, Dense& out,
                                         Held& held) const {
    const Dense& d = *chunkDict_;
    const std::size_t k = indices.size();
    out.count = k;
    if (isText(leaf_.kind)) {
        // A few index bytes can repeat a long entry many times: the expansion is measured and
        // charged before it is made.
        held.charge((k + 1) * sizeof(std::int64_t));
        out.arrays.offsets.assign(k + 1, 0);
        std::size_t total = 0;
        // Offsets are worked out first, so the characters can be copied into a buffer of the final
        // size. With entries of 3 and 5 bytes and indices 1, 1, 0 the offsets are 0, 5, 10, 13.
        for (std::size_t i = 0; i < k; ++i) {
            total += static_cast<std::size_t>(d.arrays.offsets[indices[i] + 1] -
                                              d.arrays.offsets[indices[i]]);
            out.arrays.offsets[i + 1] = static_cast<std::int64_t>(total);
        }
        // Then copied into the column, and made into the caller's texts: decided now.
        budget_.require(Budget::sat(Budget::sat(total, total, false),
                                    budget_.textCost(k, total), false));
        held.charge(total);
        out.arrays.bytes.resize(total);
        for (std::size_t i = 0; i < k; ++i) {
            const auto a = static_cast<std::size_t>(d.arrays.offsets[indices[i]]);
            const auto b = static_cast<std::size_t>(d.arrays.offsets[indices[i] + 1]);
            std::memcpy(out.arrays.bytes.data() + out.arrays.offsets[i], d.arrays.bytes.data() + a,
                        b - a);
        }
        return;
    }
    const auto w = static_cast<std::size_t>(width_);
    held.charge(k * w);
    out.fixed.resize(k * w);
    for (std::size_t i = 0; i < k; ++i)
        std::memcpy(out.fixed.data() + i * w, d.fixed.data() + indices[i] * w, w);
    // The range flags belong to dictionary entries and must follow them to the rows; otherwise a
    // value held in microseconds would be taken for nanoseconds.
    if (!d.outOfRange.empty()) {
        held.charge(k);
        out.outOfRange.resize(k);
        for (std::size_t i = 0; i < k; ++i) out.outOfRange[i] = d.outOfRange[indices[i]];
    }
}

// Records which of the n rows starting at `from` are present, with null levels meaning all of
// them. The caller must pass the row count from before the page and raise rows_ afterwards.
void ColumnDecoder::markMissing(std::size_t from, const std::uint8_t* levels, std::size_t n) {
    if (levels == nullptr) {
        if (anyMissing_) {
            grow(valid_, from + n);
            std::memset(valid_.mutableData() + from, 1, n);
        }
        return;
    }
    // The first missing row creates the flags, and the rows read before it are filled in as
    // present.
    if (!anyMissing_) {
        anyMissing_ = true;
        grow(valid_, from);
        if (from > 0) std::memset(valid_.mutableData(), 1, from);
    }
    grow(valid_, from + n);
    std::memcpy(valid_.mutableData() + from, levels, n);
}

// Spreads dense values over n rows, leaving gaps where levels are 0, and appends them to the
// column. The dense data must hold as many values as there are nonzero levels, or n when levels is
// null.
void ColumnDecoder::scatter(const Dense& dense, const std::uint8_t* levels, std::size_t n) {
    std::vector<std::uint8_t> merged;
    const std::size_t from = rows_;
    if (!wide_.empty()) grow(wide_, from + n);
    Held held(budget_);
    if (!dense.outOfRange.empty()) {
        held.charge(n);
        merged.resize(n);
        if (wide_.empty()) grow(wide_, from + n);
        // i walks the rows and j the dense values, which move on at present rows only. Levels 1,
        // 0, 1 with range flags 2, 1 give validity 0, 0, 1 and wide flags 2, 0, 1: the first value
        // is lost, the third is kept in microseconds.
        for (std::size_t i = 0, j = 0; i < n; ++i) {
            const bool present = levels == nullptr || levels[i] != 0;
            const std::uint8_t range = present ? dense.outOfRange[j] : 0;
            merged[i] = present && range != 2 ? 1 : 0;
            wide_[from + i] = range;
            if (present) ++j;
        }
    }
    if (isText(leaf_.kind)) {
        grow(out_, (from + n + 1) * sizeof(std::int64_t));
        auto* offsets = out_.mutableAs<std::int64_t>();
        const std::size_t added = dense.arrays.bytes.size();
        // bytes_ may be larger than what is in use, so bytesUsed_ marks the true end and the
        // buffer grows only when the new text does not fit.
        if (bytesUsed_ + added > bytes_.size()) grow(bytes_, bytesUsed_ + added);
        if (added > 0)
            std::memcpy(bytes_.mutableData() + bytesUsed_, dense.arrays.bytes.data(), added);
        const auto base = static_cast<std::int64_t>(bytesUsed_);
        std::size_t j = 0;
        // A missing row repeats the previous end and so gets an empty range. With 10 bytes already
        // used, dense offsets 0, 3, 7 and levels 1, 0, 1, the new ends are 13, 13, 17.
        for (std::size_t i = 0; i < n; ++i) {
            if (levels == nullptr || levels[i] != 0) ++j;
            offsets[from + i + 1] = base + dense.arrays.offsets[j];
        }
        bytesUsed_ += added;
    } else {
        const auto w = static_cast<std::size_t>(width_);
        grow(out_, (from + n) * w);
        std::uint8_t* dst = out_.mutableData() + from * w;
        if (levels == nullptr) {
            if (n > 0) std::memcpy(dst, dense.fixed.data(), n * w);
        } else {
            std::size_t j = 0;
            // The slots of missing rows are skipped and not written; markMissing below is what
            // tells readers to ignore them.
            for (std::size_t i = 0; i < n; ++i) {
                if (levels[i] != 0) {
                    std::memcpy(dst + i * w, dense.fixed.data() + j * w, w);
                    ++j;
                }
            }
        }
    }
    // Where range flags exist, the merged flags replace the levels, so values lost to the range
    // count as missing as well.
    markMissing(from, merged.empty() ? levels : merged.data(), n);
    rows_ += n;
}

// The counterpart of scatter for dictionary mode: it writes four-byte codes into the merged
// dictionary in place of values. With remap_ 4, 0, indices 1, 0 and levels 1, 0, 1 the codes are
// 0, -1, 4.
void ColumnDecoder::scatterCodes(const std::vector<std::uint32_t>& indices,
                                 const std::uint8_t* levels, std::size_t n) {
    const std::size_t from = rows_;
    grow(out_, (from + n) * sizeof(std::int32_t));
    auto* codes = out_.mutableAs<std::int32_t>() + from;
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        codes[i] = (levels == nullptr || levels[i] != 0) ? remap_[indices[j++]] : -1;
    }
    // No validity flags are written in this mode, as the code -1 marks the missing row by itself.
    if (levels != nullptr) anyMissing_ = true;
    rows_ += n;
}

// Rebuilds the rows read so far as plain values, after which the column goes on without codes. It
// takes the codes out of out_, resets the column to empty, expands the codes through the merged
// dictionary into dense values and hands them to scatter like one large page.
void ColumnDecoder::leaveDictionaryMode() {
    // A page that is not dictionary-encoded: what was read as codes becomes values.
    dictMode_ = false;
    Buffer codes = std::move(out_);
    const auto* c = codes.as<std::int32_t>();
    // The count is saved because rows_ is set to 0 below; scatter then writes from row 0 and
    // raises rows_ to this number again.
    const std::size_t rows = rows_;
    // What the codes held is given back once the values replace them.
    const std::uint64_t replaced = codes.size() + valid_.size() + wide_.size() + mergedCharged_;
    out_ = Buffer();
    bytes_ = Buffer();
    bytesUsed_ = 0;
    valid_ = Buffer();
    // Must be cleared together with valid_: if it stayed true, markMissing would believe that
    // flags for earlier rows exist.
    anyMissing_ = false;
    wide_.clear();
    rows_ = 0;
    if (isText(leaf_.kind)) grow(out_, sizeof(std::int64_t));
    // A few codes can repeat a long entry many times: the expansion is measured and charged
    // before it is made.
    std::uint64_t expanded = 0;
    std::size_t present = 0;
    const auto w = static_cast<std::size_t>(width_);
    // For text entries of 100 and 5 bytes, the codes 0, 0, -1, 1 give present = 3 and expanded =
    // 205. denseBytes is then 4 level bytes + 205 + 4 offsets of 8 bytes = 241, when there are no
    // range flags.
    for (std::size_t i = 0; i < rows; ++i) {
        if (c[i] < 0) continue;
        ++present;
        const auto e = static_cast<std::size_t>(c[i]);
        expanded += isText(leaf_.kind) ? static_cast<std::uint64_t>(merged_.arrays.offsets[e + 1] -
                                                                    merged_.arrays.offsets[e])
                                       : w;
    }
    // The values are made twice over for a moment (the dense copy, then the column's own), and
    // the caller then makes its texts from them: all of it must fit before any is taken.
    const std::uint64_t denseBytes = rows + expanded +
                                     (isText(leaf_.kind) ? (present + 1) * 8 : 0) +
                                     (merged_.outOfRange.empty() ? 0 : present);
    budget_.require(Budget::sat(
        Budget::sat(denseBytes, expanded + (isText(leaf_.kind) ? (rows + 1) * 8 : 0), false),
        isText(leaf_.kind) ? budget_.textCost(present, expanded) : 0, false));
    Held held(budget_);
    held.charge(denseBytes);
    std::vector<std::uint8_t> levels(rows);
    Dense dense;
    dense.count = 0;
    if (isText(leaf_.kind)) {
        dense.arrays.offsets.reserve(present + 1);
        dense.arrays.bytes.reserve(expanded);
        dense.arrays.offsets.push_back(0);
    } else {
        dense.fixed.reserve(expanded);
    }
    for (std::size_t i = 0; i < rows; ++i) {
        levels[i] = c[i] >= 0 ? 1 : 0;
        // Missing rows add nothing to the dense values; their level of 0 is what makes scatter
        // leave the gap.
        if (c[i] < 0) continue;
        const auto e = static_cast<std::size_t>(c[i]);
        if (isText(leaf_.kind)) {
            const auto a = static_cast<std::size_t>(merged_.arrays.offsets[e]);
            const auto b = static_cast<std::size_t>(merged_.arrays.offsets[e + 1]);
            dense.arrays.bytes.append(merged_.arrays.bytes, a, b - a);
            dense.arrays.offsets.push_back(static_cast<std::int64_t>(dense.arrays.bytes.size()));
        } else {
            if (!merged_.outOfRange.empty()) {
                if (dense.outOfRange.empty()) dense.outOfRange.assign(dense.count, 0);
                dense.outOfRange.push_back(merged_.outOfRange[e]);
            } else if (!dense.outOfRange.empty()) {
                dense.outOfRange.push_back(0);
            }
            dense.fixed.insert(dense.fixed.end(),
                               merged_.fixed.begin() + static_cast<std::ptrdiff_t>(e * w),
                               merged_.fixed.begin() + static_cast<std::ptrdiff_t>((e + 1) * w));
        }
        ++dense.count;
    }
    const bool missing = std::find(levels.begin(), levels.end(), 0) != levels.end();
    // Null is passed when nothing is missing, so that no validity flags are made for a full
    // column.
    scatter(dense, missing ? levels.data() : nullptr, rows);
    merged_ = Dense();
    mergedIndex_.clear();
    codes = Buffer();
    // The old charge is given back only after the codes and the merged dictionary are gone, so
    // both forms are counted while both exist.
    budget_.release(replaced);
    mergedCharged_ = 0;
}

// Hands the finished column to the caller by moving the buffers out, so it can be called once,
// after the last chunk. Buffers may have grown beyond the rows read, so they are cut to their
// exact size first.
Column ColumnDecoder::finish() {
    Column c;
    c.name = leaf_.name;
    c.kind = leaf_.kind;
    c.utc = leaf_.utc;
    if (leaf_.kind == Kind::Decimal) {
        const auto& lt = leaf_.element->logical;
        c.precision = lt.id == LogicalType::DecimalType ? lt.precision : leaf_.element->precision;
        c.scale = lt.id == LogicalType::DecimalType ? lt.scale : leaf_.element->scale;
    }
    c.optional = leaf_.optional;
    c.rows = rows_;
    if (dictMode_) {
        auto dict = std::make_shared<Column>();
        dict->name = leaf_.name;
        dict->kind = leaf_.kind;
        dict->utc = leaf_.utc;
        dict->optional = false;
        dict->rows = merged_.count;
        // The dictionary is copied into new buffers while the merged one still exists, so the copy
        // is charged on its own before it is made.
        budget_.charge(merged_.arrays.offsets.size() * sizeof(std::int64_t) +
                       merged_.arrays.bytes.size() + merged_.fixed.size() + 8);
        if (isText(leaf_.kind)) {
            // A dictionary without entries still needs its single offset 0, because n texts are
            // described by n + 1 offsets.
            if (merged_.arrays.offsets.empty()) merged_.arrays.offsets.push_back(0);
            dict->values = Buffer::allocate(merged_.arrays.offsets.size() * sizeof(std::int64_t));
            std::memcpy(dict->values.mutableData(), merged_.arrays.offsets.data(),
                        dict->values.size());
            dict->bytes = Buffer::allocate(merged_.arrays.bytes.size());
            if (!merged_.arrays.bytes.empty()) {
                std::memcpy(dict->bytes.mutableData(), merged_.arrays.bytes.data(),
                            merged_.arrays.bytes.size());
            }
        } else {
            dict->values = Buffer::allocate(merged_.fixed.size());
            if (!merged_.fixed.empty())
                std::memcpy(dict->values.mutableData(), merged_.fixed.data(), merged_.fixed.size());
        }
        c.dictionary = std::move(dict);
        // In dictionary mode the values are codes of four bytes, whatever the width of the
        // column's kind, and missing rows are told by -1 rather than by c.valid.
        out_.resize(rows_ * sizeof(std::int32_t));
        c.values = std::move(out_);
        return c;
    }
    if (isText(leaf_.kind)) {
        // One more offset than rows: the last one marks the end of the final text.
        out_.resize((rows_ + 1) * sizeof(std::int64_t));
        bytes_.resize(bytesUsed_);
        c.bytes = std::move(bytes_);
    } else {
        out_.resize(rows_ * static_cast<std::size_t>(width_));
    }
    c.values = std::move(out_);
    // Without a missing row c.valid is left unset, which stands for all rows present.
    if (anyMissing_) {
        valid_.resize(rows_);
        c.valid = std::move(valid_);
    }
    if (!wide_.empty()) {
        // Rows beyond the recorded flags are filled with 0, meaning in range, so that there is one
        // flag per row.
        wide_.resize(rows_, 0);
        c.wide = std::move(wide_);
    }
    return c;
}

}  // namespace tarvo::parquet::detail
