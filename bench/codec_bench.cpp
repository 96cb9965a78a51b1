// The Parquet codec alone on the text columns of the project bench, in C++ (no Python): write
// and read of one chunk, thread CPU time, medians and ranges of 15 rounds.
//
//   codec_bench [rows]     (default 1000000)
//
// Columns: "cliente_<k>" texts drawn from a pool of 50,000 (dictionary-encoded), the same from a
// pool of 7 words, and 1,000,000 distinct texts (written PLAIN once the dictionary outgrows a
// page). Tells the text dictionary's cost from the rest of a save.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "parquet/table.h"

namespace pq = tarvo::parquet;

namespace {

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

pq::Table textTable(std::size_t rows, std::size_t pool) {
    pq::Table t;
    t.rows = rows;
    pq::Column c;
    c.name = "s";
    c.kind = pq::Kind::String;
    c.rows = rows;
    std::string bytes;
    std::vector<std::int64_t> offsets{0};
    std::uint64_t seed = 11;
    for (std::size_t r = 0; r < rows; ++r) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t k = pool == 0 ? r : static_cast<std::size_t>(seed >> 33) % pool;
        bytes += "cliente_" + std::to_string(k);
        offsets.push_back(static_cast<std::int64_t>(bytes.size()));
    }
    c.values = pq::Buffer::allocate(offsets.size() * 8);
    std::memcpy(c.values.mutableData(), offsets.data(), offsets.size() * 8);
    c.bytes = pq::Buffer::allocate(bytes.size());
    std::memcpy(c.bytes.mutableData(), bytes.data(), bytes.size());
    t.columns.push_back(std::move(c));
    return t;
}

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::fprintf(stderr, "%-28s median %7.1f ms   range %7.1f-%7.1f ms\n", what,
                 v[v.size() / 2] * 1e3, v.front() * 1e3, v.back() * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const struct {
        const char* name;
        std::size_t pool;
    } columns[] = {{"pool of 50,000", 50000}, {"pool of 7", 7}, {"all distinct", 0}};
    for (const auto& col : columns) {
        const pq::Table t = textTable(rows, col.pool);
        std::vector<double> writes, reads;
        std::size_t size = 0;
        for (int i = 0; i < 15; ++i) {
            double at = cpuNow();
            const auto file = pq::writeBuffer(t, {});
            writes.push_back(cpuNow() - at);
            size = file.size();
            at = cpuNow();
            const pq::Table back = pq::readBuffer(file.data(), file.size());
            reads.push_back(cpuNow() - at);
            if (back.rows != rows) std::fprintf(stderr, "read back wrong\n");
        }
        std::fprintf(stderr, "%s, %zu rows, file %.1f MB\n", col.name, rows, size / 1e6);
        report("  write (CPU)", writes);
        report("  read (CPU)", reads);
    }
    return 0;
}
