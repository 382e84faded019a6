#include "zentrova/home_screen.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "qt_text.h"
#include "zentrova/date_time.h"
#include "zentrova/dialog_file_picker.h"
#include "zentrova/event_grid_view.h"
#include "zentrova/export_options_panel.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/field_list_model.h"
#include "zentrova/field_list_view.h"
#include "zentrova/log.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/qt_export_context.h"
#include "zentrova/qt_feedback.h"
#include "zentrova/qt_worker.h"

namespace zentrova {

namespace {

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setBold(true);
    label->setFont(font);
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
    _state.onRebuilt = [this] { _syncView(); };
    // A long expansion of recurring events runs beside the window, with a card to cancel it.
    _state.useWorkerForExpansion(_worker.get(), _feedback.get(), {});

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
    _state.useWorkerForExpansion(nullptr, nullptr, {});
    if (_grid) _grid->gridModel().useWorker(nullptr, nullptr);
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
    _state.requestRebuild();
}

// ---- Layout ----

QWidget* HomeScreen::_buildTopBar() {
    auto* bar = new QWidget;
    bar->setFixedHeight(34);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 0, 12, 0);
    auto* title = new QLabel("Zentrova");
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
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
    for (std::string_view label : WorkspaceView::kTimeframes) _timeframe->addItem(toQString(label));
    // On the index itself, so a choice by keyboard, wheel or an assistive technology counts as a click does.
    connect(_timeframe, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) _state.selectTimeframe(_timeframe->itemText(index).toStdString());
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
    auto option = [this, layout](const QString& label, bool Workspace::*flag) {
        auto* box = new QCheckBox(label);
        // toggled, not clicked: Space and an assistive technology's Toggle change the state without a click.
        connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
            _state.workspace().*flag = on;
            rebuild();
        });
        layout->addWidget(box);
        return box;
    };
    _includeAllDay = option("Include all-day events", &Workspace::includeAllDayEvents);
    _onlyWithParticipants = option("Only events with participants", &Workspace::onlyEventsWithParticipants);
    _formatOutput = option("Format Output", &Workspace::formatOutput);
    _expandRecurring = option("Expand recurring events", &Workspace::expandRecurringEvents);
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
            _state.workspace().oneRowPerAttendee = kRowChoices[static_cast<size_t>(index)].value;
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
        _state.workspace().deleteSelectedCalendars();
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
            action(_state.workspace());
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
            _state.workspace().toggleFieldSelection(key, on);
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
    _grid = new EventGridView;
    // Sorting millions of rows runs beside the window too.
    _grid->gridModel().useWorker(_worker.get(), _feedback.get());
    layout->addWidget(_grid, 1);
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
        ExportSettings settings = _state.workspace().exportSettings();
        settings.format =
            index < 0 ? ExportSettings{}.format : kFormatChoices[static_cast<size_t>(index)].value;
        _state.workspace().setExportSettings(settings);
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
    std::vector<QWidget*> order{
        _import,       _timeframe,       _info, _startDate, _endDate, _includeAllDay, _onlyWithParticipants,
        _formatOutput, _expandRecurring, _rows};
    order.insert(order.end(), _calendarBoxes.begin(), _calendarBoxes.end());
    order.push_back(_remove);
    for (const auto& [b, position] : _fieldButtons) order.push_back(b);
    order.push_back(_fieldList);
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
        _timeframe->setCurrentText(QString::fromStdString(_state.selectedTimeframe()));
    }
    _startDate->setText(QString::fromStdString(_state.startDateLabel()));
    _endDate->setText(QString::fromStdString(_state.endDateLabel()));
    const Workspace& logic = _state.workspace();
    // Showing the workspace is no change of it: the boxes' handlers stay quiet meanwhile.
    for (auto [box, on] : {std::pair{_includeAllDay, logic.includeAllDayEvents},
                           std::pair{_onlyWithParticipants, logic.onlyEventsWithParticipants},
                           std::pair{_formatOutput, logic.formatOutput},
                           std::pair{_expandRecurring, logic.expandRecurringEvents}}) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    {
        const QSignalBlocker block(_rows);
        _rows->setCurrentIndex(choiceIndex(kRowChoices, logic.oneRowPerAttendee));
    }
    _syncCalendars();
    _syncFields();
    _grid->showSnapshot(_state.snapshot(), toQString(_state.tableRefusal));
    const std::string notice = logic.occurrenceCapNotice();
    _notice->setText(notice.empty() ? QString() : toQString(notice + "."));
    _notice->setVisible(!notice.empty());
    _syncExportOptions();
    _updateTabOrder();
}

void HomeScreen::_syncCalendars() {
    const auto& names = _state.workspace().allCalendars.items();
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
                _state.workspace().toggleCalendarSelection(name, on);
                rebuild();
            });
            _calendarList->addWidget(box);
            box->show();
            _calendarBoxes.push_back(box);
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const QSignalBlocker block(_calendarBoxes[i]);
        _calendarBoxes[i]->setChecked(_state.workspace().selectedCalendars.contains(names[i]));
    }
}

void HomeScreen::_syncFields() {
    _fields->sync(_state.workspace().allFields, _state.workspace().selectedFields);
    const int rows = _fields->rowCount();
    const int rowHeight = rows ? std::max(_fieldList->sizeHintForRow(0), 1) + 2 * _fieldList->spacing() : 0;
    _fieldList->setFixedHeight(rows * rowHeight + 2 * _fieldList->frameWidth());
}

void HomeScreen::_syncExportOptions() {
    const ExportFormat format = _state.workspace().exportSettings().format;
    {
        const QSignalBlocker block(_exportFormat);
        _exportFormat->setCurrentIndex(choiceIndex(kFormatChoices, format));
    }
    if (_options && _options->format() == format) {
        _options->sync();
        return;
    }
    if (_options) retire(_options);
    _options = new ExportOptionsPanel(_state.workspace(), format);
    connect(_options, &ExportOptionsPanel::changed, this, &HomeScreen::rebuild);
    _optionsSlot->addWidget(_options);
    _options->show();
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
    // The dialog closes first; the import starts once it is gone.
    connect(fromFiles, &QPushButton::clicked, this, [this, dialog] {
        dialog->dismiss();
        QTimer::singleShot(0, this, &HomeScreen::importFromIcsFiles);
    });
    connect(fromApp, &QPushButton::clicked, this, [this, dialog] {
        dialog->dismiss();
        QTimer::singleShot(0, this, &HomeScreen::importFromCalendarApp);
    });
    buttons->addWidget(fromFiles, 0, Qt::AlignHCenter);
    buttons->addWidget(fromApp, 0, Qt::AlignHCenter);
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
        isStart ? _state.workspace().startDate : _state.workspace().endDate;
    if (stored) {
        const CivilDateTime c = toLocalCivil(*stored);
        calendar->setSelectedDate(QDate(int(c.year), c.month, c.day));
    }
    auto pick = [this, isStart](QDate date) {
        if (!date.isValid()) return;
        if (isStart) {
            _state.pickStartDate(date.year(), date.month(), date.day());
        } else {
            _state.pickEndDate(date.year(), date.month(), date.day());
        }
    };
    connect(calendar, &QCalendarWidget::clicked, this, pick);
    connect(calendar, &QCalendarWidget::activated, this, pick);
    dialog->setBody(calendar);
    dialog->addButton("Close");
    dialog->open();
    calendar->setFocus();
}

// ---- Imports ----

void HomeScreen::importFromIcsFiles() {
    _startIcsImport(std::make_unique<DialogFilePicker>(_services.fileDialogs));
}

void HomeScreen::importFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    _startIcsImport(std::make_unique<DialogFilePicker>(_services.fileDialogs, paths));
}

void HomeScreen::_startIcsImport(std::unique_ptr<FilePicker> picker) {
    if (isBusy()) return;
    _importing = true;
    _picker = std::move(picker);
    _state.importFromIcsFiles(*_picker, _reader, *_worker, *_feedback, [this](const IcsImportResult&) {
        _importing = false;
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
void HomeScreen::importFromCalendarApp() {
    if (isBusy()) return;
    _importing = true;
    static MissingCalendarSource missing;
    CalendarSource& source = _services.calendarSource ? *_services.calendarSource : missing;
    _state.importFromCalendarApp(source, *_feedback, [this] {
        _importing = false;
        emit importFinished();
    });
}

// ---- Export ----

void HomeScreen::_onExportPressed() {
    if (isBusy()) return;
    _exporting = true;
    _state.workspace().exportToFile(*_exportContext, *_feedback, *_worker, _state.snapshot()->rows, [this] {
        _exporting = false;
        emit exportFinished();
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
