/*
 * Gives an export its surroundings in Qt: a save path, dialogs over the screen, timed pauses and
 * work on a pool thread. pause() and startWork() return at once; their callbacks come later
 * through the event loop of _receiver's thread.
 */
#include "zentrova/qt_export_context.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

#include "qt_text.h"
#include "zentrova/file_dialogs.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/progress_dialog.h"

namespace zentrova {

QtExportContext::QtExportContext(QWidget* screen, FileDialogs& fileDialogs, std::function<bool()> screenShown)
    : _screen(screen), _fileDialogs(fileDialogs), _screenShown(std::move(screenShown)) {}

QtExportContext::~QtExportContext() {
    // Blocks until the work has ended, so it does not run on past this object.
    for (QFuture<void>& future : _running) future.waitForFinished();
}

std::optional<std::string> QtExportContext::saveFilePath(std::string_view dialogTitle,
                                                         std::string_view suggestedName) {
    const QString path = _fileDialogs.saveFile(toQString(dialogTitle), toQString(suggestedName));
    // An empty path means that no file was chosen; callers see it as nullopt, never as an empty
    // string.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

void QtExportContext::showDialog(const ExportDialog& dialog) {
    // A progress dialog has no buttons: the buttons and dismissible fields are ignored for this
    // kind.
    if (dialog.kind == ExportDialog::Kind::Progress) {
        auto* progress =
            new ProgressDialog(_screen, toQString(dialog.title), toQString(dialog.content), {300, 100});
        progress->open();
        return;
    }
    QStringList buttons;
    for (const std::string& button : dialog.buttons) buttons << toQString(button);
    OverlayDialog::alert(_screen, toQString(dialog.title), toQString(dialog.content), buttons,
                         dialog.dismissible);
}

void QtExportContext::closeTopDialog() {
    // Looks up the dialog on top at the time of the call, so dialogs must be closed in the reverse
    // order of opening.
    if (OverlayDialog* top = OverlayDialog::topmost(_screen)) top->dismiss();
}

void QtExportContext::pause(int milliseconds, std::function<void()> then) {
    // With _receiver as context, the callback is dropped if _receiver is destroyed before the time
    // is up.
    QTimer::singleShot(milliseconds, &_receiver, std::move(then));
}

bool QtExportContext::isScreenShown() const {
    return _screenShown();
}

void QtExportContext::startWork(std::function<void()> work, std::function<void()> done) {
    std::erase_if(_running, [](const QFuture<void>& f) { return f.isFinished(); });
    QFuture<void> future = QtConcurrent::run(std::move(work));
    auto* watcher = new QFutureWatcher<void>(&_receiver);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, &_receiver, [watcher, done = std::move(done)] {
        // Deletion is deferred because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        done();
    });
    watcher->setFuture(future);
    _running.push_back(future);
}

}  // namespace zentrova
