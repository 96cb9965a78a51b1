// libFuzzer entry for the project-store reader: any bytes give tables or a StoreError, never a
// crash or another exception. libhdf5 is not instrumented; our reader around it is.
#include <unistd.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "project/bloscfilter.h"
#include "project/h5store.h"

namespace st = tarvo::store;

namespace {

// libhdf5 reads files by name: each input is written to one private file in memory-backed space.
const std::string& scratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir != nullptr ? dir : "/tmp") + "/tarvo-store-fuzz-" +
                        std::to_string(::getpid()) + ".h5";
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = st::initHdf5();
    (void)ready;
    const std::string& path = scratchPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    try {
        // A fixed limit: the installation's settings are not read (or written) by the fuzzer.
        st::StoreReader reader(QString::fromStdString(path), quint64{256} << 20);
        // The keys a project load reads, and table keys of older stores.
        for (const char* key : {"xyzlog", "xyztablas", "xyzcampos", "xyzcond", "t1", "t2"}) {
            try {
                const QString name = QString::fromLatin1(key);
                if (!reader.hasKey(name)) continue;
                const st::TextTable t = reader.readKey(name);
                (void)t.rowCount();
            } catch (const st::StoreError&) {
            }
        }
    } catch (const st::StoreError&) {
    }
    return 0;
}
