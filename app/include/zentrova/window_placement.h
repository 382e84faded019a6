#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

#include "zentrova/display_geometry.h"

namespace zentrova {

inline constexpr QSize kMaxInitialWindowSize{1700, 1200};
inline constexpr QSize kMinimumWindowSize{1400, 800};

// The primary display's size, capped at 1700 x 1200.
QSize initialWindowSize(QSize primaryDisplay);

// 1400 x 800, or less in either direction where the display's visible area (its full size when the desktop
// does not tell) is smaller, so the whole window fits on a small screen.
QSize minimumWindowSize(const DisplayInfo& display);

// Top-left corner that centres a window of this size in the visible area of the display under the pointer
// (the primary display when the pointer is on none). A display's rectangle for the pointer test starts at its
// visible position and has its full size.
QPoint centredPosition(QSize window, const DisplayInfo& primary, const std::vector<DisplayInfo>& displays,
                       QPoint pointer);

// The visible area of that same display (its full size from the origin when the desktop does not tell):
// what a filled window covers.
QRect filledArea(const DisplayInfo& primary, const std::vector<DisplayInfo>& displays, QPoint pointer);

}  // namespace zentrova
