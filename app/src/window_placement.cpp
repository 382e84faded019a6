/*
 * Works out window sizes and positions from display measurements, without touching a window
 * itself. Centring and filling share one area: the visible area of the display under the pointer,
 * or of the primary display if none contains it. A display without a visible area counts as its
 * full size placed at 0, 0.
 */
#include "zentrova/window_placement.h"

#include <QRect>
#include <algorithm>

namespace zentrova {

QSize initialWindowSize(QSize primaryDisplay) {
    return {std::min(primaryDisplay.width(), kMaxInitialWindowSize.width()),
            std::min(primaryDisplay.height(), kMaxInitialWindowSize.height())};
}

QSize minimumWindowSize(const DisplayInfo& display) {
    const QSize area = display.visibleArea ? display.visibleArea->size() : display.size;
    // Cut down on each axis separately, so the minimum never exceeds the area the display offers.
    return kMinimumWindowSize.boundedTo(area);
}

namespace {

// The display under the pointer, or the primary one.
const DisplayInfo& displayUnder(const DisplayInfo& primary, const std::vector<DisplayInfo>& displays,
                                QPoint pointer) {
    for (const DisplayInfo& display : displays) {
        const QPoint origin = display.visibleArea ? display.visibleArea->topLeft() : QPoint(0, 0);
        if (QRect(origin, display.size).contains(pointer)) return display;
    }
    return primary;
}

}  // namespace

QPoint centredPosition(QSize window, const DisplayInfo& primary, const std::vector<DisplayInfo>& displays,
                       QPoint pointer) {
    const QRect area = filledArea(primary, displays, pointer);
    // A 1000 x 800 window in a 1920 x 1200 area at 0, 0 goes to 460, 200.
    return {area.x() + (area.width() - window.width()) / 2, area.y() + (area.height() - window.height()) / 2};
}

QRect filledArea(const DisplayInfo& primary, const std::vector<DisplayInfo>& displays, QPoint pointer) {
    const DisplayInfo& display = displayUnder(primary, displays, pointer);
    return display.visibleArea ? *display.visibleArea : QRect(QPoint(0, 0), display.size);
}

}  // namespace zentrova
