/*
 * Drives a real HomeScreen through its widgets, its accessible interfaces and its session, with
 * fakes in place of dialogs, network and window. Each test gets a new screen and new fakes; it
 * queues the answers, starts an import or export, waits for the finished signal and then reads the
 * grid model, the top card or the written file. Work that runs on a worker is waited for with a
 * signal spy or a QTRY macro, since its result arrives only when the event loop turns. A card left
 * open disables the controls behind it, so tests dismiss it before going on.
 */
#include <QAccessible>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app_fakes.h"
#include "zentrova/date_time.h"
#include "zentrova/event_grid_view.h"
#include "zentrova/export_options_panel.h"
#include "zentrova/home_screen.h"
#include "zentrova/in_memory_calendar_store.h"
#include "zentrova/log.h"
#include "zentrova/overlay_dialog.h"
#include "zentrova/qt_worker.h"
#include "zentrova/store_calendar_source.h"
#include "zentrova/zentrova.h"

using namespace zentrova;
using namespace zentrova::testing;

namespace {

// ZENTROVA_FIXTURES comes from the build as a string literal and joins the folder name at compile
// time. The closing slash lets a bare file name be appended.
const QString kFixtures = QStringLiteral(ZENTROVA_FIXTURES "/app/");

// Returns the first descendant of the given type whose text is exactly this, or null. Hidden
// widgets are found too, so a hit doesn't prove that the user can see it. Passing a card as the
// root keeps the search away from a button with the same text on the screen behind.
template <class W>
W* findByText(QWidget* root, const QString& text) {
    for (W* widget : root->findChildren<W*>()) {
        if (widget->text() == text) return widget;
    }
    return nullptr;
}

// What an assistive technology does: the named action of a control's accessible interface.
void accessibleAction(QAccessibleInterface* control, const QString& action) {
    // QVERIFY leaves the function it stands in with a plain return, so helpers that use it have to
    // return void.
    QVERIFY(control);
    QAccessibleActionInterface* actions = control->actionInterface();
    QVERIFY2(actions && actions->actionNames().contains(action),
             qPrintable(control->text(QAccessible::Name)));
    actions->doAction(action);
}
void accessibleAction(QWidget* control, const QString& action) {
    accessibleAction(QAccessible::queryAccessibleInterface(control), action);
}

// The name an assistive technology announces for a control: the one it was given, or its text.
QString accessibleName(QWidget* control) {
    // A name set on the widget wins. Without one the accessible interface works the name out, for
    // a button from its text.
    if (!control->accessibleName().isEmpty()) return control->accessibleName();
    return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
}

// Every accessible interface under this one, depth first.
void collectAccessible(QAccessibleInterface* root, QList<QAccessibleInterface*>& all) {
    // The root itself is left out, and a child is listed before its own children. An index for
    // which the interface gives no child is skipped.
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* child = root->child(i)) {
            all << child;
            collectAccessible(child, all);
        }
    }
}

// A calendar of `count` events, named `name` unless it is empty.
std::string calendarText(const std::string& name, int count) {
    // The count may be 9 at most: the day is written as a fixed 2024010 plus one digit, so event 0
    // falls on 20240101 and event 8 on 20240109, while a tenth would give a date of nine digits.
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    // Without this line the calendar carries no name of its own, which lets the server test see
    // the name from the server's listing used instead.
    if (!name.empty()) text += "X-WR-CALNAME:" + name + "\r\n";
    for (int i = 0; i < count; ++i) {
        text += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nSUMMARY:Event " + std::to_string(i) +
                "\r\nDTSTART:2024010" + std::to_string(i + 1) + "T090000Z\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// A calendar whose events have these names, in this order, on consecutive days.
QString writeCalendar(const QTemporaryDir& dir, const QStringList& names) {
    // The file name is fixed, so a second call with the same folder replaces the first calendar.
    // An empty path comes back if the file can't be opened.
    const QString path = dir.filePath("named.ics");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    QByteArray text = "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Named\r\n";
    for (int i = 0; i < names.size(); ++i) {
        // The day is computed as a date, so a long list runs on across months: name 0 is on
        // 20240101 and name 80 on 20240321.
        const QByteArray day = QDate(2024, 1, 1).addDays(i).toString("yyyyMMdd").toLatin1();
        text += "BEGIN:VEVENT\r\nUID:n" + QByteArray::number(i) + "\r\nSUMMARY:" + names[i].toUtf8() +
                "\r\nDTSTART:" + day + "T090000Z\r\nDTEND:" + day + "T100000Z\r\nEND:VEVENT\r\n";
    }
    file.write(text + "END:VCALENDAR\r\n");
    // The file object goes out of scope here, which flushes and closes it before the caller
    // imports the path.
    return path;
}

}  // namespace

// Qt Test runs each private slot without parameters as a test, with init before it and cleanup
// after it, and does the same again for each row of a data-driven test. One object serves the
// whole run, so state carried from test to test would have to sit outside the two members below.
class HomeScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServices> _fakes;
    // Declared after the fakes so that it is destroyed before them: the screen keeps the service
    // pointers they handed out.
    std::unique_ptr<HomeScreen> _screen;

    // Imports files through the open dialog, as "Import from File(s)" does, and waits for the end.
    void importThroughDialog(const QStringList& names) {
        QStringList paths;
        // A name that starts with a slash is taken as a full path, which is how tests reach
        // temporary files and other fixture folders. "work.ics" becomes the fixture folder plus
        // "work.ics".
        for (const QString& name : names) paths << (name.startsWith('/') ? name : kFixtures + name);
        _fakes->files.openAnswers.push_back(paths);
        // The spy has to exist before the import starts, or a signal sent during the call would be
        // missed.
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        _screen->importFromIcsFiles();
        // The count is looked at first because wait() only notices signals that arrive after it is
        // called; an import that had already ended would otherwise run into the five-second limit.
        QVERIFY(finished.count() == 1 || finished.wait(5000));
    }

    // Clicks the real Export button and waits for the end in the same way as an import. The signal
    // also comes when nothing is written, as with an empty table or a cancelled save dialog, so
    // tests of those cases use this too.
    void exportAndWait() {
        QSignalSpy finished(_screen.get(), &HomeScreen::exportFinished);
        findByText<QPushButton>(_screen.get(), "Export")->click();
        QVERIFY(finished.count() == 1 || finished.wait(10000));
    }

    OverlayDialog* topDialog() const { return OverlayDialog::topmost(_screen.get()); }
    QString topDialogText() const {
        // With no card open, or one without a text label, the result is an empty string, so a
        // failed expectation shows up as a text difference rather than a crash.
        auto* label = topDialog() ? topDialog()->findChild<QLabel*>("dialogText") : nullptr;
        return label ? label->text() : QString();
    }

    EventGridModel& grid() { return _screen->grid()->gridModel(); }
    QListView* fieldList() { return _screen->findChild<QListView*>("fieldList"); }
    // Looks a field up by the text shown in its row and gives an invalid index if there is none,
    // so a test can check isValid() for presence.
    QModelIndex fieldRow(const QString& name) {
        QAbstractItemModel* model = fieldList()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data().toString() == name) return model->index(r, 0);
        }
        return {};
    }
    // Reads the header texts from the model, in column order. This is what the other column
    // helpers rest on, so they go by the names shown rather than by internal keys.
    QStringList headers() {
        QStringList names;
        for (int c = 0; c < grid().columnCount(); ++c)
            names << grid().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return names;
    }
    // Gives -1 for a header that isn't there. Ticking a field can move the columns, so the number
    // should be asked for again after a change of fields.
    int column(const QString& header) { return int(headers().indexOf(header)); }
    // Collects one column from top to bottom in the grid's present order, which is why the sort
    // tests can compare whole lists.
    QStringList columnTexts(const QString& header) {
        QStringList texts;
        const int c = column(header);
        for (int r = 0; r < grid().rowCount(); ++r)
            texts << grid().data(grid().index(r, c), Qt::DisplayRole).toString();
        return texts;
    }
    // Does what a user's choice does. Setting the index from code doesn't send activated(), so the
    // signal is sent by hand; handlers that listen for it would otherwise miss the change.
    void chooseInCombo(QComboBox* box, const QString& label) {
        const int index = box->findText(label);
        QVERIFY2(index >= 0, qPrintable(label));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Finds the first visible drop-down that offers this entry, whichever entry is current: asking
    // for "Last 7 Days" also finds the box while it stands at "All Time". Boxes hidden with
    // another format's panel are passed over, so null can also mean that the panel isn't showing.
    QComboBox* comboShowing(const QString& text) {
        for (QComboBox* box : _screen->findChildren<QComboBox*>()) {
            if (box->findText(text) >= 0 && box->isVisibleTo(_screen.get())) return box;
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        setLogSink([](std::string_view) {});
        // The remembered links go to a settings file of the test's own.
        QStandardPaths::setTestModeEnabled(true);
        // Clears what an earlier run remembered. The link test expects its own address as the
        // first entry of the list, and old entries could stand in its way.
        QSettings("Zentrova", "Zentrova").clear();
    }

    // The fakes come first because the screen is built from pointers to them.
    void init() {
        _fakes = std::make_unique<FakeServices>();
        _screen = std::make_unique<HomeScreen>(_fakes->services());
        _screen->resize(1600, 1000);
        _screen->show();
        // Mouse clicks and measured sizes need a window that is really on display, so no test
        // starts before this one is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(_screen.get()));
    }

    // The screen goes before the fakes it points to. A test that has already reset the screen
    // itself is fine, since resetting an empty pointer does nothing.
    void cleanup() {
        _screen.reset();
        _fakes.reset();
    }

    void firstStartShowsAnEmptyScreen() {
        QCOMPARE(grid().columnCount(), 0);
        QVERIFY(findByText<QPushButton>(_screen.get(), "Start Date"));
        QVERIFY(findByText<QPushButton>(_screen.get(), "End Date"));
        // The box is found by an entry it offers, and the comparison then shows which entry is
        // current at the start.
        QVERIFY(comboShowing("Last 7 Days")->currentText() == "All Time");
        exportAndWait();
        QCOMPARE(topDialog()->title(), QString("No Data"));
        QCOMPARE(topDialogText(), QString("No events to export."));
        // The export ended before asking for a file name: with no events there is nothing to
        // choose a place for.
        QVERIFY(_fakes->files.saveRequests.isEmpty());
    }

    void importOfTwoFilesListsCalendarsFieldsAndRows() {
        importThroughDialog({"work.ics", "home.ics"});
        QVERIFY(!topDialog());  // the progress dialog has closed
        // The last progress message stays readable after the import. It speaks of one file, not of
        // the whole import: 1 event from home.ics, although the grid below has 3 rows.
        QCOMPARE(_screen->session().workspace().importProgressMessage().value(),
                 std::string("1 events imported from:\nhome.ics"));
        for (const char* calendar : {"Work", "Home"}) {
            QCheckBox* box = findByText<QCheckBox>(_screen.get(), calendar);
            QVERIFY2(box && box->isChecked(), calendar);
        }
        // Every known field has its row in the field list, under its display name or its key; only common
        // fields are ticked.
        QVERIFY(fieldRow("Event Name").isValid());
        QCOMPARE(fieldRow("Event Name").data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        const QModelIndex custom = fieldRow("x-home-mood");
        QVERIFY(custom.isValid());
        // The field is offered because home.ics brought it, but it starts unticked, which is why
        // the grid has no column for it until the row is ticked further down.
        QCOMPARE(custom.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(grid().rowCount(), 3);
        QVERIFY(headers().contains("Event Name") && headers().contains("Start Date/Time"));
        QVERIFY(!headers().contains("x-home-mood"));
        // Rows stand in import order: the two events of work.ics first, then the one from
        // home.ics. Later tests take this as the unsorted order.
        QCOMPARE(columnTexts("Event Name"), QStringList({"apple review", "Zebra planning", "Movie night"}));

        // What a click on the row's box does.
        QVERIFY(fieldList()->model()->setData(custom, Qt::Checked, Qt::CheckStateRole));
        // No wait is needed here: ticking a field rebuilds the grid within the call.
        QVERIFY(headers().contains("x-home-mood"));
    }

    // Typing searches on the worker; the grid, the status line and the export follow the latest text.
    void searchFieldFiltersTheGridAndTheExport() {
        importThroughDialog({"work.ics", "home.ics"});
        auto* status = _screen->findChild<QLabel*>("statusLine");
        QVERIFY(status);
        QCOMPARE(status->text(), QString("3 events shown \u00B7 2 calendars"));
        auto* search = _screen->findChild<QLineEdit*>("search");
        QVERIFY(search);
        // The typed text is in capitals and the event name isn't, so a match also shows that the
        // search ignores case.
        QTest::keyClicks(search, "PLAN");
        // The result comes back from the worker, so the comparison is repeated until it holds or
        // times out. The status line is read after that and needs no wait of its own.
        QTRY_COMPARE(columnTexts("Event Name"), QStringList({"Zebra planning"}));
        QCOMPARE(status->text(), QString("1 of 3 events shown \u00B7 2 calendars \u00B7 matching \"PLAN\""));

        QTemporaryDir dir;
        _fakes->files.saveAnswer = dir.filePath("found.csv");
        exportAndWait();
        QFile written(dir.filePath("found.csv"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // The two other events are still loaded, so their absence from the file shows that the
        // export follows the search rather than the whole table.
        QVERIFY2(
            bytes.contains("Zebra planning") && !bytes.contains("Movie night") && !bytes.contains("apple"),
            bytes.constData());
        // The success card has to go, since it disables the search field and the grid behind it.
        topDialog()->dismiss();

        // A column by its display name; text that no row holds.
        search->setText("Event Name:movie");
        // The part before the colon names a column, and only that column is searched for the rest.
        QTRY_COMPARE(columnTexts("Event Name"), QStringList({"Movie night"}));
        search->setText("nothing like this");
        QTRY_COMPARE(grid().rowCount(), 0);
        QCOMPARE(
            status->text(),
            QString("0 of 3 events shown \u00B7 2 calendars \u00B7 nothing matches \"nothing like this\""));
        search->clear();
        // Clearing the text brings back the full 3 rows without a new import.
        QTRY_COMPARE(grid().rowCount(), 3);

        // A search keeps the order the grid was sorted in (code units: capitals first).
        _screen->grid()->horizontalHeader()->sectionClicked(column("Event Name"));
        // M is code 77, Z is 90 and a is 97, so an ascending sort puts "apple review" last.
        QCOMPARE(columnTexts("Event Name"), QStringList({"Movie night", "Zebra planning", "apple review"}));
        search->setText("Event Name:n");
        // The letter n occurs in "Movie night" and "Zebra planning" but not in "apple review". In
        // import order Zebra would come first, so this order proves that the sort was kept.
        QTRY_COMPARE(columnTexts("Event Name"), QStringList({"Movie night", "Zebra planning"}));
        QCOMPARE(grid().sortColumn(), column("Event Name"));
        QVERIFY(grid().sortedAscending());
    }

    void gridFitsColumnsAndWrapsLongCells() {
        importThroughDialog({"work.ics"});
        EventGridView* view = _screen->grid();
        // Fitted widths stay between two limits. A short HH:MM value ends at the lower one; the
        // long description stops at the upper one and has to gain height instead.
        QCOMPARE(view->columnWidth(column("Duration (HH:MM)")), EventGridView::kMinColumnWidth);
        QCOMPARE(view->columnWidth(column("Description")), EventGridView::kMaxColumnWidth);
        QVERIFY(view->rowHeight(0) > view->rowHeight(1));  // the long description wraps onto more lines
    }

    void sidebarHandlersRebuildTheGrid() {
        importThroughDialog({"work.ics", "home.ics"});
        // Home holds one of the three events, so unticking it leaves the two from Work.
        findByText<QCheckBox>(_screen.get(), "Home")->click();
        QCOMPARE(grid().rowCount(), 2);

        findByText<QPushButton>(_screen.get(), "Deselect All")->click();
        // With no field ticked there are no columns, and the rows go as well, although Work is
        // still selected and has events.
        QCOMPARE(grid().columnCount(), 0);
        QCOMPARE(grid().rowCount(), 0);
        QVERIFY(findByText<QCheckBox>(_screen.get(), "Work"));  // lists stay in place

        findByText<QPushButton>(_screen.get(), "Common")->click();
        QVERIFY(headers().contains("Event Name"));
        // Common brings the columns back. The count is 2 and not 3 because Home is still unticked
        // from the step before.
        QCOMPARE(grid().rowCount(), 2);

        // The fixtures lie in 2024, far outside the last 7 days.
        chooseInCombo(comboShowing("Last 7 Days"), "Last 7 Days");
        QCOMPARE(grid().rowCount(), 0);
        // The button is still there, but under a time frame with fixed ends it shows the date
        // itself, so a search for its first caption finds nothing.
        QVERIFY(findByText<QPushButton>(_screen.get(), "Start Date") == nullptr);
        chooseInCombo(comboShowing("Last 7 Days"), "All Time");
        // Going back to "All Time" lifts the date limit and gives the buttons their captions
        // again.
        QCOMPARE(grid().rowCount(), 2);
        QVERIFY(findByText<QPushButton>(_screen.get(), "Start Date"));
    }

    // A table beyond the cell budget leaves the grid empty; the reason stands in its place until a rebuild
    // shows a table again.
    void refusedTableIsExplainedInPlaceOfTheGrid() {
        QLabel* refusal = _screen->grid()->refusalLabel();
        QVERIFY(!refusal->isVisible());
        // Set before the import, so that the rebuild at its end already meets the limit. With 0
        // rows allowed, the two events of work.ics are too many.
        _screen->session().workspace().setMaxTableRows(0);
        importThroughDialog({"work.ics"});
        QCOMPARE(grid().rowCount(), 0);
        QVERIFY(!topDialog());  // the import itself went well
        // The refusal is told where the table would have been and not in a card, so the check
        // above finds none open.
        QVERIFY(refusal->isVisible());
        QVERIFY2(refusal->text().startsWith("The table would have 2 rows, ") &&
                     refusal->text().endsWith("choose fewer calendars or a shorter time frame."),
                 qPrintable(refusal->text()));
        // All of it within the grid's area, lines wrapped rather than cut.
        const QRect area = _screen->grid()->viewport()->rect();
        QVERIFY(area.contains(refusal->geometry()));
        // heightForWidth() is the height the wrapped text needs at the label's present width. If
        // the label were lower than that, the last lines would be cut off.
        QVERIFY(refusal->heightForWidth(refusal->width()) <= refusal->height());

        _screen->session().workspace().setMaxTableRows(Workspace::kDefaultMaxTableRows);
        findByText<QCheckBox>(_screen.get(), "Format Output")->click();  // any handler rebuilds
        // Format Output changes how cells read and not how many rows there are, so the 2 rows come
        // from the restored limit.
        QCOMPARE(grid().rowCount(), 2);
        QVERIFY(!refusal->isVisible());
    }

    void pickedDatesSetTheWindow() {
        importThroughDialog({"work.ics"});
        // This time frame gives both date buttons a real date as text, which the test then asks
        // the session for in order to find them.
        chooseInCombo(comboShowing("Last 7 Days"), "Last 7 Days");
        // The date buttons show the dates they pick.
        findByText<QPushButton>(_screen.get(), QString::fromStdString(_screen->session().startDateLabel()))
            ->click();
        QCOMPARE(topDialog()->title(), QString("Pick Start Date"));
        auto* calendar = topDialog()->findChild<QCalendarWidget*>();
        calendar->setSelectedDate(QDate(2024, 3, 6));
        // Selecting a date from code doesn't send clicked(), so the signal that stands for the
        // user's click is sent by hand.
        emit calendar->clicked(QDate(2024, 3, 6));
        QVERIFY(topDialog());  // the picker stays open while days are picked
        QVERIFY(findByText<QPushButton>(_screen.get(), "Mar 06, 2024"));
        // The time frame box keeps its entry after a date is picked; only the button and the
        // window change.
        QCOMPARE(comboShowing("Last 7 Days")->currentText(), QString("Last 7 Days"));
        topDialog()->dismiss();

        findByText<QPushButton>(_screen.get(), QString::fromStdString(_screen->session().endDateLabel()))
            ->click();
        QCOMPARE(topDialog()->title(), QString("Pick End Date"));
        // A far end keeps the window open whatever today's date is. From March 6, 2024 on,
        // work.ics has only "Zebra planning" left, so the picked start is what decides.
        emit topDialog()->findChild<QCalendarWidget*>()->clicked(QDate(2100, 1, 1));
        topDialog()->dismiss();
        QCOMPARE(columnTexts("Event Name"), QStringList({"Zebra planning"}));
    }

    void dismissibleDialogsCloseOnAClickOutside() {
        findByText<QPushButton>(_screen.get(), "Import Calendar(s)")->click();
        OverlayDialog* dialog = topDialog();
        QCOMPARE(dialog->title(), QString("Add Calendar(s)"));
        // The overlay takes the click, and (5, 5) is in its corner, away from the card in it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        // The card may need a turn of the event loop to go away, so this is tried repeatedly
        // rather than once.
        QTRY_VERIFY(!topDialog());
        QCOMPARE(_screen->session().workspace().importedEvents().size(), size_t(0));  // no import started
    }

    void headerClickSortsAndARebuildUnsorts() {
        importThroughDialog({"work.ics", "home.ics"});
        QHeaderView* header = _screen->grid()->horizontalHeader();
        const int name = column("Event Name");
        // The position is worked out at each click in the header viewport's own coordinates. Ten
        // pixels in keeps clear of the section's edge, where a press would start a resize instead
        // of a sort.
        auto clickHeader = [&] {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(name) + 10, header->height() / 2));
        };
        clickHeader();
        QCOMPARE(columnTexts("Event Name"), QStringList({"Movie night", "Zebra planning", "apple review"}));
        // A second click on the same column turns the order round.
        clickHeader();
        QCOMPARE(columnTexts("Event Name"), QStringList({"apple review", "Zebra planning", "Movie night"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

        findByText<QCheckBox>(_screen.get(), "Format Output")->click();
        QCOMPARE(columnTexts("Event Name"), QStringList({"apple review", "Zebra planning", "Movie night"}));
        // The unsorted order happens to equal the descending one here, so the rows alone can't
        // tell them apart. The indicator at -1, meaning no section, shows that the sort is gone.
        QCOMPARE(header->sortIndicatorSection(), -1);
    }

    void expandRecurringEventsIsTheFourthOptionAndShowsEachOccurrence() {
        QCheckBox* format = findByText<QCheckBox>(_screen.get(), "Format Output");
        QCheckBox* expand = findByText<QCheckBox>(_screen.get(), "Expand recurring events");
        QVERIFY(expand && !expand->isChecked());
        QLayout* options = expand->parentWidget()->layout();
        // The place is checked through the layout, relative to Format Output, so options added
        // above the two don't break it.
        QCOMPARE(options->indexOf(expand), options->indexOf(format) + 1);

        // A monthly meeting (third Friday) and a one-day holiday, shown from March to May 2024.
        importThroughDialog({QStringLiteral(ZENTROVA_FIXTURES "/cli/work.ics")});
        _screen->session().pickStartDate(2024, 3, 1);
        _screen->session().pickEndDate(2024, 5, 31);
        // Without expansion a series is one row with a single start. The meeting and the holiday
        // give two rows for the three months.
        QCOMPARE(columnTexts("Start Date/Time"), QStringList({"2024-03-15 09:30", "2024-04-01 00:00"}));
        expand->click();
        QVERIFY(_screen->session().workspace().choices().rows.expandRecurringEvents);
        // The occurrences are worked out beside the window.
        QTRY_COMPARE(columnTexts("Start Date/Time"), QStringList({"2024-03-15 09:30", "2024-04-19 09:30",
                                                                  "2024-05-17 09:30", "2024-04-01 00:00"}));
        // The meeting's three dates carry the same rule, while the holiday's row differs. The
        // occurrences of one series stay together, so the May meeting stands above the April
        // holiday.
        QCOMPARE(columnTexts("Recurrence Rule").count(columnTexts("Recurrence Rule").first()), 3);
        expand->click();
        // Turning expansion off needs no worker, so the two rows are back as soon as the click
        // returns.
        QCOMPARE(grid().rowCount(), 2);
    }

    // What an import repaired or guessed stays in a bar above the grid until dismissed; its details open in
    // a card; an import with nothing to tell shows no bar.
    void importReportBarStaysUntilDismissedAndOpensItsDetails() {
        QTemporaryDir dir;
        const QString path = dir.filePath("unknown zone.ics");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file has two things to repair. The byte E9 followed by a line end isn't valid UTF-8,
        // so the text is read as Windows-1252, and the zone name is unknown, so the time is taken
        // as local.
        file.write(
            "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Far\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Caf\xE9\r\n"
            "DTSTART;TZID=Mars/Olympus:20240101T090000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        // Closing writes out what is still buffered; an import started earlier could read a
        // shorter file.
        file.close();
        auto* bar = _screen->findChild<QFrame*>("importReportBar");
        QVERIFY(bar);
        importThroughDialog({path});
        if (topDialog()) topDialog()->dismiss();  // the encoding notice
        QVERIFY(bar->isVisible());
        const auto* text = bar->findChild<QLabel*>();
        // Both repairs are summed up in one line with counts: one zone and one file.
        QCOMPARE(text->text(),
                 QString("1 file imported (1 event). 1 zone was unknown and read as local time; 1 "
                         "file was read as Windows-1252."));
        bar->findChild<QPushButton*>("importReportDetails")->click();
        QVERIFY(topDialog());
        QCOMPARE(topDialog()->title(), QString("Import Report"));
        auto* table = topDialog()->findChild<QTableWidget*>("importReportTable");
        QVERIFY(table);
        QStringList items;
        // Column 1 holds what each line is about, and the comparison below also fixes the order of
        // the lines.
        for (int r = 0; r < table->rowCount(); ++r) items << table->item(r, 1)->text();
        QCOMPARE(items, QStringList({"Events read", "Encoding", "Zone \u201CMars/Olympus\u201D"}));
        topDialog()->dismiss();
        // Closing the details leaves the bar alone; only its own dismiss button takes it away.
        QVERIFY(bar->isVisible());
        bar->findChild<QToolButton*>("importReportDismiss")->click();
        QVERIFY(!bar->isVisible());

        // The same file raises the bar again after it was dismissed, so dismissing holds for one
        // import and not for good.
        importThroughDialog({path});
        if (topDialog()) topDialog()->dismiss();
        QVERIFY(bar->isVisible());
        importThroughDialog({"work.ics"});
        // The bar wasn't dismissed this time. The new import had nothing to report, and that alone
        // replaces the old report with none.
        QVERIFY(!bar->isVisible());
    }

    void aSeriesCutAtTheCapIsSaidUnderTheTable() {
        QTemporaryDir dir;
        const QString path = dir.filePath("endless.ics");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The rule has neither a count nor an end, so only the cap stops it. Starting at midnight
        // on January 1, occurrence 10,000 is 9,999 minutes later, at 22:39 on January 7.
        file.write(
            "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Cal\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Tick\r\n"
            "DTSTART:20240101T000000Z\r\nRRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        file.close();
        importThroughDialog({path});
        // Looks for the notice anew at each call. A hidden label and a missing one both give an
        // empty text, so the checks needn't know whether the label is created in advance.
        auto shownNotice = [&] {
            for (QLabel* label : _screen->findChildren<QLabel*>()) {
                if (label->text().contains("cut at"))
                    return label->isVisibleTo(_screen.get()) ? label->text() : "";
            }
            return QString();
        };
        QCOMPARE(shownNotice(), QString());
        findByText<QCheckBox>(_screen.get(), "Expand recurring events")->click();
        QTRY_COMPARE(grid().rowCount(), 10000);
        // The notice is read right after the row count has been reached, so it has to appear
        // together with the rows.
        QCOMPARE(shownNotice(), QString("1 series was cut at 10,000 occurrences."));
        findByText<QCheckBox>(_screen.get(), "Expand recurring events")->click();
        // Without expansion there is no cut series, and the notice goes at once.
        QCOMPARE(shownNotice(), QString());
    }

    void exportsWriteWithThePanelSettings_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("option");  // drop-down entry chosen in the panel
        QTest::addColumn<QString>("saveTitle");
        QTest::addColumn<QByteArray>("expectedStart");
        // With both headers in quotes, the first bytes show the chosen delimiter: a semicolon
        // stands between the first two names. The save title joins title and suggested name with a
        // bar, as the fake dialog records them.
        QTest::newRow("CSV, semicolons")
            << "CSV"
            << "Semicolon (;)"
            << "Save CSV File|exported_calendar.csv" << QByteArray("\"Calendar\";\"Event Name\"");
        // An Excel workbook is a ZIP archive, and such a file begins with the letters PK. Its
        // content is compressed, so the start is all that is compared here.
        QTest::newRow("Excel") << "Excel"
                               << "ISO 8601"
                               << "Save Excel File|exported_calendar.xlsx" << QByteArray("PK");
        // Minified output has no space or line break between the opening bracket and the first
        // key, so the start of the file shows whether the option took effect.
        QTest::newRow("JSON, minified")
            << "JSON"
            << "Minify"
            << "Save JSON File|exported_calendar.json" << QByteArray("[{\"x-wr-calname\":\"Work\"");
    }
    void exportsWriteWithThePanelSettings() {
        QFETCH(QString, format);
        QFETCH(QString, option);
        QFETCH(QString, saveTitle);
        QFETCH(QByteArray, expectedStart);
        importThroughDialog({"work.ics"});
        // The format has to be chosen first: the option's drop-down belongs to that format's panel
        // and can't be found while the panel is hidden.
        chooseInCombo(comboShowing("Excel"), format);
        chooseInCombo(comboShowing(option), option);
        QTemporaryDir dir;
        // The name has no extension. The file must appear under exactly this name, so an extension
        // added along the way would fail the checks below.
        _fakes->files.saveAnswer = dir.filePath("out");
        exportAndWait();
        QCOMPARE(_fakes->files.saveRequests, QStringList({saveTitle}));
        QCOMPARE(topDialog()->title(), QString("Export Successful"));
        QCOMPARE(topDialogText(), "File exported to:\n" + dir.filePath("out"));
        QFile written(dir.filePath("out"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QVERIFY2(bytes.startsWith(expectedStart), bytes.left(80).constData());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"out"}));  // no temporary left
    }

    void rowsChoiceShowsOneRowPerAttendee() {
        // The monthly meeting has two attendees; the holiday none, and keeps its row.
        importThroughDialog({QStringLiteral(ZENTROVA_FIXTURES "/cli/work.ics")});
        _screen->session().pickStartDate(2024, 3, 1);
        _screen->session().pickEndDate(2024, 5, 31);
        // One row per event is the starting point, and the meeting's two attendees share its row.
        QCOMPARE(grid().rowCount(), 2);
        QComboBox* rows = comboShowing("One per event");
        QVERIFY(rows);
        chooseInCombo(rows, "One per attendee");
        QVERIFY(_screen->session().workspace().choices().rows.oneRowPerAttendee);
        // The meeting's row becomes two and the holiday's stays one, which makes 3. An event
        // without attendees isn't dropped, and its attendee cells are empty.
        QCOMPARE(columnTexts("Attendee Email"),
                 QStringList({"jane.doe@example.org", "max.mustermann@example.org", ""}));
        QCOMPARE(columnTexts("Attendee Response"), QStringList({"Needs action", "Needs action", ""}));
        chooseInCombo(rows, "One per event");
        // The choice can be undone without a new import.
        QCOMPARE(grid().rowCount(), 2);
    }

    void spreadsheetPresetSetsTheCsvControls() {
        auto* bom = findByText<QCheckBox>(_screen.get(), "Byte order mark");
        QVERIFY(bom && bom->isEnabled() && !bom->isChecked());
        // ISO-8859-1 has no byte order mark, so choosing it takes the box out of use. This also
        // gives the preset something to change back.
        chooseInCombo(comboShowing("Unicode UTF-8"), "ISO-8859-1");
        QVERIFY(!bom->isEnabled());
        findByText<QPushButton>(_screen.get(), "For spreadsheets")->click();
        const CsvOptions& csv = _screen->session().workspace().exportSettings().csv;
        // The delimiter that suits a spreadsheet depends on the machine's number format, so the
        // test asks the same function for it instead of naming one.
        const CsvOptions expected = spreadsheetCsvOptions(numericLocaleFromEnvironment());
        QVERIFY(csv.encoding == TextEncoding::Utf8 && csv.byteOrderMark);
        QVERIFY(csv.lineTerminator == LineTerminator::CrLf);
        QVERIFY(csv.delimiter == expected.delimiter);
        QVERIFY(bom->isEnabled() && bom->isChecked());
        // The box is found by the entry and must also stand at it, so the panel shows the preset
        // and not just the stored settings.
        QCOMPARE(comboShowing("Windows (CRLF)")->currentText(), QString("Windows (CRLF)"));
        // UTF-16 always carries its mark: the box says so and cannot be changed.
        chooseInCombo(comboShowing("Unicode UTF-8"), "Unicode UTF-16");
        QVERIFY(bom->isChecked() && !bom->isEnabled());
    }

    void panelStoresValuesAndKeepsThemAcrossFormats() {
        chooseInCombo(comboShowing("ISO-8859-1"), "ISO-8859-1");
        chooseInCombo(comboShowing("Tab"), "Tab");
        // Quoting is on at the start, so this click turns it off, as the stored value below shows.
        findByText<QCheckBox>(_screen.get(), "Always enclose fields with quotes (\")")->click();
        auto* formulas = findByText<QCheckBox>(_screen.get(), "Protect against formulas");
        QVERIFY(formulas->isChecked());
        formulas->click();
        const Workspace& logic = _screen->session().workspace();
        // This is a reference into the live settings, so the checks read what the controls have
        // stored by now.
        const CsvOptions& csv = logic.exportSettings().csv;
        QVERIFY(!csv.protectFormulas);
        QVERIFY(csv.encoding == TextEncoding::Latin1);
        QVERIFY(csv.delimiter == CsvDelimiter::Tab);
        QVERIFY(!csv.alwaysQuote);

        chooseInCombo(comboShowing("Excel"), "JSON");
        // The CSV boxes still exist but are hidden with their panel, and the search passes over
        // hidden ones. That is how a missing "Tab" shows that the panels were switched.
        QVERIFY(comboShowing("Minify") && !comboShowing("Tab"));
        chooseInCombo(comboShowing("Excel"), "CSV");
        // The controls are looked up again after the return to CSV, and they show the earlier
        // choices rather than the defaults.
        QCOMPARE(comboShowing("ISO-8859-1")->currentText(), QString("ISO-8859-1"));
        QCOMPARE(comboShowing("Tab")->currentText(), QString("Tab"));
        QVERIFY(!findByText<QCheckBox>(_screen.get(), "Always enclose fields with quotes (\")")->isChecked());
    }

    void failingExportShowsTheError() {
        importThroughDialog({"work.ics"});
        // The folder doesn't exist, so the file can't be created. The error arrives through the
        // same finished signal as a success.
        _fakes->files.saveAnswer = "/nonexistent-folder/out.csv";
        exportAndWait();
        QCOMPARE(topDialog()->title(), QString("Error"));
        QVERIFY2(topDialogText().startsWith("Failed to save:\n"), qPrintable(topDialogText()));
    }

    void cancelledSaveDialogShowsNothing() {
        importThroughDialog({"work.ics"});
        // An empty path stands for a cancelled save dialog. The export still reports its end, but
        // no card is shown.
        _fakes->files.saveAnswer.clear();
        exportAndWait();
        QVERIFY(!topDialog());
    }

    void unreadableFileIsNamedAndTheOthersImported() {
        // The good file comes first and the missing one second. The full path is passed on
        // unchanged by the helper.
        importThroughDialog({"work.ics", "/nonexistent/missing.ics"});
        // The two events of work.ics are in the grid although the import also has an error to
        // show.
        QCOMPARE(grid().rowCount(), 2);
        QCOMPARE(topDialog()->title(), QString("Error"));
        QVERIFY2(topDialogText().contains("missing.ics"), qPrintable(topDialogText()));
    }

    void droppedCalendarFilesAreImported() {
        QMimeData data;
        // One file is a calendar and the other isn't. The drag is accepted for the sake of the
        // first, and the second is sorted out by the drop.
        data.setUrls(
            {QUrl::fromLocalFile(kFixtures + "home.ics"), QUrl::fromLocalFile(kFixtures + "notes.txt")});
        // The events are built and sent by hand, since a test can't perform a system drag. They
        // only point to the data, which therefore has to live in this function until both have
        // been delivered.
        QDragEnterEvent enter(QPoint(700, 400), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(_screen.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(700, 400), Qt::CopyAction, &data, Qt::LeftButton, {});
        // The spy is set up between the two events, because the drop is what starts the import.
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        QCoreApplication::sendEvent(_screen.get(), &drop);
        QVERIFY(finished.wait(5000));
        QCOMPARE(_screen->session().workspace().allCalendars().items(), std::vector<std::string>({"Home"}));
        QVERIFY(!topDialog());  // the .txt file was never offered to the import
    }

    // The screen opens the progress card, then asks its open dialog; a cancelled dialog closes the card.
    void progressCardIsUpBeforeTheOpenDialog() {
        QString shownWhileOpen;
        // The hook runs inside the fake's open call and notes which card is on top at that moment.
        // No files are queued in this test, so the call then ends as a cancelled dialog.
        _fakes->files.onOpen = [&] { shownWhileOpen = topDialog() ? topDialog()->title() : "none"; };
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        _screen->importFromIcsFiles();
        QVERIFY(finished.count() == 1 || finished.wait(5000));
        QCOMPARE(shownWhileOpen, QString("Importing Calendar..."));
        QVERIFY(!topDialog());
        QVERIFY(!_screen->isBusy());
        // The hook refers to a local variable of this test, so it is removed before that variable
        // goes away.
        _fakes->files.onOpen = {};
    }

    void secondImportCannotStartWhileOneRuns() {
        // Two answers are queued so that a second import, if it did start, would bring in Home.
        // Finding only Work at the end shows that it didn't.
        _fakes->files.openAnswers.push_back({kFixtures + "work.ics"});
        _fakes->files.openAnswers.push_back({kFixtures + "home.ics"});
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        _screen->importFromIcsFiles();
        // The import is marked as running before the event loop turns, so there is no gap in which
        // another could start.
        QVERIFY(_screen->isBusy());
        _screen->importFromIcsFiles();  // ignored: the first one's progress dialog is up
        findByText<QPushButton>(_screen.get(), "Export")->click();  // ignored too
        QVERIFY(finished.wait(5000));
        QCOMPARE(_screen->session().workspace().allCalendars().items(), std::vector<std::string>({"Work"}));
        // The Export click was swallowed as well: no save dialog was asked for.
        QVERIFY(_fakes->files.saveRequests.isEmpty());
    }

    // Fills the link card and presses Import.
    void submitLinkCard(const QString& address, const QString& user, const QString& password,
                        bool byReturn = false) {
        // Although it stands among the slots, this is a helper: Qt Test doesn't run slots with
        // parameters as tests. It only submits the card and leaves the waiting to the caller,
        // because some callers expect the card to stay open.
        _screen->importFromLink();
        QCOMPARE(topDialog()->objectName(), QString("linkDialog"));
        auto* link = topDialog()->findChild<QComboBox*>("linkAddress");
        link->setEditText(address);
        topDialog()->findChild<QLineEdit*>("linkUser")->setText(user);
        auto* passwordField = topDialog()->findChild<QLineEdit*>("linkPassword");
        passwordField->setText(password);
        if (byReturn) {
            // Return in the password field must submit the card just as the button does.
            QTest::keyClick(passwordField, Qt::Key_Return);
        } else {
            // The search is kept to the card, so no other button with this caption can be hit.
            findByText<QPushButton>(topDialog(), "Import")->click();
        }
    }

    // A webcal link is read as https with the credentials given, goes through the file import, and is
    // offered again next time, without anything secret beside it.
    void linkCardImportsACalendarAndRemembersOnlyItsAddress() {
        // Answers are stored under the method and the full address, and consist of status, body
        // and content type. The key is the https form, so the import succeeds only if the webcal
        // scheme has been translated.
        _fakes->fetcher.answers["GET https://example.org/team/basic.ics"] = {200, calendarText("Team", 2),
                                                                             "text/calendar"};
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        submitLinkCard("webcal://example.org/team/basic.ics", "alice", "s3cret");
        QVERIFY(finished.count() == 1 || finished.wait(5000));
        QCOMPARE(_screen->session().workspace().allCalendars().items(), std::vector<std::string>({"Team"}));
        QCOMPARE(grid().rowCount(), 2);
        // The list holds exactly one request, so the address was read once, with the user and
        // password going along separately.
        QCOMPARE(_fakes->fetcher.asked(),
                 std::vector<std::string>({"GET https://example.org/team/basic.ics as alice:s3cret"}));

        // The card is opened a second time to see what it remembers from the first import.
        _screen->importFromLink();
        auto* link = topDialog()->findChild<QComboBox*>("linkAddress");
        QCOMPARE(link->itemText(0), QString("https://example.org/team/basic.ics"));
        QVERIFY(topDialog()->findChild<QLineEdit*>("linkPassword")->text().isEmpty());
        QSettings settings("Zentrova", "Zentrova");
        // Pending changes are written out before the settings file is read directly. Looking at
        // its raw bytes finds a leaked name or password under whatever key it might be stored.
        settings.sync();
        QFile file(settings.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY2(!stored.contains("s3cret") && !stored.contains("alice"), stored.constData());
        // Only an address typed with http:// brings the warning.
        auto* warning = topDialog()->findChild<QLabel*>("linkWarning");
        // The remembered address is an https one, so the warning is hidden until the text below
        // replaces it.
        QVERIFY(!warning->isVisibleTo(topDialog()));
        link->setEditText("http://example.org/x.ics");
        QVERIFY(warning->isVisibleTo(topDialog()));
    }

    // A server's calendars are found and offered as check boxes; only the ticked ones are read, each with a
    // time-limited query, and named as the server names them.
    void calDavServerOffersItsCalendarsToTick() {
        // Wraps the given responses in the reply a CalDAV server sends for several resources at
        // once: status 207 with the two XML namespaces that the fragments use as d and c.
        const auto multistatus = [](const std::string& responses) {
            return FetchResponse{
                207,
                "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">" + responses +
                    "</d:multistatus>",
                "application/xml"};
        };
        const std::string ok = "<d:status>HTTP/1.1 200 OK</d:status>";
        const std::string calendar = "<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>";
        FakeFetcher& f = _fakes->fetcher;
        // The calendars are found in three steps, each reply giving the path for the next request:
        // the root names the user's principal, the principal names the calendar home, and the home
        // lists the calendars.
        f.answers["PROPFIND https://dav.example.org/"] = multistatus(
            "<d:response><d:href>/</d:href><d:propstat><d:prop><d:current-user-principal><d:href>/p/alice/"
            "</d:href></d:current-user-principal></d:prop>" +
            ok + "</d:propstat></d:response>");
        f.answers["PROPFIND https://dav.example.org/p/alice/"] = multistatus(
            "<d:response><d:href>/p/alice/</d:href><d:propstat><d:prop><c:calendar-home-set><d:href>/cal/"
            "alice/"
            "</d:href></c:calendar-home-set></d:prop>" +
            ok + "</d:propstat></d:response>");
        // Two calendars are given by path on the same server. The third has a full address on
        // another host, which is what makes it one to refuse.
        f.answers["PROPFIND https://dav.example.org/cal/alice/"] = multistatus(
            "<d:response><d:href>/cal/alice/office/</d:href><d:propstat><d:prop>" + calendar +
            "<d:displayname>Work</d:displayname></d:prop>" + ok +
            "</d:propstat></d:response><d:response><d:href>/cal/alice/home/</d:href><d:propstat><d:prop>" +
            calendar + "<d:displayname>Home</d:displayname></d:prop>" + ok +
            "</d:propstat></d:response><d:response><d:href>https://other.example.net/cal/</"
            "d:href><d:propstat>"
            "<d:prop>" +
            calendar + "<d:displayname>Elsewhere</d:displayname></d:prop>" + ok +
            "</d:propstat></d:response>");
        // Only Home gets an answer to its query, since Work will be unticked. The calendar text
        // has no name in it, so the "Home" seen later comes from the server's listing.
        f.answers["REPORT https://dav.example.org/cal/alice/home/"] = multistatus(
            "<d:response><d:href>/cal/alice/home/a.ics</d:href><d:propstat><d:prop><c:calendar-data>" +
            calendarText("", 1) + "</c:calendar-data></d:prop>" + ok + "</d:propstat></d:response>");

        // The address is a bare host without a scheme; the requests are nevertheless expected over
        // https.
        submitLinkCard("dav.example.org", "alice", "pw");
        // Several requests lie between submitting the link card and this one, so the test waits
        // for the card by its object name. If it never comes, the message tells which card was up
        // instead.
        QTRY_VERIFY2_WITH_TIMEOUT(
            topDialog() && topDialog()->objectName() == "calendarChoice",
            qPrintable(topDialog() ? topDialog()->title() + ": " + topDialogText() : "none"), 5000);
        QStringList names;
        for (QCheckBox* box : topDialog()->findChildren<QCheckBox*>()) {
            names << box->text();
            QVERIFY(box->isChecked());
        }
        // The boxes follow the order of the server's listing and start ticked. The calendar on the
        // other server has no box at all.
        QCOMPARE(names, QStringList({"Work", "Home"}));
        // One the listing puts on another server is named, not offered: the password stays here.
        auto* refused = topDialog()->findChild<QLabel*>("calendarRefused");
        QVERIFY(refused);
        QCOMPARE(refused->text(), QString("The calendar \u201CElsewhere\u201D is on another server "
                                          "(https://other.example.net) and was not fetched."));
        findByText<QCheckBox>(topDialog(), "Work")->setChecked(false);
        // The spy starts here because the import ends only after the choice has been made; until
        // then the first stage has just listed calendars.
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        findByText<QPushButton>(topDialog(), "Import")->click();
        QVERIFY(finished.wait(5000));
        QCOMPARE(_screen->session().workspace().allCalendars().items(), std::vector<std::string>({"Home"}));
        QCOMPARE(grid().rowCount(), 1);
        const std::vector<std::string> asked = f.asked();
        // The last request is the query for the ticked calendar, with the same user and password
        // as the steps before.
        QCOMPARE(asked.back(), std::string("REPORT https://dav.example.org/cal/alice/home/ as alice:pw"));
        // Neither the unticked calendar nor the other host may appear anywhere in the requests, so
        // the whole list is searched and not just its end.
        QVERIFY(std::none_of(asked.begin(), asked.end(), [](const std::string& a) {
            return a.rfind("REPORT https://dav.example.org/cal/alice/office/", 0) == 0 ||
                   a.find("other.example.net") != std::string::npos;
        }));
    }

    // One event's address on a server is read as the link it is, not as the way to all the user's calendars.
    void oneEventOnAServerIsImportedAsALink() {
        FakeFetcher& f = _fakes->fetcher;
        // The reply calls the resource neither a collection nor a calendar and gives its type as
        // calendar text. It also names the user's principal, which is the lead that must not be
        // followed here.
        f.answers["PROPFIND https://dav.example.org/cal/alice/e1"] = {
            207,
            "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/cal/alice/e1</d:href><d:propstat><d:prop>"
            "<d:resourcetype/><d:getcontenttype>text/calendar</d:getcontenttype><d:current-user-principal>"
            "<d:href>/p/alice/</d:href></d:current-user-principal></d:prop><d:status>HTTP/1.1 200 "
            "OK</d:status>"
            "</d:propstat></d:response></d:multistatus>",
            "application/xml"};
        // Once the resource is known to be a single item, it is fetched with a plain GET like any
        // other link.
        f.answers["GET https://dav.example.org/cal/alice/e1"] = {200, calendarText("Team", 1),
                                                                 "text/calendar"};
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        submitLinkCard("https://dav.example.org/cal/alice/e1", "alice", "pw");
        QVERIFY(finished.count() == 1 || finished.wait(5000));
        QCOMPARE(_screen->session().workspace().allCalendars().items(), std::vector<std::string>({"Team"}));
        const std::vector<std::string> asked = f.asked();
        QCOMPARE(asked.back(), std::string("GET https://dav.example.org/cal/alice/e1 as alice:pw"));
        // The principal's path was on offer in the first reply. Not finding it among the requests
        // shows that the search for further calendars never began.
        QVERIFY(std::none_of(asked.begin(), asked.end(),
                             [](const std::string& a) { return a.find("/p/alice/") != std::string::npos; }));
    }

    void refusedLinkIsSaidOnTheCardAndAServerErrorInADialog() {
        // Submitted with the Return key, so this also covers the keyboard way. The name and
        // password inside the address are what the card refuses.
        submitLinkCard("https://alice:pw@example.org/x.ics", "", "", true);
        QTRY_VERIFY(topDialog() && topDialog()->objectName() == "linkDialog");
        auto* problem = topDialog()->findChild<QLabel*>("linkError");
        // The card stays open with the reason on it, so the user can correct the address in place.
        QTRY_VERIFY(problem->isVisibleTo(topDialog()));
        QCOMPARE(problem->text(), QString("The address holds a password; give it separately instead."));
        topDialog()->dismiss();

        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        // No answer was set up for this address, and the fake server's reply is reported as a 404.
        // This problem shows only after the request, so it comes in a dialog and not on the card.
        submitLinkCard("https://example.org/gone.ics", "", "");
        QVERIFY(finished.count() == 1 || finished.wait(5000));
        QCOMPARE(topDialog()->title(), QString("Error"));
        // The message names the file by the last part of its address, not by the whole link.
        QCOMPARE(topDialogText(),
                 QString("This link could not be imported:\ngone.ics (The server answered 404 Not "
                         "Found: check the address.)"));
    }

    void calendarStoreImportWithoutASourceSaysWhy() {
        QSignalSpy finished(_screen.get(), &HomeScreen::importFinished);
        // The fakes provide no calendar source. The import must still end with the finished
        // signal, or the progress card would stay up and the screen would remain busy.
        _screen->importFromCalendarStore();
        QVERIFY(finished.count() == 1 || finished.wait(2000));
        QCOMPARE(topDialog()->title(), QString("Error"));  // the progress card is gone, the reason is shown
        QVERIFY(topDialogText().startsWith("Could not import from the desktop calendar:"));
        QVERIFY(!_screen->isBusy());
    }

    // The program's source reads the store on its worker and posts the records back: the screen shows the
    // progress card meanwhile, then the store's calendar and its event.
    void calendarStoreImportReadsTheStoreOnAWorker() {
        // The store's content is shared: the test fills it here, and each store that the opener
        // creates reads the same record.
        auto contents = std::make_shared<InMemoryCalendarStore::Contents>();
        StoreCalendar family;
        family.id = "family";
        family.title = "Family";
        family.account = StoreAccount{"On This Computer", AccountKind::Local};
        contents->calendars = {family};
        StoreEvent dentist;
        dentist.title = "Dentist";
        // Times are in microseconds, so one day is 86400 times 1,000,000. The 64-bit type matters
        // because that product doesn't fit in 32 bits. The event begins a day from now and lasts
        // an hour.
        dentist.startDate = nowMicros() + int64_t{86400} * 1000000;
        dentist.endDate = *dentist.startDate + int64_t{3600} * 1000000;
        dentist.eventIdentifier = "d1";
        // The key has to equal the calendar's id, since a query looks the occurrences up by it.
        // Under another key the calendar would be listed without events.
        contents->occurrences["family"] = {dentist};

        // As in the program, the store is read on a worker that outlives the screen.
        QtWorker storeWorker;
        // Locals are destroyed in reverse order: first the screen, then this source, then the
        // worker. Each is thus gone before the things it points to.
        StoreCalendarSource source(InMemoryCalendarStore::opener(contents), storeWorker);
        PlatformServices services = _fakes->services();
        // The pointers are copied from the fakes and only this one is replaced, so the test needs
        // a screen of its own instead of the one made in init.
        services.calendarSource = &source;
        HomeScreen screen(services);
        screen.resize(1600, 1000);
        screen.show();

        QSignalSpy finished(&screen, &HomeScreen::importFinished);
        screen.importFromCalendarStore();
        // The card is up as soon as the call returns, before the worker's answer can be delivered
        // by the event loop.
        QCOMPARE(OverlayDialog::topmost(&screen)->title(), QString("Importing from Calendar App..."));
        QVERIFY(finished.wait(5000));
        QVERIFY(!OverlayDialog::topmost(&screen));
        QCOMPARE(screen.session().workspace().allCalendars().items(), std::vector<std::string>({"Family"}));
        EventGridModel& model = screen.grid()->gridModel();
        QCOMPARE(model.rowCount(), 1);
        QStringList row;
        // The row's texts are searched as a whole, so the test doesn't depend on which columns are
        // shown or in what order.
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.data(model.index(0, c), Qt::DisplayRole).toString();
        QVERIFY2(row.contains("Dentist"), qPrintable(row.join('|')));
    }

    void getInTouchOpensTheSupportLinkOrSaysItCannot() {
        Zentrova root(_fakes->services());
        const QString link = Zentrova::supportLink();
        QVERIFY(link.startsWith("mailto:") && link.endsWith("?subject=Hello%20from%20Zentrova"));
        // "mailto:" has 7 characters, so the address starts at position 7 and runs up to the
        // question mark that begins the subject.
        const QString address = link.mid(7, link.indexOf('?') - 7);
        // No mail program, or one that fails to start: a card with the address to copy.
        for (const bool handler : {false, true}) {
            _fakes->urls.handlerExists = handler;
            // In the first round the fake reports no handler at all; in the second it reports one,
            // but opening the link fails. Both must lead to the same card.
            _fakes->urls.opens = false;
            // Emptied in each round, so that the second can't pass on the text that the first one
            // copied.
            QGuiApplication::clipboard()->clear();
            root.getInTouch();
            QVERIFY(_fakes->urls.opened.isEmpty());
            OverlayDialog* card = OverlayDialog::topmost(root.homeScreen());
            QVERIFY(card && card->title() == "Get in Touch");
            auto* shown = card->findChild<QLabel*>("supportAddress");
            QVERIFY(shown);
            QCOMPARE(shown->text(), address);
            QVERIFY(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
            QTest::mouseClick(card->findChild<QPushButton*>("copyAddress"), Qt::LeftButton);
            QCOMPARE(QGuiApplication::clipboard()->text(), address);
            QCOMPARE(OverlayDialog::topmost(root.homeScreen()), card);  // copying leaves the card open
            card->dismiss();
            // The card has to be gone before the next round, which would otherwise find the old
            // one on top.
            QTRY_VERIFY(!OverlayDialog::topmost(root.homeScreen()));
        }

        _fakes->urls.handlerExists = true;
        _fakes->urls.opens = true;
        root.getInTouch();
        QCOMPARE(_fakes->urls.opened.size(), 1);
        // The fully encoded form keeps the %20 in the subject. The default text form would show
        // spaces there and differ from the link.
        QCOMPARE(_fakes->urls.opened.first().toString(QUrl::FullyEncoded), link);
    }

    // Zoom maximises and, again, brings back the size from before; Fill covers the visible area of the
    // display (the primary one here) with a normal window.
    void windowMenuZoomsAndFills() {
        Zentrova root(_fakes->services());
        QMenu* window = nullptr;
        // The menu is found by its title among all menus of the program, and the check below stops
        // the test if there is none.
        for (QMenu* menu : root.findChildren<QMenu*>()) {
            if (menu->title() == "Window") window = menu;
        }
        QVERIFY(window);
        // Fires the entry with this exact text, as choosing it from the menu would, and fails if
        // the menu has no such entry.
        auto trigger = [window](const QString& text) {
            for (QAction* action : window->actions()) {
                if (action->text() == text) {
                    action->trigger();
                    return;
                }
            }
            QFAIL(qPrintable("no action " + text));
        };
        // The top 32 pixels are taken up by something like a menu bar, which leaves 1080 minus 32,
        // or 1048. An area different from the full display shows which of the two Fill uses.
        _fakes->displays.primary.visibleArea = QRect(0, 32, 1920, 1048);
        trigger("Zoom");
        QVERIFY(_fakes->window.maximized);
        trigger("Zoom");
        QVERIFY(!_fakes->window.maximized);
        trigger("Zoom");
        // Fill is tried from the maximised state on purpose: it has to end that state as well as
        // set the frame.
        trigger("Fill");
        QVERIFY(!_fakes->window.maximized);
        QCOMPARE(_fakes->window.frame, QRect(0, 32, 1920, 1048));
    }

    // Space, a click and an assistive technology's Toggle are one change: each rebuilds the grid, and the
    // export writes what the grid shows.
    void accessibleToggleRebuildsTheGridAndTheExport() {
        importThroughDialog({"work.ics", "home.ics"});
        // The toggle goes through the accessible interface, without a mouse or key event, so it
        // reaches the grid only if the handler listens to the change itself.
        accessibleAction(findByText<QCheckBox>(_screen.get(), "Home"),
                         QAccessibleActionInterface::toggleAction());
        QCOMPARE(grid().rowCount(), 2);
        accessibleAction(findByText<QCheckBox>(_screen.get(), "Home"),
                         QAccessibleActionInterface::toggleAction());
        QCOMPARE(grid().rowCount(), 3);

        // The formatted texts are kept so that the comparison after the toggle shows the cells
        // themselves changing, not just the stored choice.
        const QStringList formatted = columnTexts("Start Date/Time");
        accessibleAction(findByText<QCheckBox>(_screen.get(), "Format Output"),
                         QAccessibleActionInterface::toggleAction());
        QVERIFY(!_screen->session().workspace().choices().formatOutput);
        QVERIFY(columnTexts("Start Date/Time") != formatted);

        // A field row, through the list's accessible row, then by Space on the current row.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(fieldList());
        // The row number also serves as the child number in the accessible list. The name is
        // compared just below, so a mismatch between the two would be noticed.
        const int mood = fieldRow("x-home-mood").row();
        QAccessibleInterface* row = list->child(mood);
        QCOMPARE(row->text(QAccessible::Name), QString("x-home-mood"));
        QVERIFY(row->state().checkable && !row->state().checked);
        accessibleAction(row, QAccessibleActionInterface::toggleAction());
        QVERIFY(headers().contains("x-home-mood"));
        // The child is asked for again after the toggle, and its state must agree with the column
        // that has appeared.
        QVERIFY(list->child(mood)->state().checked);

        fieldList()->setFocus();
        fieldList()->setCurrentIndex(fieldRow("Event Name"));
        // Space acts on the current row, which is why focus and current index are set first. The
        // second press ticks the field again so that the export below includes it.
        QTest::keyClick(fieldList(), Qt::Key_Space);
        QVERIFY(!headers().contains("Event Name"));
        QTest::keyClick(fieldList(), Qt::Key_Space);
        QVERIFY(headers().contains("Event Name"));

        accessibleAction(findByText<QCheckBox>(_screen.get(), "Protect against formulas"),
                         QAccessibleActionInterface::toggleAction());
        QVERIFY(!_screen->session().workspace().exportSettings().csv.protectFormulas);

        QTemporaryDir dir;
        _fakes->files.saveAnswer = dir.filePath("out.csv");
        exportAndWait();
        QFile written(dir.filePath("out.csv"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The first line of the CSV file is its header, which is enough to show which fields were
        // written. The custom field was ticked through the accessible row, so it must be there
        // too.
        const QByteArray firstLine = written.readLine();
        QVERIFY2(firstLine.contains("\"x-home-mood\"") && firstLine.contains("\"Event Name\""),
                 firstLine.constData());
    }

    // Choosing with the keyboard (no click, no popup) counts as well.
    void keyboardChoiceInADropDownCounts() {
        importThroughDialog({"work.ics"});
        QComboBox* format = comboShowing("Excel");
        format->setFocus();
        // Moving to CSV from code counts as no choice by the user. The Down key then steps to the
        // next entry, Excel, and that step has to be taken as one.
        format->setCurrentIndex(format->findText("CSV"));
        QTest::keyClick(format, Qt::Key_Down);
        QCOMPARE(format->currentText(), QString("Excel"));
        QVERIFY(_screen->session().workspace().exportSettings().format == ExportFormat::Excel);
        // The stored format and the visible panel have both followed: this entry belongs to the
        // Excel options.
        QVERIFY(comboShowing("ISO 8601"));
    }

    void tabWalksEveryControlInReadingOrder() {
        importThroughDialog({"work.ics", "home.ics"});
        // Keyboard focus exists only in the active window, so without this the focused widget
        // could be null.
        _screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_screen.get()));
        findByText<QPushButton>(_screen.get(), "Import Calendar(s)")->setFocus();
        QStringList visited;
        // The walk ends when the first name comes round again. The bound of 40 is above the 36
        // controls expected and stops the loop if Tab never returns to the start.
        for (int i = 0; i < 40 && visited.size() < 40; ++i) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            // Names are collected instead of pointers, so a failed comparison shows which control
            // is out of place. It also means that the first control's name must not occur twice.
            const QString name = accessibleName(focused);
            if (!visited.isEmpty() && name == visited.first()) break;
            visited << name;
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // The two calendar names come from the imported files, and the later entries are those of
        // the CSV panel. A new control in either area has to be added here at its place in the
        // order.
        const QStringList expected{"Import Calendar(s)",
                                   "Time frame",
                                   "About time frames",
                                   "Start Date",
                                   "End Date",
                                   "Include all-day events",
                                   "Only events with participants",
                                   "Format Output",
                                   "Expand recurring events",
                                   "Merge duplicates",
                                   "Rows",
                                   "Work",
                                   "Home",
                                   "Remove Selected Calendar(s)",
                                   "Deselect All",
                                   "Select All",
                                   "Common",
                                   "Apple",
                                   "Raw",
                                   "Google",
                                   "IDs",
                                   "Microsoft",
                                   "Fields",
                                   "Events",
                                   "Search",
                                   "Field Delimiter",
                                   "Line Terminator",
                                   "Text Encoding",
                                   "For spreadsheets",
                                   "Always enclose fields with quotes (\")",
                                   "Strip Linebreaks inside fields",
                                   "Protect against formulas",
                                   "Decimal comma in numbers",
                                   "Byte order mark",
                                   "Export Format",
                                   "Export"};
        QCOMPARE(visited, expected);
    }

    void everyControlHasAnAccessibleName() {
        importThroughDialog({"work.ics"});
        for (const char* format : {"CSV", "Excel", "JSON"}) {
            // "Excel" is used to find the format box and not to choose it: the box offers this
            // entry in each of the three rounds.
            chooseInCombo(comboShowing("Excel"), format);
            for (QWidget* control : _screen->findChildren<QWidget*>()) {
                // Controls of the formats not chosen are hidden and skipped, and each gets its
                // turn in the round for its own format.
                if (!control->isVisibleTo(_screen.get())) continue;
                if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QComboBox*>(control) &&
                    !qobject_cast<QListView*>(control))
                    continue;
                QVERIFY2(!accessibleName(control).trimmed().isEmpty(), control->metaObject()->className());
                // On Linux a drop-down's name is its value; its label comes as a relation.
                if (qobject_cast<QComboBox*>(control)) {
                    const auto labels =
                        QAccessible::queryAccessibleInterface(control)->relations(QAccessible::Label);
                    QVERIFY2(!labels.isEmpty(), qPrintable(control->accessibleName()));
                }
            }
        }
        // The first tool button found in the screen is taken to be the one beside the time frame.
        // It shows no text, so its name has to be given explicitly.
        auto* info = _screen->findChild<QToolButton*>();
        QCOMPARE(QAccessible::queryAccessibleInterface(info)->text(QAccessible::Name),
                 QString("About time frames"));
    }

    // Two cards stacked: nothing behind the top one, the card under it included, takes an action.
    void nothingBehindACardTakesAnAction() {
        importThroughDialog({"work.ics", "home.ics"});
        findByText<QPushButton>(_screen.get(), "Import Calendar(s)")->click();
        OverlayDialog* lower = topDialog();
        // The second card is opened directly on the screen while the first is still up, which
        // gives a stack of two.
        OverlayDialog* upper = OverlayDialog::alert(_screen.get(), "Second", "On top", {"OK"});
        QCOMPARE(topDialog(), upper);

        const Workspace& workspace = _screen->session().workspace();
        // The state is copied before anything is tried, so each part can be compared with what it
        // was. A reference would change along with the workspace.
        const auto fields = workspace.selectedFields();
        const auto calendars = workspace.selectedCalendars().items();
        const bool format = workspace.choices().formatOutput;
        const std::string timeframe = _screen->session().selectedTimeframe();
        const ExportFormat exportFormat = workspace.exportSettings().format;
        QList<QAccessibleInterface*> all;
        collectAccessible(QAccessible::queryAccessibleInterface(_screen.get()), all);
        int tried = 0;
        for (QAccessibleInterface* control : all) {
            QObject* object = control->object();
            // An item inside a list has no object of its own. Its parent's object then tells which
            // widget it belongs to.
            auto* widget = qobject_cast<QWidget*>(object ? object : control->parent()->object());
            // The top card and what is on it may act, so they are left out. The lower card isn't,
            // and its buttons are tried like the rest.
            if (!widget || upper->isAncestorOf(widget) || widget == upper) continue;
            QAccessibleActionInterface* actions = control->actionInterface();
            if (!actions) continue;
            // A drop-down's popup is a window of its own; its items are tried below all the same.
            if (widget->window() == _screen->window())
                QVERIFY2(!widget->isEnabled() && (!object || control->state().disabled),
                         qPrintable(control->text(QAccessible::Name)));
            // The actions are really carried out, not just found to be disabled, so a control that
            // ignores its disabled state would show up in the comparisons below.
            for (const QString& action : actions->actionNames()) {
                if (action == QAccessibleActionInterface::showMenuAction()) continue;  // a popup, no change
                actions->doAction(action);
                ++tried;
            }
        }
        QTest::qWait(200);  // an animated click would land by now
        // Guards against an empty test: if hardly any action had been found, the unchanged state
        // below would prove nothing.
        QVERIFY(tried > 20);
        QCOMPARE(topDialog(), upper);
        QVERIFY(workspace.selectedFields() == fields);
        QCOMPARE(workspace.selectedCalendars().items(), calendars);
        QCOMPARE(workspace.choices().formatOutput, format);
        QCOMPARE(_screen->session().selectedTimeframe(), timeframe);
        QVERIFY(workspace.exportSettings().format == exportFormat);

        // Closing the cards gives the screen back, one card at a time.
        upper->dismiss();
        // Dismissing the top card makes the lower one usable again, while the screen behind stays
        // disabled until that one is closed too.
        QCOMPARE(topDialog(), lower);
        QVERIFY(lower->isEnabled());
        QVERIFY(!findByText<QCheckBox>(_screen.get(), "Format Output")->isEnabled());
        lower->dismiss();
        QVERIFY(findByText<QCheckBox>(_screen.get(), "Format Output")->isEnabled());
        accessibleAction(findByText<QCheckBox>(_screen.get(), "Format Output"),
                         QAccessibleActionInterface::toggleAction());
        // The same toggle that had no effect behind the cards works now, so it was the cards that
        // held it back.
        QCOMPARE(workspace.choices().formatOutput, !format);
    }

    void headersShortenLongNamesAndShowThemWhole() {
        importThroughDialog({"work.ics"});
        const int duration = column("Duration (HH:MM)");
        // The tooltip gives the whole name, however much of it the header has room for.
        QCOMPARE(grid().headerData(duration, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QString("Duration (HH:MM)"));
    }

    // After a sort other rows are in view; the columns fit them rather than wrapping them.
    void aSortFitsTheColumnsToTheRowsNowInView() {
        QStringList names;
        for (int i = 0; i < 80; ++i) names << "x" + QString::number(i);
        // The long name comes last, after 80 short ones, so it lies below the rows in view and has
        // no say in the first fit.
        names << "Meeting number 10000 about the quarterly numbers";
        QTemporaryDir dir;
        importThroughDialog({writeCalendar(dir, names)});
        EventGridView* view = _screen->grid();
        const int name = column("Event Name");
        const int before = view->columnWidth(name);
        // Only short names are in view, so the column is at its least width. This also shows that
        // the rows further down weren't measured.
        QCOMPARE(before, EventGridView::kMinColumnWidth);
        view->gridModel().sortBy(name);  // ascending: capitals first
        // M sorts before x, which brings the long name from row 80 to row 0 and so into view.
        QCOMPARE(columnTexts("Event Name").first(), names.last());
        QVERIFY2(view->columnWidth(name) > before, qPrintable(QString::number(view->columnWidth(name))));
        // The neighbour's short name needs one line. Equal heights therefore mean that the long
        // name fits on one line too.
        QCOMPARE(view->rowHeight(0), view->rowHeight(1));  // one line, not wrapped
        QCOMPARE(view->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    // On a small screen the export bar stacks, and every control of the work area and the grid's scroll
    // bars lie inside the screen.
    void smallScreensReachEveryControl_data() {
        // Each row of this table runs the test once with a new screen, so one size can't influence
        // the next.
        QTest::addColumn<QSize>("size");
        QTest::newRow("1366 x 768 less a menu bar") << QSize(1366, 740);
        QTest::newRow("1280 x 720") << QSize(1280, 720);
        QTest::newRow("1400 x 800") << QSize(1400, 800);
        QTest::newRow("1920 x 1200") << QSize(1920, 1200);
    }
    void smallScreensReachEveryControl() {
        QFETCH(QSize, size);
        importThroughDialog({"work.ics"});
        // The export bar stacks in the resize event; until that layout has settled (later under load) the
        // window's minimum can still be the other arrangement's, so the size is asked for again, as a window
        // manager keeps the size the user dragged to.
        QTRY_VERIFY_WITH_TIMEOUT((_screen->resize(size), _screen->size() == size), 5000);
        const QRect screen = _screen->rect();
        // The scroll bars are neither buttons nor drop-downs, so the search below would miss them
        // and they are listed by hand.
        QList<QWidget*> controls{_screen->grid()->horizontalScrollBar(),
                                 _screen->grid()->verticalScrollBar()};
        for (QWidget* w : _screen->findChildren<QWidget*>()) {
            if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) &&
                w->isVisibleTo(_screen.get()) && !_screen->findChild<QWidget*>("sidebar")->isAncestorOf(w))
                controls << w;
        }
        // Two entries are the scroll bars, so at least five controls have to be found besides
        // them. Otherwise the loop below would check next to nothing.
        QVERIFY(controls.size() > 6);
        for (QWidget* w : controls) {
            // A widget's position is relative to its parent, so it is mapped to the screen before
            // the whole rectangle is compared.
            const QRect at(w->mapTo(_screen.get(), QPoint(0, 0)), w->size());
            QVERIFY2(screen.contains(at), qPrintable(w->objectName() + " " + w->metaObject()->className()));
        }
    }

    void closingMidExportEndsCleanly() {
        importThroughDialog({"work.ics"});
        chooseInCombo(comboShowing("Excel"), "JSON");
        QTemporaryDir dir;
        _fakes->files.saveAnswer = dir.filePath("out.json");
        findByText<QPushButton>(_screen.get(), "Export")->click();
        // The card shows that the export has begun, so the screen is closed while it is under way
        // and not before.
        QCOMPARE(topDialog()->title(), QString("Exporting..."));
        _screen->close();
        _screen.reset();  // waits for the writer; nothing after it runs
        // Lets anything still posted be delivered, so that a callback into the destroyed screen
        // would show up in this test.
        QCoreApplication::processEvents();
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        // Either outcome is right, depending on how far the writer got: no file, or the finished
        // one. A leftover under another name would fail.
        QVERIFY2(left.isEmpty() || left == QStringList({"out.json"}), qPrintable(left.join(',')));
    }

    void closingMidImportEndsCleanly() {
        _fakes->files.openAnswers.push_back({kFixtures + "work.ics", kFixtures + "home.ics"});
        _screen->importFromIcsFiles();
        // Makes sure that the import is still running when the screen is closed; otherwise the
        // test would only close an idle one.
        QVERIFY(_screen->isBusy());
        _screen->close();
        // The screen is destroyed with the import unfinished. The events handled next may hold its
        // late results, and the test passes if they find nobody to call.
        _screen.reset();
        QCoreApplication::processEvents();
    }
};

// Supplies the main function with the application object that widgets need. The class is declared
// in a source file and not in a header, so the generated code for its signals and slots has to be
// included after it.
QTEST_MAIN(HomeScreenTest)
#include "home_screen_test.moc"
