// Writes starting inputs for the fuzzers: small Parquet files of our writer (every codec, with
// nulls, texts and dictionaries) and small project stores. Files of other writers under
// tests/project/data are added by the README's command.
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "project/bloscfilter.h"
#include "project/h5store.h"
#include "project/parquet/table.h"

namespace pq = tarvo::parquet;
namespace st = tarvo::store;

namespace {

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
    return 0;
}
