#pragma once

#include <string_view>

namespace zentrova {

// The dialogs around "Import from Calendar App", as the screen (or a test) shows them.
class CalendarImportDialogs {
public:
    virtual ~CalendarImportDialogs() = default;
    // Opens a modal progress dialog without waiting for it: not dismissible, no buttons, a spinning
    // indicator with `body` below it.
    virtual void showProgress(std::string_view title, std::string_view body) = 0;
    // Closes the topmost dialog (the progress dialog).
    virtual void closeTopDialog() = 0;
    // Shows an error with an "OK" button.
    virtual void showError(std::string_view title, std::string_view message) = 0;
    // Whether the screen that started the import is still shown.
    virtual bool isScreenShown() const = 0;
};

}  // namespace zentrova
