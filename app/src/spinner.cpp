/*
 * Draws a turning three-quarter arc in the palette's highlight colour. A timer adds 12 degrees
 * every 33 ms, so 30 ticks, about one second, make a full turn.
 */
#include "zentrova/spinner.h"

#include <QPainter>

namespace zentrova {

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 12) % 360;
        update();
    });
    _timer.start(33);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().highlight().color(), 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign turns the arc
    // clockwise.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

}  // namespace zentrova
