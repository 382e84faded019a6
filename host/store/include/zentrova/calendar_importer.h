#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/calendar_store.h"
#include "zentrova/channel_value.h"

namespace zentrova {

// Reads a calendar store into host event maps, one per occurrence: asks permission, then reads every calendar
// in one-year slices. Blocks the calling thread until done; keeps no state.
class CalendarImporter {
public:
    // Without dates: from 30 years before to 1 year after now (calendar years in the local zone).
    static std::vector<ChannelValue> importEvents(const CalendarStore::Opener& openStore,
                                                  std::optional<int64_t> fromDate = std::nullopt,
                                                  std::optional<int64_t> toDate = std::nullopt);
    static std::string buildRruleString(const StoreRecurrenceRule& rule);
    // Formats the components of a colour: "#AARRGGBB", or the components themselves when fewer than three.
    static std::string colorStringFromCGColor(const StoreColor& color);

    // The map of one occurrence of `calendar`.
    static ChannelValue _mapOfOccurrence(const StoreEvent& event, const StoreCalendar& calendar);
    // "2024-03-05 14:00:00 +0000": an instant as UTC text.
    static std::string _dateText(int64_t micros);
    // The same wall-clock time `years` later in the local zone; 29 February falls back to the 28th. nullopt
    // when no date-time can hold the result.
    static std::optional<int64_t> _addYears(int64_t micros, int years);

private:
    static bool _askPermission(CalendarStore& store);
    static void _logCalendar(const StoreCalendar& calendar);
    static size_t _readCalendar(CalendarStore& store, const StoreCalendar& calendar, int64_t start,
                                int64_t end, std::vector<ChannelValue>& result);
};

}  // namespace zentrova
