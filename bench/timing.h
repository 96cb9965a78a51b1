#pragma once
// Wall and CPU time of one run, and the medians the benchmarks print.
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace benchtiming {

// Wall and CPU seconds of one run.
struct Times {
    double wall = 0, cpu = 0;
};

// CPU seconds of this thread: the engine runs on it, whatever else the machine does.
inline double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

template <typename F>
Times measure(F&& f) {
    QElapsedTimer wall;
    const double cpu = cpuNow();
    wall.start();
    f();
    return {static_cast<double>(wall.nsecsElapsed()) / 1e9, cpuNow() - cpu};
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds on the monotonic clock, comparable across the processes a benchmark starts.
inline double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Median (upper middle for an even count), lowest and highest of a series.
struct Stats {
    double median, low, high;
};

inline Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// The machine's load averages over 1, 5 and 15 minutes, printed beside the figures.
inline QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

inline void print(const char* what, const std::vector<double>& v) {
    std::printf("%-26s median %7.3f s   min %7.3f s   max %7.3f s\n", what, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

}  // namespace benchtiming
