// Each writer on the 100k rows of the common columns, formatted, writing a real file into the data folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench_data.h"
#include "imported_workspace.h"
#include "zentrova/csv_exporter.h"
#include "zentrova/excel_exporter.h"
#include "zentrova/json_exporter.h"

using namespace zentrova;

namespace {

constexpr size_t kRows = 100000;

// A writer with the workspace's settings for it.
using WriteFile = std::function<void(const GridRows&, const Workspace&, const std::string&)>;

// The export settings are read from the workspace on every call, so whatever configure set before
// the loop decides the output.
void writeCsv(const GridRows& rows, const Workspace& logic, const std::string& path) {
    CsvExporter::writeFile(rows, logic.exportSettings().csv, path);
}
void writeJson(const GridRows& rows, const Workspace& logic, const std::string& path) {
    JsonExporter::writeFile(rows, logic.exportSettings().json, path);
}
void writeXlsx(const GridRows& rows, const Workspace& logic, const std::string& path) {
    ExcelExporter::writeFile(rows, logic.exportSettings().excel, path);
}

// Runs one writer with the workspace settings that `configure` makes, then restores the defaults.
void runWriter(benchmark::State& state, const char* extension,
               const std::function<void(Workspace&)>& configure, const WriteFile& write) {
    // This session is cached and shared by every benchmark here, so settings changed below would
    // carry over to the next one without the reset at the end. Import and rebuild finish before
    // the timed loop.
    WorkSession& screen = bench::importedWorkspace(kRows);
    Workspace& logic = screen.workspace();
    configure(logic);
    // Shares ownership of the rows, so the reference below stays valid for the whole run whatever
    // happens to the snapshot it came from.
    const std::shared_ptr<const GridRows> held = screen.snapshot()->rows;
    const GridRows& rows = *held;
    const std::string path = bench::dataDirectory() + "/writer-output." + extension;
    // Only the write is timed; each iteration targets the same path, so a single file is left to
    // measure and remove.
    for (auto _ : state) write(rows, logic, path);
    const auto bytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    // The last file's size stands for every iteration, since rows and settings don't change: 20 MB
    // over 5 iterations counts as 100 MB.
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    // kIsRate divides the total by the measured time, so 100000 rows over 5 iterations in 2 s
    // shows 250000.
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows.rowCount() * state.iterations()),
                                                  benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
    logic.setExportSettings(ExportSettings{});
}

// Starts from default settings, so the two CSV benchmarks differ in encoding alone.
ExportSettings encoded(TextEncoding encoding) {
    ExportSettings settings;
    settings.csv.encoding = encoding;
    return settings;
}

void BM_CsvUtf8(benchmark::State& state) {
    runWriter(
        state, "csv", [](Workspace& l) { l.setExportSettings(encoded(TextEncoding::Utf8)); }, writeCsv);
}
void BM_CsvUtf16(benchmark::State& state) {
    runWriter(
        state, "csv", [](Workspace& l) { l.setExportSettings(encoded(TextEncoding::Utf16)); }, writeCsv);
}
// UseRealTime bases the rates on wall-clock time, which includes waiting on the disk that CPU time
// would miss.
BENCHMARK(BM_CsvUtf8)->Name("BM_Csv/utf8_100k")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CsvUtf16)->Name("BM_Csv/utf16_100k")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonPretty(benchmark::State& state) {
    runWriter(
        state, "json", [](Workspace& l) { l.setExportSettings(ExportSettings{}); }, writeJson);
}
BENCHMARK(BM_JsonPretty)->Name("BM_Json/pretty_100k")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XlsxSerial(benchmark::State& state) {
    runWriter(
        state, "xlsx", [](Workspace& l) { l.setExportSettings(ExportSettings{}); }, writeXlsx);
}
BENCHMARK(BM_XlsxSerial)->Name("BM_Xlsx/serial_100k")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
