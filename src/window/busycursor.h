#pragma once
// Shows the wait cursor for the life of a blocking operation; an early return cannot leave it.
#include <QApplication>

namespace tarvo {

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace tarvo
