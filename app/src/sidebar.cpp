/*
 * Builds the column of controls that choose the events, calendars and fields to work with, and
 * keeps it in step with the session. A user's change goes one way: the control's handler writes to
 * the session, or to its workspace and then requests a rebuild. The other way, sync() copies the
 * session's state into the controls with the boxes' signals blocked, so that showing a state does
 * not count as choosing it. Calendar boxes are remade when the names differ, while the fields live
 * in a model of their own.
 */
#include "zentrova/sidebar.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "qt_text.h"
#include "screen_parts.h"
#include "zentrova/date_time.h"
#include "zentrova/field_list_model.h"
#include "zentrova/field_list_view.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/work_session.h"

namespace zentrova {

using parts::button;
using parts::heading;
using parts::separator;

Sidebar::Sidebar(WorkSession& session, QWidget* dialogHost, QWidget* parent)
    : QScrollArea(parent), _session(session), _dialogHost(dialogHost) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    _import = button("Import Calendar(s)", "primary");
    connect(_import, &QPushButton::clicked, this, &Sidebar::importRequested);
    layout->addWidget(_import);

    QLabel* timeframeHeading = heading("Select Timeframe:");
    layout->addWidget(timeframeHeading);
    auto* timeframeRow = new QHBoxLayout;
    timeframeRow->addStretch(1);
    _timeframe = new QComboBox;
    _timeframe->setAccessibleName("Time frame");
    timeframeHeading->setBuddy(_timeframe);
    // Filled before the handler is connected: the first item added to an empty combo box becomes
    // current, and a connected handler would take that for a choice and change the session's time
    // frame during construction.
    for (std::string_view label : WorkSession::kTimeframes) _timeframe->addItem(toQString(label));
    // On the index itself, so a choice by keyboard, wheel or an assistive technology counts as a click does.
    connect(_timeframe, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means that there is no current entry to pass on. The session is given the
        // entry's text, and sync() finds the entry by its text again, so the labels have to match
        // on both sides.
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
    connect(_info, &QToolButton::clicked, this, &Sidebar::_showTimeframeInfoDialog);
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
    // The flag parameter tells where an option lives in the choices: it returns a reference to one
    // bool, so the same handler can serve each box. The lambdas passed below capture nothing,
    // which lets them convert to this plain function pointer.
    auto option = [this, layout](const QString& label, bool& (*flag)(WorkspaceChoices&)) {
        auto* box = new QCheckBox(label);
        // toggled, not clicked: Space and an assistive technology's Toggle change the state without a click.
        connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
            // Works on a copy and hands the whole set back through apply(), so the other choices
            // go along unchanged. Ticking "Merge duplicates", for instance, sends the current
            // choices with rows.mergeDuplicates set to true.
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
        // The entries follow kRowChoices one for one, and the handler looks the value up there by
        // the combo box's index, so an extra entry here would shift the mapping. Like the time
        // frames, they are added before the handler is connected.
        for (const auto& choice : kRowChoices) _rows->addItem(toQString(choice.label));
        _rows->setAccessibleName("Rows");
        caption->setBuddy(_rows);
        connect(_rows, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index < 0) return;
            _session.workspace().setOneRowPerAttendee(kRowChoices[static_cast<size_t>(index)].value);
            _session.requestRebuild();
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
        _session.requestRebuild();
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
            _session.requestRebuild();
        });
        fieldButtons->addWidget(b, row, column);
        // The position numbers the grid's cells in reading order: "Apple" at row 1, column 1 gets
        // 3, between "Common" with 2 and "Raw" with 4. The calls below do not come in that order,
        // which is why the buttons are sorted by this number afterwards.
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
            _session.requestRebuild();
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

    // The list has no scroll bar of its own: the sidebar follows the row the arrow keys move to.
    connect(_fieldList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) return;
                const QRect row = _fieldList->visualRect(current);
                // visualRect() answers in the list viewport's coordinates, while ensureVisible()
                // wants those of the scrolled content, hence the mapping to widget(). The vertical
                // margin is a full row height around the row's centre: for a row of 24 pixels, 24
                // above and below, which takes in the row and half a row more on each side.
                const QPoint at = _fieldList->viewport()->mapTo(widget(), row.center());
                ensureVisible(at.x(), at.y(), 0, row.height());
            });
    setObjectName("sidebar");
    setWidget(content);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFixedWidth(300);
    // Tab goes to the controls, and the sidebar scrolls to show each; the area itself is no stop.
    setFocusPolicy(Qt::NoFocus);
}

// Returns plain pointers to the controls as they are now. The calendar boxes among them are
// deleted when _syncCalendars() remakes them, so a list kept across a sync() may point to boxes
// that are gone; fetch a fresh one afterwards.
std::vector<QWidget*> Sidebar::tabOrder() const {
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
    return order;
}

// Brings the controls to the session's state. It has to be called after the session or the
// workspace changed, as this class connects to no signal that would tell it. Repeating it without
// a change leaves the calendar boxes in place.
void Sidebar::sync() {
    {
        const QSignalBlocker block(_timeframe);
        _timeframe->setCurrentText(QString::fromStdString(_session.selectedTimeframe()));
    }
    _startDate->setText(QString::fromStdString(_session.startDateLabel()));
    _endDate->setText(QString::fromStdString(_session.endDateLabel()));
    // Showing the workspace is no change of it: the boxes' handlers stay quiet meanwhile.
    const WorkspaceChoices& choices = _session.workspace().choices();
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
}

// Remakes the boxes only if the names or their order differ. Ticking a calendar leaves the names
// alone, so the boxes, and with them the keyboard focus, survive a later sync(). The ticks are set
// in either case.
void Sidebar::_syncCalendars() {
    const auto& names = _session.workspace().allCalendars().items();
    bool same = names.size() == _calendarBoxes.size();
    for (size_t i = 0; same && i < names.size(); ++i)
        same = _calendarBoxes[i]->text() == QString::fromStdString(names[i]);
    if (!same) {
        // deleteLater: the box that was clicked may be among them, still inside its own signal.
        for (QCheckBox* box : _calendarBoxes) parts::retire(box);
        _calendarBoxes.clear();
        for (const std::string& name : names) {
            auto* box = new QCheckBox(QString::fromStdString(name));
            // The name is captured by value: the handler runs long after this loop, when the
            // workspace's list of names may have changed.
            connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
                _session.workspace().toggleCalendarSelection(name, on);
                _session.requestRebuild();
            });
            _calendarList->addWidget(box);
            // Comes after addWidget(), which gives the box its parent; shown before that, it would
            // open as a window of its own.
            box->show();
            _calendarBoxes.push_back(box);
        }
    }
    // By now there is one box per name in the same order, whether remade or kept, so one index
    // serves both lists. The handlers are connected already, hence the blocker.
    for (size_t i = 0; i < names.size(); ++i) {
        const QSignalBlocker block(_calendarBoxes[i]);
        _calendarBoxes[i]->setChecked(_session.workspace().selectedCalendars().contains(names[i]));
    }
}

void Sidebar::_syncFields() {
    _fields->sync(_session.workspace().allFields(), _session.workspace().selectedFields());
    const int rows = _fields->rowCount();
    // The first row stands for all, as the list is set to uniform sizes, and the spacing counts
    // above and below each row. With 40 fields, a height hint of 20 and a spacing of 2, a row
    // takes 24 pixels and the list 960 plus its frame. An empty list has no row to measure, so its
    // rows count as 0.
    const int rowHeight = rows ? std::max(_fieldList->sizeHintForRow(0), 1) + 2 * _fieldList->spacing() : 0;
    _fieldList->setFixedHeight(rows * rowHeight + 2 * _fieldList->frameWidth());
}

// ---- Dialogs ----

void Sidebar::_showTimeframeInfoDialog() {
    OverlayDialog::alert(
        _dialogHost, "Timeframe Filter",
        "This option filters your events by a specific timeframe.\nYou can choose a preset (e.g. "
        "last 90 days) or manually set start & end dates.",
        {"OK"});
}

void Sidebar::_showSingleDatePickerDialog(bool isStart) {
    auto* dialog = new OverlayDialog(_dialogHost, isStart ? "Pick Start Date" : "Pick End Date", true);
    dialog->setObjectName(isStart ? "startDatePicker" : "endDatePicker");
    auto* calendar = new QCalendarWidget;
    calendar->setFixedSize(300, 350);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    calendar->setDateRange(QDate(1900, 1, 1), QDate(2100, 12, 31));
    const std::optional<int64_t>& stored =
        isStart ? _session.workspace().choices().rows.startDate : _session.workspace().choices().rows.endDate;
    // Without a stored date the calendar keeps its own initial selection, which is today. A stored
    // one is converted to local time first, so that the day marked is the local day of that
    // moment.
    if (stored) {
        const CivilDateTime c = toLocalCivil(*stored);
        calendar->setSelectedDate(QDate(int(c.year), c.month, c.day));
    }
    // Serves both signals below: clicked comes from the mouse, activated from Enter or a
    // double-click. Picking leaves the dialog open, so another day can be tried until it is
    // closed.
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

}  // namespace zentrova
