#pragma once

#include <QTimer>
#include <QWidget>

namespace zentrova {

// A turning arc: the busy indicator of the progress dialogs. It turns only while the event loop runs, so a
// still spinner means a blocked window.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer _timer;
    int _angle = 0;
};

}  // namespace zentrova
