// The desktop screen under load: start to first frame, then, with the 100,000-event calendar imported, a
// check box click and a header click until the next painted frame, scrolling frames per second, and the
// resident memory. Runs on the offscreen platform unless a display is set. Not a test: it prints figures.
// usage: zentrova-bench-app [--import-only] [FILE.ics]  (--import-only stops after the import's figures, for
// pairing the import with other programs run by run)
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "bench_data.h"
#include "zentrova/app_main.h"
#include "zentrova/display_geometry.h"
#include "zentrova/event_grid_view.h"
#include "zentrova/file_dialogs.h"
#include "zentrova/home_screen.h"
#include "zentrova/log.h"
#include "zentrova/url_opener.h"
#include "zentrova/window_control.h"
#include "zentrova/zentrova.h"

namespace {

using Clock = std::chrono::steady_clock;
// Set during static initialisation, before main() runs, so time spent loading the program before
// that is not in the figure. The steady clock is not moved by changes to the system time.
const Clock::time_point kProcessStart = Clock::now();

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class BenchWindow : public QMainWindow, public zentrova::WindowControl {
public:
    void setContent(QWidget* content) override { setCentralWidget(content); }
    void makeNormal() override {}
    QSize size() const override { return QMainWindow::size(); }
    void resize(QSize s) override { QMainWindow::resize(s); }
    void move(QPoint p) override { QMainWindow::move(p); }
    void setMinimumSize(QSize s) override { QMainWindow::setMinimumSize(s); }
    void showAndFocus() override { show(); }
    void minimize() override {}
    void maximize() override {}
    bool isMaximized() const override { return false; }
    void setFrameGeometry(QRect) override {}
    void close() override { QMainWindow::close(); }
};

// Answers as if the user had picked nothing. The benchmark gives its file straight to
// importFiles(), so it needs no dialog.
class NoDialogs : public zentrova::FileDialogs {
public:
    QStringList openIcsFiles() override { return {}; }
    QString saveFile(const QString&, const QString&) override { return {}; }
};

// One 1920x1200 display at the origin. The pointer at (0, 0) lies inside it, so centring gives the
// same place on every machine.
class FixedDisplay : public zentrova::DisplayGeometry {
public:
    zentrova::DisplayInfo primaryDisplay() const override { return {{1920, 1200}, QRect(0, 0, 1920, 1200)}; }
    std::vector<zentrova::DisplayInfo> displays() const override { return {primaryDisplay()}; }
    QPoint pointerPosition() const override { return {}; }
};

// Refuses every link, so a run cannot start another program.
class NoUrls : public zentrova::UrlOpener {
public:
    bool canOpen(const QUrl&) override { return false; }
    bool open(const QUrl&) override { return false; }
};

// Counts the frames a widget paints.
class FrameCounter : public QObject {
public:
    int frames = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++frames;
        // Returning false passes the event on, so the widget still paints.
        return false;
    }
};

// Runs the event loop until the watched widget has painted a new frame.
double untilNextFrame(FrameCounter& counter, Clock::time_point start) {
    // Only frames after this point count; one painted during the caller's action does not. The
    // caller must have caused a repaint, or the loop waits on. The filter counts a frame before it
    // is painted, but the count is checked after processEvents() returns, so the painting is in
    // the time.
    const int before = counter.frames;
    // Sleeps until the next event, as the program's own loop does: polling would take a core from the
    // workers it waits for.
    while (counter.frames == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return msSince(start);
}

// Takes a copy, so the caller's samples keep their order. The list must not be empty. For 15
// samples it returns index 7, the eighth smallest; for an even count, the upper of the two middle
// ones.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Gives the present resident size, not the peak, or -1 where /proc is absent or has no such line.
long residentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS:   204800 kB" loses its six-character label and the padding, and the part before
        // the space gives 204800.
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    zentrova::setLogSink([](std::string_view) {});

    BenchWindow window;
    NoDialogs dialogs;
    FixedDisplay display;
    NoUrls urls;
    FrameCounter frames;
    const Clock::time_point uiStart = Clock::now();
    zentrova::Zentrova* root = zentrova::appMain({&dialogs, &display, &urls, &window});
    zentrova::HomeScreen* home = root->homeScreen();
    zentrova::EventGridView* grid = home->grid();
    grid->viewport()->installEventFilter(&frames);
    untilNextFrame(frames, uiStart);
    std::printf("start to first frame: %.0f ms from process start (%.0f ms from building the window)\n",
                msSince(kProcessStart), msSince(uiStart));

    const bool importOnly = argc > 1 && std::string_view(argv[1]) == "--import-only";
    const int fileArg = importOnly ? 2 : 1;
    const std::string calendar =
        argc > fileArg ? argv[fileArg]
                       : zentrova::bench::calendarPath(zentrova::bench::IcsGenerator::Style::Google, 100000);
    QSignalSpy imported(home, &zentrova::HomeScreen::importFinished);
    const Clock::time_point importStart = Clock::now();
    home->importFiles({QString::fromStdString(calendar)});
    while (imported.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    untilNextFrame(frames, importStart);
    const size_t rows = grid->gridModel().rowCount();
    std::printf("import of %s (%.0f MB, %zu rows shown): %.0f ms to the painted grid\n", calendar.c_str(),
                zentrova::bench::fileSize(calendar) / 1e6, rows, msSince(importStart));
    const long rss = residentKiB();
    std::printf("resident memory with the calendar loaded: %.0f MB (%.2f x the file)\n", rss / 1024.0,
                rss * 1024.0 / double(zentrova::bench::fileSize(calendar)));
    if (importOnly) return 0;

    QCheckBox* formatOutput = nullptr;
    for (QCheckBox* box : home->findChildren<QCheckBox*>()) {
        if (box->text() == "Format Output") formatOutput = box;
    }
    std::vector<double> clicks;
    for (int i = 0; i < 15; ++i) {
        const Clock::time_point start = Clock::now();
        formatOutput->click();
        clicks.push_back(untilNextFrame(frames, start));
    }
    std::printf("check box click to painted frame: median %.0f ms, max %.0f ms (%zu rows x %d columns)\n",
                median(clicks), *std::max_element(clicks.begin(), clicks.end()), rows,
                grid->gridModel().columnCount());
    // The same rebuild without the screen's share, to tell the core's time from the view's.
    auto showRebuild = std::move(home->session().onRebuilt);
    home->session().onRebuilt = nullptr;
    std::vector<double> coreOnly;
    for (int i = 0; i < 15; ++i) {
        const Clock::time_point start = Clock::now();
        home->session().rebuild();
        coreOnly.push_back(msSince(start));
    }
    home->session().onRebuilt = std::move(showRebuild);
    std::vector<double> viewOnly;
    for (int i = 0; i < 15; ++i) {
        const Clock::time_point start = Clock::now();
        grid->showSnapshot(home->session().snapshot());
        viewOnly.push_back(untilNextFrame(frames, start));
    }
    std::printf(
        "  of which the core's rebuild alone: median %.0f ms; the grid's reset and frame: median %.0f ms\n",
        median(coreOnly), median(viewOnly));

    std::vector<double> sorts;
    for (int i = 0; i < 9; ++i) {
        const int column = i % 3;
        const Clock::time_point start = Clock::now();
        emit grid->horizontalHeader()->sectionClicked(column);
        sorts.push_back(untilNextFrame(frames, start));
    }
    std::printf("header click sort to painted frame: median %.0f ms, max %.0f ms\n", median(sorts),
                *std::max_element(sorts.begin(), sorts.end()));

    QScrollBar* bar = grid->verticalScrollBar();
    const int steps = 300;
    const Clock::time_point scrollStart = Clock::now();
    for (int i = 1; i <= steps; ++i) {
        const Clock::time_point step = Clock::now();
        bar->setValue(bar->value() + bar->pageStep() / 3);
        untilNextFrame(frames, step);
    }
    std::printf("scrolling: %.0f frames per second (%d steps of a third of a page)\n",
                steps / (msSince(scrollStart) / 1000.0), steps);

    // The search field: a query typed letter by letter, each keystroke until the grid with its rows is
    // painted. The field takes the focus first, as a click on it does, which starts the index.
    if (auto* search = home->findChild<QLineEdit*>("search")) {
        search->setFocus();
        const long beforeIndex = residentKiB();
        std::vector<double> keystrokes;
        for (int round = 0; round < 3; ++round) {
            for (const char* letter : {"m", "e", "e", "t", "i", "n", "g"}) {
                const Clock::time_point start = Clock::now();
                QTest::keyClicks(search, letter);
                while (home->session().isSearching())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                keystrokes.push_back(untilNextFrame(frames, start));
            }
            const size_t found = grid->gridModel().rowCount();
            search->clear();
            untilNextFrame(frames, Clock::now());
            if (round == 0)
                std::printf(
                    "search keystroke to painted frame, first query (waits for the index): %.0f ms "
                    "for \"m\", then median %.0f ms (%zu rows found)\n",
                    keystrokes.front(), median(std::vector<double>(keystrokes.begin() + 1, keystrokes.end())),
                    found);
        }
        std::printf(
            "search keystroke to painted frame: median %.0f ms, max %.0f ms over %zu keystrokes; "
            "the index adds %.0f MB\n",
            median(keystrokes), *std::max_element(keystrokes.begin() + 1, keystrokes.end()),
            keystrokes.size(), (residentKiB() - beforeIndex) / 1024.0);
    }

    // One row per occurrence: the tick to the painted grid, and the memory it takes and gives back.
    QCheckBox* expand = nullptr;
    for (QCheckBox* box : home->findChildren<QCheckBox*>()) {
        if (box->text() == "Expand recurring events") expand = box;
    }
    if (!expand) return 0;
    const long before = residentKiB();
    for (int round = 0; round < 2; ++round) {
        const Clock::time_point start = Clock::now();
        expand->click();
        // The occurrences are made on the worker: the grid is done when the view stops expanding.
        while (home->session().isExpanding()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ticked = untilNextFrame(frames, start);
        const long expanded = residentKiB();
        const size_t expandedRows = grid->gridModel().rowCount();
        if (round == 0) {
            // Sorting millions of rows goes to the worker: the time until the sorted grid is painted.
            for (int column : {1, 3}) {
                QSignalSpy sorted(&grid->gridModel(), &zentrova::EventGridModel::sorted);
                const Clock::time_point sortStart = Clock::now();
                emit grid->horizontalHeader()->sectionClicked(column);
                while (sorted.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                std::printf("header click sort over %zu rows (column %d) to painted frame: %.0f ms\n",
                            expandedRows, column, untilNextFrame(frames, sortStart));
            }
        }
        if (round == 0) {
            // A search over millions of rows runs on the worker: the event loop keeps turning meanwhile (a
            // timer's longest gap says how long it ever waited), and a second query supersedes the first.
            if (auto* search = home->findChild<QLineEdit*>("search")) {
                // As a click on the field would; what the sort left to do is done first.
                search->setFocus();
                QCoreApplication::processEvents();
                QTimer ticker;
                Clock::time_point lastTick = Clock::now();
                double longestGap = 0;
                QObject::connect(&ticker, &QTimer::timeout, [&] {
                    longestGap = std::max(longestGap, msSince(lastTick));
                    lastTick = Clock::now();
                });
                ticker.start(10);
                const Clock::time_point searchStart = Clock::now();
                QTest::keyClicks(search, "number 427");
                QTest::keyClicks(search, "1");
                while (home->session().isSearching())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                const double searched = untilNextFrame(frames, searchStart);
                std::printf(
                    "search over %zu rows, \"number 4271\" typed: %.0f ms to the painted grid of %zu rows; "
                    "the event loop waited at most %.0f ms\n",
                    expandedRows, searched, size_t(grid->gridModel().rowCount()), longestGap);
                ticker.stop();
                search->clear();
                untilNextFrame(frames, Clock::now());
            }
        }
        expand->click();
        untilNextFrame(frames, Clock::now());
        std::printf(
            "expand recurring events (%s): %.0f ms to the painted grid of %zu rows; resident %.0f MB "
            "expanded, %.0f MB after unticking (%.0f MB before)\n",
            round == 0 ? "first tick" : "again", ticked, expandedRows, expanded / 1024.0,
            residentKiB() / 1024.0, before / 1024.0);
    }
    return 0;
}
