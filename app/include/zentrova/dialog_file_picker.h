#pragma once

#include <QStringList>

#include "zentrova/import_ports.h"

namespace zentrova {

class FileDialogs;

// Picks the files of an import: through the open dialog, or, for files dropped on the window or named on
// the command line, the files given up front.
class DialogFilePicker : public FilePicker {
public:
    explicit DialogFilePicker(FileDialogs* dialogs, QStringList givenFiles = {});
    std::vector<PickedFile> pickIcsFiles() override;

private:
    FileDialogs* _dialogs;
    QStringList _givenFiles;
};

}  // namespace zentrova
