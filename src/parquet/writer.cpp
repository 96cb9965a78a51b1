// Writing Parquet files: one row group (a few for huge tables), data pages v1, dictionary pages
// for text and categories, PLAIN numbers, optional columns as pyarrow writes them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "parquet/compression.h"
#include "parquet/encoding.h"
#include "parquet/format.h"
#include "parquet/table.h"

namespace tarvo::parquet {

namespace {

using namespace format;

// Upper bound on the rows of one data page, whatever page size is asked for. Long runs and
// dictionary indices cost so little per row that the byte target alone would allow far larger
// pages.
constexpr std::size_t kMaxPageRows = std::size_t{1} << 20;

// Where the encoded file goes. The offsets stored in the footer come from offset(), so an
// implementation must advance offset_ by each size it accepts, and nothing may be written around
// it.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const void* data, std::size_t size) = 0;
    std::uint64_t offset() const { return offset_; }

protected:
    std::uint64_t offset_ = 0;
};

class MemorySink : public Sink {
public:
    std::vector<std::uint8_t> bytes;
    void write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        offset_ += size;
    }
};

// Collects small writes in a 4 MiB buffer in front of a file descriptor. It neither closes the
// descriptor nor flushes on destruction: the caller has to call flush() after the last write, or
// the tail of the file is lost.
class FileSink : public Sink {
public:
    FileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
        buffer_.reserve(kBuffer);
    }
    void write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const char*>(data);
        // What is buffered goes out first, so a large block written directly below cannot overtake
        // earlier bytes.
        if (buffer_.size() + size > kBuffer) flush();
        if (size >= kBuffer) {
            writeAll(p, size);
        } else {
            buffer_.append(p, size);
        }
        // Bytes still in the buffer count too, which makes offset() the final file position and
        // not what the descriptor has received so far.
        offset_ += size;
    }
    void flush() {
        writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{4} << 20;
    void writeAll(const char* p, std::size_t size) {
        while (size > 0) {
            // The system may take fewer bytes than offered, so the loop goes on from where it
            // stopped. An interrupted call took nothing and is simply repeated.
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw ParquetError("cannot write " + path_ + ": " + std::strerror(errno));
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    int fd_;
    std::string path_;
    std::string buffer_;
};

// How a column is stored: its physical type and the schema element that tells readers what the
// stored values mean.
struct Layout {
    std::int32_t physical = Int64;
    SchemaElement element;
};

// Chooses the stored form of a column. The kind is passed separately because a dictionary-encoded
// column takes the kind of its dictionary, while name, repetition, time zone flag and unit come
// from the column itself.
Layout layoutFor(const Column& c, Kind kind) {
    Layout l;
    SchemaElement& e = l.element;
    e.name = c.name;
    e.repetition = c.optional ? Optional : Required;
    // Integers carry both annotations, the newer logical type and the older converted type, so a
    // reader that knows just one of them still sees width and sign. Kinds below 32 bits are stored
    // as INT32.
    auto integer = [&](std::int32_t physical, int bits, bool isSigned, std::int32_t converted) {
        l.physical = physical;
        e.logical.id = LogicalType::Integer;
        e.logical.bitWidth = bits;
        e.logical.isSigned = isSigned;
        e.convertedType = converted;
    };
    switch (kind) {
        case Kind::Bool:
            l.physical = Boolean;
            break;
        case Kind::Int8:
            integer(Int32, 8, true, Int8);
            break;
        case Kind::Int16:
            integer(Int32, 16, true, Int16);
            break;
        case Kind::Int32:
            integer(Int32, 32, true, Int32Converted);
            break;
        case Kind::Int64:
            integer(Int64, 64, true, Int64Converted);
            break;
        case Kind::UInt8:
            integer(Int32, 8, false, Uint8);
            break;
        case Kind::UInt16:
            integer(Int32, 16, false, Uint16);
            break;
        case Kind::UInt32:
            integer(Int32, 32, false, Uint32);
            break;
        case Kind::UInt64:
            integer(Int64, 64, false, Uint64);
            break;
        case Kind::Float32:
            l.physical = Float;
            break;
        case Kind::Float64:
            l.physical = Double;
            break;
        case Kind::Timestamp:
            l.physical = Int64;
            e.logical.id = LogicalType::Timestamp;
            e.logical.adjustedToUtc = c.utc;
            // Only the label is chosen here. The values are written as they stand, so they must
            // already be in the unit that inMicros announces.
            e.logical.unit = c.inMicros ? Micros : Nanos;
            break;
        case Kind::Duration:
            // What pyarrow writes for durations: plain INT64, the unit living in its own schema.
            l.physical = Int64;
            break;
        case Kind::Date:
            l.physical = Int32;
            e.logical.id = LogicalType::DateType;
            e.convertedType = Date;
            break;
        case Kind::Time:
            l.physical = Int64;
            e.logical.id = LogicalType::Time;
            e.logical.unit = Nanos;
            break;
        case Kind::String:
            l.physical = ByteArray;
            e.logical.id = LogicalType::String;
            e.convertedType = Utf8;
            break;
        case Kind::Binary:
            l.physical = ByteArray;
            break;
        case Kind::Decimal:
            throw ParquetError("column '" + c.name +
                               "': decimal columns are written as text by the caller");
        case Kind::Nested:
            throw ParquetError("column '" + c.name +
                               "': lists, maps and structs cannot be written yet");
    }
    e.type = l.physical;
    return l;
}

// True for kinds whose bytes in memory are already their PLAIN form, so encodePlain can copy them
// whole. Parquet stores little-endian values, and the copy relies on the machine doing the same.
// Bool is packed into bits and the 8 and 16-bit kinds are widened, so they are not listed.
bool identityLayout(Kind kind) {
    switch (kind) {
        case Kind::Int32:
        case Kind::UInt32:
        case Kind::Date:
        case Kind::Int64:
        case Kind::UInt64:
        case Kind::Float32:
        case Kind::Float64:
        case Kind::Timestamp:
        case Kind::Duration:
        case Kind::Time:
            return true;
        default:
            return false;
    }
}

template <typename T>
T load(const std::uint8_t* p) {
    // Copying through memcpy avoids any demand on the alignment of p and compiles to a plain load.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Widens a small integer kind to the INT32 it is stored as.
std::int32_t smallInt(Kind kind, const std::uint8_t* p) {
    switch (kind) {
        case Kind::Int8:
            // The cast keeps the sign: the byte 0xFF becomes -1 here but 255 for UInt8 below.
            return static_cast<std::int8_t>(*p);
        case Kind::UInt8:
            return *p;
        case Kind::Int16:
            return load<std::int16_t>(p);
        case Kind::UInt16:
            return load<std::uint16_t>(p);
        default:
            return 0;
    }
}

// PLAIN encoding of the present rows of [r0, r1) of `c` (values of kind `kind`).
void encodePlain(const Column& c, Kind kind, std::size_t r0, std::size_t r1, std::string& out) {
    const bool nulls = c.hasNulls();
    if (kind == Kind::Bool) {
        // Booleans are packed eight to a byte, the first in the lowest bit: 1, 0, 1, 1 gives
        // 0b1101 = 13. A missing row uses up no bit, and a last byte that is not full is padded
        // with zeros.
        std::uint8_t acc = 0;
        int bit = 0;
        for (std::size_t r = r0; r < r1; ++r) {
            if (!c.isPresent(r)) continue;
            acc |= static_cast<std::uint8_t>((c.values.data()[r] != 0 ? 1 : 0) << bit);
            if (++bit == 8) {
                out.push_back(static_cast<char>(acc));
                acc = 0;
                bit = 0;
            }
        }
        if (bit > 0) out.push_back(static_cast<char>(acc));
        return;
    }
    if (isText(kind)) {
        const auto* offsets = c.values.as<std::int64_t>();
        for (std::size_t r = r0; r < r1; ++r) {
            if (!c.isPresent(r)) continue;
            // Each text is a 4-byte length followed by its characters, without a terminator, so
            // "ab" takes 6 bytes.
            const auto len = static_cast<std::uint32_t>(offsets[r + 1] - offsets[r]);
            out.append(reinterpret_cast<const char*>(&len), 4);
            out.append(reinterpret_cast<const char*>(c.bytes.data()) + offsets[r], len);
        }
        return;
    }
    const auto w = static_cast<std::size_t>(widthOf(kind));
    if (identityLayout(kind)) {
        // Without missing rows the range lies in one piece and one append copies it all. With
        // gaps, the zeros stored under missing rows must be left out, because readers place the
        // values by the definition levels.
        if (!nulls) {
            out.append(reinterpret_cast<const char*>(c.values.data() + r0 * w), (r1 - r0) * w);
            return;
        }
        for (std::size_t r = r0; r < r1; ++r) {
            if (c.isPresent(r))
                out.append(reinterpret_cast<const char*>(c.values.data() + r * w), w);
        }
        return;
    }
    for (std::size_t r = r0; r < r1; ++r) {
        if (!c.isPresent(r)) continue;
        const std::int32_t v = smallInt(kind, c.values.data() + r * w);
        out.append(reinterpret_cast<const char*>(&v), 4);
    }
}

// Min and max of a chunk, in the physical PLAIN form statistics use.
void statistics(const Column& c, Kind kind, std::int32_t physical, std::size_t r0, std::size_t r1,
                std::size_t nulls, Statistics& s) {
    s.nullCount = static_cast<std::int64_t>(nulls);
    // Bounds are left out when no row is present, and for text and booleans; the null count above
    // is still recorded.
    if (nulls == r1 - r0 || isText(kind) || kind == Kind::Bool) return;
    const auto w = static_cast<std::size_t>(widthOf(kind));
    const std::uint8_t* base = c.values.data();
    // Stores a bound as its raw bytes, so the type of the arguments decides the width: it must be
    // the physical type, 4 bytes for INT32 and FLOAT, 8 for INT64 and DOUBLE.
    auto put = [&](auto minV, auto maxV) {
        s.minValue = std::string(reinterpret_cast<const char*>(&minV), sizeof minV);
        s.maxValue = std::string(reinterpret_cast<const char*>(&maxV), sizeof maxV);
    };
    if (kind == Kind::Float32 || kind == Kind::Float64) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        bool any = false;
        for (std::size_t r = r0; r < r1; ++r) {
            if (!c.isPresent(r)) continue;
            // Every float is exact as a double, so one loop serves both kinds and the cast back
            // before writing loses nothing.
            const double v = kind == Kind::Float32 ? static_cast<double>(load<float>(base + r * 4))
                                                   : load<double>(base + r * 8);
            // NaN compares false with everything and has no place in an order, so it does not take
            // part. A chunk holding nothing but NaN gets no bounds.
            if (std::isnan(v)) continue;
            any = true;
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        if (!any) return;
        // Zero bounds are written signed so readers that compare -0.0 and +0.0 stay right.
        if (lo == 0) lo = -0.0;
        if (hi == 0) hi = 0.0;
        if (physical == Float)
            put(static_cast<float>(lo), static_cast<float>(hi));
        else
            put(lo, hi);
        return;
    }
    // All integers go through int64, where a UInt64 of 2^63 or more turns negative. Compared as
    // signed, the values 1 and 2^63 would yield 2^63 as the minimum, hence the separate unsigned
    // comparison.
    const bool isUnsigned =
        kind == Kind::UInt8 || kind == Kind::UInt16 || kind == Kind::UInt32 || kind == Kind::UInt64;
    auto value = [&](std::size_t r) -> std::int64_t {
        const std::uint8_t* p = base + r * w;
        switch (kind) {
            case Kind::Int8:
            case Kind::UInt8:
            case Kind::Int16:
            case Kind::UInt16:
                return smallInt(kind, p);
            case Kind::Int32:
            case Kind::Date:
                return load<std::int32_t>(p);
            case Kind::UInt32:
                return load<std::uint32_t>(p);
            default:
                return load<std::int64_t>(p);
        }
    };
    bool any = false;
    std::int64_t lo = 0, hi = 0;
    for (std::size_t r = r0; r < r1; ++r) {
        if (!c.isPresent(r)) continue;
        const std::int64_t v = value(r);
        // The first present row sets both bounds. Starting from the initial 0 instead would give a
        // chunk of 5 and 9 a minimum it does not contain.
        if (!any) {
            lo = hi = v;
            any = true;
        } else if (isUnsigned) {
            if (static_cast<std::uint64_t>(v) < static_cast<std::uint64_t>(lo)) lo = v;
            if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(hi)) hi = v;
        } else {
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
    }
    // Narrowing keeps the low 32 bits, so a UInt32 bound above 2^31 keeps its bit pattern, just as
    // the values themselves do.
    if (physical == Int32)
        put(static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi));
    else
        put(lo, hi);
}

// ---------------------------------------------------------------- nested columns

// One primitive column of a nested column: its place in the schema and its levels.
struct Leaf {
    // Points into the caller's table, which has to outlive the plan.
    const Nested* node = nullptr;  // Shape::Value
    Layout layout;
    std::vector<std::string> path;
    // The highest levels an entry can have: maxDef counts the optional and repeated steps on the
    // path, maxRep the repeated ones. An entry whose definition level equals maxDef has a value;
    // any lower level says where the path broke off.
    std::uint8_t maxDef = 0;
    std::uint8_t maxRep = 0;
};

// The levels of one leaf over a row range, and which of its values the defined entries take.
struct LeafLevels {
    // One pair per entry, missing values and empty lists included, while `values` has an index
    // only for entries that are defined. The first two therefore always have the same length and
    // the third may be shorter.
    std::vector<std::uint8_t> rep, def;
    std::vector<std::size_t> values;
};

// What the level walk needs to know of a node: the leaves below it, as a range in
// NestedPlan::leaves, and how its entries repeat. The range is contiguous because the schema is
// built depth first.
struct NodeInfo {
    std::size_t firstLeaf = 0, leafCount = 0;
    std::uint8_t repLevel = 0;  // List and Map: the repetition level of their entries
    bool optional = true;
};

// Nesting deeper than this is refused: levels are kept in bytes.
constexpr int kMaxNesting = 100;

// The result of nestedSchema for one column. Nodes are looked up by address, so the nested tree
// must not be copied or changed between building the plan and walking the levels.
struct NestedPlan {
    std::vector<Leaf> leaves;
    std::unordered_map<const Nested*, NodeInfo> info;
};

[[noreturn]] void nestedFault(const std::string& column, const std::string& what) {
    throw ParquetError("column '" + column + "': " + what);
}

// The schema elements of `n` in the standard forms (three-level lists, key_value maps, groups
// for structs), appended in preorder; its leaves go to `plan`.
void nestedSchema(const std::string& column, const Nested& n, const std::string& name,
                  bool optional, std::vector<std::string> path, int def, int rep, int depth,
                  std::vector<SchemaElement>& schema, NestedPlan& plan) {
    using Shape = Nested::Shape;
    // This limit also keeps levels within a byte. A level of nesting adds at most 2 to the
    // definition level, so 100 lists around a value reach 2 * 100 + 1 = 201.
    if (depth > kMaxNesting) nestedFault(column, "nesting is too deep to write");
    // The path is taken by value, so what one field appends does not show up in its siblings'
    // paths.
    path.push_back(name);
    NodeInfo info;
    info.optional = optional;
    info.firstLeaf = plan.leaves.size();
    // An optional node has one more state than a required one, absent, and so takes one definition
    // level of its own.
    if (optional) ++def;
    SchemaElement e;
    e.name = name;
    e.repetition = optional ? Optional : Required;
    switch (n.shape) {
        case Shape::Value: {
            if (!n.values) nestedFault(column, "a value level without values");
            const Kind kind = n.values->kind;
            if (kind == Kind::Nested || n.values->dictionary)
                nestedFault(column, "a value level must hold plain values");
            Leaf leaf;
            leaf.node = &n;
            leaf.layout = layoutFor(*n.values, kind);
            // The value column may carry a name and an optional flag of its own; the place in the
            // tree decides, so both are replaced.
            leaf.layout.element.name = name;
            leaf.layout.element.repetition = e.repetition;
            leaf.path = path;
            leaf.maxDef = static_cast<std::uint8_t>(def);
            leaf.maxRep = static_cast<std::uint8_t>(rep);
            schema.push_back(leaf.layout.element);
            plan.leaves.push_back(std::move(leaf));
            break;
        }
        case Shape::Struct: {
            if (n.children.empty()) nestedFault(column, "a struct needs at least one field");
            // The schema is a flat list in which a group is followed by its children, so the group
            // must be pushed before the recursion and with the right child count.
            e.numChildren = static_cast<std::int32_t>(n.children.size());
            schema.push_back(e);
            for (const Nested& child : n.children) {
                if (child.name.empty()) nestedFault(column, "a struct field has no name");
                nestedSchema(column, child, child.name, true, path, def, rep, depth + 1, schema,
                             plan);
            }
            break;
        }
        case Shape::List: {
            if (n.children.size() != 1) nestedFault(column, "a list needs one element level");
            e.numChildren = 1;
            e.convertedType = ListConverted;
            e.logical.id = LogicalType::List;
            schema.push_back(e);
            SchemaElement group;
            group.name = "list";
            group.repetition = Repeated;
            group.numChildren = 1;
            schema.push_back(group);
            path.push_back("list");
            info.repLevel = static_cast<std::uint8_t>(rep + 1);
            // The repeated group takes one definition and one repetition level. For an optional
            // list of integers the list counts 1, the group 2 and the element 3, so its leaf has
            // maxDef 3 and maxRep 1.
            nestedSchema(column, n.children[0], "element", true, path, def + 1, rep + 1,
                         depth + 1, schema, plan);
            break;
        }
        case Shape::Map: {
            // Entries are a struct of the key and, optionally, a value. That struct does not
            // appear in the schema itself, since the repeated key_value group stands in its place.
            if (n.children.size() != 1 || n.children[0].shape != Shape::Struct ||
                n.children[0].children.empty() || n.children[0].children.size() > 2) {
                nestedFault(column, "a map needs entries of a key and a value");
            }
            const Nested& entries = n.children[0];
            e.numChildren = 1;
            e.convertedType = MapConverted;
            e.logical.id = LogicalType::Map;
            schema.push_back(e);
            SchemaElement group;
            group.name = "key_value";
            group.repetition = Repeated;
            group.numChildren = static_cast<std::int32_t>(entries.children.size());
            schema.push_back(group);
            path.push_back("key_value");
            info.repLevel = static_cast<std::uint8_t>(rep + 1);
            // The entries struct is skipped by the recursion, yet the level walk visits it and
            // looks it up, so its info is recorded by hand. It is not optional: the repeated group
            // has already been counted.
            NodeInfo entryInfo;
            entryInfo.optional = false;
            entryInfo.firstLeaf = plan.leaves.size();
            nestedSchema(column, entries.children[0], "key", false, path, def + 1, rep + 1,
                         depth + 1, schema, plan);
            if (entries.children.size() > 1) {
                nestedSchema(column, entries.children[1], "value", true, path, def + 1, rep + 1,
                             depth + 1, schema, plan);
            }
            entryInfo.leafCount = plan.leaves.size() - entryInfo.firstLeaf;
            plan.info[&entries] = entryInfo;
            break;
        }
    }
    // Only after the children have added their leaves is the count known.
    info.leafCount = plan.leaves.size() - info.firstLeaf;
    plan.info[&n] = info;
}

// Checks that every level's counts, offsets and values agree, so the level walk stays in bounds.
void checkNested(const std::string& column, const Nested& n, int depth) {
    using Shape = Nested::Shape;
    if (depth > kMaxNesting) nestedFault(column, "nesting is too deep to write");
    // An empty validity vector means that everything is present, so only a vector that is neither
    // empty nor long enough is refused.
    if (!n.valid.empty() && n.valid.size() < n.count)
        nestedFault(column, "a level has fewer validity entries than instances");
    switch (n.shape) {
        case Shape::Value: {
            if (!n.values || n.values->rows < n.count)
                nestedFault(column, "a value level holds fewer values than instances");
            const Column& c = *n.values;
            // Text needs one offset more than it has rows, so 10 rows take 88 bytes and 10 rows of
            // int64 take 80.
            const std::size_t need = isText(c.kind) ? (c.rows + 1) * 8
                                                    : c.rows * static_cast<std::size_t>(
                                                                   std::max(0, widthOf(c.kind)));
            if (c.values.size() < need || (!c.valid.empty() && c.valid.size() < c.rows))
                nestedFault(column, "a value level holds fewer values than instances");
            if (isText(c.kind)) {
                const auto* o = c.values.as<std::int64_t>();
                for (std::size_t r = 0; r < c.rows; ++r) {
                    // Offsets must start at 0 or above, never fall and stay within the characters.
                    // A single text is limited to the largest int32, since its length is written
                    // in 4 bytes.
                    if (o[r] < 0 || o[r + 1] < o[r] ||
                        static_cast<std::size_t>(o[r + 1]) > c.bytes.size() ||
                        o[r + 1] - o[r] > std::numeric_limits<std::int32_t>::max()) {
                        nestedFault(column, "inconsistent text offsets");
                    }
                }
            }
            return;
        }
        case Shape::Struct:
            for (const Nested& child : n.children) {
                // The walk uses the same index for a struct and for its fields, so their counts
                // have to be equal.
                if (child.count != n.count)
                    nestedFault(column, "a struct field has another count than its struct");
                checkNested(column, child, depth + 1);
            }
            return;
        case Shape::List:
        case Shape::Map: {
            if (n.offsets.size() != n.count + 1 || n.children.size() != 1)
                nestedFault(column, "a list level has inconsistent offsets");
            for (std::size_t i = 0; i < n.count; ++i) {
                if (n.offsets[i] < 0 || n.offsets[i + 1] < n.offsets[i])
                    nestedFault(column, "a list level has inconsistent offsets");
            }
            // Because the offsets never fall, the last one is the largest, and this single test
            // covers all of them. It is also the only test a level with no instances gets on its
            // one offset.
            if (static_cast<std::size_t>(n.offsets[n.count]) > n.children[0].count)
                nestedFault(column, "a list level has inconsistent offsets");
            checkNested(column, n.children[0], depth + 1);
            return;
        }
    }
}

// Turns nested values into repetition and definition levels, one call of emit per row, for all
// leaves of a column together. An optional list column with the rows [7, missing], [] and a
// missing row yields the (repetition, definition) pairs (0,3), (1,2), (0,1), (0,0), and only the
// first has a value. It keeps references to the name, the plan and the output, which must outlive
// it.
class LevelWalk {
public:
    LevelWalk(const std::string& column, const NestedPlan& plan, std::vector<LeafLevels>& out)
        : column_(column), plan_(plan), out_(out) {}

    void emit(const Nested& n, std::size_t i, std::uint8_t rep, std::uint8_t def) {
        using Shape = Nested::Shape;
        const NodeInfo& info = plan_.info.at(&n);
        bool present = n.isPresent(i);
        // A value can be marked missing on the node or in its column; either is enough.
        if (present && n.shape == Shape::Value) present = n.values->isPresent(i);
        if (info.optional) {
            if (!present) {
                undefined(info, rep, def);
                return;
            }
            // Presence is worth one level. Being passed by value, def is unchanged for the caller
            // and so for the siblings.
            ++def;
        } else if (!present) {
            nestedFault(column_, "map keys cannot be missing");
        }
        switch (n.shape) {
            case Shape::Value: {
                LeafLevels& l = out_[info.firstLeaf];
                l.rep.push_back(rep);
                l.def.push_back(def);
                // Remembers which value belongs to this entry; gather later picks the values in
                // this order.
                l.values.push_back(i);
                return;
            }
            case Shape::Struct:
                for (const Nested& child : n.children) emit(child, i, rep, def);
                return;
            case Shape::List:
            case Shape::Map: {
                const auto from = static_cast<std::size_t>(n.offsets[i]);
                const auto to = static_cast<std::size_t>(n.offsets[i + 1]);
                // An empty list is present but has no entries, so def stays one below the level of
                // its repeated group. That is what sets [] apart from a list with a missing
                // element.
                if (from == to) {
                    undefined(info, rep, def);  // an empty list
                    return;
                }
                // The first entry passes on the level it was given, because it continues whatever
                // started further out; the others repeat at this list. For [[1, 2], [3]] the
                // repetition levels are 0, 2, 1.
                for (std::size_t j = from; j < to; ++j)
                    emit(n.children[0], j, j == from ? rep : info.repLevel,
                         static_cast<std::uint8_t>(def + 1));
                return;
            }
        }
    }

private:
    void undefined(const NodeInfo& info, std::uint8_t rep, std::uint8_t def) {
        // Each leaf below the gap gets an entry, though none has a value. Otherwise the columns of
        // a struct would fall out of step and readers could not put the rows together again.
        for (std::size_t k = 0; k < info.leafCount; ++k) {
            LeafLevels& l = out_[info.firstLeaf + k];
            l.rep.push_back(rep);
            l.def.push_back(def);
        }
    }
    const std::string& column_;
    const NestedPlan& plan_;
    std::vector<LeafLevels>& out_;
};

// The defined values of a leaf, in level order, as a column without gaps.
Column gather(const Column& source, const std::vector<std::size_t>& rows) {
    Column c;
    c.name = source.name;
    c.kind = source.kind;
    c.utc = source.utc;
    // With no gaps left and no validity bytes, encodePlain can take the fast copy for most
    // fixed-width kinds. The schema element was made from the source column, so this flag does not
    // reach the file.
    c.optional = false;
    c.rows = rows.size();
    if (isText(c.kind)) {
        c.values = Buffer::allocate((rows.size() + 1) * 8);
        auto* o = c.values.mutableAs<std::int64_t>();
        const auto* so = source.values.as<std::int64_t>();
        std::size_t total = 0;
        // The total is measured first, so the characters are allocated once. With offsets 0, 2, 2,
        // 5 and rows 0 and 2 it comes to 5, and the new offsets are 0, 2, 5.
        for (std::size_t k = 0; k < rows.size(); ++k)
            total += static_cast<std::size_t>(so[rows[k] + 1] - so[rows[k]]);
        c.bytes = Buffer::allocate(total);
        std::size_t used = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const auto len = static_cast<std::size_t>(so[rows[k] + 1] - so[rows[k]]);
            // If all texts are empty the buffer was never allocated and its pointer is null, which
            // memcpy must not be given.
            if (len > 0)
                std::memcpy(c.bytes.mutableData() + used, source.bytes.data() + so[rows[k]], len);
            used += len;
            // Only the end of each text is set; the first offset is 0 because allocate clears the
            // memory.
            o[k + 1] = static_cast<std::int64_t>(used);
        }
        return c;
    }
    const auto w = static_cast<std::size_t>(widthOf(c.kind));
    c.values = Buffer::allocate(rows.size() * w);
    for (std::size_t k = 0; k < rows.size(); ++k)
        std::memcpy(c.values.mutableData() + k * w, source.values.data() + rows[k] * w, w);
    return c;
}

// The distinct texts of a chunk, each given its index on first sight: open addressing over
// entry numbers with each entry's hash kept beside it, so a probe compares bytes only when the
// hashes agree and growing never hashes a text again.
class TextDictionary {
public:
    // Has to run before the first insert, since a new object has no slots to probe. The slot count
    // must remain a power of two, or masking would not reach every slot.
    void clear() {
        entries_.clear();
        hashes_.clear();
        slots_.assign(1024, 0);
        mask_ = slots_.size() - 1;
    }

    // The entry's index, and whether it is new.
    std::pair<std::uint32_t, bool> insert(std::string_view v) {
        const std::uint64_t h = hash(v);
        std::size_t at = static_cast<std::size_t>(h) & mask_;
        while (true) {
            // Slots hold the entry number plus one, so that 0 can mean empty. The loop ends
            // because at most half of the slots are in use.
            const std::uint32_t slot = slots_[at];
            if (slot == 0) break;
            const std::uint32_t e = slot - 1;
            if (hashes_[e] == h && entries_[e] == v) return {e, false};
            at = (at + 1) & mask_;
        }
        const auto e = static_cast<std::uint32_t>(entries_.size());
        // Only the view is kept, not the characters: the column's bytes must stay where they are
        // while the dictionary is in use.
        entries_.push_back(v);
        hashes_.push_back(h);
        slots_[at] = e + 1;
        // At most half full: probes stay short.
        if (2 * entries_.size() > slots_.size()) grow();
        return {e, true};
    }

    const std::vector<std::string_view>& entries() const { return entries_; }

private:
    // A multiply-fold hash read in whole words (the last one overlapping): no call per text.
    static std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
        // The full 128-bit product is folded by xoring its halves, so the high bits of the input
        // also reach the low bits, which pick the slot.
        const unsigned __int128 m = static_cast<unsigned __int128>(a ^ 0xA0761D6478BD642Full) *
                                    (b ^ 0xE7037ED1A0B428DBull);
        return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
    }
    static std::uint64_t word(const char* p) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        return x;
    }
    static std::uint64_t half(const char* p) {
        std::uint32_t x;
        std::memcpy(&x, p, 4);
        return x;
    }
    static std::uint64_t hash(std::string_view v) {
        const char* p = v.data();
        std::size_t n = v.size();
        // Starting from the length separates texts whose sampled bytes agree, such as "ab" and
        // "abb" in the shortest case below. The hash never reaches the file: entries are numbered
        // by first sight, so another hash would give the same bytes.
        std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
        if (n > 8) {
            // The loop leaves 1 to 8 bytes, and the final word is read so that it ends with the
            // text. For 11 bytes it reads bytes 0 to 7 and then 3 to 10, never past the end.
            while (n > 8) {
                h = mix(h, word(p));
                p += 8;
                n -= 8;
            }
            return mix(h, word(p + n - 8));
        }
        // Two 4-byte reads cover 4 to 8 bytes, overlapping when there are fewer than 8: for 5
        // bytes they take 0 to 3 and 1 to 4.
        if (n >= 4) return mix(h, (half(p) << 32) | half(p + n - 4));
        if (n > 0) {
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            return mix(h, (std::uint64_t{u[0]} << 16) | (std::uint64_t{u[n / 2]} << 8) | u[n - 1]);
        }
        return mix(h, 0);
    }

    // The kept hashes place every entry again without reading its text.
    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        mask_ = slots_.size() - 1;
        // Entries are known to be distinct, so the first free slot will do and nothing has to be
        // compared.
        for (std::uint32_t e = 0; e < entries_.size(); ++e) {
            std::size_t at = static_cast<std::size_t>(hashes_[e]) & mask_;
            while (slots_[at] != 0) at = (at + 1) & mask_;
            slots_[at] = e + 1;
        }
    }

    std::vector<std::string_view> entries_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::uint32_t> slots_;   // entry + 1; 0 = empty
    std::size_t mask_ = 0;
};

// Writes the pages of one column chunk and adds up their sizes. The totals start at zero and are
// never reset, so every chunk needs a new ChunkWriter.
class ChunkWriter {
public:
    ChunkWriter(Sink& sink, const WriteOptions& options, std::int32_t codec)
        : sink_(sink), options_(options), codec_(codec) {}

    ColumnChunk write(const Column& c, const Layout& layout, std::size_t r0, std::size_t r1);
    ColumnChunk writeLeaf(const Leaf& leaf, const LeafLevels& levels);

private:
    std::uint64_t writePage(PageHeader header, const std::string& body);
    bool buildDictionary(const Column& c, std::size_t r0, std::size_t r1);

    Sink& sink_;
    const WriteOptions& options_;
    std::int32_t codec_;
    std::uint64_t compressedTotal_ = 0;
    std::uint64_t uncompressedTotal_ = 0;
    std::string compressed_;
    // Text dictionary of the chunk: entry per distinct value, index per present row.
    TextDictionary dictionary_;
    std::vector<std::uint32_t> indices_;
};

// Compresses one page, completes its header and writes both. Returns the offset where the header
// starts, which is what the chunk's metadata refers to. The header is taken by value, as the sizes
// and checksum are filled in here.
std::uint64_t ChunkWriter::writePage(PageHeader header, const std::string& body) {
    // Page sizes are signed 32-bit numbers in the header. The compressed size is tested again
    // below, because data that does not compress can come out larger.
    if (body.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw ParquetError("a page would exceed 2 GiB");
    }
    compressed_.clear();
    compression::compress(codec_, reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                          compressed_);
    if (compressed_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw ParquetError("a page would exceed 2 GiB");
    }
    header.uncompressedSize = static_cast<std::int32_t>(body.size());
    header.compressedSize = static_cast<std::int32_t>(compressed_.size());
    if (options_.pageChecksums) {
        // The checksum covers the bytes as stored, after compression, so a reader can test a page
        // before unpacking it.
        header.crc = static_cast<std::int32_t>(compression::crc32(
            reinterpret_cast<const std::uint8_t*>(compressed_.data()), compressed_.size()));
    }
    const std::string head = writePageHeader(header);
    const std::uint64_t at = sink_.offset();
    sink_.write(head.data(), head.size());
    sink_.write(compressed_.data(), compressed_.size());
    // The header counts in both totals, and its size is the same in each since it is not
    // compressed.
    compressedTotal_ += head.size() + compressed_.size();
    uncompressedTotal_ += head.size() + body.size();
    return at;
}

// Tries to give each present text of [r0, r1) a dictionary index. On false the dictionary and the
// indices are left half filled and must not be used; the caller then writes the texts PLAIN. On
// true, indices_ holds one index per present row, in row order.
bool ChunkWriter::buildDictionary(const Column& c, std::size_t r0, std::size_t r1) {
    const std::size_t rows = r1 - r0;
    dictionary_.clear();
    indices_.resize(rows);
    std::size_t bytes = 0;
    std::size_t seen = 0;
    const auto* offsets = c.values.as<std::int64_t>();
    const char* chars = reinterpret_cast<const char*>(c.bytes.data());
    const std::uint8_t* valid = c.valid.empty() ? nullptr : c.valid.data();
    // A sample that is mostly distinct ends the attempt early when the number of distinct texts
    // it points to (from its repeats, as in the birthday problem: S^2 / 2 repeats) would outgrow
    // the page several times over. Texts drawn from a pool of some ten thousand repeat often
    // enough in the sample to keep their dictionary.
    constexpr std::size_t kSample = 4096;
    for (std::size_t r = r0; r < r1; ++r) {
        if (valid != nullptr && valid[r] == 0) continue;
        const std::string_view v(chars + offsets[r],
                                 static_cast<std::size_t>(offsets[r + 1] - offsets[r]));
        const auto [entry, inserted] = dictionary_.insert(v);
        if (inserted) {
            // The 4 is the length in front of each entry, so this sum is the exact size of the
            // dictionary page before compression.
            bytes += v.size() + 4;
            // Text whose distinct values outgrow a page is written PLAIN, as pyarrow does.
            if (bytes > options_.pageBytes) return false;
        }
        indices_[seen++] = entry;
        if (seen == kSample) {
            // With 4000 distinct texts among 4096, 96 repeats point to a pool of 4096 * 4096 /
            // 192, about 87,400. At 64 bytes each that is some 5.6 MB, above four pages of 1 MiB,
            // so a chunk with at least that many rows gives up here.
            const double distinct = static_cast<double>(dictionary_.entries().size());
            const double repeats = static_cast<double>(seen) - distinct;
            const double pool = repeats > 0 ? static_cast<double>(seen) * static_cast<double>(seen) /
                                                  (2 * repeats)
                                            : static_cast<double>(rows);
            const double perEntry = static_cast<double>(bytes) / distinct;
            if (std::min(pool, static_cast<double>(rows)) * perEntry >
                4.0 * static_cast<double>(options_.pageBytes)) {
                return false;
            }
        }
    }
    // Cut down to the present rows; missing ones were given no index.
    indices_.resize(seen);
    return true;
}

// Writes rows [r0, r1) of a flat column as an optional dictionary page and then data pages, and
// returns the metadata for the footer. Row numbers are those of the whole column, while `present`
// counts from r0.
ColumnChunk ChunkWriter::write(const Column& c, const Layout& layout, std::size_t r0,
                               std::size_t r1) {
    const Kind kind = c.dictionary ? c.dictionary->kind : c.kind;
    const std::size_t rows = r1 - r0;
    ColumnChunk chunk;
    ColumnMetaData& m = chunk.meta.emplace();
    m.type = layout.physical;
    m.path = {c.name};
    m.codec = codec_;
    // Missing rows are included in this count; the statistics say how many there are.
    m.numValues = static_cast<std::int64_t>(rows);

    // Missing rows: codes of -1 for categories, else the validity bytes.
    std::vector<std::uint8_t> present;
    std::size_t nulls = 0;
    const std::int32_t* codes = c.dictionary ? c.values.as<std::int32_t>() : nullptr;
    // If nothing can be missing, `present` stays empty, and the page loop takes that as the sign
    // that every row is there.
    if (codes != nullptr || c.hasNulls()) {
        present.resize(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            const bool p = codes != nullptr ? codes[r0 + i] >= 0 : c.isPresent(r0 + i);
            present[i] = p ? 1 : 0;
            nulls += p ? 0 : 1;
        }
    }
    if (!c.optional && nulls > 0)
        throw ParquetError("column '" + c.name + "' is required but has missing values");

    std::size_t dictionarySize = 0;
    bool useDictionary = false;
    if (codes != nullptr) {
        // Categories bring their own dictionary, which is used whatever its size and written in
        // full for every row group, even when the group uses few of its entries.
        useDictionary = true;
        dictionarySize = c.dictionary->rows;
    } else if (isText(kind) && rows > 0) {
        useDictionary = buildDictionary(c, r0, r1);
        dictionarySize = dictionary_.entries().size();
    }

    std::string body;
    std::vector<std::int32_t> encodings;
    if (useDictionary) {
        if (codes != nullptr) {
            encodePlain(*c.dictionary, kind, 0, c.dictionary->rows, body);
        } else {
            for (const auto& e : dictionary_.entries()) {
                const auto len = static_cast<std::uint32_t>(e.size());
                body.append(reinterpret_cast<const char*>(&len), 4);
                body.append(e.data(), e.size());
            }
        }
        PageHeader h;
        h.type = DictionaryPage;
        h.dictionary = DictionaryPageHeader{static_cast<std::int32_t>(dictionarySize), Plain};
        // The dictionary page has to come before the data pages that refer to it.
        m.dictionaryPageOffset = static_cast<std::int64_t>(writePage(h, body));
        encodings.push_back(Plain);
    }

    // Rows per page, for pages of about the size asked.
    const std::size_t pageBytes = std::max<std::size_t>(options_.pageBytes, 64);
    // Bits per index, taken from the highest index: 5 entries go up to 4, which needs 3 bits. At
    // least one bit is used, even for a dictionary with a single entry or none.
    const int indexWidth =
        useDictionary
            ? std::max(1, encoding::bitWidthFor(dictionarySize > 0 ? dictionarySize - 1 : 0))
            : 0;
    // Zero is kept for text, which is cut by measured size. The other cases cannot reach it, as
    // the page size is at least 64 bytes and no value counts for more than 8. With 1 MiB pages,
    // int64 gets 131,072 rows per page and int8, stored in 4 bytes, 262,144.
    std::size_t step;
    if (useDictionary)
        step = pageBytes * 8 / static_cast<std::size_t>(indexWidth);
    else if (kind == Kind::Bool)
        step = pageBytes * 8;
    else if (isText(kind))
        step = 0;  // cut by size below
    else
        step = pageBytes / static_cast<std::size_t>(widthOf(kind) < 4 ? 4 : widthOf(kind));
    step = std::min(step, kMaxPageRows);

    const auto* offsets = isText(kind) && !useDictionary ? c.values.as<std::int64_t>() : nullptr;
    // Runs on across pages, because indices_ has entries only for present rows and cannot be
    // addressed by row number.
    std::size_t usedIndex = 0;  // into indices_ for text dictionaries
    std::vector<std::uint32_t> pageIndices;
    bool first = true;
    std::size_t p0 = r0;
    // The test of `first` gives an empty range one empty page, so dataPageOffset is always set.
    while (p0 < r1 || first) {
        std::size_t p1;
        if (step > 0) {
            p1 = std::min(r1, p0 + step);
        } else {
            p1 = p0;
            // Rows are added while the page is still below its target, so the last text may carry
            // it over. The first row always fits, since 0 is below any target; a text larger than
            // a page thus still moves the loop forward.
            while (p1 < r1 && p1 - p0 < kMaxPageRows &&
                   static_cast<std::size_t>(offsets[p1] - offsets[p0]) + 4 * (p1 - p0) <
                       pageBytes) {
                ++p1;
            }
        }
        const std::size_t n = p1 - p0;
        body.clear();
        // Definition levels exist only for optional columns: 1 for present and 0 for missing,
        // run-length encoded behind a 4-byte length. A required column starts directly with its
        // values.
        if (c.optional) {
            std::string levels;
            if (present.empty()) {
                // One run of present rows.
                if (n > 0) {
                    // The count is shifted left because a low bit of 0 marks a repeated run. For
                    // 1000 rows the header is 2000, written as D0 0F, and the byte 01 is the value
                    // repeated.
                    std::uint64_t header = static_cast<std::uint64_t>(n) << 1;
                    while (header >= 0x80) {
                        levels.push_back(static_cast<char>((header & 0x7F) | 0x80));
                        header >>= 7;
                    }
                    levels.push_back(static_cast<char>(header));
                    levels.push_back('\1');
                }
            } else {
                encoding::rleEncode(present.data() + (p0 - r0), n, 1, levels);
            }
            const auto len = static_cast<std::uint32_t>(levels.size());
            body.append(reinterpret_cast<const char*>(&len), 4);
            body += levels;
        }
        std::int32_t pageEncoding = Plain;
        if (useDictionary) {
            pageEncoding = RleDictionary;
            pageIndices.clear();
            for (std::size_t r = p0; r < p1; ++r) {
                if (codes != nullptr) {
                    // Missing rows have no index; the definition levels already account for them.
                    if (codes[r] >= 0) pageIndices.push_back(static_cast<std::uint32_t>(codes[r]));
                } else if (c.isPresent(r)) {
                    pageIndices.push_back(indices_[usedIndex++]);
                }
            }
            // Index data starts with one byte giving the bit width and, unlike the levels, has no
            // length in front.
            body.push_back(static_cast<char>(indexWidth));
            encoding::rleEncode(pageIndices.data(), pageIndices.size(), indexWidth, body);
        } else {
            encodePlain(c, kind, p0, p1, body);
        }
        PageHeader h;
        h.type = DataPage;
        h.data = DataPageHeader{static_cast<std::int32_t>(n), pageEncoding, Rle, Rle};
        const std::uint64_t at = writePage(h, body);
        // Only the first data page is recorded; readers find the others by going from header to
        // header.
        if (first) m.dataPageOffset = static_cast<std::int64_t>(at);
        if (std::find(encodings.begin(), encodings.end(), pageEncoding) == encodings.end()) {
            encodings.push_back(pageEncoding);
        }
        first = false;
        p0 = p1;
        if (n == 0) break;
    }
    encodings.push_back(Rle);
    m.encodings = encodings;
    m.totalCompressedSize = static_cast<std::int64_t>(compressedTotal_);
    m.totalUncompressedSize = static_cast<std::int64_t>(uncompressedTotal_);
    // The chunk begins with the dictionary page when there is one.
    chunk.fileOffset = m.dictionaryPageOffset.value_or(m.dataPageOffset);
    if (options_.statistics) {
        Statistics s;
        // For categories `values` holds codes, not values, and their order says nothing about the
        // order of the texts or numbers, so only the null count is given.
        if (codes != nullptr) {
            s.nullCount = static_cast<std::int64_t>(nulls);
        } else {
            statistics(c, kind, layout.physical, r0, r1, nulls, s);
        }
        m.statistics = s;
    }
    return chunk;
}

// Writes one leaf of a nested column from its levels, always PLAIN and without statistics or a
// dictionary. Two positions move along together: l0 counts level entries and v0 the values, which
// are fewer wherever something is missing or empty.
ColumnChunk ChunkWriter::writeLeaf(const Leaf& leaf, const LeafLevels& levels) {
    const Column& source = *leaf.node->values;
    const Kind kind = source.kind;
    const Column flat = gather(source, levels.values);
    const std::size_t total = levels.def.size();
    ColumnChunk chunk;
    ColumnMetaData& m = chunk.meta.emplace();
    m.type = leaf.layout.physical;
    m.path = leaf.path;
    m.codec = codec_;
    // Counts level entries, not rows: a row with a list of three adds 3, and an empty list adds 1.
    m.numValues = static_cast<std::int64_t>(total);

    const int repWidth = encoding::bitWidthFor(leaf.maxRep);
    const int defWidth = encoding::bitWidthFor(leaf.maxDef);
    // Levels per page: pages start where a row starts (repetition level 0).
    const std::size_t step =
        std::min(kMaxPageRows, std::max<std::size_t>(options_.pageBytes, 64) /
                                   static_cast<std::size_t>(std::max(4, widthOf(kind))));
    const auto* textOffsets = isText(kind) ? flat.values.as<std::int64_t>() : nullptr;
    std::string body;
    std::string levelBytes;
    std::size_t l0 = 0;
    std::size_t v0 = 0;
    bool first = true;
    while (l0 < total || first) {
        std::size_t l1 = l0;
        std::size_t v1 = v0;
        std::size_t bytes = 0;
        while (l1 < total) {
            // A page ends only before an entry that starts a row, so a row is never split, and one
            // very long list may make a page far larger than asked. Requiring l1 > l0 ensures that
            // each page takes at least one entry.
            if (l1 > l0 && levels.rep[l1] == 0 && (l1 - l0 >= step || bytes >= options_.pageBytes))
                break;
            // Only fully defined entries have a value in `flat`, so only these move v1. The pairs
            // (0,3), (1,2), (0,1), (0,0) with maxDef 3 are four entries but one value.
            if (levels.def[l1] == leaf.maxDef) {
                if (textOffsets != nullptr)
                    bytes += static_cast<std::size_t>(textOffsets[v1 + 1] - textOffsets[v1]) + 4;
                ++v1;
            }
            ++l1;
        }
        const std::size_t n = l1 - l0;
        body.clear();
        // Repetition levels come first, then definition levels, then values. Readers rely on this
        // order and leave out a part whose highest level is 0, so it must be left out here too.
        if (leaf.maxRep > 0) {
            levelBytes.clear();
            encoding::rleEncode(levels.rep.data() + l0, n, repWidth, levelBytes);
            const auto len = static_cast<std::uint32_t>(levelBytes.size());
            body.append(reinterpret_cast<const char*>(&len), 4);
            body += levelBytes;
        }
        if (leaf.maxDef > 0) {
            levelBytes.clear();
            encoding::rleEncode(levels.def.data() + l0, n, defWidth, levelBytes);
            const auto len = static_cast<std::uint32_t>(levelBytes.size());
            body.append(reinterpret_cast<const char*>(&len), 4);
            body += levelBytes;
        }
        // The range is in values, not in level entries, because gather has already closed the
        // gaps.
        encodePlain(flat, kind, v0, v1, body);
        PageHeader h;
        h.type = DataPage;
        h.data = DataPageHeader{static_cast<std::int32_t>(n), Plain, Rle, Rle};
        const std::uint64_t at = writePage(h, body);
        if (first) m.dataPageOffset = static_cast<std::int64_t>(at);
        first = false;
        l0 = l1;
        v0 = v1;
        if (n == 0) break;
    }
    m.encodings = {Plain, Rle};
    m.totalCompressedSize = static_cast<std::int64_t>(compressedTotal_);
    m.totalUncompressedSize = static_cast<std::int64_t>(uncompressedTotal_);
    chunk.fileOffset = m.dataPageOffset;
    return chunk;
}

std::int32_t codecOf(Compression c) {
    switch (c) {
        case Compression::None:
            return Uncompressed;
        case Compression::Snappy:
            return Snappy;
        case Compression::Gzip:
            return Gzip;
        case Compression::Zstd:
            return Zstd;
    }
    return Snappy;
}

// Checks sizes, codes and offsets up front, since the encoders index into the buffers without
// tests of their own.
void checkTable(const Table& t) {
    for (const Column& c : t.columns) {
        const Kind kind = c.dictionary ? c.dictionary->kind : c.kind;
        if (c.rows != t.rows)
            throw ParquetError("column '" + c.name + "' has a different row count than the table");
        if (kind == Kind::Nested) {
            if (!c.nested || c.nested->count != c.rows)
                throw ParquetError("column '" + c.name + "' holds fewer values than rows");
            checkNested(c.name, *c.nested, 0);
            continue;
        }
        // For 10 rows this is 40 bytes of codes, 88 bytes of text offsets, or 10 times the width
        // of the kind.
        const std::size_t need = c.dictionary   ? c.rows * 4
                                 : isText(kind) ? (c.rows + 1) * 8
                                                : c.rows * static_cast<std::size_t>(widthOf(kind));
        if (c.values.size() < need || (!c.valid.empty() && c.valid.size() < c.rows)) {
            throw ParquetError("column '" + c.name + "' holds fewer values than rows");
        }
        if (c.dictionary) {
            const auto* codes = c.values.as<std::int32_t>();
            for (std::size_t r = 0; r < c.rows; ++r) {
                // Only the upper end is tested: any negative code counts as a missing row.
                if (codes[r] >= static_cast<std::int64_t>(c.dictionary->rows)) {
                    throw ParquetError("column '" + c.name + "' has a code beyond its categories");
                }
            }
        }
        if (isText(kind) && !c.dictionary) {
            const auto* o = c.values.as<std::int64_t>();
            for (std::size_t r = 0; r < c.rows; ++r) {
                if (o[r] < 0 || o[r + 1] < o[r] ||
                    static_cast<std::size_t>(o[r + 1]) > c.bytes.size() ||
                    o[r + 1] - o[r] > std::numeric_limits<std::int32_t>::max()) {
                    throw ParquetError("column '" + c.name + "' has inconsistent text offsets");
                }
            }
        }
    }
}

// Produces the whole file in one pass: the magic bytes, then the row groups column by column, then
// the footer that describes them. The footer goes last because it needs the offsets and sizes that
// are known only once the pages are written.
void writeTable(Sink& sink, const Table& t, const std::vector<KeyValue>& metadata,
                const WriteOptions& options) {
    // Runs before the first byte goes out, so a table that fails these checks leaves the sink
    // untouched.
    checkTable(t);
    FileMetaData meta;
    meta.version = 2;
    meta.numRows = static_cast<std::int64_t>(t.rows);
    meta.createdBy = createdByText();
    meta.keyValues = metadata;
    SchemaElement root;
    root.name = "schema";
    root.numChildren = static_cast<std::int32_t>(t.columns.size());
    meta.schema.push_back(root);
    std::vector<Layout> layouts;
    // Per column: the leaves of a nested column, empty for a flat one.
    std::vector<NestedPlan> plans(t.columns.size());
    std::size_t leafColumns = 0;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const Column& c = t.columns[i];
        if (c.kind == Kind::Nested) {
            // A placeholder, so that layouts[i] still belongs to column i; nested columns use
            // plans[i] instead.
            layouts.emplace_back();
            nestedSchema(c.name, *c.nested, c.name, c.optional, {}, 0, 0, 0, meta.schema,
                         plans[i]);
            leafColumns += plans[i].leaves.size();
            continue;
        }
        layouts.push_back(layoutFor(c, c.dictionary ? c.dictionary->kind : c.kind));
        meta.schema.push_back(layouts.back().element);
        ++leafColumns;
    }
    // Counts leaves, not table columns: a struct of three numbers stands for three stored columns.
    meta.columnOrders = leafColumns;

    sink.write("PAR1", 4);
    const std::int32_t codec = codecOf(options.compression);
    // At least one row per group, or the loop below would never advance.
    const std::size_t groupRows = std::max<std::size_t>(1, options.rowGroupRows);
    // 2,500,000 rows with the default group size give groups of 1,048,576, 1,048,576 and 402,848
    // rows. A table without rows gets no group at all, and its file holds just the schema.
    for (std::size_t r0 = 0; r0 < t.rows; r0 += groupRows) {
        const std::size_t r1 = std::min(t.rows, r0 + groupRows);
        RowGroup g;
        g.numRows = static_cast<std::int64_t>(r1 - r0);
        g.ordinal = static_cast<std::int16_t>(meta.rowGroups.size());
        g.fileOffset = static_cast<std::int64_t>(sink.offset());
        std::int64_t compressed = 0;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const Column& c = t.columns[i];
            if (c.kind == Kind::Nested) {
                // Levels are made afresh for each row group. One walk fills them for all leaves,
                // which are then written one after another, as the pages of a chunk must lie
                // together.
                std::vector<LeafLevels> levels(plans[i].leaves.size());
                LevelWalk walk(c.name, plans[i], levels);
                for (std::size_t r = r0; r < r1; ++r) walk.emit(*c.nested, r, 0, 0);
                for (std::size_t k = 0; k < levels.size(); ++k) {
                    // Chunks follow in the order of the leaves in the schema, which is how readers
                    // match them.
                    ChunkWriter w(sink, options, codec);
                    g.columns.push_back(w.writeLeaf(plans[i].leaves[k], levels[k]));
                    g.totalByteSize += g.columns.back().meta->totalUncompressedSize;
                    compressed += g.columns.back().meta->totalCompressedSize;
                }
                continue;
            }
            ChunkWriter w(sink, options, codec);
            g.columns.push_back(w.write(c, layouts[i], r0, r1));
            g.totalByteSize += g.columns.back().meta->totalUncompressedSize;
            compressed += g.columns.back().meta->totalCompressedSize;
        }
        g.totalCompressedSize = compressed;
        meta.rowGroups.push_back(std::move(g));
    }
    const std::string footer = writeFileMetaData(meta);
    sink.write(footer.data(), footer.size());
    // The footer's length and the closing magic bytes come at the very end, since a reader starts
    // there and steps back by this length to find the footer.
    const auto len = static_cast<std::uint32_t>(footer.size());
    sink.write(&len, 4);
    sink.write("PAR1", 4);
}

// The folder part of a path, for error messages: "a.parquet" gives ".", "/a.parquet" gives "/" and
// "data/a.parquet" gives "data".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

}  // namespace

std::vector<std::uint8_t> writeBuffer(const Table& table, const std::vector<KeyValue>& metadata,
                                      const WriteOptions& options) {
    MemorySink sink;
    try {
        writeTable(sink, table, metadata, options);
    } catch (const std::bad_alloc&) {
        throw ParquetError("not enough memory to write the table");
    }
    // A member of a local object is not moved on return by itself, so without std::move the whole
    // file would be copied.
    return std::move(sink.bytes);
}

void writeFile(const std::string& path, const Table& table, const std::vector<KeyValue>& metadata,
               const WriteOptions& options) {
    static std::atomic<unsigned> counter{0};
    // The process id keeps processes apart and the counter keeps calls and threads within one
    // apart. The name extends the target's own path, so both are in the same folder and the rename
    // need not cross file systems.
    const std::string temp =
        path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // O_EXCL makes the call fail if the name is already taken, so a file of someone else's is
    // never overwritten.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw ParquetError("cannot write in " + folderOf(path) + ": " + std::strerror(errno));
    }
    bool open = true;
    try {
        // The sink is given the final path for its messages, so errors name the file the caller
        // asked for and not the temporary one.
        FileSink sink(fd, path);
        writeTable(sink, table, metadata, options);
        // Must come before fsync, which can only secure bytes that have been handed to the system.
        sink.flush();
        // The data is forced to disk before the rename, so that after a crash the final name does
        // not stand for a file whose contents were never stored.
        if (::fsync(fd) != 0)
            throw ParquetError("cannot write " + path + ": " + std::strerror(errno));
        // Cleared before close, not after: a descriptor whose close failed must not be closed
        // again in the handlers, as its number may already belong to another file.
        open = false;
        if (::close(fd) != 0)
            throw ParquetError("cannot write " + path + ": " + std::strerror(errno));
    } catch (const std::bad_alloc&) {
        if (open) ::close(fd);
        ::unlink(temp.c_str());
        throw ParquetError("not enough memory to write the table");
    } catch (...) {
        // Any other failure removes the temporary file and passes on unchanged; a file already at
        // the target path has not been touched.
        if (open) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // The rename replaces an existing file in one step, so others see either the old file or the
    // complete new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno before the message is built.
        const int err = errno;
        ::unlink(temp.c_str());
        throw ParquetError("cannot write " + path + ": " + std::strerror(err));
    }
}

}  // namespace tarvo::parquet
