// Writes starting inputs for the fuzzers: small Parquet files of our writer (every codec, with
// nulls, texts and dictionaries) and small project stores. Files of other writers under
// tests/project/data are added by the README's command.
#include <QString>
#include <QStringList>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "project/bloscfilter.h"
#include "project/h5store.h"
#include "parquet/table.h"

namespace pq = tarvo::parquet;
namespace st = tarvo::store;

namespace {

using st::lookup3;

std::uint32_t storedSum(const std::vector<std::uint8_t>& f, std::size_t at) {
    return std::uint32_t{f[at]} | std::uint32_t{f[at + 1]} << 8 | std::uint32_t{f[at + 2]} << 16 |
           std::uint32_t{f[at + 3]} << 24;
}

// The version 2 object header chunk holding byte `at` (a first chunk "OHDR" or a continuation
// "OCHK"): start and length of what its checksum covers. False when `at` is in no such chunk.
bool headerAround(const std::vector<std::uint8_t>& f, std::size_t at, std::size_t& start,
                  std::size_t& covered) {
    for (std::size_t s = at; s-- > 0;) {
        if (s + 8 <= f.size() && std::memcmp(f.data() + s, "OCHK", 4) == 0) {
            // Its length is told by the continuation message that points at it; finding the
            // length whose checksum holds is simpler here.
            for (std::size_t n = at - s + 1; s + n + 4 <= f.size() && n < 65536; ++n) {
                if (lookup3(f.data() + s, n) == storedSum(f, s + n)) {
                    start = s;
                    covered = n;
                    return true;
                }
            }
            return false;
        }
        if (s + 6 > f.size() || std::memcmp(f.data() + s, "OHDR", 4) != 0 || f[s + 4] != 2)
            continue;
        const std::uint8_t flags = f[s + 5];
        std::size_t pos = s + 6 + ((flags & 0x20) ? 16 : 0) + ((flags & 0x10) ? 4 : 0);
        const std::size_t width = std::size_t{1} << (flags & 3);
        if (pos + width > f.size()) return false;
        std::size_t size = 0;
        for (std::size_t i = 0; i < width; ++i) size |= std::size_t{f[pos + i]} << (8 * i);
        pos += width;
        if (pos + size + 4 > f.size() || at >= pos + size) return false;
        start = s;
        covered = pos + size - s;
        return true;
    }
    return false;
}

void save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

pq::Table sample(std::size_t rows) {
    pq::Table t;
    t.rows = rows;
    pq::Column ints;
    ints.name = "n";
    ints.kind = pq::Kind::Int64;
    ints.rows = rows;
    ints.values = pq::Buffer::allocate(rows * 8);
    ints.valid = pq::Buffer::allocate(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const auto v = static_cast<std::int64_t>(i * 7 % 5);
        std::memcpy(ints.values.mutableData() + 8 * i, &v, sizeof v);
        ints.valid.mutableData()[i] = i % 4 != 0;
    }
    pq::Column text;
    text.name = "s";
    text.kind = pq::Kind::String;
    text.rows = rows;
    std::string bytes;
    std::vector<std::int64_t> offsets{0};
    for (std::size_t i = 0; i < rows; ++i) {
        bytes += i % 3 == 0 ? "alfa" : (i % 3 == 1 ? "b" : "");
        offsets.push_back(static_cast<std::int64_t>(bytes.size()));
    }
    text.values = pq::Buffer::allocate(offsets.size() * 8);
    std::memcpy(text.values.mutableData(), offsets.data(), offsets.size() * 8);
    text.bytes = pq::Buffer::allocate(bytes.size());
    if (!bytes.empty()) std::memcpy(text.bytes.mutableData(), bytes.data(), bytes.size());
    pq::Column real;
    real.name = "x";
    real.kind = pq::Kind::Float64;
    real.rows = rows;
    real.values = pq::Buffer::allocate(rows * 8);
    for (std::size_t i = 0; i < rows; ++i) {
        const double v = static_cast<double>(i) / 3;
        std::memcpy(real.values.mutableData() + 8 * i, &v, 8);
    }
    t.columns.push_back(std::move(ints));
    t.columns.push_back(std::move(text));
    t.columns.push_back(std::move(real));
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <parquet seed folder> <store seed folder>\n", argv[0]);
        return 2;
    }
    const std::string pqDir = argv[1];
    const std::string stDir = argv[2];
    const pq::Compression codecs[] = {pq::Compression::None, pq::Compression::Snappy,
                                      pq::Compression::Gzip, pq::Compression::Zstd};
    int n = 0;
    for (std::size_t rows : {0, 1, 5, 40}) {
        for (pq::Compression c : codecs) {
            pq::WriteOptions options;
            options.compression = c;
            options.pageBytes = 64;  // several pages per chunk
            options.rowGroupRows = 16;
            save(pqDir + "/own" + std::to_string(n++) + ".parquet",
                 pq::writeBuffer(sample(rows), {}, options));
        }
    }
    st::initHdf5();
    for (int rows : {0, 1, 3}) {
        const QString path = QString::fromStdString(stDir + "/store" + std::to_string(rows) + ".h5");
        st::StoreWriter w(path);
        st::TextTable log;
        log.columns = {QStringLiteral("text"), QStringLiteral("values")};
        log.cells.resize(2);
        for (int r = 0; r < rows; ++r) {
            log.cells[0] << QStringLiteral("df = pd.read_csv('a.csv')");
            log.cells[1] << QStringLiteral("df");
        }
        log.rows = rows;
        w.writeKey(QStringLiteral("xyzlog"), log);
        st::TextTable tablas;
        tablas.columns = {QStringLiteral("nombre"), QStringLiteral("tipo"), QStringLiteral("color"),
                          QStringLiteral("corto"), QStringLiteral("ope")};
        tablas.cells.resize(5);
        for (int r = 0; r < rows; ++r)
            for (auto& col : tablas.cells) col << QStringLiteral("t1");
        tablas.rows = rows;
        w.writeKey(QStringLiteral("xyztablas"), tablas);
        st::TextTable empty;
        w.writeKey(QStringLiteral("t1"), empty);
        w.close();
    }
    // Stores whose keys' object headers are damaged next to the attribute "nrows": the bytes
    // before its name (message size, name and type sizes) and the name itself. libhdf5 answered
    // H5Aexists on such a header with a heap over-read; the reader must refuse them cleanly.
    {
        const std::string good = stDir + "/store1.h5";
        std::FILE* in = std::fopen(good.c_str(), "rb");
        std::vector<std::uint8_t> bytes;
        if (in != nullptr) {
            int ch = 0;
            while ((ch = std::fgetc(in)) != EOF) bytes.push_back(static_cast<std::uint8_t>(ch));
            std::fclose(in);
        }
        const std::string name = "nrows";
        int variant = 0;
        for (std::size_t at = 0; at + name.size() <= bytes.size(); ++at) {
            if (std::memcmp(bytes.data() + at, name.data(), name.size()) != 0) continue;
            // The header's checksum is made right again where it can be, so libhdf5 parses the
            // damaged messages instead of refusing the header at once.
            std::size_t start = 0;
            std::size_t covered = 0;
            const bool sealed = headerAround(bytes, at, start, covered) &&
                                lookup3(bytes.data() + start, covered) ==
                                    storedSum(bytes, start + covered);
            auto emit = [&](std::vector<std::uint8_t> bad) {
                if (sealed) {
                    const std::uint32_t sum = lookup3(bad.data() + start, covered);
                    for (int i = 0; i < 4; ++i)
                        bad[start + covered + static_cast<std::size_t>(i)] =
                            static_cast<std::uint8_t>(sum >> (8 * i));
                }
                save(stDir + "/attr-header" + std::to_string(variant++) + ".h5", bad);
            };
            for (std::size_t back : {1, 2, 3, 4, 5, 6, 7, 8}) {
                if (back > at) continue;
                for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
                    std::vector<std::uint8_t> bad = bytes;
                    bad[at - back] = value;
                    emit(bad);
                }
            }
            std::vector<std::uint8_t> renamed = bytes;
            renamed[at] = 'N';
            emit(renamed);
        }
    }
    return 0;
}
