/*
 * Builds the root widget, a menu bar above the home screen, and carries out the menu's commands.
 * Window commands go to the platform's window control, with Fill and Center first asking the
 * display geometry where the pointer is and letting the placement functions compute the target.
 * Get in Touch tries the mail link and falls back to a dialog with the address to copy.
 */
#include "zentrova/zentrova.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "zentrova/display_geometry.h"
#include "zentrova/home_screen.h"
#include "zentrova/log.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/url_opener.h"
#include "zentrova/window_control.h"
#include "zentrova/window_placement.h"

#ifndef ZENTROVA_SUPPORT_EMAIL
#error "ZENTROVA_SUPPORT_EMAIL is set by the build"
#endif

namespace zentrova {

// The menu actions use the service pointers long after construction and without a null check, so
// the services must be set and must outlive this widget.
Zentrova::Zentrova(PlatformServices services, QWidget* parent) : QWidget(parent), _services(services) {
    setObjectName("zentrova");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _menuBar = new QMenuBar(this);
    layout->setMenuBar(_menuBar);
    _home = new HomeScreen(services, this);
    layout->addWidget(_home);
    // Comes after the menu bar is created, since the menus are added to it.
    _buildMenus();
}

QString Zentrova::supportLink() {
    // The subject's spaces are written as %20 because getInTouch parses the link in strict mode.
    return QStringLiteral("mailto:") + QStringLiteral(ZENTROVA_SUPPORT_EMAIL) +
           QStringLiteral("?subject=Hello%20from%20Zentrova");
}

void Zentrova::_buildMenus() {
    QMenu* app = _menuBar->addMenu("Zentrova");
    app->addAction("Get in Touch", this, &Zentrova::getInTouch);
    app->addAction("Quit", this, [this] { _services.windowControl->close(); });
    QMenu* window = _menuBar->addMenu("Window");
    window->addAction("Minimize", this, [this] { _services.windowControl->minimize(); });
    window->addAction("Zoom", this, &Zentrova::zoomWindow);
    window->addAction("Fill", this, &Zentrova::fillWindow);
    window->addAction("Center", this, &Zentrova::centerWindow);
}

void Zentrova::getInTouch() {
    const QString link = supportLink();
    const QUrl url(link, QUrl::StrictMode);
    // open is tried only if canOpen agrees; a refusal from either one leads to the log line and
    // the dialog.
    if (_services.urlOpener->canOpen(url) && _services.urlOpener->open(url)) return;
    logLine("Could not launch " + link.toStdString());
    showSupportAddress();
}

void Zentrova::showSupportAddress() {
    auto* dialog = new OverlayDialog(_home, "Get in Touch", true);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel("No mail program could be opened. Write to us at this address:");
    text->setObjectName("dialogText");
    text->setWordWrap(true);
    text->setMinimumWidth(300);
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    auto* address = new QLabel(QStringLiteral(ZENTROVA_SUPPORT_EMAIL));
    address->setObjectName("supportAddress");
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(address, 1);
    // Copying keeps the card open: the address is what the reader came for.
    auto* copy = new QPushButton("Copy");
    copy->setObjectName("copyAddress");
    // With the button as context, the connection ends when the button is destroyed. The label is
    // captured as a bare pointer, which works because both end up as children of the same body.
    connect(copy, &QPushButton::clicked, copy, [copy, address] {
        QGuiApplication::clipboard()->setText(address->text());
        copy->setText("Copied");
    });
    row->addWidget(copy);
    // The row has no parent widget until now; adding it here makes the label and the button
    // children of body.
    layout->addLayout(row);
    dialog->setBody(body);
    dialog->addButton("OK", {}, true);
    dialog->open();
}

void Zentrova::zoomWindow() {
    WindowControl& window = *_services.windowControl;
    // The state is asked of the window each time rather than remembered here, so a change made
    // outside this menu is respected.
    if (window.isMaximized()) {
        window.makeNormal();
    } else {
        window.maximize();
    }
}

void Zentrova::fillWindow() {
    const DisplayGeometry& displays = *_services.displayGeometry;
    // Sets the frame to the area directly instead of calling maximize, as Zoom does.
    _services.windowControl->setFrameGeometry(
        filledArea(displays.primaryDisplay(), displays.displays(), displays.pointerPosition()));
}

void Zentrova::centerWindow() {
    const DisplayGeometry& displays = *_services.displayGeometry;
    WindowControl& window = *_services.windowControl;
    // Passes the window's present size, so only its position changes.
    window.move(centredPosition(window.size(), displays.primaryDisplay(), displays.displays(),
                                displays.pointerPosition()));
}

}  // namespace zentrova
