// The codec on files of other writers, on damaged files and on crafted ones.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "parquet/compression.h"
#include "parquet/format.h"
#include "parquet/table.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace pq = tarvo::parquet;

namespace {

// The source folder is joined to the path as adjacent string literals, so TARVO_SOURCE_DIR must be
// a macro that expands to a quoted string.
std::string dataPath(const std::string& name) {
    return TARVO_SOURCE_DIR "/tests/project/data/" + name;
}

pq::Table read(const std::string& name, const pq::ReadOptions& options = {}) {
    return pq::readFile(dataPath(name), options);
}

// Passing false for verify lets damaged bytes get past the page checksums, so that the decoders
// behind them are exercised too.
pq::Table readBytes(const std::vector<std::uint8_t>& bytes, bool verify = true) {
    pq::ReadOptions options;
    options.verifyChecksums = verify;
    return pq::readBuffer(bytes.data(), bytes.size(), options);
}

// The result refers into `t`, so the table must outlive it. Tests that keep the reference
// therefore name the table first; a temporary table is used only where the whole check is one
// expression. An unknown name throws, so a test cannot go on with the wrong column.
const pq::Column& column(const pq::Table& t, const std::string& name) {
    for (const auto& c : t.columns) {
        if (c.name == name) return c;
    }
    throw std::runtime_error("no column " + name);
}

// Row `r` of an integer, time or boolean column; nullopt when missing.
std::optional<std::int64_t> integer(const pq::Column& c, std::size_t r) {
    if (!c.isPresent(r)) return std::nullopt;
    // Values lie packed at the width of their kind, so the row's byte offset is the row number
    // times that width.
    const std::uint8_t* p = c.values.data() + r * static_cast<std::size_t>(pq::widthOf(c.kind));
    // The argument matters only for its type, which sets how many bytes are copied and whether
    // widening to 64 bits extends the sign. Copying with memcpy keeps the load valid whatever the
    // alignment of `p`.
    auto load = [p](auto v) {
        std::memcpy(&v, p, sizeof v);
        return static_cast<std::int64_t>(v);
    };
    switch (c.kind) {
        case pq::Kind::Bool:
        case pq::Kind::UInt8:
            return load(std::uint8_t{});
        case pq::Kind::Int8:
            return load(std::int8_t{});
        case pq::Kind::Int16:
            return load(std::int16_t{});
        case pq::Kind::UInt16:
            return load(std::uint16_t{});
        case pq::Kind::Int32:
        // A date is stored as a signed 32-bit number, so it shares the Int32 load and its sign.
        case pq::Kind::Date:
            return load(std::int32_t{});
        case pq::Kind::UInt32:
            return load(std::uint32_t{});
        default:
            // The remaining kinds must be 8 bytes wide, such as Int64, UInt64 and Timestamp. A
            // UInt64 above the signed range would come out negative here.
            return load(std::int64_t{});
    }
}

// For floating columns only: a kind other than Float32 is read as 8-byte doubles without a check.
// Float32 values are widened, so the callers cast back to float before comparing them with a float
// literal.
std::optional<double> number(const pq::Column& c, std::size_t r) {
    if (!c.isPresent(r)) return std::nullopt;
    if (c.kind == pq::Kind::Float32) return c.values.as<float>()[r];
    return c.values.as<double>()[r];
}

// Reads both layouts of a text column. With a dictionary, the row holds a 32-bit code, a negative
// code means missing, and the code then takes the place of the row number within the dictionary.
// Without one, the validity of the row decides. Either way text r runs from offset r to offset r +
// 1: with bytes "abc" and offsets 0, 1, 2, 3, code 2 gives "c".
std::optional<std::string> text(const pq::Column& c, std::size_t r) {
    const pq::Column* source = &c;
    if (c.dictionary) {
        const std::int32_t code = c.values.as<std::int32_t>()[r];
        if (code < 0) return std::nullopt;
        source = c.dictionary.get();
        r = static_cast<std::size_t>(code);
    } else if (!c.isPresent(r)) {
        return std::nullopt;
    }
    const auto* o = source->values.as<std::int64_t>();
    return std::string(reinterpret_cast<const char*>(source->bytes.data()) + o[r],
                       static_cast<std::size_t>(o[r + 1] - o[r]));
}

// Collects get(c, r) for every row in order, missing rows included, so one comparison checks the
// values, the gaps and the row count together. The element type is whatever `get` returns.
template <typename F>
auto all(const pq::Column& c, F get) {
    std::vector<decltype(get(c, 0))> out;
    for (std::size_t r = 0; r < c.rows; ++r) out.push_back(get(c, r));
    return out;
}

// Gives the message of a ParquetError, or an empty text when `f` succeeds. An exception of another
// type is not caught, so it reaches the test framework and fails the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const pq::ParquetError& e) {
        return e.what();
    }
    return "";
}

TEST(ParquetFiles, EveryFileOfOtherWritersReadsOrGivesItsReason) {
    struct Case {
        // The counts are compared only when `error` is null; files that must be refused leave them
        // at 0.
        const char* file;
        std::size_t rows;
        std::size_t columns;
        const char* error;  // a part of the message, for the files that must be refused
    };
    const Case cases[] = {
        {"alltypes_plain.parquet", 8, 11, nullptr},
        {"alltypes_plain.snappy.parquet", 2, 11, nullptr},
        {"alltypes_dictionary.parquet", 2, 11, nullptr},
        {"binary.parquet", 12, 1, nullptr},
        {"byte_stream_split.zstd.parquet", 300, 2, nullptr},
        {"concatenated_gzip_members.parquet", 513, 1, nullptr},
        {"datapage_v1-snappy-compressed-checksum.parquet", 5120, 2, nullptr},
        {"datapage_v2_empty_datapage.snappy.parquet", 1, 1, nullptr},
        {"delta_length_byte_array.parquet", 1000, 1, nullptr},
        {"dict-page-offset-zero.parquet", 39, 1, nullptr},
        {"int32_with_null_pages.parquet", 1000, 1, nullptr},
        {"int96_from_spark.parquet", 6, 1, nullptr},
        {"page_v2_empty_compressed.parquet", 10, 1, nullptr},
        {"pandas_simple.parquet", 3, 2, nullptr},
        {"plain-dict-uncompressed-checksum.parquet", 1000, 2, nullptr},
        {"rle-dict-snappy-checksum.parquet", 1000, 2, nullptr},
        {"rle_boolean_encoding.parquet", 68, 1, nullptr},
        {"single_nan.parquet", 1, 1, nullptr},
        {"unknown-logical-type.parquet", 3, 2, nullptr},
        {"datapage_v1-corrupt-checksum.parquet", 0, 0, "checksum does not match"},
        {"nation.dict-malformed.parquet", 0, 0, "runs past the end of its column chunk"},
        {"datapage_v2.snappy.parquet", 5, 5, nullptr},
        {"nulls.snappy.parquet", 8, 1, nullptr},
        {"lz4_raw_compressed.parquet", 4, 3, nullptr},
        {"hadoop_lz4_compressed.parquet", 4, 3, nullptr},
        {"nested_lists.snappy.parquet", 3, 2, nullptr},
        {"nested_maps.snappy.parquet", 6, 3, nullptr},
        {"old_list_structure.parquet", 1, 1, nullptr},
        // Two keys of 1 GiB each from 4 kB of BROTLI: beyond the page-size limit.
        {"large_string_map.brotli.parquet", 0, 0, "more than 1 GiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.error != nullptr) {
            // The read after the stream operator runs only when the check has failed, to show the
            // message that came instead.
            EXPECT_NE(errorOf([&] { read(c.file); }).find(c.error), std::string::npos)
                << errorOf([&] { read(c.file); });
            continue;
        }
        try {
            const pq::Table t = read(c.file);
            EXPECT_EQ(t.rows, c.rows);
            EXPECT_EQ(t.columns.size(), c.columns);
            // A column may disagree with its table even if the table's own count is right, so each
            // one is checked.
            for (const auto& col : t.columns) EXPECT_EQ(col.rows, c.rows) << col.name;
        } catch (const pq::ParquetError& e) {
            // Recorded as a failure without leaving the test, so the remaining files are still
            // tried.
            ADD_FAILURE() << e.what();
        }
    }
}

// Expected values as an independent reader (DuckDB) gives them.
TEST(ParquetFiles, ValuesMatchAnIndependentReader) {
    // Kept in a named table because the checks below take several columns from it.
    const pq::Table plain = read("alltypes_plain.parquet");
    EXPECT_EQ(all(column(plain, "id"), integer),
              (std::vector<std::optional<std::int64_t>>{4, 5, 6, 7, 2, 3, 0, 1}));
    EXPECT_EQ(*integer(column(plain, "bool_col"), 1), 0);
    EXPECT_EQ(*text(column(plain, "string_col"), 1), "1");
    // The column is 32 bits wide, and 1.1 rounded to a float and widened is not the double 1.1;
    // hence the cast back and the float literal.
    EXPECT_FLOAT_EQ(static_cast<float>(*number(column(plain, "float_col"), 1)), 1.1f);
    // INT96 timestamps: 2009-03-01 00:00 and 00:01.
    EXPECT_EQ(column(plain, "timestamp_col").kind, pq::Kind::Timestamp);
    // Nanoseconds since 1970: 1235865600 seconds times 10^9. The next row is 60 seconds later, so
    // its value is larger by 60000000000.
    EXPECT_EQ(*integer(column(plain, "timestamp_col"), 0), 1235865600000000000);
    EXPECT_EQ(*integer(column(plain, "timestamp_col"), 1), 1235865660000000000);
    EXPECT_EQ(all(column(read("alltypes_dictionary.parquet"), "id"), integer),
              (std::vector<std::optional<std::int64_t>>{0, 1}));

    // Spark's INT96: a time beyond what nanoseconds hold (9999-12-31) is kept in microseconds and
    // flagged so; year -226413 fits no int64 time at all (flagged 2, missing; the bridge says so).
    const pq::Table spark = read("int96_from_spark.parquet");
    // Row 2 is in microseconds while its neighbours are in nanoseconds, so the numbers alone
    // cannot be compared. Rows 4 and 5 both read as missing.
    EXPECT_EQ(all(column(spark, "a"), integer),
              (std::vector<std::optional<std::int64_t>>{1704141296123456000, 1704070800000000000,
                                                        253402225200000000, 1735599600000000000,
                                                        std::nullopt, std::nullopt}));
    // One flag per row gives the meaning of the values above: 0 for nanoseconds or a plain gap, as
    // in row 4, 1 for the microseconds of row 2, and 2 for row 5, whose time did not fit. Without
    // the flags rows 4 and 5 would look alike.
    EXPECT_EQ(column(spark, "a").wide, (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 2}));

    EXPECT_EQ(number(column(read("single_nan.parquet"), "mycol"), 0), std::nullopt);

    const pq::Table nullPages = read("int32_with_null_pages.parquet");
    const pq::Column& withNulls = column(nullPages, "int32_field");
    // The count and the sum stand in for a list of 1000 expected values. 725 present rows mean
    // that 275 are missing, and skipping those must not shift or drop a value.
    std::int64_t present = 0, sum = 0;
    for (std::size_t r = 0; r < withNulls.rows; ++r) {
        if (const auto v = integer(withNulls, r)) {
            ++present;
            sum += *v;
        }
    }
    EXPECT_EQ(present, 725);
    EXPECT_EQ(sum, -12383254597);

    // Here -1 stands for a missing row. It cannot be mistaken for a value, because a boolean is
    // loaded as an unsigned byte and so is never negative; value_or(-1) below maps the gaps to the
    // same mark.
    const std::vector<int> booleans = {1, 0, -1, 1, 1,  0, 0,  1, 1, 1,  0, 0, 1, 1, 0,  -1, 1,
                                       1, 0, 0,  1, 1,  0, -1, 1, 1, 0,  0, 1, 1, 1, 0,  0,  0,
                                       0, 1, 1,  0, -1, 1, 1,  0, 0, 1,  1, 1, 0, 0, -1, 1,  1,
                                       0, 0, 1,  1, 1,  0, 1,  1, 0, -1, 1, 1, 0, 0, 1,  1,  1};
    const pq::Table rleFile = read("rle_boolean_encoding.parquet");
    const pq::Column& rle = column(rleFile, "datatype_boolean");
    ASSERT_EQ(rle.rows, booleans.size());
    for (std::size_t r = 0; r < rle.rows; ++r)
        EXPECT_EQ(integer(rle, r).value_or(-1), booleans[r]) << r;

    // Data pages v2; the nested column is left out by choosing the others.
    pq::ReadOptions flat;
    // The names in `columns` are given together with this switch, and the checks below use just
    // those four.
    flat.selectColumns = true;
    flat.columns = {"a", "b", "c", "d"};
    const pq::Table v2 = read("datapage_v2.snappy.parquet", flat);
    EXPECT_EQ(all(column(v2, "a"), text),
              (std::vector<std::optional<std::string>>{"abc", "abc", "abc", std::nullopt, "abc"}));
    EXPECT_EQ(all(column(v2, "b"), integer),
              (std::vector<std::optional<std::int64_t>>{1, 2, 3, 4, 5}));
    EXPECT_EQ(all(column(v2, "c"), number), (std::vector<std::optional<double>>{2, 3, 4, 5, 2}));
    EXPECT_EQ(all(column(v2, "d"), integer),
              (std::vector<std::optional<std::int64_t>>{1, 1, 1, 0, 1}));

    const pq::Table split = read("byte_stream_split.zstd.parquet");
    // Row 1 is checked in each width. The 32-bit value is compared as a float, the 64-bit one as a
    // double, each at the precision that its column can hold.
    EXPECT_FLOAT_EQ(static_cast<float>(*number(column(split, "f32"), 1)), 0.40015721321105957f);
    EXPECT_DOUBLE_EQ(*number(column(split, "f64"), 1), 1.658130679618188);

    const pq::Table gzFile = read("concatenated_gzip_members.parquet");
    const pq::Column& gz = column(gzFile, "long_col");
    EXPECT_EQ(gz.kind, pq::Kind::UInt64);
    // The values count up from 1, so row 0 holds 1 and row 512 holds 513. A stretch of
    // decompressed data that is lost or repeated shows at the first row where the count breaks.
    for (std::size_t r = 0; r < gz.rows; ++r)
        EXPECT_EQ(*integer(gz, r), static_cast<std::int64_t>(r + 1));

    // The expected vector is built from a size alone, which makes ten empty optionals: all ten
    // rows must be present as rows and missing as values.
    EXPECT_EQ(all(column(read("page_v2_empty_compressed.parquet"), "integer_column"), integer),
              std::vector<std::optional<std::int64_t>>(10));
    const pq::Table zeroFile = read("dict-page-offset-zero.parquet");
    const pq::Column& zero = column(zeroFile, "l_partkey");
    std::int64_t partkeys = 0;
    // Dereferencing without a check relies on this column having no gaps.
    for (std::size_t r = 0; r < zero.rows; ++r) partkeys += *integer(zero, r);
    EXPECT_EQ(partkeys, 60528);

    const pq::Table binaryFile = read("binary.parquet");
    const pq::Column& binary = column(binaryFile, "foo");
    EXPECT_EQ(binary.kind, pq::Kind::Binary);
    // Row r holds the single byte r, so row 0 is a text of one zero byte. Building the expected
    // string from a length and a character keeps that byte, which a C string would end at.
    for (std::size_t r = 0; r < binary.rows; ++r)
        EXPECT_EQ(*text(binary, r), std::string(1, static_cast<char>(r)));

    const pq::Table fruitFile = read("delta_length_byte_array.parquet");
    const pq::Column& fruit = column(fruitFile, "FRUIT");
    EXPECT_EQ(*text(fruit, 2), "apple_banana_mango4");
    const pq::Table unknown = read("unknown-logical-type.parquet");
    EXPECT_EQ(column(unknown, "column with unknown type").kind, pq::Kind::Binary);
    EXPECT_EQ(*text(column(unknown, "column with unknown type"), 2), "unknown string 3");
    EXPECT_EQ(*text(column(unknown, "column with known type"), 0), "known string 1");

    // With checksums unchecked, the damaged page reads: the error above came from its checksum.
    pq::ReadOptions trusting;
    trusting.verifyChecksums = false;
    EXPECT_EQ(read("datapage_v1-corrupt-checksum.parquet", trusting).rows, 5120u);
}

// A small table of every kind the writer takes, for damaging.
pq::Table sampleTable(std::size_t rows) {
    pq::Table t;
    t.rows = rows;
    // `value` gives the element type; its content is not used. Row r holds r * 7919 % 1000, cast
    // to that type, so row 3 of the Int64 column holds 23757 % 1000 = 757. The numbers jump about
    // instead of rising, and do not repeat within 1000 rows before the cast.
    auto fixed = [&](const char* name, pq::Kind kind, auto value, bool gaps) {
        pq::Column c;
        c.name = name;
        c.kind = kind;
        c.rows = rows;
        c.values = pq::Buffer::allocate(rows * sizeof(value));
        for (std::size_t r = 0; r < rows; ++r) {
            auto v = static_cast<decltype(value)>(r * 7919 % 1000);
            std::memcpy(c.values.mutableData() + r * sizeof v, &v, sizeof v);
        }
        // Rows divisible by 5 are missing, row 0 among them. Validity takes one byte per row, and
        // a column without gaps leaves the buffer empty.
        if (gaps) {
            c.valid = pq::Buffer::allocate(rows);
            for (std::size_t r = 0; r < rows; ++r) c.valid.mutableData()[r] = r % 5 != 0;
        }
        t.columns.push_back(std::move(c));
    };
    fixed("i64", pq::Kind::Int64, std::int64_t{}, true);
    fixed("i16", pq::Kind::Int16, std::int16_t{}, false);
    fixed("f64", pq::Kind::Float64, double{}, true);
    fixed("b", pq::Kind::Bool, std::uint8_t{1}, true);
    fixed("ts", pq::Kind::Timestamp, std::int64_t{}, false);
    // Row r holds "värde " and r % distinct, so `distinct` sets how often texts repeat: 4 gives a
    // column that suits a dictionary, `rows` gives one in which no text comes back. The ä takes
    // two bytes in UTF-8, so the offsets count bytes and not characters.
    auto texts = [&](const char* name, std::size_t distinct) {
        pq::Column c;
        c.name = name;
        c.kind = pq::Kind::String;
        c.rows = rows;
        std::string bytes;
        // There is one offset more than there are rows. The loop fills entries 1 to `rows` with
        // the end of each text; entry 0 is not written and has to be the zero of a fresh buffer.
        c.values = pq::Buffer::allocate((rows + 1) * 8);
        for (std::size_t r = 0; r < rows; ++r) {
            bytes += "värde " + std::to_string(r % distinct);
            c.values.mutableAs<std::int64_t>()[r + 1] = static_cast<std::int64_t>(bytes.size());
        }
        // The text bytes are gathered in a string first, because their total is known only after
        // the last row.
        c.bytes = pq::Buffer::allocate(bytes.size());
        std::memcpy(c.bytes.mutableData(), bytes.data(), bytes.size());
        t.columns.push_back(std::move(c));
    };
    texts("few", 4);
    texts("many", rows);
    pq::Column cat;
    cat.name = "cat";
    cat.kind = pq::Kind::String;
    cat.rows = rows;
    // With a dictionary, `values` holds 32-bit codes in place of 64-bit offsets, hence 4 bytes a
    // row and no extra entry.
    cat.values = pq::Buffer::allocate(rows * 4);
    // Codes go round -1, 0, 1, 2, and -1 marks a missing row. Row 0 is therefore missing and row 3
    // has code 2.
    for (std::size_t r = 0; r < rows; ++r)
        cat.values.mutableAs<std::int32_t>()[r] = static_cast<std::int32_t>(r % 4) - 1;
    auto categories = std::make_shared<pq::Column>();
    categories->kind = pq::Kind::String;
    categories->rows = 3;
    // Three texts need four offsets: 0, 1, 2, 3 over the bytes "abc", so each category is one
    // letter. This column has no name of its own, as the codes column carries it.
    categories->values = pq::Buffer::allocate(4 * 8);
    const std::string names = "abc";
    for (int i = 0; i < 3; ++i) categories->values.mutableAs<std::int64_t>()[i + 1] = i + 1;
    categories->bytes = pq::Buffer::allocate(3);
    std::memcpy(categories->bytes.mutableData(), names.data(), 3);
    cat.dictionary = categories;
    t.columns.push_back(std::move(cat));
    return t;
}

// `rows` can be lowered by tests that read the file once for every byte in it, since their work
// grows with the square of the file's size.
std::vector<std::uint8_t> sampleFile(pq::Compression compression, std::size_t rows = 200) {
    pq::WriteOptions options;
    options.compression = compression;
    options.pageBytes = 512;  // several pages per column
    return pq::writeBuffer(sampleTable(rows), {{"pandas", "{}"}}, options);
}

// Text columns keep a dictionary while their distinct texts fit a page, and read back the same
// either way; texts drawn from a pool of thousands repeat enough to keep it.
TEST(ParquetFiles, TextColumnsKeepTheirDictionaryWhileItFitsAPage) {
    const struct {
        const char* what;
        std::size_t rows;
        std::size_t pool;  // 0 = every text distinct
        bool dictionary;
    } cases[] = {
        {"seven words", 200000, 7, true},
        {"a pool of 20,000 names", 200000, 20000, true},
        {"a pool of 50,000 names", 1000000, 50000, true},
        {"3,000 distinct texts", 3000, 0, true},
        {"200,000 distinct texts", 200000, 0, false},
    };
    for (const auto& c : cases) {
        pq::Table t;
        t.rows = c.rows;
        pq::Column col;
        col.name = "s";
        col.kind = pq::Kind::String;
        col.rows = c.rows;
        std::string bytes;
        std::vector<std::int64_t> offsets{0};
        // Set afresh for every case, so each one draws the same sequence on every run and a
        // failure can be repeated.
        std::uint64_t seed = 7;
        for (std::size_t r = 0; r < c.rows; ++r) {
            // A linear congruential generator whose overflow is intended: unsigned arithmetic
            // wraps modulo 2^64. The low bits of such a generator follow short cycles, so the next
            // line drops 33 of them before it takes the remainder.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // Without a pool the row number itself is used, which makes every text distinct.
            const std::size_t k = c.pool == 0 ? r : static_cast<std::size_t>(seed >> 33) % c.pool;
            bytes += "cliente_" + std::to_string(k);
            offsets.push_back(static_cast<std::int64_t>(bytes.size()));
        }
        col.values = pq::Buffer::allocate(offsets.size() * 8);
        std::memcpy(col.values.mutableData(), offsets.data(), offsets.size() * 8);
        col.bytes = pq::Buffer::allocate(bytes.size());
        std::memcpy(col.bytes.mutableData(), bytes.data(), bytes.size());
        t.columns.push_back(std::move(col));
        const auto file = pq::writeBuffer(t, {});
        const pq::Table back = readBytes(file);
        const pq::Column& s = back.columns.at(0);
        // Whether the column comes back with a dictionary shows what the writer chose, as the
        // reader keeps the codes and does not expand them into texts.
        EXPECT_EQ(s.dictionary != nullptr, c.dictionary) << c.what;
        ASSERT_EQ(s.rows, c.rows) << c.what;
        // The first, middle and last rows are enough to catch offsets or codes that drift over
        // many pages, without comparing up to a million texts.
        for (std::size_t r : {std::size_t{0}, c.rows / 2, c.rows - 1}) {
            const auto a = static_cast<std::size_t>(offsets[r]);
            const std::string want = bytes.substr(a, static_cast<std::size_t>(offsets[r + 1]) - a);
            std::string got;
            if (s.dictionary) {
                // The code is used without a test for -1, because no row of this table is missing.
                const auto e = static_cast<std::size_t>(s.values.as<std::int32_t>()[r]);
                const auto* o = s.dictionary->values.as<std::int64_t>();
                got.assign(reinterpret_cast<const char*>(s.dictionary->bytes.data()) + o[e],
                           static_cast<std::size_t>(o[e + 1] - o[e]));
            } else {
                got = *text(s, r);
            }
            EXPECT_EQ(got, want) << c.what << " row " << r;
        }
    }
}

TEST(ParquetFiles, OwnFileReadsBack) {
    const pq::Table t = readBytes(sampleFile(pq::Compression::Snappy));
    ASSERT_EQ(t.rows, 200u);
    // Row 0 falls in the gaps that sampleTable leaves at multiples of 5; row 3, checked next, does
    // not.
    EXPECT_EQ(integer(column(t, "i64"), 0), std::nullopt);
    EXPECT_EQ(*integer(column(t, "i64"), 3), 3 * 7919 % 1000);
    EXPECT_EQ(*text(column(t, "many"), 150), "värde 150");
    // Row 0 has code -1 and row 3 has code 2, so this checks that a gap kept in the codes survives
    // the writer as well as one kept in the validity buffer.
    EXPECT_EQ(text(column(t, "cat"), 0), std::nullopt);
    EXPECT_EQ(*text(column(t, "cat"), 3), "c");
    // rfind with position 0 can match only at the start, so this asks for a prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(t.createdBy.rfind("tarvo", 0), 0u);
}

TEST(ParquetFiles, DamagedOwnFilesGiveErrors) {
    const std::vector<std::uint8_t> good = sampleFile(pq::Compression::Snappy);
    const std::size_t n = good.size();
    // A Parquet file ends with the footer, the footer's length in 4 bytes and a 4-byte mark. The
    // length thus starts 8 bytes before the end, and `footer` is the position of the footer's
    // first byte; the damages below are aimed with it.
    std::uint32_t footerLength;
    std::memcpy(&footerLength, good.data() + n - 8, 4);
    const std::size_t footer = n - 8 - footerLength;
    struct Damage {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    // Positions count from the layout: the pages start at byte 4, after the first mark, so byte 5
    // lies in the first page header. Byte n - 6 is the third byte of the footer length, where
    // flipping 0x40 changes the length by 2^22, about 4 million. Flips inside page data may leave
    // a page that still decodes, so it takes the checksum, checked by default here, to refuse
    // them.
    const Damage damages[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"cut after the first mark", [](auto& b) { b.resize(4); }},
        {"cut in the pages", [&](auto& b) { b.resize(n / 2); }},
        {"cut in the footer", [&](auto& b) { b.resize(footer + footerLength / 2); }},
        {"last byte missing", [&](auto& b) { b.resize(n - 1); }},
        {"bytes taken out of the pages", [](auto& b) { b.erase(b.begin() + 40, b.begin() + 56); }},
        {"first mark flipped", [](auto& b) { b[1] ^= 0x10; }},
        {"last mark flipped", [&](auto& b) { b[n - 2] ^= 0x01; }},
        {"footer length flipped", [&](auto& b) { b[n - 6] ^= 0x40; }},
        {"page header type flipped", [](auto& b) { b[5] ^= 0x07; }},
        {"page data flipped", [](auto& b) { b[30] ^= 0x01; }},
        {"data near the footer flipped", [&](auto& b) { b[footer - 3] ^= 0x80; }},
        {"footer start flipped", [&](auto& b) { b[footer] ^= 0xFF; }},
    };
    for (const auto& d : damages) {
        // Each damage starts from a fresh copy, so they do not add up.
        std::vector<std::uint8_t> bytes = good;
        d.apply(bytes);
        EXPECT_FALSE(errorOf([&] { readBytes(bytes); }).empty()) << d.what;
    }
}

// Every byte of small files changed in turn: each read gives a table or a ParquetError, never
// another failure (run under ASan or valgrind to see that no read strays either).
TEST(ParquetFiles, NoDamageMakesTheReaderFailOtherwise) {
    for (const auto compression :
         {pq::Compression::Snappy, pq::Compression::None, pq::Compression::Zstd}) {
        const std::vector<std::uint8_t> good = sampleFile(compression, 60);
        // With checksums on, damage in a page is mostly stopped before decoding. With them off,
        // the same bytes go on into the decompressors and decoders, which then have to refuse them
        // or cope.
        for (const bool verify : {true, false}) {
            std::size_t errors = 0;
            for (std::size_t i = 0; i < good.size(); ++i) {
                std::vector<std::uint8_t> bytes = good;
                // One bit per byte, moving with the position: byte 0 loses or gains bit 0, byte 9
                // bit 1. This reaches high and low bits alike without eight reads for every byte.
                bytes[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
                try {
                    const pq::Table t = readBytes(bytes, verify);
                    // A damaged file may still give a table, but then its columns must agree on
                    // the number of rows, since callers index them by it.
                    for (const auto& c : t.columns) ASSERT_EQ(c.rows, t.rows);
                } catch (const pq::ParquetError&) {
                    ++errors;
                } catch (const std::exception& e) {
                    FAIL() << "byte " << i << ": " << e.what();
                }
            }
            // A lower bound against a test that passes for nothing: a reader that took every
            // damaged file would satisfy the checks above.
            EXPECT_GT(errors, good.size() / 4);
        }
    }
}

// ---- crafted files whose claims are far beyond their bytes

std::vector<std::uint8_t> craft(const std::string& pages, std::int32_t physical,
                                std::int32_t repetition, std::int64_t rows,
                                std::int32_t codec = pq::format::Uncompressed,
                                std::int64_t footerRows = -1) {
    using namespace pq::format;
    // Builds a file with one row group and one column "x" around pages that are taken as they are.
    // The counts in the footer come from the arguments and are not compared with the pages, which
    // is how a small file can claim a huge number of rows.
    FileMetaData meta;
    SchemaElement root;
    root.name = "schema";
    root.numChildren = 1;
    SchemaElement leaf;
    leaf.name = "x";
    leaf.type = physical;
    leaf.repetition = repetition;
    meta.schema = {root, leaf};
    // The file's total can differ from its row group's count; a negative `footerRows`, the
    // default, makes them equal.
    meta.numRows = footerRows >= 0 ? footerRows : rows;
    RowGroup g;
    g.numRows = rows;
    ColumnChunk chunk;
    ColumnMetaData& m = chunk.meta.emplace();
    m.type = physical;
    m.path = {"x"};
    m.codec = codec;
    m.numValues = rows;
    // The pages begin right after the 4-byte mark. The offset names the first page whatever its
    // type, so a dictionary page placed first is found here as well.
    m.dataPageOffset = 4;
    // The chunk size is the true number of bytes, even when a page header inside promises more.
    m.totalCompressedSize = static_cast<std::int64_t>(pages.size());
    g.columns.push_back(chunk);
    meta.rowGroups.push_back(g);
    std::string out = "PAR1" + pages;
    const std::string footer = writeFileMetaData(meta);
    out += footer;
    const auto len = static_cast<std::uint32_t>(footer.size());
    // The length goes between the footer and the closing mark, because a reader starts from the
    // end of the file and steps back over the footer.
    out.append(reinterpret_cast<const char*>(&len), 4);
    out += "PAR1";
    return {out.begin(), out.end()};
}

std::string page(std::int32_t type, std::int32_t values, std::int32_t encoding,
                 const std::string& body, std::int32_t uncompressed = -1) {
    using namespace pq::format;
    PageHeader h;
    h.type = type;
    // A negative `uncompressed`, the default, takes the size of the body, which is right for
    // uncompressed pages. A caller with a compressed body passes the real size, or a false one to
    // test the claim. The compressed size below is always the true one.
    h.uncompressedSize = uncompressed >= 0 ? uncompressed : static_cast<std::int32_t>(body.size());
    h.compressedSize = static_cast<std::int32_t>(body.size());
    // A dictionary page ignores the encoding passed in and is always marked Plain. Data pages use
    // the given encoding for their values and Rle for both kinds of levels.
    if (type == DictionaryPage)
        h.dictionary = DictionaryPageHeader{values, Plain};
    else
        h.data = DataPageHeader{values, encoding, Rle, Rle};
    return writePageHeader(h) + body;
}

// While alive, the process may map only about 1 GiB more than it has: a reader that allocates
// for a claim instead of for its bytes fails with bad_alloc here.
class AddressSpaceLimit {
public:
    // Whenever a step fails or the process runs under a memory checker, the constructor leaves
    // `active_` false: the test still runs, only without the limit, and the destructor changes
    // nothing.
    AddressSpaceLimit() {
#if defined(__SANITIZE_ADDRESS__)
        return;  // the sanitizer reserves terabytes of address space
#endif
#if defined(RUNNING_ON_VALGRIND)
        if (RUNNING_ON_VALGRIND) return;
#endif
        std::ifstream status("/proc/self/status");
        std::string line;
        long long vmKb = -1;
        while (std::getline(status, line)) {
            // The line gives the mapped size in kB after a 7-character label; atoll skips the
            // blanks and stops at the unit.
            if (line.rfind("VmSize:", 0) == 0) vmKb = std::atoll(line.c_str() + 7);
        }
        // old_ has to be filled before the limit is changed, as the destructor puts it back.
        if (vmKb < 0 || getrlimit(RLIMIT_AS, &old_) != 0) return;
        rlimit limited = old_;
        // The limit counts from what is mapped now, since a fixed one could lie below it already.
        // With VmSize at 200000 kB it is 204800000 + 1073741824 = 1278541824 bytes. Only the soft
        // limit is lowered; a process may raise that again up to the hard limit without special
        // rights.
        limited.rlim_cur = static_cast<rlim_t>(vmKb) * 1024 + (rlim_t{1} << 30);
        active_ = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() {
        if (active_) setrlimit(RLIMIT_AS, &old_);
    }

private:
    rlimit old_{};
    bool active_ = false;
};

TEST(ParquetFiles, CraftedClaimsAreRefusedBeforeAllocating) {
    using namespace pq::format;
    // The largest value of the signed 32-bit counts and sizes in a page header.
    const std::int64_t huge = (std::int64_t{1} << 31) - 1;
    auto word = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // The levels are preceded by their length, 2 bytes. The run header 0x06 is 3 shifted left by
    // one, where the low bit 0 marks a repeated value, and the value 1 means present.
    std::string onlyRuns = word(2) + std::string("\x06\x01", 2);  // levels: a run of 3 present rows
    std::vector<std::uint8_t> badFooterLength =
        craft(page(DataPage, 1, Plain, std::string(8, '\0')), Int64, Required, 1);
    // Overwrites the 4 length bytes before the closing mark, which gives a footer length of
    // 0xF0F0F0F0, nearly 4 GiB, in a file that is otherwise whole.
    std::memset(badFooterLength.data() + badFooterLength.size() - 8, 0xF0, 4);
    // A footer whose schema list claims 2^28 elements: version 1, then the list header.
    const std::string listFooter("\x15\x02\x19\xfc\x80\x80\x80\x80\x01", 9);
    // Put together by hand, as `craft` writes a real schema. The count is the run of four 0x80
    // bytes and 0x01, a variable-length number with 7 bits per byte: 1 shifted left by 28.
    std::string longList =
        "PAR1" + listFooter + word(static_cast<std::uint32_t>(listFooter.size())) + "PAR1";
    // A correct page, whose last 4 bytes are cut off in its case below. The header still promises
    // 8 bytes while the chunk ends after 4 of them.
    const std::string cut = page(DataPage, 1, Plain, std::string(8, '\0'));
    const std::int64_t many = std::int64_t{1}
                              << 28;  // within any machine's memory budget, beyond the limit below

    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* error;
    };
    // Each case pairs a large claim with a few real bytes, and its error text shows which check
    // has to catch it. The two pages of 2^28 values carry 24 bytes, enough for three 8-byte
    // numbers; the optional one also has levels for only three rows. The long text states a length
    // of 0xFFFFFFF0 and is followed by 3 bytes.
    const Case cases[] = {
        {"2^40 rows", craft("", Int64, Required, std::int64_t{1} << 40), "rows, which is beyond"},
        {"an optional page of 2^28 values holding 3",
         craft(page(DataPage, static_cast<std::int32_t>(many), Plain,
                    onlyRuns + std::string(24, '\0')),
               Int64, Optional, many),
         "fewer values"},
        {"a required page of 2^28 values holding 3",
         craft(page(DataPage, static_cast<std::int32_t>(many), Plain, std::string(24, '\0')), Int64,
               Required, many),
         "fewer values"},
        {"2 GiB from 20 Snappy bytes",
         craft(page(DataPage, 1, Plain, std::string(20, '\0'), static_cast<std::int32_t>(huge)),
               Int64, Required, 1, Snappy),
         "claims"},
        {"1 GiB from 100 GZIP bytes",
         craft(page(DataPage, 1, Plain, std::string(100, '\0'), (1 << 30) - 1), Int64, Required, 1,
               Gzip),
         "claims"},
        {"a footer longer than the file", badFooterLength, "length exceeds the file"},
        {"a text of 4 GiB",
         craft(page(DataPage, 1, Plain, word(0xFFFFFFF0u) + "abc"), ByteArray, Required, 1),
         "runs past the page"},
        {"a dictionary of 2^31 texts in 10 bytes",
         craft(page(DictionaryPage, static_cast<std::int32_t>(huge), Plain, std::string(10, '\0')) +
                   page(DataPage, 1, RleDictionary, std::string("\x01\x02\x00", 3)),
               ByteArray, Required, 1),
         "fewer values"},
        {"2^28 delta-encoded values in 9 bytes",
         craft(page(DataPage, static_cast<std::int32_t>(many), DeltaBinaryPacked,
                    std::string("\x80\x01\x04\x80\x80\x80\x80\x01\x00", 9)),
               Int64, Required, many),
         "more values than its bytes"},
        {"a schema of 2^28 fields", {longList.begin(), longList.end()}, "more elements than bytes"},
        {"a page longer than its chunk", craft(cut.substr(0, cut.size() - 4), Int64, Required, 1),
         "past the end of its column chunk"},
    };
    for (const auto& c : cases) {
        std::string error;
        {
            // The limit covers only the read and ends with this block, before the checks build
            // their messages. The case list is made beforehand for the same reason, and `error` is
            // declared outside so that it outlives the block.
            AddressSpaceLimit limit;
            error = errorOf([&] { readBytes(c.file); });
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // A message about memory would mean that the reader had gone as far as asking for it, and
        // had not refused the claim itself.
        EXPECT_EQ(error.find("memory"), std::string::npos) << c.what << ": " << error;
    }
}

// A footer whose total disagrees with its row groups (0 against 6) is read by the row groups,
// as other readers do, and says so.
TEST(ParquetFiles, AFooterTotalThatDisagreesWithItsRowGroupsIsMended) {
    using namespace pq::format;
    std::string values;
    // Six 8-byte numbers, 1 to 6, in the machine's byte order, which make up the whole body of a
    // plain page.
    for (std::int64_t v = 1; v <= 6; ++v) values.append(reinterpret_cast<const char*>(&v), 8);
    const pq::Table t =
        readBytes(craft(page(DataPage, 6, Plain, values), Int64, Required, 6, Uncompressed, 0));
    EXPECT_EQ(t.rows, 6u);
    // Exactly one note: the file is read in full, and the disagreement is reported without an
    // error.
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_NE(t.notes[0].find("claims 0 rows, its row groups hold 6"), std::string::npos) << t.notes[0];
}

// A run of the RLE / bit-packed hybrid: `count` times `value` (one byte wide).
std::string rleRun(std::uint64_t count, std::uint8_t value) {
    std::string out;
    // The low bit of the header stays 0, which marks a run of one repeated value; a 1 there would
    // announce bit-packed groups.
    std::uint64_t header = count << 1;
    // Writes the header 7 bits at a time, lowest first, with the high bit set on each byte but the
    // last. A count of 200 gives the header 400, written as 0x90 0x03, and the value byte follows.
    while (header >= 0x80) {
        out.push_back(static_cast<char>((header & 0x7F) | 0x80));
        header >>= 7;
    }
    out.push_back(static_cast<char>(header));
    out.push_back(static_cast<char>(value));
    return out;
}

std::string compressed(std::int32_t codec, const std::string& data) {
    std::string out;
    pq::compression::compress(codec, reinterpret_cast<const std::uint8_t*>(data.data()),
                              data.size(), out);
    return out;
}

// Tiny files that honestly describe (or claim) gigabytes: each is refused by the read's limit or
// by its own data before the memory is taken, with a message naming the table.
TEST(ParquetFiles, TinyFilesDescribingGigabytesAreRefusedWithLittleMemory) {
    using namespace pq::format;
    auto word = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // One run of level 0 covers all rows and no values follow, so the page stays tiny whatever the
    // count: for 2^27 rows the run takes 5 bytes of header and 1 of value. The column it describes
    // needs 8 bytes a row, here 1 GiB.
    auto nulls = [&](std::uint64_t rows) {
        const std::string levels = rleRun(rows, 0);
        return craft(page(DataPage, static_cast<std::int32_t>(rows), Plain,
                          word(static_cast<std::uint32_t>(levels.size())) + levels),
                     Int64, Optional, static_cast<std::int64_t>(rows));
    };
    // One 1 MiB text, then `repeats` rows pointing at it, then one plain row: the plain page turns
    // the codes into values, repeating the text.
    auto repeated = [&](std::uint32_t repeats) {
        const std::string text(std::size_t{1} << 20, 'a');
        const std::string dict = word(static_cast<std::uint32_t>(text.size())) + text;
        const std::string packed = compressed(Zstd, dict);
        // The first byte is the bit width of the codes. The run then repeats code 0, the only
        // entry of the dictionary.
        const std::string codes = "\x01" + rleRun(repeats, 0);
        const std::string plain = word(1) + "b";
        // The sizes given here are the true uncompressed ones, so this file is honest and no claim
        // check can refuse it. Only the expansion is large: `repeats` times 1 MiB. The row count
        // is one higher than `repeats` because of the plain row at the end.
        return craft(page(DictionaryPage, 1, Plain, packed, static_cast<std::int32_t>(dict.size())) +
                         page(DataPage, static_cast<std::int32_t>(repeats), RleDictionary,
                              compressed(Zstd, codes), static_cast<std::int32_t>(codes.size())) +
                         page(DataPage, 1, Plain, compressed(Zstd, plain),
                              static_cast<std::int32_t>(plain.size())),
                     ByteArray, Required, std::int64_t{repeats} + 1, Zstd);
    };
    const std::string small = word(1) + std::string(8, '\0');
    std::string noSize;  // a Zstandard frame that does not state its size: held to the ratio
    {
        // Magic, a frame header without content size, one raw last block of 9 bytes.
        noSize = std::string("\x28\xb5\x2f\xfd\x00\x00", 6) + std::string("\x49\x00\x00", 3) +
                 small;
    }
    std::string noise(48 << 10, '\0');  // does not compress: its page could hold 1 GiB
    // A fixed seed gives the same noise on every run. The top byte of each state is taken, as the
    // low bits of this generator repeat quickly.
    std::uint32_t seed = 12345;
    for (char& ch : noise) {
        seed = seed * 1103515245u + 12345u;
        ch = static_cast<char>(seed >> 24);
    }
    const std::uint64_t defaultLimit = pq::kDefaultMemoryLimit;
    const std::uint64_t mib = std::uint64_t{1} << 20;
    // `limit` is the budget given to the reader and `error` a part of the expected message. The
    // two costs stay 0 except in the case that counts the caller's own copies.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::uint64_t limit;
        const char* error;
        // What the caller adds per text it makes of the read (the bridge's Python objects).
        std::uint64_t textValueCost = 0;
        std::uint64_t textByteCopies = 0;
    };
    // The cases fall into two groups. Honest files are stopped by the budget: 2048 repeats of 1
    // MiB make 2 GiB and 8192 make 8 GiB, while 1536 make 1.5 GiB, which fits 4 GiB twice (3 GiB)
    // but not three times (4.5 GiB). Pages that claim 1 GiB are stopped by their compressed data,
    // either because so few bytes cannot hold that much or, where the noise makes them long
    // enough, because the real size differs.
    const Case cases[] = {
        {"2^27 null rows in a few bytes, a 64 MiB limit", nulls(std::uint64_t{1} << 27), 64 * mib,
         "table 'ventas' needs more than"},
        {"2^30 null rows in a few bytes, the default limit", nulls(std::uint64_t{1} << 30),
         defaultLimit, "table 'ventas' needs more than"},
        {"a 1 MiB dictionary text repeated 2048 times, a 256 MiB limit", repeated(2048), 256 * mib,
         "table 'ventas' needs more than"},
        {"a 1 MiB dictionary text repeated 8192 times, the default limit", repeated(8192),
         defaultLimit, "table 'ventas' needs more than"},
        // The expansion is held twice for a moment (its dense form, then the column's copy):
        // 2 GiB fits a 4 GiB limit once, not twice, and is refused before either is made.
        {"a 1 MiB dictionary text repeated 2048 times, a 4 GiB limit", repeated(2048),
         std::uint64_t{4} << 30, "table 'ventas' needs more than"},
        // 1.5 GiB twice fits; with the caller's copy of the texts it does not.
        {"a 1 MiB dictionary text repeated 1536 times with the caller's copies, a 4 GiB limit",
         repeated(1536), std::uint64_t{4} << 30, "table 'ventas' needs more than", 64, 1},
        {"a ZSTD page claiming 1 GiB",
         craft(page(DataPage, 1, Plain, compressed(Zstd, small), 1 << 30), Int64, Required, 1, Zstd),
         defaultLimit, "compressed bytes can hold"},
        {"a ZSTD page large enough for 1 GiB claiming it",
         craft(page(DataPage, 1, Plain, compressed(Zstd, noise), 1 << 30), Int64, Required, 1,
               Zstd),
         defaultLimit, "does not match the page size"},
        {"a ZSTD frame without its size claiming 1 GiB",
         craft(page(DataPage, 1, Plain, noSize, 1 << 30), Int64, Required, 1, Zstd), defaultLimit,
         "compressed bytes can hold"},
        {"a BROTLI page claiming 1 GiB",
         craft(page(DataPage, 1, Plain, std::string("\x0b\x04\x80", 3) + small + "\x03", 1 << 30),
               Int64, Required, 1, Brotli),
         defaultLimit, "does not match the page size"},
    };
    for (const auto& c : cases) {
        pq::ReadOptions options;
        options.memoryLimit = c.limit;
        options.tableName = "ventas";
        options.textValueCost = c.textValueCost;
        options.textByteCopies = c.textByteCopies;
        // Starts at the largest value, so the check below also fails if the reader throws without
        // ever reporting its peak.
        std::uint64_t peak = ~std::uint64_t{0};
        options.peakBytes = &peak;
        std::string error;
        {
            // A second guard beside the reader's own accounting: memory that it takes without
            // counting would run into this limit.
            AddressSpaceLimit limit;
            error = errorOf([&] { pq::readBuffer(c.file.data(), c.file.size(), options); });
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // The peak must stay small in every case, even with a budget of 4 GiB, which shows that
        // the refusal came before the large buffers were taken and not after.
        EXPECT_LT(peak, 16 * mib) << c.what;
    }

    // Below its limit the same kind of file reads, and the accounting follows what it holds.
    pq::ReadOptions options;
    std::uint64_t peak = 0;
    options.peakBytes = &peak;
    const auto file = nulls(std::uint64_t{1} << 20);
    const pq::Table t = pq::readBuffer(file.data(), file.size(), options);
    ASSERT_EQ(t.columns.at(0).rows, std::size_t{1} << 20);
    EXPECT_FALSE(t.columns.at(0).isPresent(12345));
    // 2^20 rows take 8 MiB of values and, at one byte per row, 1 MiB of validity, together 9 MiB.
    // The upper bound leaves room for small extras but not for a second copy of the values.
    EXPECT_GE(peak, 9 * mib);
    EXPECT_LT(peak, 16 * mib);
    const auto twice = repeated(3);
    const pq::Table r = pq::readBuffer(twice.data(), twice.size(), options);
    // Three repeats and the plain row make 4 rows. Row 2 is the last repeat and row 3 the plain
    // text, so the two checks below stand on either side of the change from codes to values.
    ASSERT_EQ(r.columns.at(0).rows, 4u);
    EXPECT_EQ(text(r.columns.at(0), 2), std::string(std::size_t{1} << 20, 'a'));
    EXPECT_EQ(text(r.columns.at(0), 3), "b");
}

}  // namespace

namespace {

// Every single damaged byte of files with nested columns and the newer codecs: a value or a
// ParquetError, never a crash or another exception.
TEST(ParquetFiles, DamagedNestedAndLz4FilesGiveErrors) {
    for (const char* name : {"nested_lists.snappy.parquet", "nested_maps.snappy.parquet",
                             "old_list_structure.parquet", "lz4_raw_compressed.parquet",
                             "hadoop_lz4_compressed.parquet"}) {
        SCOPED_TRACE(name);
        std::ifstream in(dataPath(name), std::ios::binary);
        const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
        // A stream that could not be opened also gives no bytes, and the loops below would then
        // pass without testing anything.
        ASSERT_FALSE(good.empty());
        for (std::size_t at = 0; at < good.size(); ++at) {
            // Two kinds of damage per byte: all bits turned, which makes small numbers large, and
            // the lowest bit alone, which moves a length or count by one.
            for (const std::uint8_t flip : {std::uint8_t{0xFF}, std::uint8_t{0x01}}) {
                std::vector<std::uint8_t> bad = good;
                bad[at] ^= flip;
                try {
                    // Checksums are off, so the damage reaches the decoders. The result is
                    // dropped, as either outcome is allowed; an exception of another type is not
                    // caught here and fails the test.
                    readBytes(bad, false);
                } catch (const pq::ParquetError&) {
                }
            }
        }
    }
}

// A list<int64> column of `rows` rows: [0, 1], [], missing, [3] ...
pq::Nested int64List(std::vector<std::int64_t> offsets, std::size_t elements) {
    pq::Nested list;
    list.shape = pq::Nested::Shape::List;
    // Taken before `offsets` is moved away on the next line. There is one offset more than there
    // are rows, so the vector must not be empty: size() - 1 would wrap round to a huge count.
    list.count = offsets.size() - 1;
    list.offsets = std::move(offsets);
    pq::Nested element;
    element.name = "element";
    element.count = elements;
    auto values = std::make_shared<pq::Column>();
    values->name = "element";
    values->kind = pq::Kind::Int64;
    values->rows = elements;
    values->values = pq::Buffer::allocate(elements * 8);
    // Each element holds its own index, so a value read back tells which element it was.
    for (std::size_t i = 0; i < elements; ++i)
        std::memcpy(values->values.mutableData() + 8 * i, &i, 8);
    element.values = std::move(values);
    list.children.push_back(std::move(element));
    return list;
}

// The row count of the list is used for the table and the column, and has to be read before `n` is
// moved into the column.
pq::Table nestedTable(pq::Nested n) {
    pq::Table t;
    t.rows = n.count;
    pq::Column c;
    c.name = "l";
    c.kind = pq::Kind::Nested;
    c.rows = n.count;
    c.nested = std::make_shared<pq::Nested>(std::move(n));
    t.columns.push_back(std::move(c));
    return t;
}

// Lists written over many pages and row groups read back with their offsets and gaps; levels
// that disagree with each other are refused before any byte is written.
TEST(ParquetFiles, NestedColumnsWriteBackOrAreRefused) {
    const std::size_t rows = 5000;
    std::vector<std::int64_t> offsets{0};
    // Rows with r % 3 == 1 are empty lists and the others hold two elements, so the offsets begin
    // 0, 2, 2, 4, 6, 6, 8.
    for (std::size_t r = 0; r < rows; ++r) offsets.push_back(offsets.back() + (r % 3 == 1 ? 0 : 2));
    pq::Nested list = int64List(offsets, static_cast<std::size_t>(offsets.back()));
    list.valid.assign(rows, 1);
    // Every seventh row is missing, yet its offsets may still span elements, as row 0 does with
    // elements 0 and 1. The writer has to leave those out, and an empty list must not be confused
    // with a missing one.
    for (std::size_t r = 0; r < rows; r += 7) list.valid[r] = 0;
    pq::WriteOptions small;
    // Small enough to split the column many times: 5000 rows in groups of 1500 make four groups,
    // the last one of 500 rows, so the offsets have to be carried on across pages and groups.
    small.pageBytes = 256;
    small.rowGroupRows = 1500;
    const pq::Table back = readBytes(pq::writeBuffer(nestedTable(list), {}, small));
    const pq::Column& l = column(back, "l");
    ASSERT_EQ(l.kind, pq::Kind::Nested);
    ASSERT_EQ(l.nested->count, rows);
    const pq::Nested& values = l.nested->children.at(0);
    for (std::size_t r = 0; r < rows; ++r) {
        ASSERT_EQ(l.nested->isPresent(r), r % 7 != 0) << r;
        // Only the absence of a missing row is checked, not what its offsets say.
        if (r % 7 == 0) continue;
        const auto from = l.nested->offsets[r], to = l.nested->offsets[r + 1];
        ASSERT_EQ(to - from, r % 3 == 1 ? 0 : 2) << r;
        for (auto j = from; j < to; ++j) {
            // The offsets read back need not equal those written, since the elements of missing
            // rows are gone. The position within the list is therefore added to the original
            // offset of the row: row 2 must hold 2 and 3, wherever its elements now lie.
            const auto k = static_cast<std::size_t>(j - from) + static_cast<std::size_t>(offsets[r]);
            ASSERT_EQ(integer(*values.values, static_cast<std::size_t>(j)),
                      static_cast<std::int64_t>(k));
        }
    }

    struct Bad {
        const char* name;
        pq::Nested nested;
    };
    std::vector<Bad> bad;
    // The first list claims elements up to 9 where there are 3; the second ends its last row
    // before it starts.
    bad.push_back({"offsets beyond the elements", int64List({0, 2, 9}, 3)});
    bad.push_back({"offsets going back", int64List({0, 2, 1}, 3)});
    bad.push_back({"offsets of another count", int64List({0, 1}, 1)});
    // The offsets describe one row while the count says two, a mismatch that int64List cannot make
    // by itself.
    bad.back().nested.count = 2;
    {
        pq::Nested s;
        s.shape = pq::Nested::Shape::Struct;
        s.count = 2;
        // The struct has two rows, its only field one.
        s.children.push_back(int64List({0, 1}, 1));
        s.children.back().name = "a";
        bad.push_back({"a struct field of another count", std::move(s)});
    }
    {
        // Two rows over one entry, the second row empty. The list's element column is reused as
        // the key and must be moved out before the children are cleared.
        pq::Nested m = int64List({0, 1, 1}, 1);
        m.shape = pq::Nested::Shape::Map;
        pq::Nested entries;
        entries.shape = pq::Nested::Shape::Struct;
        entries.count = 1;
        pq::Nested key = std::move(m.children[0]);
        key.name = "key";
        // Marks the only key as missing, which the format does not allow in a map.
        key.valid = {0};
        entries.children.push_back(std::move(key));
        m.children.clear();
        m.children.push_back(std::move(entries));
        bad.push_back({"a missing map key", std::move(m)});
    }
    for (auto& b : bad) {
        SCOPED_TRACE(b.name);
        // Read before the nested value is moved into the table.
        const std::size_t count = b.nested.count;
        pq::Table t = nestedTable(std::move(b.nested));
        t.rows = t.columns[0].rows = count;
        EXPECT_THROW(pq::writeBuffer(t, {}), pq::ParquetError);
    }
}

}  // namespace
