#include "zentrova/qt_feedback.h"

#include <QPushButton>

#include <QStringList>
#include <QTimer>

#include "heading_style.h"
#include "qt_text.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/progress_dialog.h"

namespace zentrova {

QtFeedback::QtFeedback(QWidget* screen, std::function<bool()> isShown)
    : _screen(screen), _isShown(std::move(isShown)) {}

QtFeedback::~QtFeedback() = default;

void QtFeedback::showProgress(std::string_view title, std::string_view body, ProgressBody kind) {
    // File names take two lines and some width; the card grows for them, its title with it.
    if (kind == ProgressBody::FileNames) {
        _progress = new ProgressDialog(_screen, toQString(title), toQString(body), {400, 120},
                                       style::kLargeTitlePixels);
    } else {
        _progress =
            new ProgressDialog(_screen, toQString(title), toQString(body), {300, 100}, style::kTitlePixels);
    }
    _progress->open();
}

void QtFeedback::showCancellableProgress(std::string_view title, std::string_view body,
                                         std::function<void()> onCancel) {
    _progress =
        new ProgressDialog(_screen, toQString(title), toQString(body), {300, 100}, style::kTitlePixels);
    // The card goes at once; the work stops at its next step and the flow shows what is left.
    QPushButton* cancel = _progress->addButton("Cancel", std::move(onCancel), true);
    _progress->open();
    // Return or Space cancels at once: the keyboard is on the button, not on the control that started it.
    cancel->setFocus(Qt::OtherFocusReason);
}

void QtFeedback::setProgressBody(std::string_view body) {
    if (_progress) _progress->setMessage(toQString(body));
}

void QtFeedback::closeProgress() {
    if (_progress) _progress->dismiss();
}

void QtFeedback::showDialog(const FeedbackDialog& dialog) {
    QStringList buttons;
    for (const std::string& button : dialog.buttons) buttons << toQString(button);
    OverlayDialog::alert(_screen, toQString(dialog.title), toQString(dialog.content), buttons,
                         dialog.dismissible);
}

void QtFeedback::showDialogWithDetail(const FeedbackDialog& dialog, std::string_view detail) {
    QStringList buttons;
    for (const std::string& button : dialog.buttons) buttons << toQString(button);
    OverlayDialog::alert(_screen, toQString(dialog.title), toQString(dialog.content), buttons,
                         dialog.dismissible, toQString(detail));
}

void QtFeedback::pause(int milliseconds, std::function<void()> then) {
    QTimer::singleShot(milliseconds, &_receiver, std::move(then));
}

}  // namespace zentrova
