#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/calendar_store.h"
#include "zentrova/event_record.h"

namespace zentrova {

class TextArena;

// Reads a calendar store into event records, one per occurrence: asks permission, then reads every calendar
// in one-year slices. Blocks the calling thread until done; keeps no state.
class DesktopCalendarReader {
public:
    // The occurrences that overlap [start, end); none when the store refuses access (the log says why).
    // Throws CalendarStoreUnavailable with the store's error when it cannot be reached.
    static std::vector<EventRecord> readEvents(const CalendarStore::Opener& openStore, int64_t start,
                                               int64_t end);
    static std::string recurrenceRuleText(const StoreRecurrenceRule& rule);
    // "#AARRGGBB".
    static std::string colorText(const StoreColor& color);
    // The record of one occurrence of `calendar`; its texts live in `arena`, which the record keeps alive.
    static EventRecord recordOf(const StoreEvent& event, const StoreCalendar& calendar,
                                const std::shared_ptr<TextArena>& arena);
    // "2024-03-05 14:00:00 +0000": an instant as UTC text.
    static std::string utcDateText(int64_t micros);

private:
    // Whether access was granted; `error` is the store's error, when it gave one.
    static bool _askPermission(CalendarStore& store, std::optional<std::string>& error);
    static void _logCalendar(const StoreCalendar& calendar);
    static size_t _readCalendar(CalendarStore& store, const StoreCalendar& calendar, int64_t start,
                                int64_t end, const std::shared_ptr<TextArena>& arena,
                                std::vector<EventRecord>& result);
};

}  // namespace zentrova
