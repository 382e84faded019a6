// zentrova-parse-probe: parses one calendar in a fresh process and reports time and peak memory. The
// resident-set peak (ru_maxrss) covers the whole process, so it is only the parser's when nothing else ran.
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

using namespace zentrova;

int main(int argc, char** argv) {
    bool memory = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--memory") {
            memory = true;
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            path = arg;
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: zentrova-parse-probe [--memory] FILE.ics\n");
        return 2;
    }
    try {
        // Read as the programs read a file: a window at a time while it is parsed.
        std::string error;
        const std::unique_ptr<ByteSource> file = PosixFileReader().open(path, error);
        if (!file) throw std::runtime_error(path + ": " + error);
        const auto fileBytes = static_cast<double>(file->sizeHint());
        const size_t beforeParse = bench::peakRssBytes();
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
            std::printf("peak_rss_bytes=%zu peak_over_file=%.2f rss_before_parse_bytes=%zu\n", peak,
                        static_cast<double>(peak) / fileBytes, beforeParse);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentrova-parse-probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
