#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "zentrova/export_context.h"

class QWidget;

namespace zentrova {

class FileDialogs;

// The export flow's view of the window: the save dialog, the dialogs drawn over the screen, pauses through
// the event loop and the file work on a pool thread. Destroying it waits for a file still being written
// (so the atomic writer finishes or cleans up) and drops every step that would have followed.
class QtExportContext : public ExportContext {
public:
    QtExportContext(QWidget* screen, FileDialogs& fileDialogs, std::function<bool()> screenShown);
    ~QtExportContext() override;

    std::optional<std::string> saveFilePath(std::string_view dialogTitle,
                                            std::string_view suggestedName) override;
    void showDialog(const ExportDialog& dialog) override;
    void closeTopDialog() override;
    void pause(int milliseconds, std::function<void()> then) override;
    bool isScreenShown() const override;
    void startWork(std::function<void()> work, std::function<void()> done) override;

private:
    QWidget* _screen;
    FileDialogs& _fileDialogs;
    std::function<bool()> _screenShown;
    QObject _receiver;  // timers and completions are delivered to it, so none arrives once it is gone
    std::vector<QFuture<void>> _running;
};

}  // namespace zentrova
