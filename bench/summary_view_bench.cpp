// The summary view with a big calendar: from a computed summary to the chart's first painted frame, and from
// a change of a chooser to the chart painted with the new summary (computation on the worker included).
// usage: zentrova-bench-summary-view [google benchmark flags]; the calendar is $ZENTROVA_BENCH_FILE, else
// the generated 100,000-event calendar. Runs offscreen unless a display is set.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench_data.h"
#include "zentrova/file_dialogs.h"
#include "zentrova/home_screen.h"
#include "zentrova/log.h"
#include "zentrova/summary_view.h"
#include "zentrova/view_switch.h"

namespace {

using Clock = std::chrono::steady_clock;

class NoDialogs : public zentrova::FileDialogs {
public:
    QStringList openIcsFiles() override { return {}; }
    QString saveFile(const QString&, const QString&) override { return {}; }
};

class FrameCounter : public QObject {
public:
    int frames = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++frames;
        return false;
    }
};

struct Fixture {
    NoDialogs dialogs;
    std::unique_ptr<zentrova::HomeScreen> home;
    FrameCounter frames;
    size_t rows = 0;
};
Fixture* fixture = nullptr;

void waitUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Runs the event loop until the chart has painted a new frame; the seconds since `start`.
double untilChartPainted(Clock::time_point start) {
    const int before = fixture->frames.frames;
    waitUntil([before] { return fixture->frames.frames != before; });
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QComboBox* chooser(const QString& name) {
    for (QComboBox* box : fixture->home->summaryView()->findChildren<QComboBox*>()) {
        if (box->accessibleName() == name) return box;
    }
    return nullptr;
}

void choose(const QString& name, const QString& text) {
    QComboBox* box = chooser(name);
    QSignalSpy shown(fixture->home->summaryView(), &zentrova::SummaryView::summaryShown);
    if (box->currentText() == text) return;
    box->setCurrentIndex(box->findText(text));
    waitUntil([&] { return !shown.isEmpty() && !fixture->home->summaryView()->isComputing(); });
}

std::string calendarFile() {
    if (const char* file = std::getenv("ZENTROVA_BENCH_FILE")) return file;
    return zentrova::bench::calendarPath(zentrova::bench::IcsGenerator::Style::Google, 100000);
}

void setUp() {
    fixture = new Fixture;
    fixture->home = std::make_unique<zentrova::HomeScreen>(zentrova::PlatformServices{&fixture->dialogs});
    fixture->home->resize(1600, 1000);
    fixture->home->show();
    zentrova::HomeScreen& home = *fixture->home;
    QSignalSpy imported(&home, &zentrova::HomeScreen::importFinished);
    home.importFiles({QString::fromStdString(calendarFile())});
    waitUntil([&] { return !imported.isEmpty(); });
    for (QCheckBox* box : home.findChildren<QCheckBox*>()) {
        if (box->text() == "Expand recurring events" && !box->isChecked()) box->click();
    }
    waitUntil([&] { return !home.isBusy(); });
    home.summaryView()->chartView()->viewport()->installEventFilter(&fixture->frames);
    QSignalSpy shown(home.summaryView(), &zentrova::SummaryView::summaryShown);
    home.showView(zentrova::HomeScreen::View::Summary);
    waitUntil([&] { return !shown.isEmpty() && !home.summaryView()->isComputing(); });
}

// Shows the rows of a time frame (recurring events expanded) and waits for their summary.
void useTimeframe(const char* label) {
    zentrova::HomeScreen& home = *fixture->home;
    if (home.session().selectedTimeframe() != label) {
        QSignalSpy shown(home.summaryView(), &zentrova::SummaryView::summaryShown);
        home.session().selectTimeframe(label);
        waitUntil([&] { return !home.isBusy() && !shown.isEmpty() && !home.summaryView()->isComputing(); });
    }
    fixture->rows = home.session().snapshot()->rows->rowCount();
}

// A summary already computed goes into the table and the chart; the time until the chart's frame is painted.
void BM_ChartFirstPaint(benchmark::State& state, const char* timeframe, const char* groupBy,
                        const char* thenBy) {
    useTimeframe(timeframe);
    choose("Group by", groupBy);
    choose("then by", thenBy);
    zentrova::SummaryView* view = fixture->home->summaryView();
    const zentrova::SummaryTable table = view->shown();
    for (auto _ : state) {
        zentrova::SummaryTable copy = table;
        const Clock::time_point start = Clock::now();
        view->showTable(std::move(copy));
        state.SetIterationTime(untilChartPainted(start));
    }
    state.counters["rows"] = double(fixture->rows);
    state.counters["groups"] = double(table.rowCount());
    state.counters["columns"] = double(table.columnCount());
}

// A chooser changed by the user: the summary is computed on the worker, then table and chart are shown.
void BM_ChoiceToChartPainted(benchmark::State& state, const char* timeframe, const char* groupBy,
                             const char* thenBy) {
    useTimeframe(timeframe);
    choose("Group by", groupBy);
    choose("then by", "Nothing");
    QComboBox* then = chooser("then by");
    const int with = then->findText(thenBy);
    bool on = false;
    zentrova::SummaryView* view = fixture->home->summaryView();
    // The window must keep answering while the worker computes: the longest gap between two turns of a
    // timer that asks to run every 5 ms.
    double longestStall = 0;
    Clock::time_point lastTick = Clock::now();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longestStall =
            std::max(longestStall, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
    });
    ticker.start(5);
    for (auto _ : state) {
        on = !on;
        // Frames are counted from the moment the new summary is shown: the event loop may paint it in the
        // same turn that delivers it.
        int framesWhenShown = -1;
        auto connection = QObject::connect(view, &zentrova::SummaryView::summaryShown,
                                           [&] { framesWhenShown = fixture->frames.frames; });
        const Clock::time_point start = Clock::now();
        then->setCurrentIndex(on ? with : 0);
        waitUntil([&] { return framesWhenShown >= 0 && fixture->frames.frames > framesWhenShown; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        QObject::disconnect(connection);
    }
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["rows"] = double(fixture->rows);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ChartFirstPaint, last_365_days__week_by_calendar, "Last 365 Days", "Week", "Calendar")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ChartFirstPaint, last_365_days__attendee, "Last 365 Days", "Attendee", "Nothing")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ChoiceToChartPainted, last_365_days__week_then_calendar, "Last 365 Days", "Week",
                  "Calendar")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The whole file: some 570 weeks, more bars than a chart draws.
BENCHMARK_CAPTURE(BM_ChartFirstPaint, all_time__week_by_calendar, "All Time", "Week", "Calendar")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ChartFirstPaint, all_time__attendee, "All Time", "Attendee", "Nothing")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ChoiceToChartPainted, all_time__week_then_calendar, "All Time", "Week", "Calendar")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    zentrova::setLogSink([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    setUp();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture->home.reset();
    delete fixture;
    return 0;
}
