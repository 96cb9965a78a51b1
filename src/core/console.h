#pragma once
#include <QString>

#include <functional>

namespace tarvo::console {
// One line on standard output, UTF-8, flushed at once so progress shows while work runs.
void line(const QString& text);

// Also hands every line to `tap` (tests read the console this way); an empty function stops.
void setTap(std::function<void(const QString&)> tap);

// While one exists, lines are gathered and written at most every 40 ms, and all of them when
// the last one ends: a run of thousands of cheap entries otherwise spends more time writing
// its lines one at a time than running its statements. Nests; the tap still gets every line
// at once.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};
}  // namespace tarvo::console
