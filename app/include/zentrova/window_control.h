#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace zentrova {

// The one main window, as the application drives it.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    // Puts the root view into the window; the window owns it from then on.
    virtual void setContent(QWidget* content) = 0;
    // Brings a window left maximised, minimised or full screen back to a normal one.
    virtual void makeNormal() = 0;
    virtual QSize size() const = 0;
    virtual void resize(QSize size) = 0;
    virtual void move(QPoint topLeft) = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual void showAndFocus() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual bool isMaximized() const = 0;
    // Makes it a normal window that covers `area` with its title bar and frame.
    virtual void setFrameGeometry(QRect area) = 0;
    virtual void close() = 0;
};

}  // namespace zentrova
