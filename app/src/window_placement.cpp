/*
 * Works out the first window size and a centred position from plain display data, without touching
 * a window.
 */
#include "zentrova/window_placement.h"

#include <QRect>
#include <algorithm>

namespace zentrova {

QSize initialWindowSize(QSize primaryDisplay) {
    return {std::min(primaryDisplay.width(), kMaxInitialWindowSize.width()),
            std::min(primaryDisplay.height(), kMaxInitialWindowSize.height())};
}

QPoint centredPosition(QSize window, const DisplayInfo& primary, const std::vector<DisplayInfo>& displays,
                       QPoint pointer) {
    const DisplayInfo* chosen = &primary;
    for (const DisplayInfo& display : displays) {
        // The visible area's corner stands in for the display's origin, while the hit test uses
        // the full display size. The first match wins; with none, the primary display stays
        // chosen.
        const QPoint origin = display.visibleArea ? display.visibleArea->topLeft() : QPoint(0, 0);
        if (QRect(origin, display.size).contains(pointer)) {
            chosen = &display;
            break;
        }
    }
    const QPoint origin = chosen->visibleArea ? chosen->visibleArea->topLeft() : QPoint(0, 0);
    const QSize area = chosen->visibleArea ? chosen->visibleArea->size() : chosen->size;
    // An 800x600 window in a 1920x1200 area at (0, 0) goes to (560, 300).
    return {origin.x() + (area.width() - window.width()) / 2,
            origin.y() + (area.height() - window.height()) / 2};
}

}  // namespace zentrova
