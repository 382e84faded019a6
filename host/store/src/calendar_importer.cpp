/*
 * Reads the calendars of a store and flattens their occurrences into maps of iCalendar-like keys
 * for the channel. importEvents() opens the store, refreshes it, waits for permission and then
 * walks the calendars. For each one _readCalendar() queries the range in slices of up to a year,
 * drops repeats and appends a map built by _mapOfOccurrence(). The small text helpers define the
 * exact formats the receiver parses or shows, so changing one changes the output.
 */
#include "zentrova/calendar_importer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <semaphore>
#include <set>
#include <utility>

#include "zentrova/date_time.h"
#include "zentrova/log.h"

namespace zentrova {

namespace {

// Keeps the fraction of a second: 1,500,000 microseconds become 1.5.
double epochSeconds(int64_t micros) {
    return static_cast<double>(micros) / static_cast<double>(kMicrosPerSecond);
}

std::string flagText(bool on) {
    return on ? "true" : "false";
}

std::string statusText(int status) {
    switch (status) {
        case 0:
            return "NONE";
        case 1:
            return "CONFIRMED";
        case 2:
            return "TENTATIVE";
        case 3:
            return "CANCELLED";
        default:
            return "UNKNOWN";
    }
}

// The alarm line keeps the offset's sign: an alarm after the start must not read as one before it.
std::string relativeTrigger(double offsetSeconds) {
    // The fraction is cut, not rounded, and the sign is added separately as text: -900.7 gives
    // "TRIGGER:-PT900S".
    const double magnitude = std::trunc(std::fabs(offsetSeconds));
    // The cap lies just below the largest 64-bit value, about 9.22e18, so the cast stays defined;
    // an infinite or NaN offset becomes 0.
    const long long seconds =
        std::isfinite(magnitude) ? static_cast<long long>(std::min(magnitude, 9.0e18)) : 0;
    return std::string(offsetSeconds < 0 ? "TRIGGER:-PT" : "TRIGGER:PT") + std::to_string(seconds) + "S";
}

// A colour component as the byte the text shows; values outside 0 to 1 (and NaN) are clamped, since
// converting them to an integer would be undefined.
int colorByte(double component) {
    float c = static_cast<float>(component);
    // Written as a negated comparison because every comparison with NaN is false; "c < 0" would
    // let NaN through to the cast.
    if (!(c >= 0.0f)) c = 0.0f;
    if (c > 1.0f) c = 1.0f;
    // Truncates, so 0.5 becomes 127 (7F) and only a full 1.0 reaches 255.
    return static_cast<int>(c * 255.0f);
}

}  // namespace

// Always in UTC, whatever the local zone: 0 gives "1970-01-01 00:00:00 +0000".
std::string CalendarImporter::_dateText(int64_t micros) {
    const CivilDateTime c = civilFromUtcMicros(micros);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d +0000", static_cast<long long>(c.year),
                  c.month, c.day, c.hour, c.minute, c.second);
    return buf;
}

// Steps in local civil time, so the wall-clock time stays the same even when the two years differ
// in their daylight saving offset. The result is empty when the target year is out of range, which
// callers must handle.
std::optional<int64_t> CalendarImporter::_addYears(int64_t micros, int years) {
    CivilDateTime c = toLocalCivil(micros);
    c.year += years;
    // Far beyond any calendar, and well inside what 64-bit microseconds hold.
    if (c.year < -200'000 || c.year > 200'000) return std::nullopt;
    // 29 February plus one year would name a day that does not exist; it becomes 28 February.
    c.day = std::min(c.day, daysInMonth(c.year, c.month));
    return fromLocalCivil(c);
}

// A fortnightly rule on Monday and Wednesday gives "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE". An
// interval of 1 is left out because it is the iCalendar default, and zero or negative ones are
// left out too.
std::string CalendarImporter::buildRruleString(const StoreRecurrenceRule& rule) {
    static constexpr const char* kFrequencies[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    static constexpr const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    std::string text = "FREQ=";
    text += rule.frequency >= 0 && rule.frequency <= 3 ? kFrequencies[rule.frequency] : "UNKNOWN";
    if (rule.interval >= 2) text += ";INTERVAL=" + std::to_string(rule.interval);
    if (rule.daysOfTheWeek && !rule.daysOfTheWeek->empty()) {
        text += ";BYDAY=";
        bool first = true;
        for (const StoreRecurrenceDay& day : *rule.daysOfTheWeek) {
            if (!first) text += ",";
            first = false;
            // The ordinal goes in front with its sign: weekNumber -1 with day 6 gives "-1FR", the
            // last Friday. A zero is omitted, since it means every week.
            if (day.weekNumber != 0) text += std::to_string(day.weekNumber);
            text += day.dayOfTheWeek >= 1 && day.dayOfTheWeek <= 7 ? kDays[day.dayOfTheWeek - 1] : "MO";
        }
    }
    return text;
}

// Alpha comes first in the text although it is the last component: red 1, green 0.5, blue 0
// without alpha gives "#FFFF7F00". With fewer than three components there is no RGB to show, so
// the raw numbers are listed instead.
std::string CalendarImporter::colorStringFromCGColor(const StoreColor& color) {
    const std::vector<double>& c = color.components;
    if (c.size() < 3) {
        std::string text = "CGColor([";
        for (size_t i = 0; i < c.size(); ++i) text += (i ? ", " : "") + shortestDecimal(c[i]);
        return text + "])";
    }
    const double alpha = c.size() > 3 ? c[3] : 1.0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", colorByte(alpha), colorByte(c[0]), colorByte(c[1]),
                  colorByte(c[2]));
    return buf;
}

// Summary, location and description are present even when the event lacks them, as empty text,
// while missing dates, uid, url, colour and rule leave their key out. Receivers must therefore
// test for those keys.
ChannelValue CalendarImporter::_mapOfOccurrence(const StoreEvent& event, const StoreCalendar& calendar) {
    ChannelValue map = ChannelValue::map();
    map.set("x-wr-calname", ChannelValue::text(calendar.title));
    map.set("summary", ChannelValue::text(event.title.value_or("")));
    if (event.startDate) {
        const double seconds = epochSeconds(*event.startDate);
        map.set("dtstart", ChannelValue::number(seconds));
        logLine("Event start raw epoch: " + shortestDecimal(seconds));
    }
    if (event.endDate) map.set("dtend", ChannelValue::number(epochSeconds(*event.endDate)));
    map.set("allday", ChannelValue::flag(event.isAllDay));
    map.set("location", ChannelValue::text(event.location.value_or("")));
    map.set("description", ChannelValue::text(event.notes.value_or("")));
    map.set("status", ChannelValue::text(statusText(event.status)));
    if (event.creationDate) map.set("created", ChannelValue::number(epochSeconds(*event.creationDate)));
    if (event.lastModifiedDate)
        map.set("last-modified", ChannelValue::number(epochSeconds(*event.lastModifiedDate)));
    if (event.eventIdentifier) map.set("uid", ChannelValue::text(*event.eventIdentifier));
    if (event.organizer) map.set("organizer", ChannelValue::text(event.organizer->name.value_or("")));
    if (event.attendees && !event.attendees->empty()) {
        std::vector<std::string> names;
        for (const StoreParticipant& p : *event.attendees) names.push_back(p.name.value_or("(No Name)"));
        map.set("attendee", ChannelValue::textList(names));
    }
    if (event.url) map.set("url", ChannelValue::text(*event.url));
    if (calendar.color)
        map.set("calendar-color", ChannelValue::text(colorStringFromCGColor(*calendar.color)));
    map.set("transp", ChannelValue::text(event.availability == 1 ? "TRANSPARENT" : "OPAQUE"));
    // The map has room for one rule, so just the first is sent and further ones are dropped.
    if (event.recurrenceRules && !event.recurrenceRules->empty()) {
        map.set("rrule", ChannelValue::text(buildRruleString(event.recurrenceRules->front())));
    }
    if (event.alarms) {
        // Each alarm overwrites the one before: the map keeps the last alarm.
        for (const StoreAlarm& alarm : *event.alarms) {
            map.set("trigger", ChannelValue::text(relativeTrigger(alarm.relativeOffset)));
            if (alarm.absoluteDate) {
                map.set("trigger",
                        ChannelValue::text("TRIGGER;VALUE=DATE-TIME:" + _dateText(*alarm.absoluteDate)));
            }
            map.set("action", ChannelValue::text("ACTION:DISPLAY"));
        }
    }
    return map;
}

// Blocks without a time limit until the store runs the completion, so a store has to call it on
// failure as well. An error counts as a refusal even when granted is true.
bool CalendarImporter::_askPermission(CalendarStore& store) {
    // The completion may run on another thread and may outlive this wait, so the flag and the semaphore are
    // shared with it; the semaphore orders its write of the flag before our read.
    struct Answer {
        std::binary_semaphore done{0};
        bool granted = false;
    };
    auto answer = std::make_shared<Answer>();
    store.requestAccessToEvents([answer](bool granted, std::optional<std::string> error) {
        if (error) {
            logLine("Error requesting Calendar permission: " + *error);
        } else {
            logLine("Calendar permission request completed. accessGranted=" + flagText(granted));
        }
        answer->granted = granted && !error;
        // Released last, because the waiting thread may read the flag as soon as this returns.
        answer->done.release();
    });
    answer->done.acquire();
    return answer->granted;
}

void CalendarImporter::_logCalendar(const StoreCalendar& calendar) {
    // A calendar without an account is listed with an empty account title and type -1.
    const std::string account = calendar.source ? calendar.source->title : "";
    const int64_t accountType = calendar.source ? calendar.source->sourceType : -1;
    logLine("Fetching events from calendar named: " + calendar.title);
    logLine("Calendar name: " + calendar.title);
    logLine("  source: " + account + "  type: " + std::to_string(calendar.type));
    logLine("  allowsModifications: " + flagText(calendar.allowsContentModifications));
    logLine("  isSubscribed: " + flagText(calendar.isSubscribed));
    logLine("  isImmutable: " + flagText(calendar.isImmutable));
    logLine("  source type: " + std::to_string(accountType));
}

// Appends to result and returns how many maps were added, after repeats are removed. From 1 March
// 2022 to 1 September 2024 there are three slices: two full years and a last one cut off at end.
// An empty or reversed range queries nothing.
size_t CalendarImporter::_readCalendar(CalendarStore& store, const StoreCalendar& calendar, int64_t start,
                                       int64_t end, std::vector<ChannelValue>& result) {
    size_t total = 0;
    // An occurrence that spans a slice boundary comes back from both slices; it is one occurrence.
    std::set<std::pair<std::string, int64_t>> seen;
    int64_t sliceStart = start;
    while (sliceStart < end) {
        const std::optional<int64_t> next = _addYears(sliceStart, 1);
        if (!next) break;
        const int64_t sliceEnd = std::min(end, *next);
        logLine("  Predicate chunk: " + _dateText(sliceStart) + " to " + _dateText(sliceEnd));
        const std::vector<StoreEvent> events =
            store.eventsMatchingPredicate(store.predicateForEvents(sliceStart, sliceEnd, calendar));
        logLine("  => Found " + std::to_string(events.size()) + " events in that 1-year chunk.");
        for (const StoreEvent& event : events) {
            // The start is part of the key because occurrences of one series may share an
            // identifier. An event without an identifier or a start cannot be matched and is kept
            // as it is.
            if (event.eventIdentifier && event.startDate &&
                !seen.emplace(*event.eventIdentifier, *event.startDate).second) {
                continue;
            }
            result.push_back(_mapOfOccurrence(event, calendar));
            ++total;
        }
        // A store that cannot advance a date must not keep the loop here for ever.
        if (sliceEnd <= sliceStart) break;
        sliceStart = sliceEnd;
    }
    return total;
}

// Without explicit bounds the range runs from 30 years ago to one year ahead. A refusal returns an
// empty list, while an exception from the store passes through to the caller.
std::vector<ChannelValue> CalendarImporter::importEvents(const CalendarStore::Opener& openStore,
                                                         std::optional<int64_t> fromDate,
                                                         std::optional<int64_t> toDate) {
    logLine("CalendarImporter.importEvents() called. Attempting to request Access to Calendar...");
    std::unique_ptr<CalendarStore> store = openStore();
    // Comes before the permission request and the listing, so that the store has a chance to
    // update its sources first.
    store->refreshSourcesIfNecessary();
    if (!_askPermission(*store)) {
        logLine("Not granted Calendar permission or error occurred => returning empty list.");
        return {};
    }
    const int64_t now = nowMicros();
    const int64_t start = fromDate ? *fromDate : _addYears(now, -30).value_or(now);
    const int64_t end = toDate ? *toDate : _addYears(now, 1).value_or(now);
    logLine("Importing events in range [" + _dateText(start) + ", " + _dateText(end) + "]");

    const std::vector<StoreCalendar> calendars = store->calendarsForEvents();
    logLine("Found " + std::to_string(calendars.size()) +
            " calendars. Now building predicate & fetching events for each...");
    std::vector<ChannelValue> result;
    for (const StoreCalendar& calendar : calendars) {
        _logCalendar(calendar);
        // Repeats are tracked per call, so the same event held in two calendars is reported once
        // for each.
        const size_t fetched = _readCalendar(*store, calendar, start, end, result);
        logLine("Fetched " + std::to_string(fetched) + " events from '" + calendar.title + "'");
    }
    logLine("CalendarImporter.importEvents() => returning " + std::to_string(result.size()) +
            " total event(s).");
    return result;
}

}  // namespace zentrova
