#pragma once

#include <QStringList>

#include "zentrova/platform_services.h"

namespace zentrova {

class Zentrova;

// The application's entry: sizes and centres the window, puts the root view into it, shows it, and imports
// the files it was opened with. Returns the root view, which the window owns.
Zentrova* appMain(PlatformServices services, const QStringList& files = {});

}  // namespace zentrova
