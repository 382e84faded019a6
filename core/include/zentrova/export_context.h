#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// One modal alert as the export flow wants it shown; the texts are the product's own.
struct ExportDialog {
    enum class Kind { Progress, Success, Error, NoData, NotImplemented };
    Kind kind;
    std::string title;
    std::string content;
    std::vector<std::string> buttons;  // e.g. {"OK"}; none for progress and the two notices
    bool dismissible = true;           // closes on a click outside
};

// What an export needs from the screen (or from the command-line tool, or a test).
class ExportContext {
public:
    virtual ~ExportContext() = default;
    // The file save dialog; nullopt or an empty text when cancelled.
    virtual std::optional<std::string> saveFilePath(std::string_view dialogTitle, std::string_view suggestedName) = 0;
    // Shows a dialog without waiting for it to close (progress), or shows it and returns (the others).
    virtual void showDialog(const ExportDialog& dialog) = 0;
    // Closes the topmost dialog (the progress dialog).
    virtual void closeTopDialog() = 0;
    // Waits so that a dialog can appear; 0 means one turn of the event loop.
    virtual void pause(int milliseconds) = 0;
    // Whether the screen that started the export is still shown.
    virtual bool isScreenShown() const = 0;
    // Runs the generation and writing of the file and returns when it has finished. The work reads only the
    // immutable data source and settings captured at the start and never throws, so an implementation may
    // run it on a worker thread while its event loop keeps the progress spinner turning.
    virtual void runWork(const std::function<void()>& work) { work(); }
};

}  // namespace zentrova
