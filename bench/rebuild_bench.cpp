// The main screen's rebuild (filter, column keys, field merge, grid rows) after an import of the common
// columns, formatted and raw.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_data.h"
#include "imported_workspace.h"
#include "zentrova/raw_columns.h"

using namespace zentrova;

namespace {

void BM_Rebuild(benchmark::State& state, bool formatted) {
    const size_t events = static_cast<size_t>(state.range(0));
    WorkSession& screen = bench::importedWorkspace(events);
    {
        WorkspaceChoices c = screen.workspace().choices();
        c.formatOutput = formatted;
        screen.workspace().choose(std::move(c));
    }
    // The first rebuild after an import or a switch of "Format Output" finds no recycled memory and pays for
    // fresh pages; measure the steady state of a user clicking through the grid, and report the first apart.
    const auto coldStart = std::chrono::steady_clock::now();
    screen.rebuild();
    const double coldSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - coldStart).count();
    for (auto _ : state) {
        screen.rebuild();
        benchmark::DoNotOptimize(screen.snapshot()->rows.get());
    }
    if (screen.snapshot()->rows->rowCount() != events) state.SkipWithError("not every event became a row");
    state.counters["first_rebuild_ms"] = coldSeconds * 1e3;
    state.counters["columns"] = static_cast<double>(screen.snapshot()->rows->columns().size());
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(events * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
    {
        WorkspaceChoices c = screen.workspace().choices();
        c.formatOutput = true;
        screen.workspace().choose(std::move(c));
    }
    screen.rebuild();
}

// One row per attendee of the 100k-event calendar (about two hundred thousand rows): the rebuild after the
// user picks "One per attendee" and every one after it.
void BM_RebuildAttendeeRows(benchmark::State& state) {
    WorkSession& screen = bench::importedWorkspace(static_cast<size_t>(state.range(0)));
    Workspace& logic = screen.workspace();
    {
        WorkspaceChoices c = logic.choices();
        c.rows.oneRowPerAttendee = true;
        logic.choose(std::move(c));
    }
    const auto coldStart = std::chrono::steady_clock::now();
    screen.rebuild();
    const double coldSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - coldStart).count();
    for (auto _ : state) {
        screen.rebuild();
        benchmark::DoNotOptimize(screen.snapshot()->rows.get());
    }
    const size_t rows = screen.snapshot()->rows->rowCount();
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["first_rebuild_ms"] = coldSeconds * 1e3;
    state.counters["columns"] = static_cast<double>(screen.snapshot()->rows->columns().size());
    state.counters["peak_rss_MB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
    {
        WorkspaceChoices c = logic.choices();
        c.rows.oneRowPerAttendee = false;
        logic.choose(std::move(c));
    }
    screen.rebuild();
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

// The rebuild's steps one by one at 100k events, to show which one a change in the rebuild time comes from.
enum class Phase { Filter, RawColumns, DataSourceFormatted, DataSourceRaw };

void BM_RebuildPhase(benchmark::State& state, Phase phase) {
    constexpr size_t kEvents = 100000;
    WorkSession& screen = bench::importedWorkspace(kEvents);
    Workspace& logic = screen.workspace();
    const auto shown = std::make_shared<const std::vector<GridRow>>(logic.getFilteredEvents());
    for (auto _ : state) {
        switch (phase) {
            case Phase::Filter:
                benchmark::DoNotOptimize(logic.getFilteredEvents().data());
                break;
            case Phase::RawColumns: {
                std::vector<FieldKey> columns = rawColumnsOf(*shown);
                logic.updateAllFields(columns);
                benchmark::DoNotOptimize(columns.data());
                break;
            }
            case Phase::DataSourceFormatted:
            case Phase::DataSourceRaw: {
                {
                    WorkspaceChoices c = logic.choices();
                    c.formatOutput = phase == Phase::DataSourceFormatted;
                    logic.choose(std::move(c));
                }
                // Rows are formatted when asked: every block, as a writer asks for them.
                GridRows rows(shown, logic.getActiveFields(screen.snapshot()->rawColumns),
                              logic.choices().formatOutput, {});
                rows.forEachBlock(kExportBlockRows,
                                  [](const GridRows::Block& block) { benchmark::DoNotOptimize(&block); });
                break;
            }
        }
    }
    {
        WorkspaceChoices c = logic.choices();
        c.formatOutput = true;
        logic.choose(std::move(c));
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(kEvents * state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Rebuild, formatted, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Rebuild, raw, false)->Apply(sizes);
BENCHMARK(BM_RebuildAttendeeRows)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_RebuildPhase, filter_100k, Phase::Filter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RebuildPhase, raw_columns_100k, Phase::RawColumns)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RebuildPhase, rows_formatted_100k, Phase::DataSourceFormatted)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RebuildPhase, rows_raw_100k, Phase::DataSourceRaw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
