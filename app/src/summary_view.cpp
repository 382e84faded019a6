/*
 * Lets the user choose how events are grouped, measured and counted, and shows the summary as a
 * chart and a table. Changed rows or controls lead to _requestCompute(), which marks the view
 * stale and, if it is visible, has _startCompute() build a table through the worker, or directly
 * without one. The result goes to showTable(), which fills chart, notes and model. One computation
 * runs at a time; a newer request cancels it and is taken up when it ends. options() and
 * setOptions() map controls to rules by index, so they have to agree with the lists.
 */
#include "zentrova/summary_view.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <new>

#include "zentrova/export_options.h"

#include "heading_style.h"
#include "qt_text.h"
#include "zentrova/grid_rows.h"
#include "zentrova/summary_builder.h"
#include "zentrova/summary_chart.h"
#include "zentrova/summary_table_model.h"
#include "zentrova/worker.h"

namespace zentrova {

namespace {

QLabel* sectionHeading(const QString& text) {
    return style::headingLabel(text, style::kSubsectionPixels);
}

}  // namespace

SummaryView::SummaryView(QWidget* parent) : QWidget(parent) {
    setObjectName("summaryView");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);
    layout->addWidget(_buildControls());

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(6);

    // What narrows the summary, when something does: the Events view's search.
    _searchBar = new QWidget;
    _searchBar->setObjectName("summarySearch");
    auto* searchLayout = new QHBoxLayout(_searchBar);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    _searchText = new QLabel;
    _searchText->setObjectName("summarySearchText");
    _searchText->setWordWrap(true);
    _searchText->setTextFormat(Qt::PlainText);
    searchLayout->addWidget(_searchText, 1);
    _clearSearch = new QPushButton("Clear Search");
    _clearSearch->setObjectName("secondary");
    _clearSearch->setAccessibleName("Clear the search");
    _clearSearch->setCursor(Qt::PointingHandCursor);
    connect(_clearSearch, &QPushButton::clicked, this, &SummaryView::clearSearchRequested);
    searchLayout->addWidget(_clearSearch, 0, Qt::AlignRight);
    _searchBar->hide();
    rightLayout->addWidget(_searchBar);

    auto* chartBar = new QHBoxLayout;
    _chartCaption = new QLabel;
    _chartCaption->setObjectName("chartCaption");
    _chartCaption->setWordWrap(true);
    chartBar->addWidget(_chartCaption, 1);
    _savePng = new QPushButton("Save Chart as PNG\u2026");
    _savePng->setObjectName("secondary");
    _savePng->setAccessibleName("Save Chart as PNG");
    _savePng->setCursor(Qt::PointingHandCursor);
    connect(_savePng, &QPushButton::clicked, this, &SummaryView::savePngRequested);
    chartBar->addWidget(_savePng, 0, Qt::AlignRight | Qt::AlignTop);
    rightLayout->addLayout(chartBar);

    _chartView = new QChartView;
    _chartView->setObjectName("summaryChart");
    _chartView->setAccessibleName("Summary chart");
    _chartView->setRenderHint(QPainter::Antialiasing);
    _chartView->setMinimumHeight(220);
    _chartView->setFocusPolicy(Qt::NoFocus);

    _model = new SummaryTableModel(this);
    _table = new QTableView;
    _table->setObjectName("summaryTable");
    _table->setAccessibleName("Summary table");
    _table->setModel(_model);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    _table->horizontalHeader()->setStretchLastSection(false);
    _table->horizontalHeader()->setMinimumSectionSize(90);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(_chartView);
    split->addWidget(_table);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);
    rightLayout->addWidget(split, 1);

    _notes = new QLabel;
    _notes->setObjectName("summaryNotes");
    _notes->setWordWrap(true);
    _notes->hide();
    rightLayout->addWidget(_notes);
    layout->addWidget(right, 1);

    // Comes last, because it fills the chart view, caption, Save button, notes, model and table
    // made above. The empty summary thus goes through the same path as a computed one.
    showTable({});
}

SummaryView::~SummaryView() {
    stopComputing();
}

// Ends computing for good: the running job sees its flag raised, later requests return early, and
// a result still on its way is dropped. The flag is null until the first computation has started.
void SummaryView::stopComputing() {
    if (_cancel) _cancel->store(true);
    _stopped = true;
}

QWidget* SummaryView::_buildControls() {
    auto* panel = new QWidget;
    panel->setObjectName("summaryControls");
    panel->setFixedWidth(250);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto labelled = [layout](const QString& text, QWidget* control) {
        auto* label = new QLabel(text);
        label->setBuddy(control);
        control->setAccessibleName(QString(text).remove(QLatin1Char(':')).trimmed());
        layout->addWidget(label);
        layout->addWidget(control);
    };
    _groupBy = new QComboBox;
    _thenBy = new QComboBox;
    // This extra first entry puts the dimensions one place later here than in the other chooser:
    // choice 2 is entry 2 under "Group by" and entry 3 under "then by". options() and setOptions()
    // allow for that.
    _thenBy->addItem("Nothing");
    for (const auto& choice : kSummaryDimensionChoices) {
        // The pattern is asked for below the choosers.
        const QString label =
            toQString(choice.label) + (choice.value == SummaryDimension::Pattern ? "\u2026" : "");
        _groupBy->addItem(label);
        _thenBy->addItem(label);
    }
    labelled("Group by:", _groupBy);
    labelled("then by:", _thenBy);
    _pattern = new QLineEdit;
    _pattern->setPlaceholderText("^\\[(\\w+)\\]");
    _pattern->setToolTip(
        "A regular expression: its first capture group (or the whole match) in the event's "
        "name is the group; names that do not match are in \"(no match)\"");
    _patternLabel = new QLabel("Pattern of the event name:");
    _patternLabel->setBuddy(_pattern);
    _pattern->setAccessibleName("Pattern of the event name");
    layout->addWidget(_patternLabel);
    layout->addWidget(_pattern);
    _measure = new QComboBox;
    for (const auto& choice : kSummaryMeasureChoices) _measure->addItem(toQString(choice.label));
    labelled("Measure:", _measure);

    layout->addSpacing(8);
    layout->addWidget(sectionHeading("Counting rules"));
    _overlapsOnce = new QCheckBox(toQString(kOverlapRuleChoices[0].label));
    _overlapsOnce->setToolTip(
        "Time that overlapping events of a group share counts once, not once per event");
    layout->addWidget(_overlapsOnce);
    _allDay = new QComboBox;
    _allDay->addItems({"Not counted in hours", "Hours per day"});
    labelled("All-day events:", _allDay);
    _allDayHours = new QSpinBox;
    // At least 1, because 0 in the options means that all-day events are not counted in hours;
    // that choice belongs to the combo box above.
    _allDayHours->setRange(1, 24);
    _allDayHours->setValue(8);
    _allDayHours->setSuffix(" h per day");
    _allDayHours->setAccessibleName("Hours per all-day event day");
    layout->addWidget(_allDayHours);
    _weekStart = new QComboBox;
    for (const auto& choice : kWeekStartChoices) {
        if (choice.value != 0) {
            _weekStart->addItem(toQString(choice.label));
            continue;
        }
        // The locale's day, named: "Locale (Monday)".
        const int day = localeFirstDayOfWeek();
        // QLocale::c() gives the English day name whatever the system's language, like the rest of
        // the labels; the day itself is the one from localeFirstDayOfWeek().
        _weekStart->addItem(QString("Locale (%1)").arg(QLocale::c().dayName(day)));
    }
    _weekStart->setToolTip(
        "A Monday week is labelled with its ISO week (2025-W02), another by its first day");
    labelled("Week starts on:", _weekStart);
    _round = new QComboBox;
    _round->addItem("Not rounded");
    for (int minutes : kRoundingSteps) _round->addItem(QString("%1 minutes").arg(minutes));
    _round->setToolTip(
        "Each event's time is rounded up once, for billing; overlapping time is then added up");
    labelled("Round each event up to:", _round);
    layout->addWidget(new QLabel("Leave out:"));
    _leaveOutFree = new QCheckBox("Free time");
    _leaveOutFree->setAccessibleName("Leave out free time");
    _leaveOutCancelled = new QCheckBox("Cancelled events");
    _leaveOutCancelled->setAccessibleName("Leave out cancelled events");
    _leaveOutDeclined = new QCheckBox("Declined (by attendee)");
    _leaveOutDeclined->setAccessibleName("Leave out what an attendee declined");
    for (QCheckBox* box : {_leaveOutFree, _leaveOutCancelled, _leaveOutDeclined}) layout->addWidget(box);
    layout->addStretch(1);

    // Needs the controls made above, as it sets them and reads them back. The handlers are
    // connected afterwards, so setting the defaults requests no computation.
    setOptions(SummaryOptions{});
    // On the index and the state themselves, so keyboard, wheel and assistive technologies count as clicks.
    for (QComboBox* box : {_groupBy, _thenBy, _measure, _allDay, _weekStart, _round})
        connect(box, &QComboBox::currentIndexChanged, this, &SummaryView::_onControlChanged);
    connect(_pattern, &QLineEdit::textChanged, this, &SummaryView::_onControlChanged);
    for (QCheckBox* box : {_overlapsOnce, _leaveOutFree, _leaveOutCancelled, _leaveOutDeclined})
        connect(box, &QCheckBox::toggled, this, &SummaryView::_onControlChanged);
    connect(_allDayHours, &QSpinBox::valueChanged, this, &SummaryView::_onControlChanged);
    return panel;
}

std::vector<QWidget*> SummaryView::controls() const {
    return {_groupBy,     _thenBy,    _pattern, _measure,      _overlapsOnce,      _allDay,
            _allDayHours, _weekStart, _round,   _leaveOutFree, _leaveOutCancelled, _leaveOutDeclined,
            _clearSearch, _savePng,   _table};
}

SummaryOptions SummaryView::options() const {
    SummaryOptions options;
    options.groupBy = kSummaryDimensionChoices[size_t(std::max(_groupBy->currentIndex(), 0))].value;
    const int then = _thenBy->currentIndex();
    // Entry 0 is "Nothing" and leaves thenBy unset; entry 3 stands for choice 2.
    if (then > 0) options.thenBy = kSummaryDimensionChoices[size_t(then - 1)].value;
    // Grouping twice by the same thing would only repeat the table in its columns.
    if (options.thenBy == options.groupBy) options.thenBy.reset();
    options.measure = kSummaryMeasureChoices[size_t(std::max(_measure->currentIndex(), 0))].value;
    options.overlaps = _overlapsOnce->isChecked() ? OverlapRule::CountOnce : OverlapRule::Sum;
    options.allDayHours = _allDay->currentIndex() == 1 ? _allDayHours->value() : 0;
    options.leaveOutFree = _leaveOutFree->isChecked();
    options.leaveOutCancelled = _leaveOutCancelled->isChecked();
    options.leaveOutDeclined = _leaveOutDeclined->isChecked();
    options.firstDayOfWeek = kWeekStartChoices[size_t(std::max(_weekStart->currentIndex(), 0))].value;
    const int round = _round->currentIndex();
    options.roundMinutes = round > 0 ? kRoundingSteps[size_t(round - 1)] : 0;
    // Checked after a repeated thenBy was dropped. The pattern goes along only where a dimension
    // uses it; otherwise the text left in the hidden field stays out of the options.
    if (options.groupBy == SummaryDimension::Pattern || options.thenBy == SummaryDimension::Pattern)
        options.groupPattern = _pattern->text().toStdString();
    // The clip range has no control: it is what setRows() last stored, and setOptions() does not
    // take one over.
    options.clipFrom = _clipFrom;
    options.clipUntil = _clipUntil;
    return options;
}

// Shows the given options in the controls and marks the view stale without computing; the next
// setRows(), control change or show does that. The signals are blocked because each control set
// would otherwise request a computation from half-changed options.
void SummaryView::setOptions(const SummaryOptions& options) {
    const QSignalBlocker b1(_groupBy), b2(_thenBy), b3(_measure), b4(_overlapsOnce), b5(_allDay),
        b6(_allDayHours), b7(_leaveOutFree), b8(_leaveOutCancelled), b9(_leaveOutDeclined), b10(_weekStart),
        b11(_round), b12(_pattern);
    _weekStart->setCurrentIndex(std::max(choiceIndex(kWeekStartChoices, options.firstDayOfWeek), 0));
    const auto step = std::find(kRoundingSteps.begin(), kRoundingSteps.end(), options.roundMinutes);
    // Entry 0 is "Not rounded", so the second rounding step is entry 2. A number of minutes that
    // is not among the steps falls back to entry 0.
    _round->setCurrentIndex(step == kRoundingSteps.end() ? 0 : int(step - kRoundingSteps.begin()) + 1);
    // An empty pattern leaves the field as it is, so text typed earlier is still there when
    // grouping by pattern is chosen again.
    if (!options.groupPattern.empty()) _pattern->setText(toQString(options.groupPattern));
    _groupBy->setCurrentIndex(choiceIndex(kSummaryDimensionChoices, options.groupBy));
    _thenBy->setCurrentIndex(options.thenBy ? choiceIndex(kSummaryDimensionChoices, *options.thenBy) + 1 : 0);
    _measure->setCurrentIndex(choiceIndex(kSummaryMeasureChoices, options.measure));
    _overlapsOnce->setChecked(options.overlaps == OverlapRule::CountOnce);
    _allDay->setCurrentIndex(options.allDayHours > 0 ? 1 : 0);
    if (options.allDayHours > 0) _allDayHours->setValue(options.allDayHours);
    _leaveOutFree->setChecked(options.leaveOutFree);
    _leaveOutCancelled->setChecked(options.leaveOutCancelled);
    _leaveOutDeclined->setChecked(options.leaveOutDeclined);
    // The blocked signals do not reach _onControlChanged(), so the enabled and visible states are
    // brought up to date here.
    _syncEnabledRules();
    _stale = true;
}

void SummaryView::_syncEnabledRules() {
    _allDayHours->setEnabled(_allDay->currentIndex() == 1);
    // Declining is an attendee's answer: the rule applies only to the attendees' groups.
    const SummaryOptions chosen = options();
    _leaveOutDeclined->setEnabled(chosen.groupBy == SummaryDimension::Attendee ||
                                  chosen.thenBy == SummaryDimension::Attendee);
    const bool byPattern =
        chosen.groupBy == SummaryDimension::Pattern || chosen.thenBy == SummaryDimension::Pattern;
    _pattern->setVisible(byPattern);
    _patternLabel->setVisible(byPattern);
}

// Only tells what the search is and filters nothing; the rows to count come through setRows(). A
// query of blanks counts as none and hides the bar.
void SummaryView::setSearch(const QString& query) {
    const QString trimmed = query.trimmed();
    _searchText->setText(
        trimmed.isEmpty()
            ? QString()
            : QString("Counting only the events matching \"%1\" (the Events view's search)").arg(trimmed));
    _searchBar->setVisible(!trimmed.isEmpty());
}

void SummaryView::_onControlChanged() {
    _syncEnabledRules();
    _requestCompute();
}

void SummaryView::setRows(std::shared_ptr<const GridRows> rows, std::optional<int64_t> clipFrom,
                          std::optional<int64_t> clipUntil) {
    // A running job holds its own reference to the rows it was given, so replacing them here does
    // not pull them away from it.
    _rows = std::move(rows);
    _clipFrom = clipFrom;
    _clipUntil = clipUntil;
    _requestCompute();
}

void SummaryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt marks the widget visible before it sends this event, so the request passes the visibility
    // check. A view shown again without a change is not stale and keeps its table.
    if (_stale) _requestCompute();
}

void SummaryView::_requestCompute() {
    _stale = true;
    // A hidden view computes nothing; it catches up when it is shown.
    if (!isVisible() || _stopped) return;
    // Counts requests so that a finished job can tell whether it is still the latest. If job 5
    // runs and two changes come, the count is 7: the result of job 5 is dropped, and the next job
    // takes the controls as they stand, so 6 is never computed. A change made while the view is
    // hidden returns above without counting; the stale mark alone brings it in at the next show.
    ++_requested;
    // The running computation is of no use any more: it stops at its next check, and its result is dropped.
    if (_cancel) _cancel->store(true);
    if (!_running) _startCompute();
}

void SummaryView::_startCompute() {
    _stale = false;
    _running = true;
    const uint64_t request = _requested;
    const SummaryOptions chosen = options();
    auto rows = _rows ? _rows : std::make_shared<const GridRows>();
    // Each job gets a flag of its own: lowering a shared one for the new job could let a cancelled
    // one carry on. The job holds a share of its flag, which therefore outlives the replacement of
    // this pointer.
    _cancel = std::make_shared<std::atomic<bool>>(false);
    // The zone is looked up here, on the window's thread, and handed to the worker.
    auto job = [rows, options = chosen, zone = TimeZoneRules::local(),
                cancel = _cancel]() -> std::optional<SummaryTable> {
        try {
            return SummaryBuilder::build(*rows, options, *zone, cancel.get());
        } catch (const std::bad_alloc&) {
            // Running out of memory becomes an ordinary result with a note, so it reaches the user
            // through showTable() and the view can compute again. Other exceptions pass through.
            SummaryTable failed;
            failed.options = options;
            failed.notes.push_back("Not enough memory to compute this summary.");
            return failed;
        }
    };
    // Reads and changes the view's members without a lock, so a worker has to call it on the
    // view's own thread.
    auto done = [this, request](std::optional<SummaryTable> result) {
        _running = false;
        if (_stopped) return;
        if (request != _requested) {
            // Newer choices came while this one ran: compute those instead.
            _startCompute();
            return;
        }
        if (result) showTable(std::move(*result));
    };
    if (_worker) {
        _worker->compute(std::move(job), std::move(done));
    } else {
        done(job());
    }
}

const SummaryTable& SummaryView::shown() const {
    return _model->table();
}

void SummaryView::showTable(SummaryTable table) {
    // The width decides how many period labels fit, and a view not laid out yet may be very
    // narrow, so at least 300 pixels are assumed. At 550 pixels 5 labels fit, and of 52 weeks
    // every 11th is labelled.
    SummaryChart chart = SummaryChart::build(table, std::max(_chartView->width(), 300));
    // Hovering a bar says its value; the tip follows the pointer.
    for (QAbstractSeries* series : chart.chart->series()) {
        auto* bars = qobject_cast<QAbstractBarSeries*>(series);
        if (!bars) continue;
        // The handler keeps a copy of the labels in the order of the chart's bars, so a bar's
        // index finds its group. Unit and format come from shown(), the table that is in the model
        // at the time of hovering.
        const QStringList categories = chart.chart->property(SummaryChart::kGroupsProperty).toStringList();
        connect(
            bars, &QAbstractBarSeries::hovered, this, [this, categories](bool on, int index, QBarSet* set) {
                if (!on || index < 0 || index >= categories.size()) {
                    QToolTip::hideText();
                    return;
                }
                QToolTip::showText(QCursor::pos(),
                                   SummaryChart::hoverText(shown(), *set, categories[index], set->at(index)),
                                   _chartView);
            });
    }
    QChart* old = _chartView->chart();
    _chartView->setChart(chart.chart);
    // The view owned the old chart; it goes once no signal of it is being handled.
    if (old) old->deleteLater();
    _chartCaption->setText(chart.caption);
    _chartCaption->setVisible(!chart.caption.isEmpty());
    _savePng->setEnabled(!table.empty());
    QStringList notes;
    for (const std::string& note : table.notes) notes << toQString(note);
    _notes->setText(notes.join("\n"));
    _notes->setVisible(!notes.isEmpty());
    // Moved only here, after the chart, caption, button and notes have read from it; the parameter
    // must not be used below this line.
    _model->setTable(std::move(table));
    // Measuring every cell is cheap for the tables people read; a very long one fits its labels only.
    if (_model->rowCount() <= 2000) {
        _table->resizeColumnsToContents();
    } else {
        _table->resizeColumnToContents(0);
    }
    // Sent last, when shown() already returns the new table and the chart is in place.
    emit summaryShown();
}

}  // namespace zentrova
