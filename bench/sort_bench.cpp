// Sorting the grid's rows by a column, as a click on a header does: text columns short and long, and a
// formatted date column.
#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>

#include "bench_data.h"
#include "imported_workspace.h"
#include "zentrova/grid_sort.h"

using namespace zentrova;

namespace {

constexpr size_t kRows = 100000;

void BM_SortRows(benchmark::State& state, std::string_view column) {
    WorkSession& screen = bench::importedWorkspace(kRows);
    // Holding the shared_ptr keeps these rows alive through the whole run; `rows` is only a
    // reference into them.
    const std::shared_ptr<const GridRows> held = screen.snapshot()->rows;
    const GridRows& rows = *held;
    const int index = rows.columnIndex(FieldKey::intern(column));
    // Must come before the cast to size_t below, which would turn a negative index into a huge
    // column number.
    if (index < 0) {
        state.SkipWithError("column not shown");
        return;
    }
    const bool ascending = state.range(0) != 0;
    size_t sorted = 0;
    for (auto _ : state) {
        // The rows are const and the order is built anew on each pass, so every iteration sorts
        // the same input.
        auto order = sortedRowOrder(rows, static_cast<size_t>(index), ascending);
        sorted = order.size();
        benchmark::DoNotOptimize(order.data());
    }
    if (sorted != rows.rowCount()) state.SkipWithError("the order does not cover every row");
    // Rows of all passes over wall-clock time: 20 passes of 100,000 rows in 2 s give 1,000,000
    // rows/s.
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(sorted * state.iterations()), benchmark::Counter::kIsRate);
    // The peak belongs to the process, so a later benchmark also reports what earlier ones
    // reached.
    state.counters["peak_rss_MB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
}

void directions(benchmark::internal::Benchmark* b) {
    b->ArgName("ascending")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(BM_SortRows, summary_100k, "summary")->Apply(directions);
BENCHMARK_CAPTURE(BM_SortRows, description_100k, "description")->Apply(directions);
BENCHMARK_CAPTURE(BM_SortRows, location_100k, "location")->Apply(directions);
BENCHMARK_CAPTURE(BM_SortRows, dtstart_100k, "dtstart")->Apply(directions);

BENCHMARK_MAIN();
