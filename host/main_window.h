#pragma once

#include <QMainWindow>
#include <functional>

#include "zentrova/window_control.h"

namespace zentrova {

// The program's one window. It keeps the desktop's own title bar and an opaque background.
class MainWindow : public QMainWindow, public WindowControl {
    Q_OBJECT
public:
    MainWindow();

    // Called once when the window closes, before anything is torn down.
    std::function<void()> onClosing;

    void setContent(QWidget* content) override;
    void makeNormal() override;
    QSize size() const override { return QMainWindow::size(); }
    void resize(QSize size) override { QMainWindow::resize(size); }
    void move(QPoint topLeft) override { QMainWindow::move(topLeft); }
    void setMinimumSize(QSize size) override { QMainWindow::setMinimumSize(size); }
    void showAndFocus() override;
    void minimize() override { showMinimized(); }
    void maximize() override { showMaximized(); }
    bool isMaximized() const override { return QMainWindow::isMaximized(); }
    void setFrameGeometry(QRect area) override;
    void close() override { QMainWindow::close(); }

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace zentrova
