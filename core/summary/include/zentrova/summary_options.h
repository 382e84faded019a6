#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zentrova/choice.h"

namespace zentrova {

// What a summary groups the rows by. Day, Week, Month and Year are periods in the display time zone; the
// others are values of the rows' records.
enum class SummaryDimension : uint8_t {
    Calendar,   // "x-wr-calname"; a merged duplicate is in each calendar it was found in
    Day,        // the civil day
    Week,       // seven days from the first day of the week: a Monday week is labelled with the ISO week
                // ("2026-W05"), another by its first day ("Week of 2026-01-25")
    Month,      // "2026-01"
    Year,       // "2026"
    EventName,  // "summary"
    Category,   // each CATEGORIES value: an event with two categories is in both groups
    Organizer,  // "organizer", as written without "mailto:" ("jane.doe@x")
    Attendee,   // each attendee, by CN else address: an event with three attendees is in three groups
    Location,   // "location"
    Status,     // "status", shown as the grid shows it ("Confirmed")
    Pattern,    // the first capture group (or the whole match) of a pattern in the event's name
};

// What a cell holds: elapsed hours (decimal), or the number of events.
enum class SummaryMeasure : uint8_t { Hours, Events };

// How hours of events that overlap within one group add up: the overlapping time once (a person in two
// meetings at once spent one hour, not two), or each event's own hours.
enum class OverlapRule : uint8_t { CountOnce, Sum };

// In the order of the choosers.
inline constexpr std::array<Choice<SummaryDimension>, 12> kSummaryDimensionChoices = {{
    {SummaryDimension::Calendar, "Calendar", "calendar"},
    {SummaryDimension::Day, "Day", "day"},
    {SummaryDimension::Week, "Week", "week"},
    {SummaryDimension::Month, "Month", "month"},
    {SummaryDimension::Year, "Year", "year"},
    {SummaryDimension::EventName, "Event Name", "name"},
    {SummaryDimension::Category, "Category", "category"},
    {SummaryDimension::Organizer, "Organizer", "organizer"},
    {SummaryDimension::Attendee, "Attendee", "attendee"},
    {SummaryDimension::Location, "Location", "location"},
    {SummaryDimension::Status, "Status", "status"},
    {SummaryDimension::Pattern, "Pattern", "pattern"},
}};

// The first day of a Week period: the locale's, or a fixed one.
inline constexpr std::array<Choice<int>, 4> kWeekStartChoices = {{
    {0, "Locale", "locale"},
    {1, "Monday", "monday"},
    {7, "Sunday", "sunday"},
    {6, "Saturday", "saturday"},
}};

// The steps an event's length can be rounded up to, in minutes.
inline constexpr std::array<int, 5> kRoundingSteps = {6, 10, 15, 30, 60};

inline constexpr std::array<Choice<SummaryMeasure>, 2> kSummaryMeasureChoices = {{
    {SummaryMeasure::Hours, "Hours", "hours"},
    {SummaryMeasure::Events, "Events", "events"},
}};

inline constexpr std::array<Choice<OverlapRule>, 2> kOverlapRuleChoices = {{
    {OverlapRule::CountOnce, "Count overlapping time once", "once"},
    {OverlapRule::Sum, "Add up overlapping time", "sum"},
}};

// The dimension's display name ("Event Name").
std::string_view summaryDimensionLabel(SummaryDimension dimension);
// The measure's display name ("Hours"); also the value column's header of a one-dimension summary.
std::string_view summaryMeasureLabel(SummaryMeasure measure);
// The dimension a command-line word names ("week", "Week", "name", or a label such as "Event Name"), in
// any case; nullopt when none does.
std::optional<SummaryDimension> summaryDimensionFromName(std::string_view name);
// Day, Week, Month and Year: rows ordered in time, a chart of bars over time.
bool isPeriodDimension(SummaryDimension dimension);
// The first day of the week of the locale the C library reads for times: LC_ALL, else LC_TIME, else LANG;
// Monday for C, POSIX, C.UTF-8 or none. 1 = Monday ... 7 = Sunday.
int localeFirstDayOfWeek();

// The counting rules and the grouping of a summary. The defaults are the rules most people expect.
struct SummaryOptions {
    SummaryDimension groupBy = SummaryDimension::Calendar;
    // The second dimension: the columns of a pivot. None gives one value column.
    std::optional<SummaryDimension> thenBy;
    SummaryMeasure measure = SummaryMeasure::Hours;
    OverlapRule overlaps = OverlapRule::CountOnce;
    // Hours an all-day event counts per day it covers: 0 leaves all-day events out of the hours (they are
    // still counted by the Events measure); 1 to 24 otherwise.
    int allDayHours = 0;
    // Leave out events marked free (TRANSP:TRANSPARENT).
    bool leaveOutFree = false;
    // Leave out cancelled events (STATUS:CANCELLED).
    bool leaveOutCancelled = true;
    // When grouping by attendee: leave an event out of the group of an attendee who declined it.
    bool leaveOutDeclined = true;
    // The first day of a Week period, 1 = Monday ... 7 = Sunday; 0 takes the locale's
    // (localeFirstDayOfWeek).
    int firstDayOfWeek = 0;
    // The regular expression (ICU) whose first capture group, or whole match, in the event's name is the
    // group of the Pattern dimension.
    std::string groupPattern;
    // Each event's counted length rounded up to this many minutes (0: not rounded). Rounded time is billed
    // per event, so overlapping time is then added up whatever `overlaps` says.
    int roundMinutes = 0;
    // Only time inside [clipFrom, clipUntil) counts, when given (the time frame shown): an event that starts
    // before the frame counts with its hours inside it.
    std::optional<int64_t> clipFrom;
    std::optional<int64_t> clipUntil;

    friend bool operator==(const SummaryOptions&, const SummaryOptions&) = default;
};

}  // namespace zentrova
