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
    std::string notice;  // success only: what the reader should know (also the content's last line)
};

// What an export needs from the screen (or from the command-line tool, or a test).
class ExportContext {
public:
    virtual ~ExportContext() = default;
    // The file save dialog; nullopt or an empty text when cancelled.
    virtual std::optional<std::string> saveFilePath(std::string_view dialogTitle,
                                                    std::string_view suggestedName) = 0;
    // Shows a dialog without waiting for it to close (progress), or shows it and returns (the others).
    virtual void showDialog(const ExportDialog& dialog) = 0;
    // Closes the topmost dialog (the progress dialog).
    virtual void closeTopDialog() = 0;
    // Lets a dialog appear before going on: calls `then` after the pause (0: after one turn of the event
    // loop). A screen calls it later from its event loop; the command-line tool and tests call it at once.
    virtual void pause(int milliseconds, std::function<void()> then) = 0;
    // Whether the screen that started the export is still shown.
    virtual bool isScreenShown() const = 0;
    // Runs the generation and writing of the file, then calls `done` on the caller's thread. The work reads
    // only the immutable rows and settings captured at the start and never throws, so an implementation may
    // run it on a worker thread and return at once while its event loop keeps the progress spinner turning.
    virtual void startWork(std::function<void()> work, std::function<void()> done) {
        work();
        done();
    }
};

}  // namespace zentrova
