/*
 * Imports calendars from an address the user enters, through dialogs laid over a host widget. The
 * link dialog hands an address and credentials to _openLink, which either reads the link at once
 * or probes it first; a probe that finds a server leads on to the choice of calendars. These paths
 * meet in _startLinkImport. One LinkImport, held in _linkImport, carries the credentials and the
 * sources from step to step, and dropping it ends the attempt. Dialog buttons pass on to the next
 * step through zero timers, so a click is fully handled before another dialog or an import starts.
 */
#include "zentrova/link_card.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>

#include "heading_style.h"
#include "qt_text.h"
#include "zentrova/link_address.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/qt_feedback.h"
#include "zentrova/qt_worker.h"
#include "zentrova/work_session.h"

namespace zentrova {

namespace {

// The links used last, newest first: addresses only, never a user name or password.
constexpr int kRememberedLinks = 8;
const char* const kRecentLinksKey = "import/recentLinks";

// The program's own settings file (~/.config/Zentrova/Zentrova.conf), whoever started the screen.
QSettings settings() {
    // QSettings cannot be copied; returning a temporary works because it is built directly in the
    // caller.
    return QSettings("Zentrova", "Zentrova");
}

QStringList recentLinks() {
    // A key that was never written gives an empty list.
    return settings().value(kRecentLinksKey).toStringList();
}

// Puts a link at the front without listing it twice. With eight stored, a new link makes nine and
// the last is dropped; a link already among the eight is taken out first, so the list stays at
// eight.
void rememberLink(const QString& url) {
    QStringList links = recentLinks();
    links.removeAll(url);
    links.prepend(url);
    while (links.size() > kRememberedLinks) links.removeLast();
    settings().setValue(kRecentLinksKey, links);
}

// Stands in when the program registered no fetcher: every link fails with the reason.
class MissingFetcher : public Fetcher {
public:
    FetchResponse fetch(const FetchRequest&, uint64_t, const std::atomic<bool>*) override {
        throw FetchError("this program cannot read links");
    }
    std::unique_ptr<ByteSource> open(const FetchRequest&, uint64_t, const std::atomic<bool>*,
                                     FetchProgress) override {
        throw FetchError("this program cannot read links");
    }
};

// One instance, made at first use, serves every card that was given no fetcher. It is static, so a
// reference to it stays valid after this call returns.
Fetcher& missingFetcher() {
    static MissingFetcher missing;
    return missing;
}

}  // namespace

// A null fetcher is replaced here, so later steps can use _fetcher without a check and get a
// FetchError with a readable reason. Both callbacks are called without a test for emptiness, so
// they must hold a function.
LinkCard::LinkCard(QWidget* dialogHost, WorkSession& session, QtWorker& worker, QtFeedback& feedback,
                   Fetcher* fetcher, std::function<bool()> screenBusy, std::function<bool()> screenShown)
    : _dialogHost(dialogHost),
      _session(session),
      _worker(worker),
      _feedback(feedback),
      _fetcher(fetcher ? *fetcher : missingFetcher()),
      _screenBusy(std::move(screenBusy)),
      _screenShown(std::move(screenShown)) {}

LinkCard::~LinkCard() = default;

// Runs for a first try and again after a rejected address, then with the typed text, the user name
// and the reason filled in. The password is not a parameter, so it has to be typed again each
// time.
void LinkCard::_showLinkDialog(const QString& address, const QString& user, const QString& error) {
    auto* dialog = new OverlayDialog(_dialogHost, "Import from Link", true);
    dialog->setObjectName("linkDialog");
    auto* body = new QWidget;
    body->setFixedWidth(420);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* intro = new QLabel("The address of a calendar (https://, webcal://) or of a CalDAV server:");
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* link = new QComboBox;
    link->setObjectName("linkAddress");
    link->setAccessibleName("Address");
    link->setEditable(true);
    // Return must not add the raw text to the list; entries come from rememberLink, which is given
    // the normalized address.
    link->setInsertPolicy(QComboBox::NoInsert);
    link->addItems(recentLinks());
    // Filling an empty combo box selects its first entry. The text is set afterwards, or the
    // newest remembered link would stand in place of the given address, even of an empty one.
    link->setEditText(address);
    link->lineEdit()->setPlaceholderText("https://example.org/calendar.ics");
    intro->setBuddy(link);
    layout->addWidget(link);
    auto* plain = new QLabel(
        "This address is not encrypted (http://): the connection is not private, and the calendar and the "
        "password can be read on the way.");
    plain->setObjectName("linkWarning");
    plain->setWordWrap(true);
    plain->setStyleSheet(style::textColourStyle(style::kWarningColour));
    layout->addWidget(plain);
    auto showWarning = [plain](const QString& text) {
        plain->setVisible(isPlainHttp(text.trimmed().toStdString()));
    };
    // The text was set before the signal is connected, so the first state of the warning has to be
    // worked out here.
    showWarning(address);
    connect(link, &QComboBox::editTextChanged, plain, showWarning);
    auto* userLabel = new QLabel("User name (if the server asks for one):");
    layout->addWidget(userLabel);
    auto* userName = new QLineEdit(user);
    userName->setObjectName("linkUser");
    userName->setAccessibleName("User name");
    userLabel->setBuddy(userName);
    layout->addWidget(userName);
    auto* passwordLabel = new QLabel("Password:");
    layout->addWidget(passwordLabel);
    auto* password = new QLineEdit;
    password->setObjectName("linkPassword");
    password->setAccessibleName("Password");
    password->setEchoMode(QLineEdit::Password);
    passwordLabel->setBuddy(password);
    layout->addWidget(password);
    auto* problem = new QLabel(error);
    problem->setObjectName("linkError");
    problem->setWordWrap(true);
    problem->setStyleSheet(style::textColourStyle(style::kErrorColour));
    problem->setVisible(!error.isEmpty());
    layout->addWidget(problem);
    dialog->setBody(body);
    dialog->addButton("Cancel");
    QPushButton* import = dialog->addButton(
        "Import",
        [this, link, userName, password] {
            // addButton has already dismissed the dialog and its deletion is pending. The fields
            // are read now and copied into the timer's callback, which must not touch them because
            // they may be gone by then.
            const QString typed = link->currentText();
            const QString user = userName->text();
            Credentials credentials{user.toStdString(), password->text().toStdString()};
            // With the card as context, the callback is dropped if the card is destroyed first.
            QTimer::singleShot(0, this, [this, typed, user, credentials] {
                std::string problem;
                const auto url = normalizeLink(typed.toStdString(), problem);
                // A rejected address opens the dialog again with the reason and is not remembered;
                // only a normalized one gets past this point.
                if (!url) {
                    _showLinkDialog(typed, user, toQString(problem));
                    return;
                }
                rememberLink(toQString(*url));
                _openLink(*url, credentials, LinkImport::readsAtOnce(typed.toStdString(), *url));
            });
        },
        true);
    // Return in any field imports, as in a form.
    for (QLineEdit* field : {link->lineEdit(), userName, password})
        connect(field, &QLineEdit::returnPressed, import, &QPushButton::click);
    dialog->open();
    // open() places the focus itself, so the address field has to ask for it afterwards.
    link->setFocus();
}

// Begins a new attempt, replacing an earlier LinkImport along with its credentials. While the
// screen is busy the request is dropped without a message.
void LinkCard::_openLink(const std::string& url, Credentials credentials, bool atOnce) {
    if (_screenBusy()) return;
    _linkImport = std::make_unique<LinkImport>(_fetcher, std::move(credentials));
    // A link to a file is read at once; any other address may be a calendar server, which is asked first.
    if (atOnce) {
        _linkImport->addLink(url);
        _startLinkImport();
        return;
    }
    // Stays set while the probe runs. The callback clears it before it branches, so it is false
    // while the user chooses calendars, and _startLinkImport sets it again for the import itself.
    _importing = true;
    _linkImport->look(url, _worker, _feedback, [this, url](std::optional<LinkProbe> probe) {
        _importing = false;
        // Without a result the attempt ends here and the reader is dropped. A plain link joins the
        // same path as one that is read at once, while anything else needs a choice first.
        if (!probe) {
            _linkImport.reset();
        } else if (probe->kind == LinkProbe::Kind::Link) {
            _linkImport->addLink(url);
            _startLinkImport();
        } else {
            _showCalendarChoice(url, std::move(probe->calendars), probe->refused);
        }
    });
}

void LinkCard::_showCalendarChoice(const std::string& url, std::vector<CalDavCalendar> calendars,
                                   const std::vector<std::string>& refused) {
    auto* dialog = new OverlayDialog(_dialogHost, "Choose Calendars", true);
    dialog->setObjectName("calendarChoice");
    auto* body = new QWidget;
    body->setFixedWidth(360);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* intro = new QLabel("Calendars at " + toQString(maskedLink(url)) + ":");
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // The same plain check boxes as the sidebar's calendar list, all ticked.
    auto boxes = std::make_shared<std::vector<QCheckBox*>>();
    for (const CalDavCalendar& calendar : calendars) {
        auto* box = new QCheckBox(toQString(calendar.displayName));
        box->setChecked(true);
        box->setToolTip(toQString(maskedLink(calendar.url)));
        layout->addWidget(box);
        boxes->push_back(box);
    }
    // Those the server lists on another server are named, not offered: the password stays with this one.
    for (const std::string& text : refused) {
        auto* note = new QLabel(toQString(text));
        note->setObjectName("calendarRefused");
        note->setWordWrap(true);
        note->setStyleSheet(style::textColourStyle(style::kWarningColour));
        layout->addWidget(note);
    }
    dialog->setBody(body);
    // Closed without a choice: the password goes with the card.
    dialog->addButton("Cancel", [this] { _linkImport.reset(); });
    dialog->addButton(
        "Import",
        [this, boxes, calendars = std::move(calendars)] {
            // One box was added for each calendar in the same order, so an index means the same
            // calendar in both lists. With three calendars and the second unticked, entries 0 and
            // 2 are chosen.
            std::vector<CalDavCalendar> chosen;
            for (size_t i = 0; i < boxes->size(); ++i) {
                if ((*boxes)[i]->isChecked()) chosen.push_back(calendars[i]);
            }
            QTimer::singleShot(0, this, [this, chosen] {
                // The reader may have been dropped between the click and this callback.
                if (!_linkImport) return;
                // A server's calendars are read for the range the expansion of series uses: the window
                // when one is picked, else 30 years back to a year ahead.
                const auto [start, end] = _session.workspace().expansionRange();
                for (const CalDavCalendar& calendar : chosen) _linkImport->addCalendar(calendar, start, end);
                // With nothing ticked no source was added, and this call then only drops the
                // reader.
                _startLinkImport();
            });
        },
        true);
    dialog->open();
}

// The common last step, which expects the sources to be added already. It asks again whether the
// screen is busy, since time has passed since _openLink asked, and gives up the reader if the
// import cannot start.
void LinkCard::_startLinkImport() {
    if (_screenBusy() || !_linkImport || _linkImport->sources().empty()) {
        _linkImport.reset();
        return;
    }
    _importing = true;
    _linkImport->import(_session, _worker, _feedback, [this](const IcsImportResult&) {
        _importing = false;
        // The reader and its password go as soon as the import is over.
        QTimer::singleShot(0, this, [this, done = _linkImport.get()] {
            if (_linkImport.get() == done) _linkImport.reset();
        });
        // The result is not looked at, so the signal says that the import ended, not that it
        // succeeded. A screen that is no longer shown gets no signal.
        if (_screenShown()) emit importFinished();
    });
}

}  // namespace zentrova
