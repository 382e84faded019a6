#pragma once

#include "zentrova/display_geometry.h"

namespace zentrova {

// Displays as the windowing system reports them.
class QtDisplayGeometry : public DisplayGeometry {
public:
    DisplayInfo primaryDisplay() const override;
    std::vector<DisplayInfo> displays() const override;
    QPoint pointerPosition() const override;
};

}  // namespace zentrova
