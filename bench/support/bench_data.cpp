/*
 * Supplies benchmarks with calendar files and reads them back, and reports the size and memory
 * figures they print. A calendar is looked up by a name made of style and event count, and
 * generated only when that name is missing from the data directory. Failed generation or reading
 * ends in std::runtime_error.
 */
#include "bench_data.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "zentrova/posix_file_reader.h"

#ifndef ZENTROVA_BENCH_DATA_DIR
#define ZENTROVA_BENCH_DATA_DIR "bench-data"
#endif

namespace zentrova::bench {

std::string dataDirectory() {
    // An empty variable counts as unset.
    if (const char* dir = std::getenv("ZENTROVA_BENCH_DATA"); dir && *dir) return dir;
    return ZENTROVA_BENCH_DATA_DIR;
}

std::string calendarPath(IcsGenerator::Style style, size_t events) {
    namespace fs = std::filesystem;
    const fs::path dir = dataDirectory();
    // Google style with 100,000 events gives "google-100k.ics".
    const fs::path path =
        dir / (std::string(IcsGenerator::styleName(style)) + "-" + IcsGenerator::countLabel(events) + ".ics");
    // The name alone decides: after a change to the generator, old files are still used until
    // deleted.
    if (fs::exists(path)) return path.string();
    fs::create_directories(dir);
    // Write aside and rename, so a benchmark running in parallel never reads half a file.
    const fs::path partial = path.string() + ".part" + std::to_string(::getpid());
    std::string error;
    if (!IcsGenerator({style, events, IcsGenerator::Options{}.seed}).writeFile(partial.string(), error)) {
        throw std::runtime_error(error);
    }
    fs::rename(partial, path);
    return path.string();
}

std::string readWholeFile(const std::string& path) {
    // Through the product's own reader, with its checks (the size cap, a file that changes meanwhile).
    std::string error;
    const std::unique_ptr<ByteSource> source = PosixFileReader().open(path, error);
    if (!source) throw std::runtime_error(path + ": " + error);
    std::string text;
    text.reserve(static_cast<size_t>(source->sizeHint()));
    try {
        std::vector<char> buffer(size_t{1} << 20);
        while (const size_t n = source->read(buffer.data(), buffer.size())) text.append(buffer.data(), n);
    } catch (const FileReadError& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    // Fewer bytes than the size hint means the file shrank while being read; a longer text passes
    // this check.
    if (text.size() < source->sizeHint()) throw std::runtime_error(path + ": " + kChangedWhileReadText);
    return text;
}

size_t fileSize(const std::string& path) {
    return static_cast<size_t>(std::filesystem::file_size(path));
}

size_t peakRssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

}  // namespace zentrova::bench
