// Summaries of the 100,000-event calendar, "Last 365 Days" with every occurrence of a series: the time from
// the shown rows to the finished table, by week and calendar and by attendee. The file is the one given in
// $ZENTROVA_BENCH_FILE, else the generated web-calendar export.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "imported_workspace.h"
#include "zentrova/summary_builder.h"

using namespace zentrova;

namespace {

// The file imported once; the window is set by the caller.
WorkSession& importedFile() {
    static WorkSession* screen = [] {
        const char* given = std::getenv("ZENTROVA_BENCH_FILE");
        WorkSession* view = given && *given ? &bench::importedWorkspace(std::string(given))
                                            : &bench::importedWorkspace(100000);
        {
            WorkspaceChoices c = view->workspace().choices();
            c.rows.expandRecurringEvents = true;
            view->workspace().choose(std::move(c));
        }
        return view;
    }();
    return *screen;
}

// "Last 365 Days" as the user picks it, or a fixed year (the generated file's events end in 2024, its series
// at the end of 2025, so today's last year holds one week of occurrences; 2024 holds a million).
enum class Window { LastYear, Year2024 };

std::shared_ptr<const GridRows> rowsFor(Window window) {
    WorkSession& screen = importedFile();
    if (window == Window::LastYear) {
        screen.selectTimeframe("Last 365 Days");
    } else {
        screen.pickStartDate(2024, 1, 1);
        screen.pickEndDate(2024, 12, 31);
    }
    screen.rebuild();
    return screen.snapshot()->rows;
}

void BM_Summary(benchmark::State& state, Window window, SummaryDimension groupBy,
                std::optional<SummaryDimension> thenBy) {
    const std::shared_ptr<const GridRows> rows = rowsFor(window);
    SummaryOptions options;
    options.groupBy = groupBy;
    options.thenBy = thenBy;
    const auto zone = TimeZoneRules::local();
    size_t groups = 0;
    for (auto _ : state) {
        const auto table = SummaryBuilder::build(*rows, options, *zone);
        groups = table->rowCount() * table->columnCount();
        benchmark::DoNotOptimize(table->grandTotal);
    }
    state.counters["rows"] = static_cast<double>(rows->rowCount());
    state.counters["cells"] = static_cast<double>(groups);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows->rowCount() * state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Summary, LastYear_WeekByCalendar, Window::LastYear, SummaryDimension::Week,
                  SummaryDimension::Calendar)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Summary, LastYear_Attendee, Window::LastYear, SummaryDimension::Attendee, std::nullopt)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Summary, Year2024_WeekByCalendar, Window::Year2024, SummaryDimension::Week,
                  SummaryDimension::Calendar)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Summary, Year2024_Attendee, Window::Year2024, SummaryDimension::Attendee, std::nullopt)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Summary, Year2024_DayByOrganizer, Window::Year2024, SummaryDimension::Day,
                  SummaryDimension::Organizer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
