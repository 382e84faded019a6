#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zentrova/link_import.h"

class QWidget;

namespace zentrova {

class QtFeedback;
class QtWorker;
class WorkSession;

// "Import from Link…": the card for a calendar's address or a CalDAV server (again with what was typed and
// why it was refused), the look at the address, the choice of a server's calendars, and the import. The
// cards are dialogs over the screen, so this part is no widget of its own.
class LinkCard : public QObject {
    Q_OBJECT
public:
    // `fetcher` may be null when the program registered none; `screenBusy` says another import or an export
    // runs, `screenShown` that the screen is still there to tell anything.
    LinkCard(QWidget* dialogHost, WorkSession& session, QtWorker& worker, QtFeedback& feedback,
             Fetcher* fetcher, std::function<bool()> screenBusy, std::function<bool()> screenShown);
    ~LinkCard() override;

    // Opens the card.
    void open() { _showLinkDialog(); }
    // The address is being looked at or the link's calendars are being imported.
    bool isImporting() const { return _importing; }

signals:
    // A link's import has finished and its dialog is closed.
    void importFinished();

private:
    void _showLinkDialog(const QString& address = {}, const QString& user = {}, const QString& error = {});
    void _openLink(const std::string& url, Credentials credentials, bool atOnce);
    void _showCalendarChoice(const std::string& url, std::vector<CalDavCalendar> calendars,
                             const std::vector<std::string>& refused);
    void _startLinkImport();
    bool _isBusy() const { return _importing || _screenBusy(); }

    QWidget* _dialogHost;
    WorkSession& _session;
    QtWorker& _worker;
    QtFeedback& _feedback;
    Fetcher& _fetcher;
    std::function<bool()> _screenBusy;
    std::function<bool()> _screenShown;
    // The link import from the card to its end: it holds the credentials only while it runs, never stored.
    std::unique_ptr<LinkImport> _linkImport;
    bool _importing = false;
};

}  // namespace zentrova
