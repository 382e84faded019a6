/*
 * Turns the paths given up front, or else the open dialog's answer, into pairs of file name and
 * absolute path, keeping their order.
 */
#include "zentrova/dialog_file_picker.h"

#include <QFileInfo>

#include "zentrova/file_dialogs.h"

namespace zentrova {

DialogFilePicker::DialogFilePicker(FileDialogs* dialogs, QStringList givenFiles)
    : _dialogs(dialogs), _givenFiles(std::move(givenFiles)) {}

std::vector<PickedFile> DialogFilePicker::pickIcsFiles() {
    // With no given paths and no dialogs the result is empty.
    const QStringList paths = _givenFiles.isEmpty() && _dialogs ? _dialogs->openIcsFiles() : _givenFiles;
    std::vector<PickedFile> files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        files.push_back({info.fileName().toStdString(), info.absoluteFilePath().toStdString()});
    }
    return files;
}

}  // namespace zentrova
