/*
 * Shows a spinner above a message on a card that neither Escape nor a click outside closes; an
 * added button or a call to dismiss() does.
 */
#include "zentrova/progress_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "zentrova/spinner.h"

namespace zentrova {

ProgressDialog::ProgressDialog(QWidget* host, const QString& title, const QString& message, QSize bodySize,
                               int titlePixelSize)
    : OverlayDialog(host, title, false) {
    // The title is the only label on the card at this point, so the search has to come before the
    // body adds the message.
    if (auto* heading = card()->findChild<QLabel*>()) {
        QFont font = heading->font();
        font.setPixelSize(titlePixelSize);
        heading->setFont(font);
    }
    auto* body = new QWidget;
    body->setFixedSize(bodySize);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new Spinner(body), 0, Qt::AlignHCenter);
    _message = new QLabel(message, body);
    _message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _message->setWordWrap(true);
    layout->addWidget(_message, 1);
    setBody(body);
}

void ProgressDialog::setMessage(const QString& message) {
    _message->setText(message);
}

}  // namespace zentrova
