#pragma once
// Windows and forms that open beside the pointer: kept whole on the screen that holds it.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tarvo {

// Room a window manager adds around a top-level window's content (title bar, borders), allowed
// for before the window is shown and its frame is known.
inline constexpr QSize kFrameAllowance{16, 40};

// `at` moved the least needed for a window of `size` (content only) to lie inside `screen`; a
// window larger than the screen keeps its top left corner on it.
QPoint keptInside(QPoint at, QSize size, const QRect& screen);

// Moves `window` to `at`, kept inside the available area of the screen under `pointer`.
void placeBesidePointer(QWidget* window, QPoint at, QPoint pointer);

}  // namespace tarvo
