// zentrova-summary-memory: the summary of events that each span decades, in a fresh process, with its time
// and peak memory. A summary by day of 1,000 events of 99 years cuts 36 million slices; their cells, not the
// slices, must be what the memory holds. `--write FILE` writes the calendar instead, for the command line.
// `--file PATH` instead imports a calendar, expands its series over all time and measures the summary of
// those rows: the memory the summary itself adds to the peak (the peak is reset before it).
//
//   zentrova-summary-memory [EVENTS [DIMENSION[,DIMENSION2]]]      default: 1000 day
//   zentrova-summary-memory --file PATH [DIMENSION[,DIMENSION2]]   default: week,calendar
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imported_workspace.h"
#include "zentrova/grid_rows.h"
#include "zentrova/ics_parser.h"
#include "zentrova/record_list.h"
#include "zentrova/summary_builder.h"

using namespace zentrova;

namespace {

// Events of 99 years from 1901 on, a day apart, in three calendars' worth of categories.
std::string calendarText(size_t events) {
    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Decades\r\n";
    char line[160];
    for (size_t i = 0; i < events; ++i) {
        const int day = static_cast<int>(i % 28) + 1;
        const int month = static_cast<int>(i / 28 % 12) + 1;
        std::snprintf(line, sizeof line,
                      "BEGIN:VEVENT\r\nUID:decade-%zu\r\nSUMMARY:Long %zu\r\nCATEGORIES:C%zu\r\n"
                      "DTSTART:1901%02d%02dT090000Z\r\nDTEND:2000%02d%02dT090000Z\r\nEND:VEVENT\r\n",
                      i, i, i % 3, month, day, month, day);
        out += line;
    }
    return out + "END:VCALENDAR\r\n";
}

// VmHWM and VmRSS of /proc/self/status, in kilobytes.
long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

SummaryOptions optionsOf(const std::string& dimensions) {
    SummaryOptions options;
    const size_t comma = dimensions.find(',');
    options.groupBy = *summaryDimensionFromName(dimensions.substr(0, comma));
    if (comma != std::string::npos) options.thenBy = summaryDimensionFromName(dimensions.substr(comma + 1));
    return options;
}

int summaryOfFile(const std::string& path, const std::string& dimensions) {
    WorkSession& view = bench::importedWorkspace(path);
    {
        WorkspaceChoices c = view.workspace().choices();
        c.rows.expandRecurringEvents = true;
        view.workspace().choose(std::move(c));
    }
    view.selectTimeframe("All Time");
    view.rebuild();
    const std::shared_ptr<const GridRows> rows = view.snapshot()->rows;
    // The peak from here on is the summary's.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKilobytes("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    const auto table = SummaryBuilder::build(*rows, optionsOf(dimensions), *TimeZoneRules::local());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%zu rows by %s: %zu x %zu cells, %.3f s, the summary's peak +%ld MB over %ld MB\n",
                rows->rowCount(), dimensions.c_str(), table->rowCount(), table->columnCount(), seconds,
                (statusKilobytes("VmHWM") - before) / 1024, before / 1024);
    return 0;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::string first = argc > 1 ? argv[1] : "1000";
    if (first == "--write" && argc > 2) {
        const size_t events = argc > 3 ? std::stoul(argv[3]) : 1000;
        std::ofstream(argv[2], std::ios::binary) << calendarText(events);
        return 0;
    }
    if (first == "--file" && argc > 2) return summaryOfFile(argv[2], argc > 3 ? argv[3] : "week,calendar");
    const size_t events = std::stoul(first);
    const std::string dimensions = argc > 2 ? argv[2] : "day";
    const SummaryOptions options = optionsOf(dimensions);

    auto records = std::make_shared<RecordList>();
    records->append(IcsParser().parse(calendarText(events)));
    std::vector<EventRecord*> shown;
    for (EventRecord& record : *records) shown.push_back(&record);
    const GridRows rows(shown, {keys::summary}, true);
    const long beforeSummary = peakKilobytes();

    const auto started = std::chrono::steady_clock::now();
    try {
        const auto table = SummaryBuilder::build(rows, options, *TimeZoneRules::find("UTC"));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf(
            "%zu events of 99 years by %s: %zu x %zu cells, total %.2f h, %.2f s, peak %ld MB (%ld MB "
            "before the summary)\n",
            events, dimensions.c_str(), table->rowCount(), table->columnCount(), table->grandTotal, seconds,
            peakKilobytes() / 1024, beforeSummary / 1024);
        for (const std::string& note : table->notes) std::printf("  %s\n", note.c_str());
    } catch (const std::bad_alloc&) {
        std::printf("%zu events of 99 years by %s: out of memory\n", events, dimensions.c_str());
        return 1;
    }
    return 0;
}
