#include "zentrova/home_screen.h"

#include <QCalendarWidget>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <map>

#include "heading_style.h"
#include "qt_text.h"
#include "zentrova/date_time.h"
#include "zentrova/event_grid_view.h"
#include "zentrova/excel_exporter.h"
#include "zentrova/export_options_panel.h"
#include "zentrova/export_sequence.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/field_list_model.h"
#include "zentrova/field_list_view.h"
#include "zentrova/file_dialogs.h"
#include "zentrova/link_address.h"
#include "zentrova/log.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/qt_export_context.h"
#include "zentrova/qt_feedback.h"
#include "zentrova/qt_worker.h"
#include "zentrova/summary_builder.h"
#include "zentrova/summary_view.h"
#include "zentrova/view_switch.h"

namespace zentrova {

namespace {

QLabel* heading(const QString& text) {
    auto* label = style::headingLabel(text, style::kSectionPixels);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QFrame* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* button(const QString& text, const char* style) {
    auto* b = new QPushButton(text);
    b->setObjectName(style);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Takes a control off the screen at once; it is deleted later because it may be the one whose signal is
// being handled.
void retire(QWidget* widget) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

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

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildTopBar());
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(_buildSidebar());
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

QWidget* HomeScreen::_buildSidebar() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    _import = button("Import Calendar(s)", "primary");
    connect(_import, &QPushButton::clicked, this, &HomeScreen::_showAddCalendarsDialog);
    layout->addWidget(_import);

    QLabel* timeframeHeading = heading("Select Timeframe:");
    layout->addWidget(timeframeHeading);
    auto* timeframeRow = new QHBoxLayout;
    timeframeRow->addStretch(1);
    _timeframe = new QComboBox;
    _timeframe->setAccessibleName("Time frame");
    timeframeHeading->setBuddy(_timeframe);
    for (std::string_view label : WorkSession::kTimeframes) _timeframe->addItem(toQString(label));
    // On the index itself, so a choice by keyboard, wheel or an assistive technology counts as a click does.
    connect(_timeframe, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) _session.selectTimeframe(_timeframe->itemText(index).toStdString());
    });
    timeframeRow->addWidget(_timeframe);
    _info = new QToolButton;
    _info->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    _info->setIconSize({18, 18});
    _info->setAutoRaise(true);
    _info->setToolTip("More info about timeframes");
    _info->setAccessibleName("About time frames");
    // An icon button takes Tab like the text buttons around it.
    _info->setFocusPolicy(Qt::StrongFocus);
    connect(_info, &QToolButton::clicked, this, &HomeScreen::_showTimeframeInfoDialog);
    timeframeRow->addWidget(_info);
    timeframeRow->addStretch(1);
    layout->addLayout(timeframeRow);

    auto* dates = new QHBoxLayout;
    _startDate = button("Start Date", "outlined");
    _endDate = button("End Date", "outlined");
    connect(_startDate, &QPushButton::clicked, this, [this] { _showSingleDatePickerDialog(true); });
    connect(_endDate, &QPushButton::clicked, this, [this] { _showSingleDatePickerDialog(false); });
    dates->addWidget(_startDate, 1);
    dates->addWidget(_endDate, 1);
    layout->addLayout(dates);

    layout->addWidget(separator());
    layout->addWidget(heading("Options:"));
    auto option = [this, layout](const QString& label, bool& (*flag)(WorkspaceChoices&)) {
        auto* box = new QCheckBox(label);
        // toggled, not clicked: Space and an assistive technology's Toggle change the state without a click.
        connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
            WorkspaceChoices choices = _session.workspace().choices();
            flag(choices) = on;
            _session.apply(std::move(choices));
        });
        layout->addWidget(box);
        return box;
    };
    _includeAllDay = option("Include all-day events",
                            [](WorkspaceChoices& c) -> bool& { return c.rows.includeAllDayEvents; });
    _onlyWithParticipants = option("Only events with participants", [](WorkspaceChoices& c) -> bool& {
        return c.rows.onlyEventsWithParticipants;
    });
    _formatOutput = option("Format Output", [](WorkspaceChoices& c) -> bool& { return c.formatOutput; });
    _expandRecurring = option("Expand recurring events",
                              [](WorkspaceChoices& c) -> bool& { return c.rows.expandRecurringEvents; });
    _mergeDuplicates =
        option("Merge duplicates", [](WorkspaceChoices& c) -> bool& { return c.rows.mergeDuplicates; });
    {
        auto* rowsLine = new QHBoxLayout;
        rowsLine->setSpacing(6);
        auto* caption = new QLabel("Rows:");
        _rows = new QComboBox;
        for (const auto& choice : kRowChoices) _rows->addItem(toQString(choice.label));
        _rows->setAccessibleName("Rows");
        caption->setBuddy(_rows);
        connect(_rows, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index < 0) return;
            _session.workspace().setOneRowPerAttendee(kRowChoices[static_cast<size_t>(index)].value);
            rebuild();
        });
        rowsLine->addWidget(caption);
        rowsLine->addWidget(_rows, 1);
        layout->addLayout(rowsLine);
    }

    layout->addWidget(separator());
    layout->addWidget(heading("Calendars:"));
    _calendarList = new QVBoxLayout;
    _calendarList->setSpacing(4);
    layout->addLayout(_calendarList);
    _remove = button("Remove Selected Calendar(s)", "secondary");
    connect(_remove, &QPushButton::clicked, this, [this] {
        _session.workspace().deleteSelectedCalendars();
        rebuild();
    });
    layout->addWidget(_remove);

    layout->addWidget(separator());
    layout->addWidget(heading("Toggle Fields:"));
    auto* fieldButtons = new QGridLayout;
    fieldButtons->setColumnStretch(0, 1);
    fieldButtons->setColumnStretch(1, 1);
    auto fieldButton = [this, fieldButtons](const QString& label, int row, int column, auto action) {
        auto* b = button(label, "secondary");
        connect(b, &QPushButton::clicked, this, [this, action] {
            action(_session.workspace());
            rebuild();
        });
        fieldButtons->addWidget(b, row, column);
        _fieldButtons.push_back({b, row * 2 + column});
    };
    fieldButton("Deselect All", 0, 0, [](Workspace& l) { l.deselectAllFields(); });
    fieldButton("Select All", 0, 1, [](Workspace& l) { l.selectAllFields(); });
    fieldButton("Common", 1, 0, [](Workspace& l) { l.toggleCommonFields(); });
    fieldButton("Raw", 2, 0, [](Workspace& l) { l.toggleFieldsContaining("raw"); });
    fieldButton("IDs", 3, 0, [](Workspace& l) { l.toggleFieldsId(); });
    fieldButton("Apple", 1, 1, [](Workspace& l) { l.toggleFieldsContaining("apple"); });
    fieldButton("Google", 2, 1, [](Workspace& l) { l.toggleFieldsContaining("google"); });
    fieldButton("Microsoft", 3, 1, [](Workspace& l) { l.toggleFieldsContaining("microsoft"); });
    layout->addLayout(fieldButtons);
    // Tab walks the buttons row by row, as they are read.
    std::sort(_fieldButtons.begin(), _fieldButtons.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });

    layout->addWidget(separator());
    _fields = new FieldListModel(
        [this](FieldKey key, bool on) {
            _session.workspace().toggleFieldSelection(key, on);
            rebuild();
        },
        this);
    _fieldList = new FieldListView;
    _fieldList->setObjectName("fieldList");
    _fieldList->setAccessibleName("Fields");
    _fieldList->setModel(_fields);
    // Every row at one height, laid out without measuring each; the sidebar scrolls it, not the list.
    _fieldList->setUniformItemSizes(true);
    _fieldList->setSpacing(2);
    _fieldList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _fieldList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _fieldList->setFrameShape(QFrame::NoFrame);
    // The sidebar's own background shows through, as it did behind the check boxes.
    _fieldList->viewport()->setAutoFillBackground(false);
    _fieldList->setSelectionMode(QAbstractItemView::NoSelection);
    _fieldList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(_fieldList);
    layout->addStretch(1);

    auto* scroll = new QScrollArea;
    // The list has no scroll bar of its own: the sidebar follows the row the arrow keys move to.
    connect(_fieldList->selectionModel(), &QItemSelectionModel::currentChanged, scroll,
            [this, scroll](const QModelIndex& current) {
                if (!current.isValid()) return;
                const QRect row = _fieldList->visualRect(current);
                const QPoint at = _fieldList->viewport()->mapTo(scroll->widget(), row.center());
                scroll->ensureVisible(at.x(), at.y(), 0, row.height());
            });
    scroll->setObjectName("sidebar");
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(300);
    // Tab goes to the controls, and the sidebar scrolls to show each; the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

QWidget* HomeScreen::_buildWorkArea() {
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildReportBar());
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
    layout->addWidget(_buildExportBar());
    return area;
}

QWidget* HomeScreen::_buildExportBar() {
    _exportBar = new QWidget;
    _exportBar->setObjectName("exportBar");
    _exportBarLayout = new QGridLayout(_exportBar);
    _exportBarLayout->setContentsMargins(8, 8, 8, 8);
    _exportBarLayout->setSpacing(8);

    _exportBarSpacer = new QWidget;
    _optionsHolder = new QWidget;
    _optionsSlot = new QVBoxLayout(_optionsHolder);
    _optionsSlot->setContentsMargins(0, 0, 0, 0);

    _formatColumn = new QWidget;
    auto* formatLayout = new QVBoxLayout(_formatColumn);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->setSpacing(4);
    auto* formatLabel = new QLabel("Export Format: ");
    formatLayout->addWidget(formatLabel, 0, Qt::AlignRight);
    _exportFormat = new QComboBox;
    formatLabel->setBuddy(_exportFormat);
    _exportFormat->setAccessibleName("Export Format");
    for (const FormatChoice& choice : kFormatChoices) _exportFormat->addItem(toQString(choice.label));
    connect(_exportFormat, &QComboBox::currentIndexChanged, this, [this](int index) {
        ExportSettings settings = _session.workspace().exportSettings();
        settings.format =
            index < 0 ? ExportSettings{}.format : kFormatChoices[static_cast<size_t>(index)].value;
        _session.workspace().setExportSettings(settings);
        rebuild();
    });
    formatLayout->addWidget(_exportFormat, 0, Qt::AlignRight);
    formatLayout->addStretch(1);

    _exportColumn = new QWidget;
    auto* exportLayout = new QVBoxLayout(_exportColumn);
    exportLayout->setContentsMargins(0, 0, 0, 0);
    _exportButton = button("Export", "primary");
    _exportButton->setMinimumSize(180, 40);
    connect(_exportButton, &QPushButton::clicked, this, &HomeScreen::_onExportPressed);
    exportLayout->addWidget(_exportButton, 0, Qt::AlignRight);
    exportLayout->addStretch(1);
    _arrangeExportBar(false);
    return _exportBar;
}

void HomeScreen::_arrangeExportBar(bool stacked) {
    if (_exportBarStacked == stacked && _exportBarLayout->count() > 0) return;
    _exportBarStacked = stacked;
    for (QWidget* part : {_exportBarSpacer, _optionsHolder, _formatColumn, _exportColumn})
        _exportBarLayout->removeWidget(part);
    for (int c = 0; c < 4; ++c) _exportBarLayout->setColumnStretch(c, 0);
    if (stacked) {
        // A narrow window: the format's options over the whole width, the format and Export under them.
        _exportBarSpacer->hide();
        _exportBarLayout->addWidget(_optionsHolder, 0, 0, 1, 3);
        _exportBarLayout->addWidget(_formatColumn, 1, 1);
        _exportBarLayout->addWidget(_exportColumn, 1, 2);
        _exportBarLayout->setColumnStretch(0, 1);
        _exportBar->setMinimumHeight(0);
        _exportBar->setMaximumHeight(QWIDGETSIZE_MAX);
        _exportBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        _exportBarSpacer->show();
        _exportBarLayout->addWidget(_exportBarSpacer, 0, 0);
        _exportBarLayout->addWidget(_optionsHolder, 0, 1);
        _exportBarLayout->addWidget(_formatColumn, 0, 2);
        _exportBarLayout->addWidget(_exportColumn, 0, 3);
        const int stretches[] = {1, 3, 1, 1};
        for (int c = 0; c < 4; ++c) _exportBarLayout->setColumnStretch(c, stretches[c]);
        _exportBar->setFixedHeight(98);
    }
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _arrangeExportBar(width() < kStackedExportBarWidth);
}

void HomeScreen::_updateTabOrder() {
    // The sidebar from top to bottom, calendars included (their boxes come and go with imports), then the
    // export bar from left to right.
    std::vector<QWidget*> order{_import,
                                _timeframe,
                                _info,
                                _startDate,
                                _endDate,
                                _includeAllDay,
                                _onlyWithParticipants,
                                _formatOutput,
                                _expandRecurring,
                                _mergeDuplicates,
                                _rows};
    order.insert(order.end(), _calendarBoxes.begin(), _calendarBoxes.end());
    order.push_back(_remove);
    for (const auto& [b, position] : _fieldButtons) order.push_back(b);
    order.push_back(_fieldList);
    for (int i = 0; i < _viewSwitch->count(); ++i) order.push_back(_viewSwitch->segment(i));
    if (currentView() == View::Summary) {
        for (QWidget* control : _summary->controls()) order.push_back(control);
    } else {
        order.push_back(_search);
        order.push_back(_cancelSearch);
    }
    if (_options) {
        for (QWidget* control : _options->controls()) order.push_back(control);
    }
    order.push_back(_exportFormat);
    order.push_back(_exportButton);
    for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// ---- Showing the workspace ----

void HomeScreen::_syncView() {
    {
        const QSignalBlocker block(_timeframe);
        _timeframe->setCurrentText(QString::fromStdString(_session.selectedTimeframe()));
    }
    _startDate->setText(QString::fromStdString(_session.startDateLabel()));
    _endDate->setText(QString::fromStdString(_session.endDateLabel()));
    const Workspace& logic = _session.workspace();
    // Showing the workspace is no change of it: the boxes' handlers stay quiet meanwhile.
    const WorkspaceChoices& choices = logic.choices();
    for (auto [box, on] : {std::pair{_includeAllDay, choices.rows.includeAllDayEvents},
                           std::pair{_onlyWithParticipants, choices.rows.onlyEventsWithParticipants},
                           std::pair{_formatOutput, choices.formatOutput},
                           std::pair{_expandRecurring, choices.rows.expandRecurringEvents},
                           std::pair{_mergeDuplicates, choices.rows.mergeDuplicates}}) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    {
        const QSignalBlocker block(_rows);
        _rows->setCurrentIndex(choiceIndex(kRowChoices, choices.rows.oneRowPerAttendee));
    }
    _syncCalendars();
    _syncFields();
    _grid->showSnapshot(_session.snapshot(), toQString(_session.tableRefusal));
    // The same rows and rules as the command line's summary: what lies inside the time frame counts, also
    // of events that began before it; the search that narrows the rows is said there.
    {
        const auto [from, until] = logic.summaryFrame();
        _summary->setRows(_session.snapshot()->summaryRows(), from, until);
        _summary->setSearch(_session.snapshot()->searched ? toQString(_session.snapshot()->searchQuery)
                                                          : QString());
    }
    const std::string notice = logic.occurrenceCapNotice();
    _notice->setText(notice.empty() ? QString() : toQString(notice + "."));
    _notice->setVisible(!notice.empty());
    _syncStatus();
    _syncExportOptions();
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

void HomeScreen::_syncCalendars() {
    const auto& names = _session.workspace().allCalendars().items();
    bool same = names.size() == _calendarBoxes.size();
    for (size_t i = 0; same && i < names.size(); ++i)
        same = _calendarBoxes[i]->text() == QString::fromStdString(names[i]);
    if (!same) {
        // deleteLater: the box that was clicked may be among them, still inside its own signal.
        for (QCheckBox* box : _calendarBoxes) retire(box);
        _calendarBoxes.clear();
        for (const std::string& name : names) {
            auto* box = new QCheckBox(QString::fromStdString(name));
            connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
                _session.workspace().toggleCalendarSelection(name, on);
                rebuild();
            });
            _calendarList->addWidget(box);
            box->show();
            _calendarBoxes.push_back(box);
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const QSignalBlocker block(_calendarBoxes[i]);
        _calendarBoxes[i]->setChecked(_session.workspace().selectedCalendars().contains(names[i]));
    }
}

void HomeScreen::_syncFields() {
    _fields->sync(_session.workspace().allFields(), _session.workspace().selectedFields());
    const int rows = _fields->rowCount();
    const int rowHeight = rows ? std::max(_fieldList->sizeHintForRow(0), 1) + 2 * _fieldList->spacing() : 0;
    _fieldList->setFixedHeight(rows * rowHeight + 2 * _fieldList->frameWidth());
}

void HomeScreen::_syncExportOptions() {
    const ExportFormat format = _session.workspace().exportSettings().format;
    {
        const QSignalBlocker block(_exportFormat);
        _exportFormat->setCurrentIndex(choiceIndex(kFormatChoices, format));
    }
    if (!_options || _options->format() != format) {
        if (_options) retire(_options);
        _options = new ExportOptionsPanel(_session.workspace(), format, &_addSummarySheet);
        connect(_options, &ExportOptionsPanel::changed, this, &HomeScreen::rebuild);
        _optionsSlot->addWidget(_options);
        _options->show();
    }
    _options->sync();
    _options->setSummarySheetOffered(currentView() == View::Events);
}

// ---- Views ----

HomeScreen::View HomeScreen::currentView() const {
    return _views->currentIndex() == 1 ? View::Summary : View::Events;
}

void HomeScreen::showView(View view) {
    _viewSwitch->setCurrent(int(view));
    _views->setCurrentIndex(int(view));
    _syncExportOptions();
    _updateTabOrder();
}

void HomeScreen::_saveChartAsPng() {
    const QString path = _services.fileDialogs->saveFile("Save Chart as PNG", "summary_chart.png");
    if (path.isEmpty()) return;
    const QImage image = _summary->chartView()->grab().toImage();
    // Written beside the target and renamed over it, as every export is: a failure leaves the old file.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
    } else if (!image.save(&file, "PNG")) {
        error = file.errorString().isEmpty() || file.error() == QFileDevice::NoError
                    ? QString("could not encode the image")
                    : file.errorString();
        file.cancelWriting();
    } else if (!file.commit()) {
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

void HomeScreen::_showTimeframeInfoDialog() {
    OverlayDialog::alert(
        this, "Timeframe Filter",
        "This option filters your events by a specific timeframe.\nYou can choose a preset (e.g. "
        "last 90 days) or manually set start & end dates.",
        {"OK"});
}

void HomeScreen::_showSingleDatePickerDialog(bool isStart) {
    auto* dialog = new OverlayDialog(this, isStart ? "Pick Start Date" : "Pick End Date", true);
    dialog->setObjectName(isStart ? "startDatePicker" : "endDatePicker");
    auto* calendar = new QCalendarWidget;
    calendar->setFixedSize(300, 350);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    calendar->setDateRange(QDate(1900, 1, 1), QDate(2100, 12, 31));
    const std::optional<int64_t>& stored =
        isStart ? _session.workspace().choices().rows.startDate : _session.workspace().choices().rows.endDate;
    if (stored) {
        const CivilDateTime c = toLocalCivil(*stored);
        calendar->setSelectedDate(QDate(int(c.year), c.month, c.day));
    }
    auto pick = [this, isStart](QDate date) {
        if (!date.isValid()) return;
        if (isStart) {
            _session.pickStartDate(date.year(), date.month(), date.day());
        } else {
            _session.pickEndDate(date.year(), date.month(), date.day());
        }
    };
    connect(calendar, &QCalendarWidget::clicked, this, pick);
    connect(calendar, &QCalendarWidget::activated, this, pick);
    dialog->setBody(calendar);
    dialog->addButton("Close");
    dialog->open();
    calendar->setFocus();
}

// ---- Import report ----

QFrame* HomeScreen::_buildReportBar() {
    _reportBar = new QFrame;
    _reportBar->setObjectName("importReportBar");
    _reportBar->setStyleSheet("#importReportBar { background: #fff4ce; border-bottom: 1px solid #e0c36a; }");
    auto* layout = new QHBoxLayout(_reportBar);
    layout->setContentsMargins(10, 6, 6, 6);
    layout->setSpacing(8);
    _reportText = new QLabel;
    _reportText->setWordWrap(true);
    _reportText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_reportText, 1);
    auto* details = new QPushButton("Details\u2026");
    details->setObjectName("importReportDetails");
    connect(details, &QPushButton::clicked, this, &HomeScreen::_showImportReportDetails);
    layout->addWidget(details);
    auto* close = new QToolButton;
    close->setObjectName("importReportDismiss");
    close->setText("\u2715");
    close->setAccessibleName("Dismiss");
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, _reportBar, &QWidget::hide);
    layout->addWidget(close);
    _reportBar->hide();
    return _reportBar;
}

void HomeScreen::_showImportReport() {
    const ImportReport& report = _session.workspace().lastImportReport();
    if (!report.worthTelling()) {
        _reportBar->hide();
        return;
    }
    _reportText->setText(toQString(report.summary()));
    _reportBar->show();
}

void HomeScreen::_showImportReportDetails() {
    const std::vector<ImportReport::Row> rows = _session.workspace().lastImportReport().rows();
    auto* dialog = new OverlayDialog(this, "Import Report", true);
    auto* table = new QTableWidget(static_cast<int>(rows.size()), 3);
    table->setObjectName("importReportTable");
    table->setHorizontalHeaderLabels({"Source", "Item", "Detail"});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const ImportReport::Row& row = rows[static_cast<size_t>(r)];
        table->setItem(r, 0, new QTableWidgetItem(toQString(row.source)));
        table->setItem(r, 1, new QTableWidgetItem(toQString(row.item)));
        table->setItem(r, 2, new QTableWidgetItem(toQString(row.detail)));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    int width = table->verticalHeader()->width() + 4;
    for (int c = 0; c < 3; ++c) width += table->columnWidth(c);
    const int height = table->horizontalHeader()->height() + 4 + table->verticalHeader()->length();
    table->setMinimumSize(std::clamp(width, 420, 900), std::clamp(height, 80, 480));
    dialog->setBody(table);
    dialog->addButton("OK", {}, true);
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
                                    if (_isShown()) _showImportReport();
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
        _showImportReport();
        emit importFinished();
    });
}

// ---- Import from a link ----

namespace {

// The links used last, newest first: addresses only, never a user name or password.
constexpr int kRememberedLinks = 8;
const char* const kRecentLinksKey = "import/recentLinks";

// The program's own settings file (~/.config/Zentrova/Zentrova.conf), whoever started the screen.
QSettings settings() {
    return QSettings("Zentrova", "Zentrova");
}

QStringList recentLinks() {
    return settings().value(kRecentLinksKey).toStringList();
}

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

}  // namespace

Fetcher& HomeScreen::_fetcher() {
    static MissingFetcher missing;
    return _services.fetcher ? *_services.fetcher : missing;
}

void HomeScreen::importFromLink() {
    if (isBusy()) return;
    _showLinkDialog();
}

void HomeScreen::_showLinkDialog(const QString& address, const QString& user, const QString& error) {
    auto* dialog = new OverlayDialog(this, "Import from Link", true);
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
    link->setInsertPolicy(QComboBox::NoInsert);
    link->addItems(recentLinks());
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
            const QString typed = link->currentText();
            const QString user = userName->text();
            Credentials credentials{user.toStdString(), password->text().toStdString()};
            QTimer::singleShot(0, this, [this, typed, user, credentials] {
                std::string problem;
                const auto url = normalizeLink(typed.toStdString(), problem);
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
    link->setFocus();
}

void HomeScreen::_openLink(const std::string& url, Credentials credentials, bool atOnce) {
    if (isBusy()) return;
    _linkImport = std::make_unique<LinkImport>(_fetcher(), std::move(credentials));
    // A link to a file is read at once; any other address may be a calendar server, which is asked first.
    if (atOnce) {
        _linkImport->addLink(url);
        _startLinkImport();
        return;
    }
    _importing = true;
    _linkImport->look(url, *_worker, *_feedback, [this, url](std::optional<LinkProbe> probe) {
        _importing = false;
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

void HomeScreen::_showCalendarChoice(const std::string& url, std::vector<CalDavCalendar> calendars,
                                     const std::vector<std::string>& refused) {
    auto* dialog = new OverlayDialog(this, "Choose Calendars", true);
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
            std::vector<CalDavCalendar> chosen;
            for (size_t i = 0; i < boxes->size(); ++i) {
                if ((*boxes)[i]->isChecked()) chosen.push_back(calendars[i]);
            }
            QTimer::singleShot(0, this, [this, chosen] {
                if (!_linkImport) return;
                // A server's calendars are read for the range the expansion of series uses: the window
                // when one is picked, else 30 years back to a year ahead.
                const auto [start, end] = _session.workspace().expansionRange();
                for (const CalDavCalendar& calendar : chosen) _linkImport->addCalendar(calendar, start, end);
                _startLinkImport();
            });
        },
        true);
    dialog->open();
}

void HomeScreen::_startLinkImport() {
    if (isBusy() || !_linkImport || _linkImport->sources().empty()) {
        _linkImport.reset();
        return;
    }
    _importing = true;
    _linkImport->import(_session, *_worker, *_feedback, [this](const IcsImportResult&) {
        _importing = false;
        // The reader and its password go as soon as the import is over.
        QTimer::singleShot(0, this, [this, done = _linkImport.get()] {
            if (_linkImport.get() == done) _linkImport.reset();
        });
        if (_isShown()) emit importFinished();
    });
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
    const bool summarySheet =
        !summary && _session.workspace().exportSettings().format == ExportFormat::Excel && _addSummarySheet;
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
    for (const QUrl& url : event->mimeData()->urls()) {
        if (isIcsFile(url)) {
            event->acceptProposedAction();
            return;
        }
    }
}

void HomeScreen::dropEvent(QDropEvent* event) {
    if (isBusy()) return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (isIcsFile(url)) paths << url.toLocalFile();
    }
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    // Outside the drop handler, so the drag source is released before the import's dialogs open.
    QTimer::singleShot(0, this, [this, paths] { importFiles(paths); });
}

}  // namespace zentrova
