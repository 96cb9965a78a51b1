#pragma once
// Whether a path names a regular file once links are resolved. A FIFO blocks its reader for
// good and a device (/dev/zero) never ends: neither is ever handed to a reader.

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace tarvo {

inline bool esArchivoRegular(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace tarvo
