#pragma once

#include "zentrova/overlay_dialog.h"

class QLabel;

namespace zentrova {

// A dialog that cannot be dismissed: a spinner and a message, until the flow that opened it closes it.
class ProgressDialog : public OverlayDialog {
    Q_OBJECT
public:
    ProgressDialog(QWidget* host, const QString& title, const QString& message, QSize bodySize,
                   int titlePixelSize);
    void setMessage(const QString& message);

private:
    QLabel* _message;
};

}  // namespace zentrova
