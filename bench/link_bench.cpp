// A calendar imported from a link served on the loopback interface against the same file imported from disk,
// each through to the rows the grid shows. bench/link-vs-file serves the file and compares the medians.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench_data.h"
#include "zentrova/curl_fetcher.h"
#include "zentrova/link_reader.h"
#include "zentrova/log.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/quiet_feedback.h"
#include "zentrova/work_session.h"

using namespace zentrova;

namespace {

// ZENTROVA_BENCH_LINK_FILE and ZENTROVA_BENCH_LINK_URL: the file and the address that serves it.
std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void finish(benchmark::State& state, WorkSession& screen, size_t failures) {
    if (failures > 0) state.SkipWithError("the import failed");
    benchmark::DoNotOptimize(screen.snapshot()->rows.get());
}

void BM_ImportToRows_File(benchmark::State& state) {
    const std::string path = setting("ZENTROVA_BENCH_LINK_FILE");
    if (path.empty())
        return state.SkipWithError("ZENTROVA_BENCH_LINK_FILE is not set (run bench/link-vs-file)");
    size_t rows = 0;
    for (auto _ : state) {
        WorkSession screen;
        PosixFileReader reader;
        InlineWorker worker;
        QuietFeedback feedback;
        size_t failures = 0;
        screen.importFromIcsFiles({{std::filesystem::path(path).filename().string(), path}}, reader, worker,
                                  feedback,
                                  [&failures](const IcsImportResult& r) { failures = r.failures.size(); });
        rows = screen.snapshot()->rows->rowCount();
        finish(state, screen, failures);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ImportToRows_Link(benchmark::State& state) {
    const std::string url = setting("ZENTROVA_BENCH_LINK_URL");
    if (url.empty())
        return state.SkipWithError("ZENTROVA_BENCH_LINK_URL is not set (run bench/link-vs-file)");
    size_t rows = 0;
    for (auto _ : state) {
        WorkSession screen;
        CurlFetcher fetcher;
        LinkReader reader(fetcher, {});
        InlineWorker worker;
        QuietFeedback feedback;
        size_t failures = 0;
        screen.importFromLinks({{"big.ics", url}}, reader, worker, feedback,
                               std::make_shared<std::atomic<bool>>(false),
                               [&failures](const IcsImportResult& r) { failures = r.failures.size(); });
        rows = screen.snapshot()->rows->rowCount();
        finish(state, screen, failures);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_ImportToRows_File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportToRows_Link)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The imports' log lines would only be noise between the results.
    setLogSink([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
