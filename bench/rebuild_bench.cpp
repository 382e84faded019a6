// The main screen's rebuild (filter, column keys, field merge, grid rows) after an import of the common
// columns, formatted and raw.
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "imported_workspace.h"

using namespace zentrova;

namespace {

void BM_Rebuild(benchmark::State& state, bool formatted) {
    const size_t events = static_cast<size_t>(state.range(0));
    HomeScreenState& screen = bench::importedWorkspace(events);
    screen.logic().formatOutput = formatted;
    for (auto _ : state) {
        screen.rebuild();
        benchmark::DoNotOptimize(screen._eventDataSource.get());
    }
    if (screen._eventDataSource->rowCount() != events) state.SkipWithError("not every event became a row");
    state.counters["columns"] = static_cast<double>(screen._eventDataSource->columns().size());
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(events * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
    screen.logic().formatOutput = true;
    screen.rebuild();
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Rebuild, formatted, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Rebuild, raw, false)->Apply(sizes);

BENCHMARK_MAIN();
