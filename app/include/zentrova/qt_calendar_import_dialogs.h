#pragma once

#include <QPointer>
#include <functional>

#include "zentrova/calendar_import_dialogs.h"

class QWidget;

namespace zentrova {

class ProgressDialog;

// The dialogs of "Import from Calendar App" drawn over the screen: the progress card while the desktop
// calendar is read, and an error card when the read failed.
class QtCalendarImportDialogs : public CalendarImportDialogs {
public:
    QtCalendarImportDialogs(QWidget* screen, std::function<bool()> isShown);

    void showProgress(std::string_view title, std::string_view body) override;
    void closeTopDialog() override;
    void showError(std::string_view title, std::string_view message) override;
    bool isScreenShown() const override { return _isShown(); }

private:
    QWidget* _screen;
    std::function<bool()> _isShown;
    QPointer<ProgressDialog> _progress;
};

}  // namespace zentrova
