#pragma once

#include <QWidget>

#include "zentrova/platform_services.h"

class QMenuBar;

namespace zentrova {

class HomeScreen;

// The root view: the application's menus above the one screen.
class Zentrova : public QWidget {
    Q_OBJECT
public:
    explicit Zentrova(PlatformServices services, QWidget* parent = nullptr);

    HomeScreen* homeScreen() const { return _home; }

    // The support link of "Get in Touch".
    static QString supportLink();
    void getInTouch();
    // The card of "Get in Touch" when no mail program opens: the address, selectable, and a Copy button.
    void showSupportAddress();
    // The "Window" menu's placements: Center keeps the size and centres the window on its display, Zoom
    // switches between the maximised window and the size it had before, Fill makes it a normal window over
    // its display's whole visible area.
    void centerWindow();
    void zoomWindow();
    void fillWindow();

private:
    void _buildMenus();

    PlatformServices _services;
    QMenuBar* _menuBar;
    HomeScreen* _home;
};

}  // namespace zentrova
