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
    void centerWindow();

private:
    void _buildMenus();

    PlatformServices _services;
    QMenuBar* _menuBar;
    HomeScreen* _home;
};

}  // namespace zentrova
