// The search field and "Merge duplicates" at 100k events: a keystroke's search over the shown rows until the
// filtered rows are there, and the merge pass of a rebuild.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "imported_workspace.h"
#include "zentrova/duplicate_merge.h"
#include "zentrova/row_search.h"
#include "zentrova/search_index.h"

using namespace zentrova;

namespace {

constexpr size_t kEvents = 100000;

// A search as the screen runs it for one keystroke: the query parsed against the columns, the rows
// searched, the filtered rows made.
void BM_SearchKeystroke(benchmark::State& state, const std::string& query) {
    WorkSession& screen = bench::importedWorkspace(kEvents);
    const std::shared_ptr<const GridRows> rows = screen.snapshot()->unsearchedRows;
    size_t kept = 0;
    for (auto _ : state) {
        RowSearch search;
        search.addQuery(query, rows->columns());
        const auto filtered = search.filter(*rows);
        kept = (*filtered)->rowCount();
        benchmark::DoNotOptimize(filtered->get());
    }
    state.counters["rows"] = static_cast<double>(rows->rowCount());
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["columns"] = static_cast<double>(rows->columns().size());
}

// The same with the index the screen makes of the rows on the first keystroke that needs one.
void BM_SearchKeystrokeIndexed(benchmark::State& state, const std::string& query) {
    WorkSession& screen = bench::importedWorkspace(kEvents);
    const std::shared_ptr<const GridRows> rows = screen.snapshot()->unsearchedRows;
    const std::shared_ptr<const SearchIndex> index = SearchIndex::build(*rows);
    size_t kept = 0;
    for (auto _ : state) {
        RowSearch search;
        search.addQuery(query, rows->columns());
        const auto filtered = search.filter(*rows, nullptr, index.get());
        kept = (*filtered)->rowCount();
        benchmark::DoNotOptimize(filtered->get());
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["index_MB"] = static_cast<double>(index->bytes()) / 1e6;
}

// The first keystroke's extra work: the index of every shown cell.
void BM_SearchIndexBuild(benchmark::State& state) {
    WorkSession& screen = bench::importedWorkspace(kEvents);
    const std::shared_ptr<const GridRows> rows = screen.snapshot()->unsearchedRows;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto index = SearchIndex::build(*rows);
        bytes = index->bytes();
        benchmark::DoNotOptimize(index.get());
    }
    state.counters["index_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_SearchPattern(benchmark::State& state, const std::string& column, const std::string& pattern) {
    WorkSession& screen = bench::importedWorkspace(kEvents);
    const std::shared_ptr<const GridRows> rows = screen.snapshot()->unsearchedRows;
    const int index = rows->columnIndex(FieldKey::intern(column));
    if (index < 0) {
        state.SkipWithError("column not shown");
        return;
    }
    size_t kept = 0;
    for (auto _ : state) {
        RowSearch search;
        std::string error;
        if (!search.addPattern(pattern, static_cast<size_t>(index), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const auto filtered = search.filter(*rows);
        kept = (*filtered)->rowCount();
        benchmark::DoNotOptimize(filtered->get());
    }
    state.counters["kept"] = static_cast<double>(kept);
}

// The merge pass over the shown rows: once with every UID distinct (what a rebuild with the option on costs
// when nothing is held twice), once with the whole calendar imported a second time under another calendar
// name (every row a duplicate, a copy per kept row).
void BM_MergePass(benchmark::State& state) {
    WorkSession& screen = bench::importedWorkspace(kEvents);
    const std::vector<GridRow>& shown = *screen.snapshot()->shownEvents;
    std::vector<GridRow> rows = shown;
    std::deque<EventRecord> twins;
    if (state.range(0)) {
        for (const GridRow& row : shown) {
            EventRecord& twin = twins.emplace_back(row.record());
            twin.setPooledText(keys::xWrCalname, "Second calendar");
            rows.emplace_back(&twin);
        }
    }
    size_t merged = 0;
    for (auto _ : state) {
        MergedRows result = mergeDuplicateRows(rows);
        merged = result.merged;
        benchmark::DoNotOptimize(result.rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["merged"] = static_cast<double>(merged);
}

void inMilliseconds(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// Keystrokes of a query typed letter by letter, a text no row holds, and one column by name.
BENCHMARK_CAPTURE(BM_SearchKeystroke, one_letter, std::string("m"))->Apply(inMilliseconds);
BENCHMARK_CAPTURE(BM_SearchKeystroke, word, std::string("meeting"))->Apply(inMilliseconds);
BENCHMARK_CAPTURE(BM_SearchKeystroke, no_match, std::string("zqxjv"))->Apply(inMilliseconds);
BENCHMARK_CAPTURE(BM_SearchKeystroke, non_ascii, std::string("caf\xC3\xA9"))->Apply(inMilliseconds);
BENCHMARK_CAPTURE(BM_SearchKeystroke, field, std::string("Event Name:review"))->Apply(inMilliseconds);
BENCHMARK_CAPTURE(BM_SearchKeystrokeIndexed, one_letter, std::string("m"))->Apply(inMilliseconds);
BENCHMARK_CAPTURE(BM_SearchKeystrokeIndexed, word, std::string("meeting"))->Apply(inMilliseconds);
BENCHMARK_CAPTURE(BM_SearchKeystrokeIndexed, no_match, std::string("zqxjv"))->Apply(inMilliseconds);
BENCHMARK_CAPTURE(BM_SearchKeystrokeIndexed, non_ascii, std::string("caf\xC3\xA9"))->Apply(inMilliseconds);
BENCHMARK(BM_SearchIndexBuild)->Apply(inMilliseconds);
BENCHMARK_CAPTURE(BM_SearchPattern, summary_regex, std::string("summary"), std::string("^(Weekly|Team) "))
    ->Apply(inMilliseconds);
BENCHMARK(BM_MergePass)->ArgName("twice")->Arg(0)->Arg(1)->Apply(inMilliseconds);

BENCHMARK_MAIN();
