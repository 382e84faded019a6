#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace zentrova {

// One display as the window placement sees it, in logical pixels.
struct DisplayInfo {
    QSize size;                        // the full size
    std::optional<QRect> visibleArea;  // without panels and docks, when the desktop tells us
};

// Where the displays are and where the pointer is.
class DisplayGeometry {
public:
    virtual ~DisplayGeometry() = default;
    virtual DisplayInfo primaryDisplay() const = 0;
    virtual std::vector<DisplayInfo> displays() const = 0;
    virtual QPoint pointerPosition() const = 0;
};

}  // namespace zentrova
