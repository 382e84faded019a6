/*
 * Drives a HomeScreen with fake services through its Summary view and checks what ends up in the
 * table, the chart, the hover texts and the exported files. Each test gets a new window with two
 * imported calendars, usually switches to the summary, picks entries in the combo boxes, waits
 * until the recomputed summary is shown, and then reads the table model and the chart series. The
 * choosing helper waits for a summary to appear, so tests show the view before they use it. Two
 * chart tests skip that path and build a chart straight from a table made by hand.
 */
#include <QAbstractBarSeries>
#include <QAccessible>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <functional>

#include "app_fakes.h"
#include "zentrova/export_options_panel.h"
#include "zentrova/home_screen.h"
#include "zentrova/log.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/summary_chart.h"
#include "zentrova/summary_table_model.h"
#include "zentrova/summary_view.h"
#include "zentrova/view_switch.h"

using namespace zentrova;
using namespace zentrova::testing;

namespace {

const QString kFixtures = QStringLiteral(ZENTROVA_FIXTURES "/app/");

enum Bars { Vertical, Horizontal, HorizontalStacked };

// Vertical stands for the stacked vertical series, which is expected even with a single set; a
// plain QBarSeries matches none of the three casts.
Bars barsOf(QAbstractSeries* series) {
    if (qobject_cast<QHorizontalStackedBarSeries*>(series)) return HorizontalStacked;
    if (qobject_cast<QHorizontalBarSeries*>(series)) return Horizontal;
    if (qobject_cast<QStackedBarSeries*>(series)) return Vertical;
    return Bars(-1);
}

// The names come from a property set on the chart, not from its axis, so they can be counted
// whether or not each one is painted. Without the property the list is empty.
QStringList categoriesOf(QChart* chart) {
    return chart->property(SummaryChart::kGroupsProperty).toStringList();
}

// The texts the chart's view paints (titles, axis labels, legend), once laid out at `size`.
QStringList paintedTexts(QChart* chart, QSize size) {
    QChartView view(chart);
    view.resize(size);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return {};
    // Rendering the view once makes the chart lay out its items before their texts are read.
    view.grab();
    QStringList texts;
    for (QGraphicsItem* item : view.scene()->items()) {
        // The two text item classes are not related by inheritance, so each needs its own cast.
        // Hidden items are left out, because only what a reader sees counts.
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) {
            if (text->isVisible()) texts << text->toPlainText();
        } else if (auto* simple = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
            if (simple->isVisible()) texts << simple->text();
        }
    }
    // setChart hands the old chart back and takes over the empty one. Without the swap the view
    // would delete a chart that its caller's unique_ptr deletes again.
    view.setChart(new QChart);  // the chart stays the caller's
    return texts;
}

// A period summary of `count` periods labelled by `label(i)`, period i worth (i % 3) * step hours.
SummaryTable periods(int count, SummaryDimension dimension, const std::function<QString(int)>& label,
                     double step) {
    SummaryTable table;
    table.options.groupBy = dimension;
    table.rowDimensionLabel = std::string(summaryDimensionLabel(dimension));
    table.columnDimensionLabel = "Hours";
    table.columnLabels = {"Hours"};
    // Five periods with a step of 1 are worth 0, 1, 2, 0, 1, in total 4. From three periods on,
    // the largest value is twice the step, which decides how far the value axis has to reach.
    for (int i = 0; i < count; ++i) {
        table.rowLabels.push_back(label(i).toStdString());
        table.values.push_back((i % 3) * step);
        table.rowTotals.push_back((i % 3) * step);
        table.grandTotal += (i % 3) * step;
    }
    table.columnTotals = {table.grandTotal};
    return table;
}

QStringList setLabelsOf(QAbstractBarSeries* series) {
    QStringList labels;
    for (QBarSet* set : series->barSets()) labels << set->label();
    return labels;
}

// Every cell of a table model, row by row, cells joined by "|".
QStringList tableLines(const QAbstractItemModel& model) {
    QStringList lines;
    QStringList header;
    for (int c = 0; c < model.columnCount(); ++c) header << model.headerData(c, Qt::Horizontal).toString();
    lines << header.join('|');
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c) cells << model.index(r, c).data().toString();
        lines << cells.join('|');
    }
    return lines;
}

// A summary of `groups` groups, one value column, group i worth i + 1.
SummaryTable tableOfGroups(int groups, SummaryDimension dimension) {
    SummaryTable table;
    table.options.groupBy = dimension;
    table.rowDimensionLabel = std::string(summaryDimensionLabel(dimension));
    table.columnDimensionLabel = "Hours";
    table.columnLabels = {"Hours"};
    // Values grow with the index, so the largest group comes last: three groups are worth 1, 2 and
    // 3, in total 6. A chart that puts the largest first must therefore reverse them.
    for (int i = 0; i < groups; ++i) {
        table.rowLabels.push_back("g" + std::to_string(i));
        table.values.push_back(i + 1);
        table.rowTotals.push_back(i + 1);
        table.grandTotal += i + 1;
    }
    table.columnTotals = {table.grandTotal};
    return table;
}

}  // namespace

// The window is rebuilt for every test and data row, but the temporary folder is shared by the
// whole run, so tests write to file names of their own.
class SummaryViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServices> _fakes;
    std::unique_ptr<HomeScreen> _screen;
    QTemporaryDir _dir;

    SummaryView* summary() { return _screen->summaryView(); }
    // Looks only inside the summary view; nullptr means that no box there has the name.
    QComboBox* combo(const QString& name) {
        for (QComboBox* box : summary()->findChildren<QComboBox*>()) {
            if (box->accessibleName() == name) return box;
        }
        return nullptr;
    }
    // Gives nullptr unless the chart holds exactly one series and that is a bar series, so a chart
    // with leftovers of an earlier one fails the check.
    QAbstractBarSeries* series() {
        const auto all = summary()->chartView()->chart()->series();
        return all.size() == 1 ? qobject_cast<QAbstractBarSeries*>(all.front()) : nullptr;
    }
    QStringList table() { return tableLines(*summary()->table()->model()); }

    void importFixtures() {
        _fakes->files.openAnswers.push_back({kFixtures + "work.ics", kFixtures + "home.ics"});
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        _screen->importFromIcsFiles();
        QVERIFY(finished.count() == 1 || finished.wait(5000));
    }
    // Runs `change` and waits until the summary it causes is on screen.
    template <class Change>
    void andWaitForSummary(Change change) {
        // The spy is set up before the change so that a summary shown during the call is not
        // missed. The first one shown may belong to an earlier choice, hence the second wait until
        // nothing is being computed.
        QSignalSpy shown(summary(), &SummaryView::summaryShown);
        change();
        QVERIFY(shown.count() > 0 || shown.wait(5000));
        QTRY_VERIFY(!summary()->isComputing());
    }
    void choose(const QString& comboName, const QString& text) {
        QComboBox* box = combo(comboName);
        QVERIFY2(box, qPrintable(comboName));
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        // An unchanged index emits nothing, so there would be no new summary to wait for. Tests
        // can thus name a choice that is already set.
        if (box->currentIndex() == index) return;
        andWaitForSummary([&] { box->setCurrentIndex(index); });
    }
    void showSummary() {
        // Segment 0 is Events and segment 1 is Summary.
        andWaitForSummary([&] { _screen->viewSwitch()->segment(1)->click(); });
    }
    void exportAndWait() {
        QSignalSpy finished(_screen.get(), &HomeScreen::exportFinished);
        for (QPushButton* b : _screen->findChildren<QPushButton*>()) {
            if (b->text() == "Export") b->click();
        }
        // Exactly one finished export is expected; the count comes first because the export may
        // already be over when the wait would begin.
        QVERIFY(finished.count() == 1 || finished.wait(10000));
    }
    // Searches the whole window, unlike combo(), which stays inside the summary view.
    void chooseFormat(const QString& format) {
        for (QComboBox* box : _screen->findChildren<QComboBox*>()) {
            if (box->accessibleName() == "Export Format") box->setCurrentIndex(box->findText(format));
        }
    }
    // The bytes go out through a parameter because the QVERIFY and QCOMPARE macros return without
    // a value, which needs a void function.
    void exportTo(const QString& name, QByteArray& bytes) {
        _fakes->files.saveAnswer = _dir.filePath(name);
        exportAndWait();
        QCOMPARE(dialogTitle(), QString("Export Successful"));
        // Closed so that the next look at the topmost dialog cannot find this one.
        OverlayDialog::topmost(_screen.get())->dismiss();
        QFile file(_dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    // An empty title means that no dialog is open.
    QString dialogTitle() {
        OverlayDialog* dialog = OverlayDialog::topmost(_screen.get());
        return dialog ? dialog->title() : QString();
    }

private slots:
    void initTestCase() {
        setLogSink([](std::string_view) {});
        QVERIFY(_dir.isValid());
    }

    void init() {
        _fakes = std::make_unique<FakeServices>();
        _screen = std::make_unique<HomeScreen>(_fakes->services());
        _screen->resize(1600, 1000);
        _screen->show();
        // Tests check visibility, focus and mouse moves, which need a window that is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(_screen.get()));
        importFixtures();
    }

    void cleanup() {
        // The window goes before the fakes whose services it was given.
        _screen.reset();
        _fakes.reset();
    }

    // The switch works like a pair of radio buttons: one Tab stop, the arrow keys move and choose, and an
    // assistive technology's Press chooses too.
    void switchIsOperableByKeyboardAndAssistiveTechnology() {
        ViewSwitch* views = _screen->viewSwitch();
        QCOMPARE(_screen->currentView(), HomeScreen::View::Events);
        // StrongFocus accepts Tab and click, ClickFocus only the click. The chosen segment alone
        // has the first, which makes the pair one Tab stop, and the two policies must swap roles
        // when the choice moves.
        QCOMPARE(views->segment(0)->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(views->segment(1)->focusPolicy(), Qt::ClickFocus);
        QVERIFY(!summary()->isVisible());

        // Keyboard focus is only given to widgets of the active window; without this the hasFocus
        // check below could fail for no fault of the switch.
        _screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_screen.get()));
        views->segment(0)->setFocus();
        andWaitForSummary([&] { QTest::keyClick(views->segment(0), Qt::Key_Right); });
        QCOMPARE(_screen->currentView(), HomeScreen::View::Summary);
        QVERIFY(summary()->isVisible());
        QVERIFY(views->segment(1)->hasFocus());
        QCOMPARE(views->segment(1)->focusPolicy(), Qt::StrongFocus);
        // Tab goes from the switch into the summary's own controls.
        QTest::keyClick(views->segment(1), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), combo("Group by"));

        // The Tab above moved the focus into the summary, so it is put back before the arrow key
        // is tried.
        views->segment(1)->setFocus();
        QTest::keyClick(views->segment(1), Qt::Key_Left);
        QCOMPARE(_screen->currentView(), HomeScreen::View::Events);

        QAccessibleInterface* press = QAccessible::queryAccessibleInterface(views->segment(1));
        QCOMPARE(press->text(QAccessible::Name), QString("Summary"));
        press->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press is an animated click: it lands a moment later.
        QTRY_COMPARE(_screen->currentView(), HomeScreen::View::Summary);
        // Every control of the view has a name an assistive technology can say.
        for (QWidget* control : summary()->controls())
            QVERIFY2(!control->accessibleName().isEmpty() ||
                         !QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty(),
                     control->metaObject()->className());
    }

    void choosersChangeTableAndChart_data() {
        QTest::addColumn<QString>("groupBy");
        QTest::addColumn<QString>("thenBy");
        QTest::addColumn<QString>("measure");
        QTest::addColumn<int>("bars");
        QTest::addColumn<QStringList>("sets");
        QTest::addColumn<int>("categories");
        QTest::addColumn<QStringList>("firstAndLastLines");  // header, first row, totals row

        // Work: 5 March 1 h, 10 March 0.5 h; Home: 20 March 2 h.
        QTest::newRow("calendars, one value: horizontal bars, the largest on top")
            << QString("Calendar") << QString("Nothing") << QString("Hours") << int(Horizontal)
            << QStringList{"Hours"} << 2 << QStringList{"Calendar|Hours", "Home|2.00", "Total|3.50"};
        // From 5 to 20 March, both included, there are 16 days, hence 16 categories although only
        // three days hold an event.
        QTest::newRow("days by calendar: bars over time stacked by calendar, empty days included")
            << QString("Day") << QString("Calendar") << QString("Hours") << int(Vertical)
            << QStringList{"Home", "Work"} << 16
            << QStringList{"Day|Home|Work|Total", "2024-03-05|0.00|1.00|1.00", "Total|2.00|1.50|3.50"};
        QTest::newRow("months counted in events")
            << QString("Month") << QString("Nothing") << QString("Events") << int(Vertical)
            << QStringList{"Events"} << 1 << QStringList{"Month|Events", "2024-03|3", "Total|3"};
        // The first row is worth 1 h although another name has 2 h, so the table's rows are not
        // sorted by value here.
        QTest::newRow("names by calendar: horizontal bars stacked by calendar")
            << QString("Event Name") << QString("Calendar") << QString("Hours") << int(HorizontalStacked)
            << QStringList{"Home", "Work"} << 3
            << QStringList{"Event Name|Home|Work|Total", "apple review|0.00|1.00|1.00",
                           "Total|2.00|1.50|3.50"};
    }

    void choosersChangeTableAndChart() {
        QFETCH(QString, groupBy);
        QFETCH(QString, thenBy);
        QFETCH(QString, measure);
        QFETCH(int, bars);
        QFETCH(QStringList, sets);
        QFETCH(int, categories);
        QFETCH(QStringList, firstAndLastLines);
        showSummary();
        choose("Group by", groupBy);
        choose("then by", thenBy);
        choose("Measure", measure);

        const QStringList lines = table();
        // value(1) gives an empty string when there is no such line, so a table without rows fails
        // the comparison instead of reading past the end.
        QCOMPARE((QStringList{lines.front(), lines.value(1), lines.back()}), firstAndLastLines);
        QAbstractBarSeries* bars_ = series();
        QVERIFY(bars_);
        QCOMPARE(int(barsOf(bars_)), bars);
        QCOMPARE(setLabelsOf(bars_), sets);
        QCOMPARE(categoriesOf(summary()->chartView()->chart()).size(), categories);
    }

    // A rule changes the numbers; the hover text says the value of the bar under the pointer.
    void rulesRecomputeAndHoverSaysTheValue() {
        showSummary();
        choose("Group by", "Calendar");
        choose("then by", "Day");
        QBarSet* first = series()->barSets().front();
        // The text is asked for directly with a set, a category and a value, so no pointer is
        // involved; hoveringABarShowsItsValue covers the mouse.
        QCOMPARE(SummaryChart::hoverText(summary()->shown(), *first, "Work", 1.0),
                 QString("Work \u00b7 %1: 1.00 h").arg(first->label()));

        // With days as columns, each line ends with its total, so the last field of the totals row
        // is the grand total: three events.
        choose("Measure", "Events");
        QVERIFY2(table().back().startsWith("Total|") && table().back().endsWith("|3"),
                 qPrintable(table().back()));
        // The same value 1.0 now reads "1 event" instead of "1.00 h": the unit follows the measure
        // of the summary passed in.
        QCOMPARE(SummaryChart::hoverText(summary()->shown(), *first, "Home", 1.0),
                 QString("Home \u00b7 %1: 1 event").arg(first->label()));
    }

    // The pointer over a bar shows its value in a tip.
    void hoveringABarShowsItsValue() {
        showSummary();
        choose("Group by", "Calendar");
        QChartView* view = summary()->chartView();
        QChart* chart = view->chart();
        // Home's bar (2 h) is the lower of the two; its middle, in the view's pixels.
        const QPointF middle = chart->mapToPosition(QPointF(1.0, 1.0), series());
        const QPoint at = view->mapFromScene(middle);
        // The pointer starts one pixel away so that the second call is a real move onto the bar; a
        // hover is only noticed when the pointer moves.
        QTest::mouseMove(view->viewport(), at + QPoint(0, 1));
        QTest::mouseMove(view->viewport(), at);
        QTRY_COMPARE(QToolTip::text(), QString("Home: 2.00 h"));
    }

    // Changes in quick succession while a summary is computed: the window ends up with the last choice,
    // whatever finished in between.
    void latestChoiceWins() {
        showSummary();
        QComboBox* groupBy = combo("Group by");
        QSignalSpy shown(summary(), &SummaryView::summaryShown);
        // The loop never returns to the event loop, so the choices follow each other without any
        // queued result being delivered in between.
        for (const char* choice : {"Day", "Month", "Event Name", "Location", "Calendar", "Year"})
            groupBy->setCurrentIndex(groupBy->findText(choice));
        // Both conditions are needed: a summary may have been shown for an earlier choice, and an
        // idle view alone does not prove that anything was shown.
        QTRY_VERIFY(shown.count() > 0 && !summary()->isComputing());
        QCOMPARE(summary()->shown().options.groupBy, SummaryDimension::Year);
        QCOMPARE(table().front(), QString("Year|Hours"));
    }

    void exportWhileSummaryIsShownWritesTheSummary_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QByteArray>("contains");
        // The test leaves the choosers alone, so this row also fixes the starting choice: hours
        // grouped by calendar, with Home at 2.00.
        QTest::newRow("CSV") << QString("CSV") << QString("calendar_summary.csv")
                             << QByteArray("\"Home\",2.00");
        QTest::newRow("JSON") << QString("JSON") << QString("calendar_summary.json")
                              << QByteArray("\"total\": 3.5");
        // A workbook is a zip: its part names are stored as they are.
        QTest::newRow("Excel") << QString("Excel") << QString("calendar_summary.xlsx")
                               << QByteArray("xl/charts/chart1.xml");
    }

    void exportWhileSummaryIsShownWritesTheSummary() {
        QFETCH(QString, format);
        QFETCH(QString, suggested);
        QFETCH(QByteArray, contains);
        showSummary();
        chooseFormat(format);
        const QString path = _dir.filePath("summary-" + format);
        _fakes->files.saveAnswer = path;
        exportAndWait();
        QCOMPARE(dialogTitle(), QString("Export Successful"));
        // A save request is recorded as the dialog's title, a "|" and the suggested file name, so
        // only its end is compared here.
        QVERIFY2(_fakes->files.saveRequests.back().endsWith("|" + suggested),
                 qPrintable(_fakes->files.saveRequests.back()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.contains(contains), bytes.left(400).constData());
        // The rows' own columns are not written.
        QVERIFY(!bytes.contains("Zebra planning"));
    }

    // The check box is offered with the Excel options of the rows and reaches the workbook as a second sheet.
    void summarySheetBoxReachesTheWorkbook() {
        chooseFormat("Excel");
        auto* panel = _screen->findChild<ExportOptionsPanel*>();
        QVERIFY(panel && panel->summarySheetBox());
        QCheckBox* box = panel->summarySheetBox();
        QCOMPARE(box->text(), QString("Add a summary sheet"));
        QVERIFY(box->isVisible());
        // The box belongs to exports of the event rows. In the Summary view the summary itself is
        // what gets exported, so the box must disappear and then return with the Events view.
        showSummary();
        QVERIFY(!box->isVisible());
        _screen->showView(HomeScreen::View::Events);
        QVERIFY(box->isVisible());

        // The file without the box is the counterpart: it shows that the second sheet comes from
        // the click and is not always there.
        QByteArray without;
        exportTo("rows.xlsx", without);
        QVERIFY(without.contains("xl/worksheets/sheet1.xml"));
        QVERIFY(!without.contains("xl/worksheets/sheet2.xml"));
        box->click();
        QByteArray with;
        exportTo("rows-and-summary.xlsx", with);
        QVERIFY(with.contains("xl/worksheets/sheet2.xml"));
        QVERIFY(with.contains("xl/charts/chart1.xml"));
        // The choice outlives the panel: another format and back shows it again.
        chooseFormat("CSV");
        chooseFormat("Excel");
        // The panel is looked up anew, because the earlier pointers may not outlive the change of
        // format.
        QVERIFY(_screen->findChild<ExportOptionsPanel*>()->summarySheetBox()->isChecked());
    }

    void chartSavesAsPng() {
        showSummary();
        const QString path = _dir.filePath("chart.png");
        _fakes->files.saveAnswer = path;
        summary()->savePngButton()->click();
        // Read right after the click, without a wait: saving the chart, unlike an export, is
        // expected to be over when the click returns.
        QCOMPARE(_fakes->files.saveRequests.back(), QString("Save Chart as PNG|summary_chart.png"));
        QImage image(path);
        QVERIFY(!image.isNull());
        // The image is in device pixels: a view of 800 by 400 on a screen with ratio 2 must give
        // 1600 by 800.
        QCOMPARE(image.size(), summary()->chartView()->size() * summary()->chartView()->devicePixelRatio());
        // A folder that is not there: an error, not a success.
        OverlayDialog::topmost(_screen.get())->dismiss();
        _fakes->files.saveAnswer = _dir.filePath("missing/chart.png");
        summary()->savePngButton()->click();
        QCOMPARE(dialogTitle(), QString("Error"));
    }

    // A year of weeks or days under a chart of a usual size: the time axis names some of them in full (none
    // cut to "⋮"), and the value axis counts in round steps.
    void chartAxisLabelsAreReadable_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("dimension");
        QTest::addColumn<double>("step");
        QTest::addColumn<QStringList>("someLabels");
        QTest::addColumn<QStringList>("valueLabels");
        // The largest period is twice the step, 1.5 h, so steps of 0.5 end exactly at the top
        // value.
        QTest::newRow("52 weeks, up to 1.5 h")
            << 52 << int(SummaryDimension::Week) << 0.75 << QStringList{"2025-W01"}
            << QStringList{"0.0", "0.5", "1.0", "1.5"};
        // The largest value is 16 h, which is no multiple of 5, so the axis goes on to 20. The day
        // 2025-06-15 has index 165 and must be among the few that are labelled.
        QTest::newRow("365 days, up to 16 h")
            << 365 << int(SummaryDimension::Day) << 8.0 << QStringList{"2025-06-15"}
            << QStringList{"0", "5", "10", "15", "20"};
        QTest::newRow("5 months, every label")
            << 5 << int(SummaryDimension::Month) << 1.0 << QStringList{"g0", "g4"}
            << QStringList{"0.0", "0.5", "1.0", "1.5", "2.0"};
    }

    void chartAxisLabelsAreReadable() {
        QFETCH(int, count);
        QFETCH(int, dimension);
        QFETCH(double, step);
        QFETCH(QStringList, someLabels);
        QFETCH(QStringList, valueLabels);
        // The number is padded to two digits, so index 0 gives "2025-W01".
        const auto week = [](int i) { return QString("2025-W%1").arg(i + 1, 2, 10, QChar('0')); };
        const auto day = [](int i) { return QDate(2025, 1, 1).addDays(i).toString(Qt::ISODate); };
        const auto plain = [](int i) { return QString("g%1").arg(i); };
        // Each lambda has a type of its own, so all branches are wrapped in the same std::function
        // type to let the conditional compile.
        const auto label = dimension == int(SummaryDimension::Week)  ? std::function<QString(int)>(week)
                           : dimension == int(SummaryDimension::Day) ? std::function<QString(int)>(day)
                                                                     : std::function<QString(int)>(plain);
        const SummaryChart chart =
            SummaryChart::build(periods(count, SummaryDimension(dimension), label, step));
        // The chart comes as a plain pointer that the test must delete; paintedTexts only borrows
        // it.
        std::unique_ptr<QChart> owner(chart.chart);
        const QStringList texts = paintedTexts(chart.chart, QSize(900, 380));
        // The two code points are the vertical and the horizontal ellipsis, which mark a shortened
        // label just as three dots do.
        for (const QString& text : texts) {
            QVERIFY2(!text.contains(QChar(0x22EE)) && !text.contains(QChar(0x2026)) && !text.contains("..."),
                     qPrintable(text));
        }
        for (const QString& wanted : someLabels)
            QVERIFY2(texts.contains(wanted), qPrintable(texts.join(' ')));
        // Labelled periods are few enough to be read: about ten.
        int periodLabels = 0;
        for (int i = 0; i < count; ++i) periodLabels += texts.contains(label(i));
        // The integer division 900 / 110 gives 8, so a year of days must show 5 to 8 labels. With
        // five months the lower bound is 5, so all of them must be named.
        QVERIFY2(periodLabels >= std::min(count, 5) && periodLabels <= 900 / 110,
                 qPrintable(texts.join(' ')));
        for (const QString& wanted : valueLabels)
            QVERIFY2(texts.contains(wanted), qPrintable(texts.join(' ')));
    }

    // The Events view's search narrows the summary too: the Summary view says so and clears it.
    void summarySaysTheSearchThatNarrowsIt() {
        auto* search = _screen->findChild<QLineEdit*>("search");
        QVERIFY(search);
        search->setText("apple");
        // Waits until the search has finished, so that the summary opened next starts from the
        // narrowed events.
        QTRY_VERIFY(!_screen->findChild<QLabel*>("statusLine")->text().contains("Searching"));
        showSummary();
        choose("Group by", "Calendar");
        // Only "apple review" with its 1 h is left of the 3.5 h.
        QTRY_COMPARE(table().back(), QString("Total|1.00"));
        QVERIFY(summary()->searchNotice()->isVisible());
        QCOMPARE(summary()->searchNotice()->text(),
                 QString("Counting only the events matching \"apple\" (the Events view's search)"));
        andWaitForSummary([&] { summary()->clearSearchButton()->click(); });
        // The button in the Summary view must also empty the search field of the Events view, as
        // both show the same search.
        QCOMPARE(search->text(), QString());
        QTRY_COMPARE(table().back(), QString("Total|3.50"));
        QVERIFY(!summary()->searchNotice()->isVisible());
    }

    // The window's time frame counts as on the command line: October of the timesheet (its hours worked out
    // in the command line's test) without November's hours, with the event that began in September.
    void timeFrameCountsWhatLiesInsideIt() {
        _fakes->files.openAnswers.push_back({QStringLiteral(ZENTROVA_FIXTURES "/cli/timesheet.ics")});
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        _screen->importFromIcsFiles();
        QVERIFY(finished.count() == 1 || finished.wait(5000));
        // The frame is set before the summary is first shown. The calendars imported by init()
        // have their events in March 2024, so they fall outside it and add nothing to the hours.
        _screen->session().pickStartDate(2025, 10, 1);
        _screen->session().pickEndDate(2025, 10, 31);
        showSummary();
        choose("Group by", "Month");
        // A single month row also proves that the event begun in September gets no row there; only
        // its part inside October is counted.
        QCOMPARE(table(), (QStringList{"Month|Hours", "2025-10|7.17", "Total|7.17"}));
        QVERIFY(summary()
                    ->findChild<QLabel*>("summaryNotes")
                    ->text()
                    .contains("1 event that began before the time frame is counted for its part inside it"));
    }

    // The week's first day and rounding are counting rules of the window too. Work: Tuesday 5 March 1 h,
    // Sunday 10 March 0.5 h; Home: Wednesday 20 March 2 h.
    void weekStartAndRoundingAreCountingRules() {
        showSummary();
        choose("Group by", "Week");
        choose("Week starts on", "Sunday");
        // 10 March is itself a Sunday, so it opens a new week and Work's two events fall into
        // separate rows.
        QCOMPARE(table(), (QStringList{"Week|Hours", "Week of 2024-03-03|1.00", "Week of 2024-03-10|0.50",
                                       "Week of 2024-03-17|2.00", "Total|3.50"}));
        // With Monday as first day, 5 and 10 March both lie in the week from 4 to 10 March, ISO
        // week 10, which gives 1 + 0.5 = 1.50. The label changes from a date to the ISO week
        // number.
        choose("Week starts on", "Monday");
        QCOMPARE(table().value(1), QString("2024-W10|1.50"));
        choose("Group by", "Calendar");
        // Work's half hour becomes a full one, so Work counts 1 + 1 = 2 h, Home stays at 2 h and
        // the total rises from 3.5 to 4.
        choose("Round each event up to", "60 minutes");
        QCOMPARE(table(), (QStringList{"Calendar|Hours", "Home|2.00", "Work|2.00", "Total|4.00"}));
        QVERIFY(summary()->findChild<QLabel*>("summaryNotes")->text().contains("rounded up to 60 minutes"));
    }

    // "Pattern…" asks for the pattern in the controls; names that do not match are one group.
    void patternGroupsTheNames() {
        showSummary();
        QVERIFY(!summary()->patternField()->isVisible());
        choose("Group by", QString("Pattern\u2026"));
        QVERIFY(summary()->patternField()->isVisible());
        // The first capture group names the group: "Zebra planning" gives "Z". The expected order
        // a, M, Z ignores case, since by character code the capitals would come before "a".
        andWaitForSummary([&] { summary()->patternField()->setText("^(\\w)\\w* "); });
        QCOMPARE(table(), (QStringList{"Pattern|Hours", "a|1.00", "M|2.00", "Z|0.50", "Total|3.50"}));
    }

    // Many groups or periods: the chart draws the largest groups or the latest periods and says so; the
    // table keeps all.
    void chartLimitsWhatItDraws_data() {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("dimension");
        QTest::addColumn<int>("drawn");
        QTest::addColumn<QString>("firstDrawn");
        QTest::newRow("few groups, all drawn") << 3 << int(SummaryDimension::Attendee) << 3 << QString("g2");
        // Group g99 is worth 100, the most of all, so it must come first when the smaller groups
        // are dropped.
        QTest::newRow("groups: the largest, largest on top")
            << 100 << int(SummaryDimension::Attendee) << SummaryChart::kMaxGroups << QString("g99");
        // Here the size of the values plays no part: the oldest periods are dropped, so the first
        // one drawn has the index 500 minus the limit, and time order is kept.
        QTest::newRow("periods: the latest, in time order")
            << 500 << int(SummaryDimension::Day) << SummaryChart::kMaxPeriods
            << QString("g%1").arg(500 - SummaryChart::kMaxPeriods);
    }

    void chartLimitsWhatItDraws() {
        QFETCH(int, groups);
        QFETCH(int, dimension);
        QFETCH(int, drawn);
        QFETCH(QString, firstDrawn);
        const SummaryChart chart = SummaryChart::build(tableOfGroups(groups, SummaryDimension(dimension)));
        std::unique_ptr<QChart> owner(chart.chart);
        const QStringList categories = categoriesOf(chart.chart);
        QCOMPARE(categories.size(), drawn);
        QCOMPARE(categories.front(), firstDrawn);
        // The caption must be empty exactly when every group is drawn, so a shortened chart says
        // so and a complete one stays silent.
        QCOMPARE(chart.caption.isEmpty(), drawn == groups);
    }
};

QTEST_MAIN(SummaryViewTest)
#include "summary_view_test.moc"
