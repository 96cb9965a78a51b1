// Reading Parquet files: the footer, the schema, the columns asked for.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "parquet/columns.h"
#include "parquet/format.h"
#include "parquet/table.h"

namespace tarvo::parquet {

namespace {

using namespace format;
using namespace detail;

// Sane limit: a row count beyond it comes from a crafted or damaged file.
constexpr std::uint64_t kMaxRows = (std::uint64_t{1} << 31) - 1;

// Falls back to 16 GiB when the system does not report its memory, so the limits derived from it
// stay usable.
std::uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return std::uint64_t{16} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

// Deeper nesting is crafted: levels are kept in bytes.
constexpr int kMaxDepth = 64;

// One element of a nested field's schema, with the levels its presence and repetition take.
struct SchemaNode {
    // Points into Footer::meta.schema, so that vector must not grow or be replaced while the nodes
    // are in use.
    const SchemaElement* element = nullptr;
    int def = 0;  // the definition level at which this node is present
    int rep = 0;  // the repetition level, counting this node when it is repeated
    bool repeated = false;
    int leaf = -1;  // leaves: index into Footer::nestedLeaves
    std::vector<SchemaNode> children;
};

// A top-level column of the file: a flat leaf or a nested field.
struct Field {
    // Exactly one of the two indexes is set; the other stays -1 and tells the readers which path
    // to take.
    std::string name;
    int flat = -1;  // index into Footer::leaves
    int nested = -1;  // index into Footer::fields
};

// Owns the schema that its leaves and nodes point into. Moving a Footer keeps those pointers good,
// since a moved vector hands over its storage; a copy would still point into the original.
struct Footer {
    FileMetaData meta;
    // File offset of the encoded footer's first byte.
    std::size_t footerStart = 0;
    std::vector<Leaf> leaves;  // the flat columns
    std::vector<Leaf> nestedLeaves;
    std::vector<SchemaNode> fields;  // nested top-level fields
    std::vector<Field> order;        // every top-level column, in the file's order
    std::vector<std::string> notes;  // what was mended, for the caller to tell
};

// The LIST, MAP and MAP_KEY_VALUE annotations, logical or converted.
bool annotatedList(const SchemaElement& e) {
    // The converted type counts only when no logical type is given: an element with any other
    // logical type is not a list, whatever its converted type says.
    return e.logical.id == LogicalType::List ||
           (e.logical.id == LogicalType::None && e.convertedType.value_or(-1) == 3);
}
bool annotatedMap(const SchemaElement& e) {
    const int ct = e.convertedType.value_or(-1);
    return e.logical.id == LogicalType::Map ||
           (e.logical.id == LogicalType::None && (ct == 1 || ct == 2));
}

// Walks the flat schema depth first. The shared `i` moves on by one per element and `leafCount` by
// one per leaf, while `def` and `rep` are copies, so siblings start from their parent's levels. An
// optional list group, its repeated group and an optional element get definition levels 1, 2 and
// 3, and repetition levels 0, 1 and 1.
SchemaNode parseNode(Footer& f, std::size_t& i, std::size_t& leafCount, int def, int rep,
                     const std::string& path, int depth) {
    const auto& schema = f.meta.schema;
    // The child counts come from the file, so the recursion may run past the last element; this
    // check must precede the access.
    if (i >= schema.size())
        throw ParquetError("malformed file footer: the schema's field count is wrong");
    if (depth > kMaxDepth) {
        throw ParquetError("column " + quoted(path) + " nests deeper than " +
                           std::to_string(kMaxDepth) + " levels, which is not supported");
    }
    const SchemaElement& e = schema[i++];
    SchemaNode n;
    n.element = &e;
    const std::int32_t repetition = e.repetition.value_or(Required);
    // An optional node can be absent, which takes one more definition level; a repeated one can
    // have no instances, which takes one too, plus a repetition level to tell a further instance
    // from a new list.
    if (repetition == Optional) ++def;
    if (repetition == Repeated) {
        ++def;
        ++rep;
        n.repeated = true;
    }
    n.def = def;
    n.rep = rep;
    const std::string name = path.empty() ? e.name : path + "." + e.name;
    // An element with children is a group even if it also names a type. One with neither is
    // refused, so each group node kept has at least one child; leafUnder relies on that.
    if (e.numChildren > 0 || !e.type) {
        if (e.numChildren <= 0) {
            throw ParquetError("malformed file footer: group " + quoted(name) +
                               " has no fields");
        }
        // `i` already stands past this group, so the children must fit in what remains. Each takes
        // at least one element.
        if (static_cast<std::size_t>(e.numChildren) > schema.size() - i)
            throw ParquetError("malformed file footer: the schema's field count is wrong");
        for (std::int32_t c = 0; c < e.numChildren; ++c)
            n.children.push_back(parseNode(f, i, leafCount, def, rep, name, depth + 1));
        return n;
    }
    Leaf leaf;
    leaf.name = name;
    leaf.element = &e;
    // The number runs over flat and nested leaves alike, since it later picks the column chunk in
    // each row group.
    leaf.index = leafCount++;
    leaf.physical = *e.type;
    if (leaf.physical == FixedLenByteArray && (e.typeLength <= 0 || e.typeLength > (1 << 20)))
        throw ParquetError("column " + quoted(name) + " has an invalid fixed length");
    leaf.physicalWidth = physicalWidthOf(leaf.physical, e.typeLength);
    // A leaf that is itself required can still be missing when an optional or repeated ancestor
    // is, so the whole path's level decides.
    leaf.optional = def > 0;
    leaf.maxDef = def;
    leaf.maxRep = rep;
    leaf.nested = true;
    leaf.kind = kindOf(leaf);
    // Taken before the push, so it is the index the leaf is about to get.
    n.leaf = static_cast<int>(f.nestedLeaves.size());
    f.nestedLeaves.push_back(std::move(leaf));
    return n;
}

// Appends indexes into Footer::nestedLeaves in schema order; a node that is itself a leaf gives
// just its own.
void collectLeaves(const SchemaNode& n, std::vector<int>& out) {
    if (n.leaf >= 0) out.push_back(n.leaf);
    for (const auto& c : n.children) collectLeaves(c, out);
}

// A nested leaf as read: one level entry per value, null or empty list.
struct LeafData {
    // Both level arrays run parallel to the column's rows: entry i of each describes the same
    // position, which lets the assembler pick values by entry number.
    std::vector<std::uint8_t> defs;
    std::vector<std::uint8_t> reps;
    Column column;  // one row per entry
};

// Rebuilds a nested field's values from its leaves' levels. The instances of a node at some level
// are the entries of any leaf below it with def >= d and rep <= r for that level's (d, r).
class Assembler {
public:
    // Keeps references only, so the leaf data and the budget must outlive the assembler. The data
    // is indexed by SchemaNode::leaf.
    Assembler(const std::vector<LeafData>& data, Budget& budget) : data_(data), budget_(budget) {}

    // Names a set of slots. {0, 0} selects the entries that start a row; the definition and
    // repetition level of a repeated node select its elements.
    struct Base {
        int d = 0;
        int r = 0;
    };

    // The levels of the leaves under one node must agree on its instances: a damaged file whose
    // leaves disagree is refused rather than assembled wrongly.
    Nested build(const SchemaNode& n, Base base, bool asElement = false) const {
        // shape() calls back into build() for the children, so the parts below have passed these
        // checks before their parent is compared with them.
        Nested out = shape(n, base, asElement);
        // A struct's children must have one instance per struct, a leaf one value per slot, and a
        // list or map one offset more than slots, with the last offset equal to the number of
        // elements.
        const bool agree =
            out.shape == Nested::Shape::Struct
                ? std::all_of(out.children.begin(), out.children.end(),
                              [&](const Nested& c) { return c.count == out.count; })
            : out.shape == Nested::Shape::Value
                ? out.values->rows == out.count
                : out.offsets.size() == out.count + 1 &&
                      static_cast<std::size_t>(out.offsets.back()) == out.children.at(0).count;
        // An empty `valid` means that nothing is missing; otherwise it needs one byte per slot.
        if (!agree || (!out.valid.empty() && out.valid.size() != out.count)) {
            throw ParquetError("column " + quoted(n.element->name) +
                               ": the levels of its parts disagree; the file is damaged");
        }
        return out;
    }

private:
    Nested shape(const SchemaNode& n, Base base, bool asElement) const {
        // `asElement` says that the caller has already made the list for this repeated node.
        // Without it the call below, which passes the same node again, would never end.
        if (n.repeated && !asElement) {
            // A repeated field without a list annotation: a list of its instances.
            Nested list;
            list.shape = Nested::Shape::List;
            list.name = n.element->name;
            list.offsets = offsets(n, base);
            list.count = list.offsets.size() - 1;
            // The same node now serves as the element, and its own levels become the base, so one
            // instance is built per repetition.
            list.children.push_back(build(n, {n.def, n.rep}, true));
            return list;
        }
        Nested out;
        out.name = n.element->name;
        // Sets the count that build() later checks against the children, so it is needed for
        // leaves too, although their validity is dropped.
        presence(n, base, out);
        const SchemaElement& e = *n.element;
        if (n.leaf >= 0) {
            out.shape = Nested::Shape::Value;
            out.values = std::make_shared<Column>(values(n, base));
            out.valid.clear();  // the values carry it, with times out of range
            return out;
        }
        if (annotatedList(e) && n.children.size() == 1 && n.children[0].repeated) {
            const SchemaNode& r = n.children[0];
            out.shape = Nested::Shape::List;
            // The slots come from `base`, the elements from the repeated child: one offset per
            // list, null and empty lists included.
            out.offsets = offsets(r, base);
            // Two-level lists of older writers: the repeated field is the element itself.
            const bool legacy = r.leaf >= 0 || r.children.size() != 1 ||
                                r.element->name == "array" || r.element->name == e.name + "_tuple";
            // In the newer form the repeated group is only a wrapper, so its single child becomes
            // the element. In both forms the slots are the repeated node's instances, which is why
            // the base is the same.
            if (legacy)
                out.children.push_back(build(r, {r.def, r.rep}, true));
            else
                out.children.push_back(build(r.children[0], {r.def, r.rep}));
            return out;
        }
        // A map whose repeated child is a leaf or has more than two fields does not qualify; it is
        // built as a struct with a list inside, and its data is still read.
        if (annotatedMap(e) && n.children.size() == 1 && n.children[0].repeated &&
            n.children[0].leaf < 0 && n.children[0].children.size() <= 2) {
            const SchemaNode& r = n.children[0];
            out.shape = Nested::Shape::Map;
            out.offsets = offsets(r, base);
            out.children.push_back(build(r, {r.def, r.rep}, true));
            return out;
        }
        out.shape = Nested::Shape::Struct;
        // Children keep the struct's own base, not its definition level, so they also have a slot
        // where the struct is null and their counts match its count.
        for (const auto& c : n.children) out.children.push_back(build(c, base));
        return out;
    }

    // The first leaf will do: leaves below a node share the levels of that node and its ancestors.
    // The walk ends because parseNode refuses groups without fields.
    const LeafData& leafUnder(const SchemaNode& n) const {
        const SchemaNode* p = &n;
        while (p->leaf < 0) p = &p->children.front();
        return data_[static_cast<std::size_t>(p->leaf)];
    }

    // The definition test drops entries whose enclosing list is null or empty; the repetition test
    // drops entries that only continue something deeper inside the same slot.
    static bool isInstance(const LeafData& l, std::size_t i, Base b) {
        return l.defs[i] >= b.d && l.reps[i] <= b.r;
    }

    // Records for each slot of `base` whether the node is there. With lists [1, 2], [] and null,
    // in an optional list with required elements, the entries have definition levels 2, 2, 1, 0
    // and repetition levels 0, 1, 0, 0. At base {0, 0} the second entry is skipped, and a list
    // node at level 1 gets 1, 1, 0.
    void presence(const SchemaNode& n, Base base, Nested& out) const {
        const LeafData& l = leafUnder(n);
        std::size_t count = 0;
        bool missing = false;
        // Charged for one byte per entry, the most `valid` can take, before it grows.
        budget_.charge(l.defs.size());
        for (std::size_t i = 0; i < l.defs.size(); ++i) {
            if (!isInstance(l, i, base)) continue;
            const bool present = l.defs[i] >= n.def;
            out.valid.push_back(present ? 1 : 0);
            missing = missing || !present;
            ++count;
        }
        out.count = count;
        // Dropping the bytes when no slot is missing gives the short form that build() accepts.
        if (!missing) out.valid.clear();
    }

    // For repeated `r` under slots of `base`: where each slot's elements start.
    std::vector<std::int64_t> offsets(const SchemaNode& r, Base base) const {
        // Scans the entries once and counts elements. For the lists [1, 2], [] and null, with
        // definition levels 2, 2, 1, 0 and repetition levels 0, 1, 0, 0, an element at level {2,
        // 1} and base {0, 0}, the result is 0, 2, 2, 2.
        const LeafData& l = leafUnder(r);
        std::vector<std::int64_t> out;
        std::int64_t elements = 0;
        budget_.charge((l.defs.size() + 1) * sizeof(std::int64_t));
        for (std::size_t i = 0; i < l.defs.size(); ++i) {
            // The slot's start is stored before counting, because one entry can both open a list
            // and hold its first element.
            if (isInstance(l, i, base)) out.push_back(elements);
            if (l.defs[i] >= r.def && l.reps[i] <= r.rep) ++elements;
        }
        // The closing offset ends the last slot, so even without slots the result has one entry
        // and its size less one is the slot count.
        out.push_back(elements);
        return out;
    }

    // Copies the leaf's values for the slots of `base` into a new column. Entries that stand for a
    // null or empty list further out are left behind; entries for missing values within a slot
    // stay as absent rows.
    Column values(const SchemaNode& n, Base base) const {
        const LeafData& l = data_[static_cast<std::size_t>(n.leaf)];
        const Column& src = l.column;
        std::vector<std::size_t> picked;
        Held held(budget_);
        // Room for the worst case, in which each entry is picked.
        held.charge(l.defs.size() * sizeof(std::size_t));
        for (std::size_t i = 0; i < l.defs.size(); ++i) {
            if (isInstance(l, i, base)) picked.push_back(i);
        }
        Column c;
        c.name = src.name;
        c.kind = src.kind;
        c.utc = src.utc;
        c.precision = src.precision;
        c.scale = src.scale;
        c.optional = src.optional;
        c.rows = picked.size();
        bool missing = false;
        // Asks the decoded column rather than the levels, since a value can also be absent because
        // it could not be represented. The validity buffer is made only if some picked entry is
        // absent.
        for (std::size_t i : picked) missing = missing || !src.isPresent(i);
        if (missing) {
            budget_.charge(picked.size());
            c.valid = Buffer::allocate(picked.size());
            for (std::size_t j = 0; j < picked.size(); ++j)
                c.valid.mutableData()[j] = src.isPresent(picked[j]) ? 1 : 0;
        }
        if (isText(src.kind)) {
            // Text is held as offsets into one byte buffer: entry i spans o[i] to o[i + 1], so n
            // rows need n + 1 offsets.
            const auto* o = src.values.as<std::int64_t>();
            std::size_t total = 0;
            // Sums the lengths first, so that the bytes can be charged and allocated once at their
            // exact size.
            for (std::size_t i : picked) total += static_cast<std::size_t>(o[i + 1] - o[i]);
            budget_.charge((picked.size() + 1) * sizeof(std::int64_t) + total);
            c.values = Buffer::allocate((picked.size() + 1) * sizeof(std::int64_t));
            c.bytes = Buffer::allocate(total);
            auto* to = c.values.mutableAs<std::int64_t>();
            std::size_t at = 0;
            for (std::size_t j = 0; j < picked.size(); ++j) {
                const std::size_t i = picked[j];
                const auto len = static_cast<std::size_t>(o[i + 1] - o[i]);
                // memcpy needs valid pointers even for zero bytes, and a buffer of empty strings
                // may have none.
                if (len > 0)
                    std::memcpy(c.bytes.mutableData() + at, src.bytes.data() + o[i], len);
                at += len;
                // Stores the end of row j, which is the start of the next: lengths 3, 0 and 2 give
                // the ends 3, 3 and 5.
                to[j + 1] = static_cast<std::int64_t>(at);
            }
        } else {
            // Other kinds have a fixed width, so entry i starts at byte i * w and is copied whole,
            // absent or not.
            const auto w = static_cast<std::size_t>(widthOf(src.kind));
            budget_.charge(picked.size() * w);
            c.values = Buffer::allocate(picked.size() * w);
            for (std::size_t j = 0; j < picked.size(); ++j)
                std::memcpy(c.values.mutableData() + j * w, src.values.data() + picked[j] * w, w);
        }
        return c;
    }

    const std::vector<LeafData>& data_;
    Budget& budget_;
};

// Checks the file's frame, decodes the footer and sorts the top-level columns into flat and nested
// ones. Later code indexes by what is checked here: each row group has one chunk per leaf, and the
// row count lies between 0 and kMaxRows.
Footer readFooter(const std::uint8_t* data, std::size_t size) {
    // The least a file can hold is the mark at the start, the footer's length and the mark at the
    // end, four bytes each. The reads below rely on this.
    if (size < 12)
        throw ParquetError("not a Parquet file: it is too short (" + std::to_string(size) +
                           " bytes)");
    // Tested before the general mark check, which would otherwise report such a file as not being
    // Parquet.
    if (std::memcmp(data + size - 4, "PARE", 4) == 0) {
        throw ParquetError("the Parquet file is encrypted, which is not supported");
    }
    if (std::memcmp(data, "PAR1", 4) != 0 || std::memcmp(data + size - 4, "PAR1", 4) != 0) {
        throw ParquetError("not a Parquet file: the PAR1 marks are missing");
    }
    const std::uint32_t footerLength = load<std::uint32_t>(data + size - 8);
    // Compared by subtracting from `size`, which is at least 12 here, so nothing can wrap around.
    if (footerLength > size - 12)
        throw ParquetError("malformed file footer: its length exceeds the file");
    Footer f;
    // The footer ends eight bytes before the end of the file: with 1000 bytes and a footer of 200
    // it starts at 792.
    f.footerStart = size - 8 - footerLength;
    f.meta = readFileMetaData(data + f.footerStart, footerLength);
    // A file can carry the ordinary marks and still declare encryption inside its footer.
    if (f.meta.encrypted)
        throw ParquetError("the Parquet file is encrypted, which is not supported");
    const auto& schema = f.meta.schema;
    if (schema.empty()) throw ParquetError("malformed file footer: the schema is empty");
    // Top-level fields in order; groups and repeated fields are nested, read with their levels.
    std::size_t leafCount = 0;
    // Element 0 is the root, which only supplies the number of top-level fields.
    std::size_t i = 1;
    const std::int32_t fields = schema[0].numChildren;
    if (fields < 0 || static_cast<std::size_t>(fields) > schema.size() - 1) {
        throw ParquetError("malformed file footer: the schema's field count is wrong");
    }
    for (std::int32_t field = 0; field < fields; ++field) {
        if (i >= schema.size())
            throw ParquetError("malformed file footer: the schema's field count is wrong");
        const SchemaElement& e = schema[i];
        // A repeated top-level leaf also goes the nested way, as its rows are lists and need
        // repetition levels.
        if (e.numChildren > 0 || !e.type || e.repetition.value_or(Required) == Repeated) {
            // The index is taken before the node is pushed. parseNode moves `i` past the whole
            // subtree, so the loop goes on at the next top-level field.
            f.order.push_back({e.name, -1, static_cast<int>(f.fields.size())});
            f.fields.push_back(parseNode(f, i, leafCount, 0, 0, std::string(), 1));
            continue;
        }
        ++i;
        Leaf leaf;
        leaf.name = e.name;
        leaf.element = &e;
        leaf.index = leafCount++;
        leaf.physical = *e.type;
        if (leaf.physical == FixedLenByteArray && (e.typeLength <= 0 || e.typeLength > (1 << 20))) {
            throw ParquetError("column " + quoted(e.name) + " has an invalid fixed length");
        }
        leaf.physicalWidth = physicalWidthOf(leaf.physical, e.typeLength);
        leaf.optional = e.repetition.value_or(Required) == Optional;
        // A flat leaf has no ancestors that could be absent, so one definition level is enough;
        // its repetition level keeps its default.
        leaf.maxDef = leaf.optional ? 1 : 0;
        leaf.kind = kindOf(leaf);
        f.order.push_back({e.name, static_cast<int>(f.leaves.size()), -1});
        f.leaves.push_back(std::move(leaf));
    }
    // Elements left over mean that the child counts and the schema's length disagree, and the leaf
    // numbering could not be relied on.
    if (i != schema.size())
        throw ParquetError("malformed file footer: the schema's field count is wrong");
    std::uint64_t rows = 0;
    for (const auto& g : f.meta.rowGroups) {
        if (g.numRows < 0)
            throw ParquetError("malformed file footer: a row group claims a negative row count");
        // Cannot overflow: the sum so far is at most kMaxRows, and one non-negative 64-bit count
        // still fits on top of it in unsigned arithmetic.
        rows += static_cast<std::uint64_t>(g.numRows);
        if (rows > kMaxRows) {
            throw ParquetError("the file claims more than " + std::to_string(kMaxRows) +
                               " rows, which is beyond what we read");
        }
        // Makes columns[leaf.index] a valid access for each leaf wherever the row groups are read
        // later.
        if (g.columns.size() != leafCount) {
            throw ParquetError("malformed file footer: a row group has " +
                               std::to_string(g.columns.size()) + " columns, the schema " +
                               std::to_string(leafCount));
        }
    }
    // The sign is tested first, since the cast would turn a negative total into a huge one.
    if (f.meta.numRows < 0 || static_cast<std::uint64_t>(f.meta.numRows) != rows) {
        // Other readers go by the row groups, which the pages are checked against while they
        // are decoded: a wrong total in the footer alone loses nothing.
        f.notes.push_back("the file's footer claims " + std::to_string(f.meta.numRows) +
                          " rows, its row groups hold " + std::to_string(rows) +
                          "; the row groups' count is used");
        f.meta.numRows = static_cast<std::int64_t>(rows);
    }
    return f;
}

}  // namespace

// Half of the machine's memory, but no more than kDefaultMemoryLimit.
std::uint64_t defaultMemoryLimit() {
    return std::min(physicalMemory() / 2, kDefaultMemoryLimit);
}

// Sizes are rounded up to whole MiB, so a need of one byte reads as 1 MiB rather than 0.
void Budget::refuse(std::uint64_t need) const {
    auto mib = [](std::uint64_t bytes) {
        return std::to_string(bytes / (std::uint64_t{1} << 20) +
                              (bytes % (std::uint64_t{1} << 20) != 0 ? 1 : 0)) +
               " MiB";
    };
    throw ParquetError((table_.empty() ? std::string("the table") : "table " + quoted(table_)) +
                       " needs more than " + mib(need) +
                       " of memory to load, beyond the limit of " + mib(limit_) +
                       " a load may take (load/memory_limit_mb in tarvo.conf)");
}

// The destructor does not run when a constructor throws, so each failure after the open closes the
// descriptor itself.
MappedFile::MappedFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw ParquetError("cannot open " + path + ": " + std::strerror(errno));
    // Zeroed, so that when fstat fails the folder test below sees a mode of 0 and the system's
    // error is reported instead.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        // Saved at once, because close may change errno.
        const int err = errno;
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd_);
        if (folder)
            throw ParquetError(path +
                               " is a folder; reading a folder of Parquet files is not supported");
        throw ParquetError("cannot read " + path + ": " + std::strerror(err));
    }
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero. An empty file is left unmapped with size 0, and readFooter
    // then turns it down as too short.
    if (size_ > 0) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p == MAP_FAILED) {
            const int err = errno;
            ::close(fd_);
            throw ParquetError("cannot read " + path + ": " + std::strerror(err));
        }
        data_ = static_cast<const std::uint8_t*>(p);
    }
}

// Undoes only what was set up: an empty file has a descriptor but no mapping.
MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
}

// Describes the table from the footer alone; no page is decoded, so the columns carry names and
// kinds but no values.
Table readSchema(const std::uint8_t* data, std::size_t size) {
    Footer f = readFooter(data, size);
    Table t;
    t.rows = static_cast<std::size_t>(f.meta.numRows);
    t.metadata = f.meta.keyValues;
    t.createdBy = f.meta.createdBy;
    t.notes = f.notes;
    // Goes by `order`, which keeps flat and nested columns in the sequence the file has them.
    for (const auto& field : f.order) {
        Column c;
        c.name = field.name;
        if (field.flat >= 0) {
            const Leaf& leaf = f.leaves[static_cast<std::size_t>(field.flat)];
            c.kind = leaf.kind;
            c.utc = leaf.utc;
            c.optional = leaf.optional;
        } else {
            c.kind = Kind::Nested;
        }
        t.columns.push_back(std::move(c));
    }
    return t;
}

namespace {

// Decodes the leaves below one top-level field, each across all row groups, then lets the
// Assembler join them into a single value tree.
Column readNested(const std::uint8_t* data, const Footer& f, const SchemaNode& node,
                  const std::string& name, const ReadOptions& options, Budget& budget) {
    std::vector<int> leaves;
    collectLeaves(node, leaves);
    // Sized for all nested leaves of the file, though only this field's are filled, so that
    // SchemaNode::leaf works as an index without translation.
    std::vector<LeafData> read(f.nestedLeaves.size());
    for (int index : leaves) {
        const Leaf& leaf = f.nestedLeaves[static_cast<std::size_t>(index)];
        ColumnDecoder decoder(leaf, false, options.verifyChecksums, budget);
        // One decoder takes the row groups in file order, so entries of different leaves line up
        // by row.
        for (std::size_t g = 0; g < f.meta.rowGroups.size(); ++g) {
            const RowGroup& group = f.meta.rowGroups[g];
            decoder.readChunk(data, f.footerStart, group.columns[leaf.index], group.numRows, g);
        }
        LeafData& d = read[static_cast<std::size_t>(index)];
        d.column = decoder.finish();
        d.defs = std::move(decoder.defs());
        d.reps = std::move(decoder.reps());
    }
    // The base {0, 0} makes each entry with repetition level 0 one row.
    Nested root = Assembler(read, budget).build(node, {0, 0});
    // build() only proves that the parts agree with each other; this compares them with the row
    // count of the whole table.
    if (root.count != static_cast<std::size_t>(f.meta.numRows))
        throw ParquetError("column " + quoted(name) + " holds a different number of rows");
    Column c;
    c.name = name;
    c.kind = Kind::Nested;
    c.rows = root.count;
    // True for a repeated top-level field too, since repetition also takes a definition level.
    c.optional = node.def > 0;
    c.nested = std::make_shared<Nested>(std::move(root));
    return c;
}

}  // namespace

// Works in three stages: pick the columns, estimate their memory from the declared counts, then
// decode. `selected` points into the footer, which therefore stays alive to the end.
Table readBuffer(const std::uint8_t* data, std::size_t size, const ReadOptions& options) {
    Footer f = readFooter(data, size);
    std::vector<const Field*> selected;
    if (options.selectColumns) {
        // The result follows the order of the request, and a name given twice is read twice. If
        // the file has several columns of one name, the first is taken.
        for (const auto& name : options.columns) {
            const auto it = std::find_if(f.order.begin(), f.order.end(),
                                         [&](const Field& field) { return field.name == name; });
            if (it == f.order.end())
                throw ParquetError("the file has no column named " + quoted(name));
            selected.push_back(&*it);
        }
    } else {
        for (const auto& field : f.order) selected.push_back(&field);
    }
    const auto rows = static_cast<std::uint64_t>(f.meta.numRows);
    // What the columns take in memory, from the counts the footer declares (each is checked
    // against the levels actually read): refused before anything is allocated. A run of nulls
    // or a repeated dictionary entry describes any number of rows in a few bytes, so the file's
    // size bounds nothing here; the read's limit does.
    Budget budget(options.memoryLimit, options.tableName);
    budget.setTextCosts(options.textValueCost, options.textByteCopies);
    // Reports the peak from its destructor, so the caller gets it when the read throws as well. It
    // must be declared after `budget`, which it reads while being destroyed.
    struct PeakOut {
        const Budget& budget;
        std::uint64_t* out;
        ~PeakOut() {
            if (out != nullptr) *out = budget.peak();
        }
    } peakOut{budget, options.peakBytes};
    const std::uint64_t memory = physicalMemory();
    std::uint64_t need = 0;
    auto add = [&](std::uint64_t count, std::uint64_t perValue) {
        // Divides the memory left instead of multiplying, as the product could overflow. With 16
        // GiB, nothing needed yet and 2147483647 rows, the quotient is 8, so 9 bytes per value are
        // refused. std::min keeps the subtraction from wrapping.
        if (count > 0 && perValue > (memory - std::min(need, memory)) / count) {
            throw ParquetError("the file claims " + std::to_string(rows) +
                               " rows, which would need more memory than this machine has");
        }
        need += count * perValue;
        // Passes the running total rather than the increment, so the columns are judged together.
        budget.require(need);
    };
    for (const Field* field : selected) {
        if (field->flat >= 0) {
            const Leaf& leaf = f.leaves[static_cast<std::size_t>(field->flat)];
            // Per row, the value plus one byte for validity. Text counts only its 8-byte offset
            // here, as its length is not known from the row count.
            add(rows, (isText(leaf.kind) ? 8 : static_cast<std::uint64_t>(widthOf(leaf.kind))) + 1);
            continue;
        }
        std::vector<int> leaves;
        collectLeaves(f.fields[static_cast<std::size_t>(field->nested)], leaves);
        for (int index : leaves) {
            const Leaf& leaf = f.nestedLeaves[static_cast<std::size_t>(index)];
            // A nested leaf can have more entries than the table has rows, so its count comes from
            // the chunks. An 8-byte kind is reckoned at 8 * 2 + 19 = 35 bytes per entry.
            std::uint64_t entries = 0;
            for (const auto& g : f.meta.rowGroups) {
                const auto& chunk = g.columns[leaf.index];
                if (chunk.meta && chunk.meta->numValues > 0)
                    entries += static_cast<std::uint64_t>(chunk.meta->numValues);
                // Checked after each chunk, which also keeps the sum from overflowing.
                if (entries > kMaxRows) {
                    throw ParquetError("column " + quoted(leaf.name) + " claims more than " +
                                       std::to_string(kMaxRows) +
                                       " values, which is beyond what we read");
                }
            }
            // Levels, values, and the offsets and copies the assembly makes.
            add(entries,
                (isText(leaf.kind) ? 8 : static_cast<std::uint64_t>(widthOf(leaf.kind))) * 2 + 19);
        }
    }

    Table t;
    t.rows = static_cast<std::size_t>(rows);
    t.metadata = f.meta.keyValues;
    t.createdBy = f.meta.createdBy;
    t.notes = f.notes;
    // The estimate goes by declared counts and cannot foresee each allocation, so a failure while
    // decoding is turned into the error type callers already handle.
    try {
        for (const Field* field : selected) {
            if (field->nested >= 0) {
                t.columns.push_back(readNested(data, f,
                                               f.fields[static_cast<std::size_t>(field->nested)],
                                               field->name, options, budget));
                continue;
            }
            const Leaf* leaf = &f.leaves[static_cast<std::size_t>(field->flat)];
            // Text columns ask the decoder to keep the dictionary in any case; other kinds do so
            // only if the caller supplied a callback and it agrees for that column.
            const bool keep = isText(leaf->kind) ||
                              (options.keepDictionary && options.keepDictionary(leaf->name));
            ColumnDecoder decoder(*leaf, keep, options.verifyChecksums, budget);
            for (std::size_t g = 0; g < f.meta.rowGroups.size(); ++g) {
                const RowGroup& group = f.meta.rowGroups[g];
                decoder.readChunk(data, f.footerStart, group.columns[leaf->index], group.numRows,
                                  g);
            }
            t.columns.push_back(decoder.finish());
        }
    } catch (const std::bad_alloc&) {
        throw ParquetError("not enough memory to read the file");
    } catch (const std::length_error&) {
        throw ParquetError("not enough memory to read the file");
    }
    return t;
}

// The file stays mapped until decoding has ended. It is opened outside the try block because
// MappedFile's own messages already contain the path, which would otherwise appear twice.
Table readFile(const std::string& path, const ReadOptions& options) {
    MappedFile file(path);
    try {
        return readBuffer(file.data(), file.size(), options);
    } catch (const ParquetError& e) {
        throw ParquetError(path + ": " + e.what());
    }
}

}  // namespace tarvo::parquet
