#pragma once

#include "zentrova/file_dialogs.h"

class QWidget;

namespace zentrova {

// The desktop's own open and save dialogs, over the main window.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent) : _parent(parent) {}
    QStringList openIcsFiles() override;
    QString saveFile(const QString& title, const QString& suggestedName) override;

private:
    QWidget* _parent;
};

}  // namespace zentrova
