#pragma once

#include "zentrova/export_context.h"

namespace zentrova {

class FileDialogs;

// The export's save dialog, through the program's file dialogs.
class QtExportContext : public ExportContext {
public:
    explicit QtExportContext(FileDialogs& fileDialogs) : _fileDialogs(fileDialogs) {}

    std::optional<std::string> saveFilePath(std::string_view dialogTitle,
                                            std::string_view suggestedName) override;

private:
    FileDialogs& _fileDialogs;
};

}  // namespace zentrova
