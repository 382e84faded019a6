#include "zentrova/home_screen.h"

#include <QChartView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "heading_style.h"
#include "qt_text.h"
#include "screen_parts.h"
#include "zentrova/event_grid_view.h"
#include "zentrova/export_bar.h"
#include "zentrova/file_dialogs.h"
#include "zentrova/link_card.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/qt_export_context.h"
#include "zentrova/qt_feedback.h"
#include "zentrova/qt_worker.h"
#include "zentrova/report_bar.h"
#include "zentrova/sidebar.h"
#include "zentrova/summary_builder.h"
#include "zentrova/summary_view.h"
#include "zentrova/view_switch.h"

namespace zentrova {

using parts::button;

namespace {

// The ending is compared without regard to case, so a local "Work.ICS" counts, while a web address
// ending in ".ics" does not because it has no local path to read.
bool isIcsFile(const QUrl& url) {
    return url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".ics"), Qt::CaseInsensitive);
}

const char* kStyleSheet = R"(
QPushButton#primary { background: #3557c5; color: white; border: none; border-radius: 6px; padding: 7px 14px;
                      font-weight: 600; }
QPushButton#primary:hover { background: #2a48ad; }
QPushButton#primary:pressed { background: #213b91; }
QPushButton#outlined { background: transparent; border: 1px solid #8a8f99; border-radius: 6px; padding: 5px 8px; }
QPushButton#outlined:hover { background: rgba(53, 87, 197, 0.08); }
QPushButton#secondary { background: #e8ebf3; color: #1f2a44; border: none; border-radius: 6px; padding: 5px 8px; }
QPushButton#secondary:hover { background: #d9deeb; }
)";

}  // namespace

HomeScreen::HomeScreen(PlatformServices services, QWidget* parent)
    : QWidget(parent), _services(services), _worker(std::make_unique<QtWorker>()) {
    setObjectName("homeScreen");
    setStyleSheet(kStyleSheet);
    setAcceptDrops(true);
    _feedback = std::make_unique<QtFeedback>(this, [this] { return _isShown(); });
    _exportContext = std::make_unique<QtExportContext>(*_services.fileDialogs);
    _session.onRebuilt = [this] { _syncView(); };
    // A long expansion of recurring events runs beside the window, with a card to cancel it.
    _session.useWorkerForExpansion(_worker.get(), _feedback.get(), {});
    // Each keystroke searches beside the window; a newer one supersedes it.
    _session.useWorkerForSearch(_worker.get());
    _linkCard = std::make_unique<LinkCard>(
        this, _session, *_worker, *_feedback, _services.fetcher, [this] { return isBusy(); },
        [this] { return _isShown(); });
    connect(_linkCard.get(), &LinkCard::importFinished, this, &HomeScreen::importFinished);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildTopBar());
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    _sidebar = new Sidebar(_session, this);
    connect(_sidebar, &Sidebar::importRequested, this, &HomeScreen::_showAddCalendarsDialog);
    body->addWidget(_sidebar);
    body->addWidget(_buildWorkArea(), 1);
    layout->addLayout(body, 1);

    rebuild();
}

HomeScreen::~HomeScreen() {
    shutDown();
    // Wait for running work before the workspace goes; the completions and pauses are dropped.
    _session.useWorkerForExpansion(nullptr, nullptr, {});
    _session.useWorkerForSearch(nullptr);
    if (_grid) _grid->gridModel().useWorker(nullptr, nullptr);
    // A summary still computed is of no use now: it stops early, so the wait below is short.
    if (_summary) _summary->stopComputing();
    _worker.reset();
    _feedback.reset();
}

void HomeScreen::shutDown() {
    _closing = true;
}

bool HomeScreen::isBusy() const {
    return _importing || _exporting || _session.isExpanding() || (_linkCard && _linkCard->isImporting());
}

// A hidden screen counts as not shown even when it is not closing, so results that arrive then do
// not open dialogs on it.
bool HomeScreen::_isShown() const {
    return !_closing && isVisible();
}

void HomeScreen::rebuild() {
    _session.requestRebuild();
}

// ---- Layout ----

QWidget* HomeScreen::_buildTopBar() {
    auto* bar = new QWidget;
    bar->setFixedHeight(34);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 0, 12, 0);
    auto* title = new QLabel("Zentrova");
    title->setFont(style::headingFont(title->font(), style::kTitlePixels));
    layout->addWidget(title);
    layout->addStretch(1);
    return bar;
}

QWidget* HomeScreen::_buildWorkArea() {
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _reportBar = new ReportBar(_session, this);
    layout->addWidget(_reportBar);
    auto* switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(8, 6, 8, 6);
    _viewSwitch = new ViewSwitch({"Events", "Summary"});
    switchRow->addStretch(1);
    switchRow->addWidget(_viewSwitch);
    switchRow->addStretch(1);
    layout->addLayout(switchRow);
    connect(_viewSwitch, &ViewSwitch::currentChanged, this, [this](int index) { showView(View(index)); });

    _views = new QStackedWidget;
    // The Events page: the search above the grid, the status line below it.
    auto* events = new QWidget;
    auto* eventsLayout = new QVBoxLayout(events);
    eventsLayout->setContentsMargins(0, 0, 0, 0);
    eventsLayout->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 6, 8, 6);
    searchRow->setSpacing(6);
    _search = new QLineEdit;
    _search->setObjectName("search");
    _search->setPlaceholderText("Search");
    _search->setAccessibleName("Search");
    _search->setToolTip("Rows whose cells contain the text; \"field:text\" looks in one column");
    _search->setClearButtonEnabled(true);
    _search->installEventFilter(this);
    connect(_search, &QLineEdit::textChanged, this, &HomeScreen::_onSearchEdited);
    searchRow->addWidget(_search, 1);
    _cancelSearch = button("Cancel", "secondary");
    _cancelSearch->setAccessibleName("Cancel search");
    // Its place is kept while hidden: a grid of millions of rows that changed size would lay them out anew.
    QSizePolicy keepPlace = _cancelSearch->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    _cancelSearch->setSizePolicy(keepPlace);
    _cancelSearch->hide();
    connect(_cancelSearch, &QPushButton::clicked, this, [this] { _search->clear(); });
    searchRow->addWidget(_cancelSearch);
    eventsLayout->addLayout(searchRow);
    _grid = new EventGridView;
    // Sorting millions of rows runs beside the window too.
    _grid->gridModel().useWorker(_worker.get(), _feedback.get());
    eventsLayout->addWidget(_grid, 1);
    _status = new QLabel;
    _status->setObjectName("statusLine");
    _status->setContentsMargins(8, 4, 8, 0);
    _status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A longer text never widens the work area.
    _status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    eventsLayout->addWidget(_status);
    _views->addWidget(events);
    _summary = new SummaryView;
    _summary->useWorker(_worker.get());
    connect(_summary, &SummaryView::savePngRequested, this, &HomeScreen::_saveChartAsPng);
    connect(_summary, &SummaryView::clearSearchRequested, this, [this] { _search->clear(); });
    _views->addWidget(_summary);
    layout->addWidget(_views, 1);
    _notice = new QLabel;
    _notice->setContentsMargins(8, 4, 8, 0);
    _notice->setWordWrap(true);
    _notice->hide();
    layout->addWidget(_notice);
    _exportBar = new ExportBar(_session);
    connect(_exportBar, &ExportBar::exportRequested, this, &HomeScreen::_onExportPressed);
    layout->addWidget(_exportBar);
    return area;
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _exportBar->arrange(width() < kStackedExportBarWidth);
}

void HomeScreen::_updateTabOrder() {
    // The sidebar from top to bottom, calendars included (their boxes come and go with imports), then the
    // export bar from left to right.
    std::vector<QWidget*> order = _sidebar->tabOrder();
    for (int i = 0; i < _viewSwitch->count(); ++i) order.push_back(_viewSwitch->segment(i));
    if (currentView() == View::Summary) {
        for (QWidget* control : _summary->controls()) order.push_back(control);
    } else {
        order.push_back(_search);
        order.push_back(_cancelSearch);
    }
    for (QWidget* control : _exportBar->tabOrder()) order.push_back(control);
    for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// ---- Showing the workspace ----

void HomeScreen::_syncView() {
    _sidebar->sync();
    _grid->showSnapshot(_session.snapshot(), toQString(_session.tableRefusal));
    // The same rows and rules as the command line's summary: what lies inside the time frame counts, also
    // of events that began before it; the search that narrows the rows is said there.
    {
        const auto [from, until] = _session.workspace().summaryFrame();
        _summary->setRows(_session.snapshot()->summaryRows(), from, until);
        _summary->setSearch(_session.snapshot()->searched ? toQString(_session.snapshot()->searchQuery)
                                                          : QString());
    }
    const std::string notice = _session.workspace().occurrenceCapNotice();
    _notice->setText(notice.empty() ? QString() : toQString(notice + "."));
    _notice->setVisible(!notice.empty());
    _syncStatus();
    _exportBar->sync(currentView() == View::Events);
    _updateTabOrder();
}

void HomeScreen::_syncStatus() {
    _status->setText(toQString(_session.statusLine()));
    _cancelSearch->setVisible(_session.isSearching());
}

void HomeScreen::_onSearchEdited(const QString& text) {
    _session.setSearchQuery(text.toStdString());
    if (!_session.isSearching()) return;
    // A quick search shows its rows before anyone could read "searching…"; a long one says so, with Cancel.
    QTimer::singleShot(150, this, [this] {
        if (_session.isSearching()) _syncStatus();
    });
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _search && event->type() == QEvent::FocusIn) _session.prepareSearch();
    return QWidget::eventFilter(watched, event);
}

// ---- Views ----

HomeScreen::View HomeScreen::currentView() const {
    return _views->currentIndex() == 1 ? View::Summary : View::Events;
}

void HomeScreen::showView(View view) {
    _viewSwitch->setCurrent(int(view));
    _views->setCurrentIndex(int(view));
    _exportBar->sync(currentView() == View::Events);
    _updateTabOrder();
}

void HomeScreen::_saveChartAsPng() {
    const QString path = _services.fileDialogs->saveFile("Save Chart as PNG", "summary_chart.png");
    if (path.isEmpty()) return;
    const QImage image = _summary->chartView()->grab().toImage();
    // Written beside the target and renamed over it, as every export is: a failure leaves the old file.
    QSaveFile file(path);
    QString error;
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened && !image.save(&file, "PNG")) {
        error = file.errorString().isEmpty() || file.error() == QFileDevice::NoError
                    ? QString("could not encode the image")
                    : file.errorString();
        file.cancelWriting();
    } else if (!opened || !file.commit()) {
        error = file.errorString();
    }
    if (!error.isEmpty()) {
        Workspace::showExportErrorDialog(*_feedback, error.toStdString());
        return;
    }
    Workspace::showExportSuccessDialog(*_feedback, path.toStdString());
}

// ---- Dialogs ----

void HomeScreen::_showAddCalendarsDialog() {
    auto* dialog = new OverlayDialog(this, "Add Calendar(s)", true);
    auto* body = new QWidget;
    body->setFixedWidth(300);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* intro =
        new QLabel("Easily import your calendar(s) from ICS files or directly from the desktop calendar.");
    intro->setWordWrap(true);
    QFont introFont = intro->font();
    introFont.setPixelSize(14);
    intro->setFont(introFont);
    layout->addWidget(intro);
    auto* belongs = new QLabel("Your Data Belongs to You.");
    QFont small = belongs->font();
    small.setPixelSize(12);
    QFont smallBold = small;
    smallBold.setBold(true);
    belongs->setFont(smallBold);
    belongs->setAlignment(Qt::AlignHCenter);
    layout->addWidget(belongs);
    auto* privacy = new QLabel(
        "We take your privacy seriously. All calendar conversions are handled locally on your computer, so "
        "your "
        "private information always stays with you.");
    privacy->setFont(small);
    privacy->setWordWrap(true);
    privacy->setAlignment(Qt::AlignHCenter);
    layout->addWidget(privacy);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    auto* fromFiles = button("Import from File(s)", "primary");
    auto* fromApp = button("Import from Calendar App", "primary");
    auto* fromLink = button("Import from Link…", "primary");
    connect(fromLink, &QPushButton::clicked, this, [this, dialog] {
        dialog->dismiss();
        QTimer::singleShot(0, this, &HomeScreen::importFromLink);
    });
    // The dialog closes first; the import starts once it is gone.
    connect(fromFiles, &QPushButton::clicked, this, [this, dialog] {
        dialog->dismiss();
        QTimer::singleShot(0, this, &HomeScreen::importFromIcsFiles);
    });
    connect(fromApp, &QPushButton::clicked, this, [this, dialog] {
        dialog->dismiss();
        QTimer::singleShot(0, this, &HomeScreen::importFromCalendarStore);
    });
    buttons->addWidget(fromFiles, 0, Qt::AlignHCenter);
    buttons->addWidget(fromApp, 0, Qt::AlignHCenter);
    buttons->addWidget(fromLink, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    dialog->setBody(body);
    dialog->open();
}

// ---- Imports ----

namespace {

// The files of an import as the open dialog, a drop or the command line name them.
std::vector<PickedFile> pickedFiles(const QStringList& paths) {
    std::vector<PickedFile> files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        files.push_back({info.fileName().toStdString(), info.absoluteFilePath().toStdString()});
    }
    return files;
}

}  // namespace

void HomeScreen::importFromIcsFiles() {
    if (isBusy()) return;
    _importing = true;
    // The card opens first: the file dialog comes up over it.
    _session.openFileImport(*_feedback);
    const QStringList paths = _services.fileDialogs ? _services.fileDialogs->openIcsFiles() : QStringList();
    _startIcsImport(pickedFiles(paths));
}

void HomeScreen::importFiles(const QStringList& paths) {
    if (paths.isEmpty() || isBusy()) return;
    _importing = true;
    _startIcsImport(pickedFiles(paths));
}

void HomeScreen::_startIcsImport(std::vector<PickedFile> files) {
    _session.importFromIcsFiles(std::move(files), _reader, *_worker, *_feedback,
                                [this](const IcsImportResult&) {
                                    _importing = false;
                                    if (_isShown()) _reportBar->showReport();
                                    if (_isShown()) emit importFinished();
                                });
}

namespace {

// Stands in when the program registered no calendar source: the import ends with the reason.
class MissingCalendarSource : public CalendarSource {
public:
    void readEvents(int64_t, int64_t, std::function<void(CalendarSourceResult)> done) override {
        done({{}, "this program has no desktop calendar source"});
    }
};

}  // namespace

// The program's calendar source reads the desktop calendar on a worker; the result comes back through the
// event loop, so the progress card keeps turning.
void HomeScreen::importFromCalendarStore() {
    if (isBusy()) return;
    _importing = true;
    static MissingCalendarSource missing;
    CalendarSource& source = _services.calendarSource ? *_services.calendarSource : missing;
    _session.importFromCalendarStore(source, *_feedback, [this] {
        _importing = false;
        _reportBar->showReport();
        emit importFinished();
    });
}

void HomeScreen::importFromLink() {
    if (isBusy()) return;
    _linkCard->open();
}

// ---- Export ----

void HomeScreen::_onExportPressed() {
    if (isBusy()) return;
    _exporting = true;
    auto done = [this] {
        _exporting = false;
        emit exportFinished();
    };
    std::shared_ptr<const GridRows> rows = _session.snapshot()->rows;
    const bool summary = currentView() == View::Summary;
    const bool summarySheet = !summary &&
                              _session.workspace().exportSettings().format == ExportFormat::Excel &&
                              _exportBar->addSummarySheet();
    if (!summary && !summarySheet) {
        _session.workspace().exportToFile(*_exportContext, *_feedback, *_worker, rows, std::move(done));
        return;
    }
    // The summary of the rows being exported, with the Summary view's choices, is computed on the worker
    // first (the view may be hidden, or still computing an older choice); then the export's dialogs follow.
    _worker->compute(
        [rows = _session.snapshot()->summaryRows(), options = _summary->options(),
         zone = TimeZoneRules::local()]() -> std::shared_ptr<const SummaryTable> {
            try {
                return std::make_shared<const SummaryTable>(*SummaryBuilder::build(*rows, options, *zone));
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        },
        [this, rows, summary, done = std::move(done)](std::shared_ptr<const SummaryTable> table) mutable {
            if (!_isShown()) return done();
            if (!table) {
                Workspace::showExportErrorDialog(*_feedback, "not enough memory to compute the summary");
                return done();
            }
            if (summary) {
                _session.workspace().exportSummaryToFile(*_exportContext, *_feedback, *_worker,
                                                         std::move(table), std::move(done));
            } else {
                _session.workspace().exportToFile(*_exportContext, *_feedback, *_worker, rows,
                                                  std::move(done), std::move(table));
            }
        });
}

// ---- Drag and drop ----

void HomeScreen::dragEnterEvent(QDragEnterEvent* event) {
    if (isBusy() || !event->mimeData()->hasUrls()) return;
    // One calendar file is enough to accept the drag. With "a.ics" and "notes.txt" together the
    // drag is welcome, and dropEvent() later leaves out the text file.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (isIcsFile(url)) {
            event->acceptProposedAction();
            return;
        }
    }
}

void HomeScreen::dropEvent(QDropEvent* event) {
    // Asked again here because work may have started between the drag entering and the drop.
    if (isBusy()) return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (isIcsFile(url)) paths << url.toLocalFile();
    }
    // The event is accepted only when there is something to import.
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    // Outside the drop handler, so the drag source is released before the import's dialogs open.
    QTimer::singleShot(0, this, [this, paths] { importFiles(paths); });
}

}  // namespace zentrova
