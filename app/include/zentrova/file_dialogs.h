#pragma once

#include <QString>
#include <QStringList>

namespace zentrova {

// The desktop's open and save dialogs. Both wait for the user's answer.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Several .ics files in the order the dialog gives them; empty when cancelled.
    virtual QStringList openIcsFiles() = 0;
    // The chosen path, or an empty text when cancelled. Any file type is allowed.
    virtual QString saveFile(const QString& title, const QString& suggestedName) = 0;
};

}  // namespace zentrova
