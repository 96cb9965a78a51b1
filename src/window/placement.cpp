/*
 * Computes a position that keeps a window and its frame on one screen, then moves the window
 * there.
 */
#include "window/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tarvo {

QPoint keptInside(QPoint at, QSize size, const QRect& screen)
{
    const int w = size.width() + kFrameAllowance.width();
    const int h = size.height() + kFrameAllowance.height();
    // Right and bottom first, then left and top: the heading of a window stays visible.
    int x = std::min(at.x(), screen.x() + screen.width() - w);
    // On a 1920x1080 screen at 0,0, a 400x300 window asked for at 1900,100 counts as 416x340 and
    // lands at 1504,100.
    int y = std::min(at.y(), screen.y() + screen.height() - h);
    x = std::max(x, screen.x());
    y = std::max(y, screen.y());
    return {x, y};
}

void placeBesidePointer(QWidget* window, QPoint at, QPoint pointer)
{
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (screen == nullptr)
        screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    // A widget without a valid size yet is measured by its size hint.
    const QSize size = window->size().isValid() ? window->size() : window->sizeHint();
    window->move(screen != nullptr ? keptInside(at, size, screen->availableGeometry()) : at);
}

}  // namespace tarvo
