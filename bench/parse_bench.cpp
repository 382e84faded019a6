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

// A calendar of N zones it defines itself, each used by one event: the time should grow with N, not with
// N squared (each zone used to be compared with every zone registered before it).
void BM_ParseManyZones(benchmark::State& state) {
    const auto zones = static_cast<size_t>(state.range(0));
    std::string text = "BEGIN:VCALENDAR\r\n";
    for (size_t i = 0; i < zones; ++i) {
        text += "BEGIN:VTIMEZONE\r\nTZID:Zone " + std::to_string(i) +
                "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\n"
                "END:STANDARD\r\nEND:VTIMEZONE\r\n";
    }
    for (size_t i = 0; i < zones; ++i) {
        text += "BEGIN:VEVENT\r\nUID:" + std::to_string(i) + "\r\nDTSTART;TZID=Zone " + std::to_string(i) +
                ":20240101T090000\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    for (auto _ : state) {
        std::vector<EventRecord> records = IcsParser().parse(std::string_view(text));
        benchmark::DoNotOptimize(records.data());
        if (records.size() != zones) state.SkipWithError("the parser did not find every event");
    }
    state.SetComplexityN(state.range(0));
    state.counters["peak_rss_MB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Parse, google, IcsGenerator::Style::Google)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Parse, outlook, IcsGenerator::Style::Outlook)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Parse, apple, IcsGenerator::Style::Apple)->Apply(sizes);

BENCHMARK(BM_ParseManyZones)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
