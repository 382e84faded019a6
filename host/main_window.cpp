/*
 * Turns placement requests into Qt window calls, and on close runs the owner's hook before Qt
 * handles the event.
 */
#include "main_window.h"

#include <QCloseEvent>

namespace zentrova {

MainWindow::MainWindow() {
    setWindowTitle("Zentrova");
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void MainWindow::setContent(QWidget* content) {
    setCentralWidget(content);
}

void MainWindow::makeNormal() {
    if (isFullScreen() || isMaximized() || isMinimized()) showNormal();
}

void MainWindow::setFrameGeometry(QRect area) {
    makeNormal();
    // The window manager's frame around the contents: what is left of the area is the window's own.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    // With a 30-pixel title bar and no other borders, an area of 800x600 at (0,0) gives contents
    // of 800x570 at (0,30).
    setGeometry(
        area.marginsRemoved(QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                                     frame.right() - inner.right(), frame.bottom() - inner.bottom())));
}

void MainWindow::showAndFocus() {
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (onClosing) {
        auto closing = std::move(onClosing);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly; a
        // repeated or nested close then skips the hook.
        onClosing = nullptr;
        closing();
    }
    QMainWindow::closeEvent(event);
}

}  // namespace zentrova
