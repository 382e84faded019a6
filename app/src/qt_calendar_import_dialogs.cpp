/*
 * Shows the calendar import's progress and error dialogs over one screen widget. showProgress()
 * keeps the dialog it opens, and closeTopDialog() later dismisses that one.
 */
#include "zentrova/qt_calendar_import_dialogs.h"

#include <QString>

#include "zentrova/progress_dialog.h"

namespace zentrova {

namespace {

QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtCalendarImportDialogs::QtCalendarImportDialogs(QWidget* screen, std::function<bool()> isShown)
    : _screen(screen), _isShown(std::move(isShown)) {}

void QtCalendarImportDialogs::showProgress(std::string_view title, std::string_view body) {
    _progress = new ProgressDialog(_screen, qtText(title), qtText(body), {300, 100});
    _progress->open();
}

void QtCalendarImportDialogs::closeTopDialog() {
    // Works on the stored progress dialog rather than on whatever lies on top, so an alert from
    // showError() is not dismissed here.
    if (_progress) _progress->dismiss();
}

void QtCalendarImportDialogs::showError(std::string_view title, std::string_view message) {
    OverlayDialog::alert(_screen, qtText(title), qtText(message), {"OK"});
}

}  // namespace zentrova
