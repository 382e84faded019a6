#include "qt_url_opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace zentrova {

bool QtUrlOpener::canOpen(const QUrl& url) {
    // xdg-open starts even when nothing handles the scheme, so ask for the default handler first.
    const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
    if (xdgMime.isEmpty()) return false;
    QProcess query;
    query.start(xdgMime, {"query", "default", "x-scheme-handler/" + url.scheme()});
    if (!query.waitForFinished(3000) || query.exitCode() != 0) return false;
    const QString handler = QString::fromUtf8(query.readAllStandardOutput().trimmed());
    if (handler.isEmpty()) return false;
    // A default left behind by a mail program since removed names a desktop entry that is gone; xdg-open
    // would then fail out of sight.
    return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, handler).isEmpty();
}

bool QtUrlOpener::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace zentrova
