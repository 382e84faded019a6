/*
 * Answers questions about screens and the pointer from Qt's current state, without caching
 * anything.
 */
#include "qt_display_geometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace zentrova {

namespace {
DisplayInfo infoOf(const QScreen* screen) {
    // Qt has no primary screen when no display is connected; the caller then gets a default
    // DisplayInfo.
    if (!screen) return {};
    return {screen->size(), screen->availableGeometry()};
}
}  // namespace

DisplayInfo QtDisplayGeometry::primaryDisplay() const {
    return infoOf(QGuiApplication::primaryScreen());
}

std::vector<DisplayInfo> QtDisplayGeometry::displays() const {
    std::vector<DisplayInfo> all;
    for (const QScreen* screen : QGuiApplication::screens()) all.push_back(infoOf(screen));
    return all;
}

QPoint QtDisplayGeometry::pointerPosition() const {
    return QCursor::pos();
}

}  // namespace zentrova
