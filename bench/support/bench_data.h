#pragma once

#include <cstddef>
#include <string>

#include "ics_generator.h"

namespace zentrova::bench {

// Where generated calendars are kept: $ZENTROVA_BENCH_DATA, else the build folder's bench-data/.
std::string dataDirectory();
// The calendar of that style and size, generated on first use and reused afterwards (default seed).
std::string calendarPath(IcsGenerator::Style style, size_t events);
// The whole file, read with the app's file reader; throws std::runtime_error when it cannot be read.
std::string readWholeFile(const std::string& path);
size_t fileSize(const std::string& path);
// Peak resident set of this process so far, in bytes (process-wide, never goes down).
size_t peakRssBytes();

}  // namespace zentrova::bench
