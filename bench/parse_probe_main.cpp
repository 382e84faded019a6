// zentrova-parse-probe: parses one calendar in a fresh process and reports time and peak memory. The
// resident-set peak (ru_maxrss) covers the whole process, so it is only the parser's when nothing else ran.
// --compare instead checks that reading the file in two halves gives the records of the front-to-back read
// (every entry, and each series' occurrences).
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench_data.h"
#include "zentrova/ics_parser.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_arena.h"
#include "zentrova/text_util.h"

using namespace zentrova;

namespace {

// Appends a plain-text form of the record to out, so that compare() can test two records for
// equality as strings. Nothing is cleared first, so the caller passes a fresh string for each
// record.
void render(const EventRecord& record, std::string& out) {
    for (const auto& entry : record) {
        out += entry.key().text();
        out += '=';
        appendTextForm(out, entry.value());
        out += '\n';
    }
    if (RecurrenceExpander::changesLaterOccurrences(record)) out += "and later ones\n";
    if (!RecurrenceExpander::isSeries(record)) return;
    // The fixed window, 1990 up to 2040, bounds a series that has no end of its own, and both
    // reads are expanded over the same span.
    const auto series = RecurrenceExpander::expand(record, utcMicrosFromCivil({1990, 1, 1, 0, 0, 0, 0}),
                                                   utcMicrosFromCivil({2040, 1, 1, 0, 0, 0, 0}), {},
                                                   std::make_shared<TextArena>());
    out += std::to_string(series.occurrences.size()) + " occurrences";
    for (const Occurrence& occurrence : series.occurrences) {
        const GridRow row(&occurrence);
        // The separator is appended first and += returns out, so each occurrence reads as a space,
        // its start, a slash and its end.
        appendTextForm(out += ' ', *row.find(keys::dtstart));
        appendTextForm(out += '/', *row.find(keys::dtend));
    }
    out += '\n';
}

// Parses the file twice and returns the process's exit status: 0 when the records agree, 1 when
// they differ. A file that can't be opened throws, and main() reports it.
int compare(const std::string& path) {
    std::vector<EventRecord> results[2];
    bool inParts = false;
    for (const uint64_t splitBytes : {UINT64_MAX, uint64_t{0}}) {
        std::string error;
        const std::unique_ptr<ByteSource> file = PosixFileReader().open(path, error);
        if (!file) throw std::runtime_error(path + ": " + error);
        IcsParser::FileReport report;
        // The pass with UINT64_MAX fills results[0] and the pass with 0 fills results[1]. inParts
        // is overwritten each time, so the value printed is that of the second pass.
        results[splitBytes == 0] = IcsParser(splitBytes).parseFile(*file, report);
        inParts = report.inParts;
    }
    // Unequal counts add one difference, however far apart they are; the loop then compares only
    // the indexes both lists have.
    size_t differ = results[0].size() == results[1].size() ? 0 : 1;
    for (size_t i = 0; i < std::min(results[0].size(), results[1].size()); ++i) {
        std::string one;
        std::string two;
        render(results[0][i], one);
        render(results[1][i], two);
        // differ++ runs only when the texts differ, and it tests the old value. With equal counts,
        // three differing records give differing=3 but only the first is printed.
        if (one != two && differ++ == 0)
            std::printf("record %zu differs:\n%s--\n%s", i, one.c_str(), two.c_str());
    }
    std::printf("events=%zu in_parts=%d differing=%zu\n", results[0].size(), inParts ? 1 : 0, differ);
    return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool memory = false;
    bool compareHalves = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--memory") {
            memory = true;
        } else if (arg == "--compare") {
            compareHalves = true;
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            path = arg;
        } else {
            // An unknown option, an empty argument or a second path clears the path, which leads
            // to the usage text and exit status 2.
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: zentrova-parse-probe [--memory | --compare] FILE.ics\n");
        return 2;
    }
    try {
        if (compareHalves) return compare(path);
        // Read as the programs read a file: a window at a time while it is parsed.
        std::string error;
        const std::unique_ptr<ByteSource> file = PosixFileReader().open(path, error);
        if (!file) throw std::runtime_error(path + ": " + error);
        const auto fileBytes = static_cast<double>(file->sizeHint());
        const size_t beforeParse = bench::peakRssBytes();
        // The clock starts after the file is open, so the time covers reading and parsing but not
        // opening.
        const auto start = std::chrono::steady_clock::now();
        IcsParser::FileReport report;
        const std::vector<EventRecord> records = IcsParser().parseFile(*file, report);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t peak = bench::peakRssBytes();
        std::printf("events=%zu file_bytes=%.0f seconds=%.4f mb_per_s=%.1f events_per_s=%.0f parts=%d\n",
                    records.size(), fileBytes, seconds, fileBytes / 1e6 / seconds,
                    static_cast<double>(records.size()) / seconds, report.inParts ? 2 : 1);
        if (memory) {
            // The ratio uses the whole process's peak, with nothing subtracted: a 120 MB peak for
            // a 50 MB file prints 2.40. The peak from before the parse is printed beside it to
            // show the starting level.
            std::printf("peak_rss_bytes=%zu peak_over_file=%.2f rss_before_parse_bytes=%zu\n", peak,
                        static_cast<double>(peak) / fileBytes, beforeParse);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentrova-parse-probe: %s\n", e.what());
        // --compare also returns 1 for differing records; the message on stderr marks a failure.
        return 1;
    }
    return 0;
}
