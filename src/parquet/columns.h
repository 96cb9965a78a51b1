#pragma once
// Decoding of one column's chunks: pages, levels, encodings, and the values in the codec's
// column form. Internal to the reader.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parquet/encoding.h"
#include "parquet/format.h"
#include "parquet/table.h"

namespace tarvo::parquet::detail {

using namespace format;

// Sane limit: a page claiming more is crafted or damaged.
constexpr std::uint64_t kMaxPageBytes = std::uint64_t{1} << 30;

inline std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

template <typename T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// What one read may hold at once. Every buffer the reader makes is charged before it is made,
// so a file declaring more than the limit is refused with little memory taken.
class Budget {
public:
    Budget(std::uint64_t limit, std::string table) : limit_(limit), table_(std::move(table)) {}
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

    // Throws ParquetError naming the table when `bytes` more would pass the limit.
    void charge(std::uint64_t bytes) {
        if (bytes > limit_ - used_) refuse(used_ + std::min(bytes, ~std::uint64_t{0} - used_));
        used_ += bytes;
        peak_ = std::max(peak_, used_);
    }
    void release(std::uint64_t bytes) { used_ -= std::min(bytes, used_); }
    // A refusal for an amount known before anything is read.
    void require(std::uint64_t bytes) const {
        if (bytes > limit_ - used_) refuse(used_ + std::min(bytes, ~std::uint64_t{0} - used_));
    }
    std::uint64_t peak() const { return peak_; }
    std::uint64_t limit() const { return limit_; }
    std::uint64_t remaining() const { return limit_ - used_; }

    // What the caller will add for the texts a read hands out (ReadOptions): counted in where a
    // few bytes of the file expand into many texts, so such a read is refused before it starts
    // rather than when the caller converts it.
    void setTextCosts(std::uint64_t perValue, std::uint64_t byteCopies) {
        textValueCost_ = perValue;
        textByteCopies_ = byteCopies;
    }
    std::uint64_t textCost(std::uint64_t values, std::uint64_t bytes) const {
        return sat(sat(values, textValueCost_, true), sat(bytes, textByteCopies_, true), false);
    }
    // a * b (multiply) or a + b, saturating.
    static std::uint64_t sat(std::uint64_t a, std::uint64_t b, bool multiply) {
        const std::uint64_t top = ~std::uint64_t{0};
        if (multiply) return a != 0 && b > top / a ? top : a * b;
        return a > top - b ? top : a + b;
    }

private:
    [[noreturn]] void refuse(std::uint64_t need) const;

    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    std::uint64_t peak_ = 0;
    std::string table_;
    std::uint64_t textValueCost_ = 0;
    std::uint64_t textByteCopies_ = 0;
};

// Bytes charged for one step and given back when it ends (page buffers, expansions).
class Held {
public:
    explicit Held(Budget& budget) : budget_(budget) {}
    ~Held() { budget_.release(bytes_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void charge(std::uint64_t bytes) {
        budget_.charge(bytes);
        bytes_ += bytes;
    }

private:
    Budget& budget_;
    std::uint64_t bytes_ = 0;
};

// Everything we know about one leaf column of the file.
struct Leaf {
    std::string name;
    const SchemaElement* element = nullptr;
    std::size_t index = 0;  // position among the leaves, = position in each row group
    std::int32_t physical = 0;
    int physicalWidth = 0;  // bytes per PLAIN value of fixed-width physical types
    bool optional = false;
    Kind kind = Kind::Int64;
    bool utc = false;
    TimeUnit unit = NoUnit;  // timestamps and times
    bool float16 = false;
    // Levels: a flat column has no repetition and a definition level of 1 when optional. A leaf
    // of a nested column keeps its levels (`nested`): its values then come one per level entry.
    int maxDef = 0;
    int maxRep = 0;
    bool nested = false;
};

int physicalWidthOf(std::int32_t physical, std::int32_t typeLength);
// The kind a leaf's values are read as; sets the leaf's unit, time zone and half-float flags.
Kind kindOf(Leaf& leaf);

// Values of one page (or a dictionary) in their physical form, densely (missing rows left out).
struct Physical {
    std::size_t count = 0;
    std::vector<std::uint8_t> fixed;  // count × physical width; booleans one byte each
    encoding::ByteArrays arrays;      // BYTE_ARRAY
};

// Values in the output kind, densely.
struct Dense {
    std::size_t count = 0;
    std::vector<std::uint8_t> fixed;  // count × widthOf(kind)
    encoding::ByteArrays arrays;      // text kinds
    // Times beyond what nanoseconds hold (years before 1677 or after 2262): 1 = the value is
    // held in microseconds instead, 2 = not even microseconds hold it (then missing); empty when
    // there is none.
    std::vector<std::uint8_t> outOfRange;
};

class ColumnDecoder {
public:
    ColumnDecoder(const Leaf& leaf, bool wantDictionary, bool verifyChecksums, Budget& budget)
        : leaf_(leaf),
          width_(widthOf(leaf.kind)),
          dictMode_(wantDictionary),
          verify_(verifyChecksums),
          budget_(budget) {
        if (isText(leaf.kind)) {
            grow(out_, sizeof(std::int64_t));  // offsets[0] = 0
        }
    }
    // The column handed out by finish() stays charged: it is part of the read's result.
    ~ColumnDecoder() { budget_.release(scratchCharged_); }
    ColumnDecoder(const ColumnDecoder&) = delete;
    ColumnDecoder& operator=(const ColumnDecoder&) = delete;

    void readChunk(const std::uint8_t* file, std::size_t footerStart, const ColumnChunk& chunk,
                   std::int64_t rows, std::size_t rowGroup);
    Column finish();
    // A nested leaf's levels, one per entry of finish()'s column.
    std::vector<std::uint8_t>& defs() { return defs_; }
    std::vector<std::uint8_t>& reps() { return reps_; }

private:
    [[noreturn]] void fail(const std::string& message) const {
        throw ParquetError("column " + quoted(leaf_.name) + " (row group " +
                           std::to_string(rowGroup_ + 1) + "): " + message);
    }

    void decodeDictionaryPage(const PageHeader& h, const std::uint8_t* body, std::size_t size,
                              Held& held);
    void decodeDataPage(const std::uint8_t* levels, std::size_t levelsSize, bool levelsPrefixed,
                        std::int32_t levelEncoding, const std::uint8_t* reps, std::size_t repsSize,
                        const std::uint8_t* values,
                        std::size_t valuesSize, std::size_t n, std::int32_t encoding);
    const std::uint8_t* uncompressed(const std::uint8_t* body, std::size_t size,
                                     std::size_t outSize);
    void decodePlain(const std::uint8_t* p, std::size_t size, std::size_t k, Physical& out,
                     Held& held);
    void decodeValues(const std::uint8_t* p, std::size_t size, std::size_t k, std::int32_t encoding,
                      Physical& out, std::vector<std::uint32_t>& indices, bool& isDictionary,
                      Held& held);
    void convert(Physical& in, Dense& out, Held& held);
    void scatter(const Dense& dense, const std::uint8_t* levels, std::size_t n);
    void scatterCodes(const std::vector<std::uint32_t>& indices, const std::uint8_t* levels,
                      std::size_t n);
    void gatherFromDictionary(const std::vector<std::uint32_t>& indices, Dense& out,
                              Held& held) const;
    void leaveDictionaryMode();
    void markMissing(std::size_t from, const std::uint8_t* levels, std::size_t n);
    bool identityLayout() const;
    // Resizes a buffer the column keeps, charging what it gains.
    void grow(Buffer& b, std::size_t bytes) {
        if (bytes > b.size()) budget_.charge(bytes - b.size());
        b.resize(bytes);
    }
    void grow(std::vector<std::uint8_t>& v, std::size_t bytes) {
        if (bytes > v.size()) budget_.charge(bytes - v.size());
        v.resize(bytes);
    }

    const Leaf& leaf_;
    int width_;
    bool dictMode_;
    bool verify_;
    std::size_t rowGroup_ = 0;
    std::size_t rows_ = 0;
    std::int32_t codec_ = 0;

    Buffer out_;    // fixed: rows × width; text: offsets; dictionary mode: int32 codes
    Buffer bytes_;  // text characters
    std::size_t bytesUsed_ = 0;
    Buffer valid_;  // made on the first missing row
    bool anyMissing_ = false;
    std::vector<std::uint8_t> wide_;  // Column::wide, made on the first time out of range

    // This chunk's dictionary, in the output kind, and its entries' places in the merged one.
    std::optional<Dense> chunkDict_;
    std::vector<std::int32_t> remap_;
    Dense merged_;  // the column's dictionary across chunks (dictionary mode)
    std::unordered_map<std::string, std::int32_t> mergedIndex_;
    std::uint64_t mergedCharged_ = 0;

    Budget& budget_;
    std::vector<std::uint8_t> scratch_;
    std::uint64_t scratchCharged_ = 0;
    std::vector<std::uint8_t> levels_;
    std::vector<std::uint8_t> defs_;
    std::vector<std::uint8_t> reps_;
};

}  // namespace tarvo::parquet::detail
