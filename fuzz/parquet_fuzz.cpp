// libFuzzer entry for the Parquet reader: any bytes give a table or a ParquetError, within the
// read's memory limit, never a crash or another exception.
#include <cstddef>
#include <cstdint>

#include "parquet/table.h"

namespace pq = tarvo::parquet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pq::ReadOptions options;
    // Small enough that a crafted claim is refused long before the fuzzer's own RSS limit.
    options.memoryLimit = std::uint64_t{256} << 20;
    // Most mutations break the checksum first; without it the fuzzer reaches the decoders.
    options.verifyChecksums = false;
    try {
        pq::readSchema(data, size);
    } catch (const pq::ParquetError&) {
    }
    try {
        pq::readBuffer(data, size, options);
    } catch (const pq::ParquetError&) {
    }
    // Dictionary-kept columns take another path through the decoder.
    options.keepDictionary = [](const std::string&) { return true; };
    try {
        pq::readBuffer(data, size, options);
    } catch (const pq::ParquetError&) {
    }
    return 0;
}
