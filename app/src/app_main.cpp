#include "zentrova/app_main.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <clocale>

#include "zentrova/display_geometry.h"
#include "zentrova/home_screen.h"
#include "zentrova/window_control.h"
#include "zentrova/window_placement.h"
#include "zentrova/zentrova.h"

namespace zentrova {

Zentrova* appMain(PlatformServices services, const QStringList& files) {
    // QApplication has set the process locale from the environment; C libraries print and read numbers by
    // it, so numbers stay in "C" (the core does not rely on this, but libraries it does not know might).
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setApplicationName("Zentrova");
    QApplication::setApplicationDisplayName("Zentrova");

    auto* root = new Zentrova(services);
    WindowControl& window = *services.windowControl;
    window.setContent(root);
    // A window left maximised, minimised or full screen by the desktop starts as a normal, centred one.
    window.makeNormal();
    window.resize(initialWindowSize(services.displayGeometry->primaryDisplay().size));
    root->centerWindow();
    window.setMinimumSize(minimumWindowSize(services.displayGeometry->primaryDisplay()));
    window.showAndFocus();

    if (!files.isEmpty()) {
        // After the first frame, so the window is there behind the import's progress dialog.
        HomeScreen* home = root->homeScreen();
        QTimer::singleShot(0, home, [home, files] { home->importFiles(files); });
    }
    return root;
}

}  // namespace zentrova
