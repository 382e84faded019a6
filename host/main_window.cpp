/*
 * Implements the window operations behind WindowControl and reports closing through onClosing.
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

void MainWindow::showAndFocus() {
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (onClosing) {
        // Cleared before the call, so a second close event, even one raised by the callback, does
        // not run it again.
        auto closing = std::move(onClosing);
        onClosing = nullptr;
        closing();
    }
    QMainWindow::closeEvent(event);
}

}  // namespace zentrova
