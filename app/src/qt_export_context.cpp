/*
 * Asks the user for a path to save to and returns nullopt for an empty answer, so callers never
 * receive an empty path.
 */
#include "zentrova/qt_export_context.h"

#include "qt_text.h"
#include "zentrova/file_dialogs.h"

namespace zentrova {

std::optional<std::string> QtExportContext::saveFilePath(std::string_view dialogTitle,
                                                         std::string_view suggestedName) {
    const QString path = _fileDialogs.saveFile(toQString(dialogTitle), toQString(suggestedName));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

}  // namespace zentrova
