/*
 * Words the line below the table from a set of counts: the rows shown, the calendars, merged
 * duplicates if there are any, and the state of the search.
 */
#include "zentrova/status_line.h"

#include <string_view>

#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// Only 1 takes the singular, so an empty table reads "0 events".
std::string counted(size_t n, std::string_view one, std::string_view many) {
    return withThousands(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string statusLineText(const StatusCounts& counts) {
    constexpr std::string_view kSeparator = " \u00B7 ";
    std::string_view one = "event", many = "events";
    if (counts.unit == RowUnit::Occurrences) {
        one = "occurrence";
        many = "occurrences";
    } else if (counts.unit == RowUnit::AttendeeRows) {
        one = "attendee row";
        many = "attendee rows";
    }
    std::string line;
    // While a search is still running its number of hits is not known, so the total stands alone
    // until it ends.
    if (counts.searchActive && !counts.searching) {
        // "of" takes the word of the total: "1 of 12 events", "0 of 1 event".
        line = withThousands(counts.shown) + " of " + counted(counts.total, one, many) + " shown";
    } else {
        line = counted(counts.total, one, many) + " shown";
    }
    line += std::string(kSeparator) + counted(counts.calendars, "calendar", "calendars");
    if (counts.merged > 0)
        line += std::string(kSeparator) + counted(counts.merged, "duplicate", "duplicates") + " merged";
    if (counts.searching) {
        line += std::string(kSeparator) + "searching\u2026";
    } else if (counts.searchActive) {
        // For 3 hits among 1,200 events in 2 calendars, the line reads: 3 of 1,200 events shown ·
        // 2 calendars · matching "query".
        line += std::string(kSeparator) + (counts.shown == 0 ? "nothing matches \"" : "matching \"") +
                counts.query + "\"";
    }
    return line;
}

}  // namespace zentrova
