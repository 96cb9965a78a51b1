/*
 * Prints lines to standard output, at once or gathered while a Batch exists, and hands each line
 * to an optional tap. Batches share one counter and buffer, so nested ones act as one.
 */
#include "core/console.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <cstdio>

namespace tarvo::console {

namespace {
std::function<void(const QString&)>& tapRef() {
    static std::function<void(const QString&)> tap;
    return tap;
}

struct Pending {
    int batches = 0;
    QByteArray bytes;
    QElapsedTimer sinceWrite;
};

Pending& pending() {
    static Pending p;
    return p;
}

void write(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void writePending() {
    Pending& p = pending();
    if (!p.bytes.isEmpty()) write(p.bytes);
    p.bytes.clear();
    p.sinceWrite.start();
}

constexpr qint64 kBatchMs = 40;
}  // namespace

void line(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.append('\n');
    Pending& p = pending();
    if (p.batches == 0) {
        write(bytes);
    } else {
        p.bytes += bytes;
        // The age is tested only when a line arrives; whatever is left waits for the outermost
        // Batch to end.
        if (p.sinceWrite.elapsed() >= kBatchMs) writePending();
    }
    // The tap gets its line at once, even when output is held back.
    if (tapRef()) tapRef()(text);
}

void setTap(std::function<void(const QString&)> tap) { tapRef() = std::move(tap); }

Batch::Batch() {
    Pending& p = pending();
    if (p.batches++ == 0) p.sinceWrite.start();
}

Batch::~Batch() {
    if (--pending().batches == 0) writePending();
}

}  // namespace tarvo::console
