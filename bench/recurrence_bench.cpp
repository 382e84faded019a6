// "Expand recurring events" on the 100,000-event web-calendar export (its recurring series included): the
// tick of the option with the rebuild that follows (every series expanded afresh), the rebuilds after it (the
// occurrences come from the cache), and memory with the option off and on for the "Last 365 Days" window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_data.h"
#include "imported_workspace.h"

using namespace zentrova;

namespace {

constexpr size_t kEvents = 100000;

// Resident set now, in bytes (the peak never goes down, so it cannot tell the two states apart alone).
size_t currentRssBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * 4096;
}

WorkSession& screenWith(std::string_view timeframe) {
    WorkSession& screen = bench::importedWorkspace(kEvents);
    {
        WorkspaceChoices c = screen.workspace().choices();
        c.rows.expandRecurringEvents = false;
        screen.workspace().choose(std::move(c));
    }
    screen.selectTimeframe(timeframe);
    return screen;
}

// The tick, as the first one after an import: an empty record (shown nowhere) is added each time, which
// drops the cache, so every series is expanded afresh.
void BM_TickExpand(benchmark::State& state, std::string_view timeframe) {
    WorkSession& screen = screenWith(timeframe);
    Workspace& logic = screen.workspace();
    const size_t rowsOff = screen.snapshot()->rows->rowCount();
    for (auto _ : state) {
        state.PauseTiming();
        {
            WorkspaceChoices c = logic.choices();
            c.rows.expandRecurringEvents = false;
            logic.choose(std::move(c));
        }
        logic.addRecord(EventRecord());
        screen.rebuild();
        state.ResumeTiming();
        {
            WorkspaceChoices c = logic.choices();
            c.rows.expandRecurringEvents = true;
            logic.choose(std::move(c));
        }
        screen.rebuild();
    }
    state.counters["rows_off"] = static_cast<double>(rowsOff);
    state.counters["rows_on"] = static_cast<double>(screen.snapshot()->rows->rowCount());
    {
        WorkspaceChoices c = logic.choices();
        c.rows.expandRecurringEvents = false;
        logic.choose(std::move(c));
    }
    screen.selectTimeframe("All Time");
}

// Later rebuilds with the option ticked, e.g. after a click on another check box.
void BM_RebuildExpanded(benchmark::State& state, std::string_view timeframe) {
    WorkSession& screen = screenWith(timeframe);
    {
        WorkspaceChoices c = screen.workspace().choices();
        c.rows.expandRecurringEvents = true;
        screen.workspace().choose(std::move(c));
    }
    screen.rebuild();
    for (auto _ : state) {
        {
            WorkspaceChoices c = screen.workspace().choices();
            c.formatOutput = !screen.workspace().choices().formatOutput;
            screen.workspace().choose(std::move(c));
        }
        screen.rebuild();
    }
    {
        WorkspaceChoices c = screen.workspace().choices();
        c.formatOutput = true;
        screen.workspace().choose(std::move(c));
    }
    state.counters["rows"] = static_cast<double>(screen.snapshot()->rows->rowCount());
    {
        WorkspaceChoices c = screen.workspace().choices();
        c.rows.expandRecurringEvents = false;
        screen.workspace().choose(std::move(c));
    }
    screen.selectTimeframe("All Time");
}

// Memory: resident set with the option off, then on, for the same window. Runs first in a fresh process
// (registered first), so that the peak seen with it off is not another benchmark's.
void BM_MemoryLast365Days(benchmark::State& state) {
    WorkSession& screen = screenWith("Last 365 Days");
    const size_t off = currentRssBytes();
    const size_t peakOff = bench::peakRssBytes();
    for (auto _ : state) {
        {
            WorkspaceChoices c = screen.workspace().choices();
            c.rows.expandRecurringEvents = true;
            screen.workspace().choose(std::move(c));
        }
        screen.rebuild();
    }
    const size_t on = currentRssBytes();
    state.counters["rss_off_MB"] = static_cast<double>(off) / 1e6;
    state.counters["rss_on_MB"] = static_cast<double>(on) / 1e6;
    state.counters["on_over_off"] = static_cast<double>(on) / static_cast<double>(off);
    state.counters["peak_off_MB"] = static_cast<double>(peakOff) / 1e6;
    state.counters["peak_on_MB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
    state.counters["rows"] = static_cast<double>(screen.snapshot()->rows->rowCount());
    {
        WorkspaceChoices c = screen.workspace().choices();
        c.rows.expandRecurringEvents = false;
        screen.workspace().choose(std::move(c));
    }
    screen.selectTimeframe("All Time");
}

}  // namespace

// Once only, whatever --benchmark_repetitions says: a second run would start from the first one's memory.
BENCHMARK(BM_MemoryLast365Days)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TickExpand, last_365_days, "Last 365 Days")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);
BENCHMARK_CAPTURE(BM_RebuildExpanded, last_365_days, "Last 365 Days")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);
BENCHMARK_CAPTURE(BM_TickExpand, all_time, "All Time")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_RebuildExpanded, all_time, "All Time")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
