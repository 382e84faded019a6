#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/event_record.h"

namespace zentrova {

// What a calendar source hands back: one record per occurrence, or the reason nothing could be read. A store
// that refuses access is not a failure: it gives no records and says why in the log. A store that cannot be
// reached at all (not running, not installed) is one, so that the user learns what to do.
struct CalendarSourceResult {
    std::vector<EventRecord> records;
    std::optional<std::string> failure;
    bool storeUnavailable = false;  // the failure is that the store cannot be reached; `failure` says why
};

// The desktop calendar as the workspace sees it: the calendars and their events between two instants, as
// records. The desktop program reads on a worker, the command-line tool and tests on the calling thread.
class CalendarSource {
public:
    virtual ~CalendarSource() = default;
    // Reads every occurrence that overlaps [start, end) (instants in microseconds) and returns at once or
    // after completing; `done` runs exactly once, on the caller's thread, unless the source is destroyed
    // first.
    virtual void readEvents(int64_t start, int64_t end, std::function<void(CalendarSourceResult)> done) = 0;
};

struct InstantRange {
    int64_t start = 0;
    int64_t end = 0;
};

// The range a desktop calendar import reads: from 30 years before to 1 year after `now`, counted in
// calendar years of the local zone.
InstantRange defaultCalendarRange(int64_t now);

// The same wall-clock time `years` later in the local zone; 29 February falls back to the 28th. nullopt when
// no date-time can hold the result.
std::optional<int64_t> addLocalYears(int64_t micros, int years);

}  // namespace zentrova
