// libFuzzer entry for the Outlook message reader: any bytes give a message or a MsgError, never
// a crash or another exception, never more data than the input holds, and attachment names that
// stay one plain path component.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "import/msgreader.h"

namespace {

// The reader takes a path: one in-memory file, rewritten for every input.
const std::string& inputPath() {
    static const std::string path = [] {
        const int fd = ::memfd_create("msg_fuzz", MFD_CLOEXEC);
        if (fd < 0) std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

int inputFd() { return std::stoi(inputPath().substr(std::string("/proc/self/fd/").size())); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = inputFd();
    if (::ftruncate(fd, 0) != 0) std::abort();
    if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    try {
        const tarvo::msg::Message m = tarvo::msg::read(QString::fromStdString(inputPath()));
        qsizetype total = m.body ? m.body->size() : 0;
        for (std::size_t i = 0; i < m.attachments.size(); ++i) {
            const auto& a = m.attachments[i];
            if (!a.message) total += a.data.size();
            const QString name = tarvo::msg::attachmentFileName(a, static_cast<int>(i));
            if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
                name == QLatin1String("..") || name.contains(QChar(0x202E)))
                std::abort();
        }
        // Body text (two bytes a character at most read) and attachments come out of the file.
        if (total > static_cast<qsizetype>(size)) std::abort();
    } catch (const tarvo::msg::MsgError&) {
    }
    return 0;
}
