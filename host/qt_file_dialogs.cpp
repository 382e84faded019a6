/*
 * Asks for file paths through Qt's static dialogs, which block until answered; cancelling yields
 * an empty list or string.
 */
#include "qt_file_dialogs.h"

#include <QFileDialog>

namespace zentrova {

QStringList QtFileDialogs::openIcsFiles() {
    return QFileDialog::getOpenFileNames(_parent, "Open Calendar Files", QString(),
                                         "iCalendar files (*.ics)");
}

QString QtFileDialogs::saveFile(const QString& title, const QString& suggestedName) {
    return QFileDialog::getSaveFileName(_parent, title, suggestedName);
}

}  // namespace zentrova
