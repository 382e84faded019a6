// Parser throughput on generated calendars of each style: MB/s, events/s and the process's peak memory.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_data.h"
#include "zentrova/ics_parser.h"

using namespace zentrova;
using bench::IcsGenerator;

namespace {

void BM_Parse(benchmark::State& state, IcsGenerator::Style style) {
    const size_t events = static_cast<size_t>(state.range(0));
    const std::string text = bench::readWholeFile(bench::calendarPath(style, events));
    size_t parsed = 0;
    for (auto _ : state) {
        // The parser takes the text by value; copying it is not the parser's work.
        state.PauseTiming();
        std::string copy = text;
        state.ResumeTiming();
        std::vector<EventRecord> records = IcsParser().parse(std::move(copy));
        parsed = records.size();
        benchmark::DoNotOptimize(records.data());
        state.PauseTiming();
        records = {};
        state.ResumeTiming();
    }
    if (parsed != events) state.SkipWithError("the parser did not find every event");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(parsed * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Parse, google, IcsGenerator::Style::Google)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Parse, outlook, IcsGenerator::Style::Outlook)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Parse, apple, IcsGenerator::Style::Apple)->Apply(sizes);

BENCHMARK_MAIN();
