/*
 * Turns the occurrences of a calendar store into event records of keyed values. readEvents opens a
 * store, refreshes its accounts, waits for the permission answer and then walks the calendars one
 * after another. Each calendar is read in slices of at most a year, and an occurrence not yet seen
 * in that calendar becomes one record at the end of a result that the calendars share. The text
 * helpers write rules, alarms and attendees in the notation of iCalendar files.
 */
#include "zentrova/desktop_calendar_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <semaphore>
#include <set>
#include <utility>

#include "zentrova/calendar_source.h"
#include "zentrova/date_time.h"
#include "zentrova/log.h"
#include "zentrova/text_arena.h"

namespace zentrova {

namespace {

std::string flagText(bool on) {
    return on ? "true" : "false";
}

// CONFIRMED, TENTATIVE and CANCELLED are iCalendar's own words for an event's status. Other, like
// a value outside the enum, leaves the switch and ends at UNKNOWN.
const char* statusText(EventStatus status) {
    switch (status) {
        case EventStatus::None:
            return "NONE";
        case EventStatus::Confirmed:
            return "CONFIRMED";
        case EventStatus::Tentative:
            return "TENTATIVE";
        case EventStatus::Cancelled:
            return "CANCELLED";
        case EventStatus::Other:
            break;
    }
    return "UNKNOWN";
}

// A frequency without a word of its own gives UNKNOWN, so a rule that repeats hourly reads
// FREQ=UNKNOWN rather than borrowing a wrong frequency.
const char* frequencyText(RecurrenceFrequency frequency) {
    switch (frequency) {
        case RecurrenceFrequency::Daily:
            return "DAILY";
        case RecurrenceFrequency::Weekly:
            return "WEEKLY";
        case RecurrenceFrequency::Monthly:
            return "MONTHLY";
        case RecurrenceFrequency::Yearly:
            return "YEARLY";
        case RecurrenceFrequency::Other:
            break;
    }
    return "UNKNOWN";
}

// The alarm line keeps the offset's sign: an alarm after the start must not read as one before it.
// A participant's parameters as a file would write them ("CN=\"Doe, Jane\";ROLE=CHAIR"), those the store
// left unsaid left out.
std::string attendeeParameters(const StoreParticipant& p) {
    std::string out;
    const auto add = [&out](std::string_view name, std::string_view value, bool quoted) {
        // Leaving before the separator is written keeps stray semicolons out: with no name and the
        // role CHAIR, the text starts with ROLE=CHAIR.
        if (value.empty()) return;
        if (!out.empty()) out += ';';
        out.append(name);
        out += '=';
        if (quoted) out += '"';
        for (char c : value) {
            // Inside quotes a parameter writes a quote as ^' and a caret as ^^; line breaks as ^n.
            if (c == '"') {
                out += "^'";
            } else if (c == '^') {
                out += "^^";
            } else if (c == '\n') {
                // A CR LF pair becomes a single ^n, because the carriage return is dropped by the
                // next test.
                out += "^n";
            } else if (c != '\r') {
                out += c;
            }
        }
        if (quoted) out += '"';
    };
    // A semicolon, colon or comma would end or split an unquoted parameter, so a name with one of
    // them is put in quotes. The name A "B" comes out as CN="A ^'B^'".
    if (p.name) add("CN", *p.name, p.name->find_first_of(";:,\"") != std::string::npos);
    add("ROLE", p.role, false);
    add("PARTSTAT", p.status, false);
    add("RSVP", p.rsvp, false);
    add("CUTYPE", p.type, false);
    return out;
}

// Fractions of a second are cut off: -900.5 gives TRIGGER:-PT900S and 900 gives TRIGGER:PT900S.
// The cap of 9.0e18 stays below the largest long long, so the cast is defined; NaN and infinities
// count as 0 seconds.
std::string relativeTrigger(double offsetSeconds) {
    const double magnitude = std::trunc(std::fabs(offsetSeconds));
    const long long seconds =
        std::isfinite(magnitude) ? static_cast<long long>(std::min(magnitude, 9.0e18)) : 0;
    return std::string(offsetSeconds < 0 ? "TRIGGER:-PT" : "TRIGGER:PT") + std::to_string(seconds) + "S";
}

// A colour component as the byte the text shows; values outside 0 to 1 (and NaN) are clamped, since
// converting them to an integer would be undefined.
int colorByte(double component) {
    // The negated test also catches NaN, for which each comparison is false. The final cast
    // truncates: 0.5 becomes 127.5 and then 127, shown as 7F.
    float c = static_cast<float>(component);
    if (!(c >= 0.0f)) c = 0.0f;
    if (c > 1.0f) c = 1.0f;
    return static_cast<int>(c * 255.0f);
}

}  // namespace

// The text is in UTC whatever the local zone is, so log lines and alarm dates don't depend on the
// machine: 0 gives 1970-01-01 00:00:00 +0000.
std::string DesktopCalendarReader::utcDateText(int64_t micros) {
    const CivilDateTime c = civilFromUtcMicros(micros);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d +0000", static_cast<long long>(c.year),
                  c.month, c.day, c.hour, c.minute, c.second);
    return buf;
}

// Every second week on Monday and Wednesday gives FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE, and the last
// Friday of each month gives FREQ=MONTHLY;BYDAY=-1FR.
std::string DesktopCalendarReader::recurrenceRuleText(const StoreRecurrenceRule& rule) {
    // Indexed by the value of Weekday, so the order must match that enum, Sunday first.
    static constexpr const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    std::string text = "FREQ=";
    text += frequencyText(rule.frequency);
    // An interval of 1 is what a rule means without the part, so it is left out; 0 and negative
    // values are left out as well.
    if (rule.interval >= 2) text += ";INTERVAL=" + std::to_string(rule.interval);
    if (rule.daysOfTheWeek && !rule.daysOfTheWeek->empty()) {
        text += ";BYDAY=";
        bool first = true;
        for (const StoreRecurrenceDay& day : *rule.daysOfTheWeek) {
            if (!first) text += ",";
            first = false;
            if (day.weekNumber != 0) text += std::to_string(day.weekNumber);
            const auto index = static_cast<size_t>(day.day);
            text += index < std::size(kDays) ? kDays[index] : "MO";
        }
    }
    return text;
}

// Alpha comes first: an opaque colour with red 1, green 0.5 and blue 0 gives #FFFF7F00.
std::string DesktopCalendarReader::colorText(const StoreColor& color) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", colorByte(color.alpha), colorByte(color.red),
                  colorByte(color.green), colorByte(color.blue));
    return buf;
}

// An absent title, location or description is written as an empty text, while an absent date,
// identifier, address or colour leaves its key out of the record. Code that looks up one of the
// latter must expect to find nothing.
EventRecord DesktopCalendarReader::recordOf(const StoreEvent& event, const StoreCalendar& calendar,
                                            const std::shared_ptr<TextArena>& arena) {
    static const FieldKey kStatus = FieldKey::intern("status");
    static const FieldKey kUrl = FieldKey::intern("url");
    TextArena& texts = *arena;
    auto text = [&texts](std::string_view t) { return Value::text(texts.store(t)); };

    EventRecord record(arena);
    // Room for the 19 keys that an event with everything set appends below; adding a key means
    // raising the number.
    record.reserve(19);
    record.append(keys::xWrCalname, text(calendar.title));
    record.append(keys::summary, text(event.title.value_or("")));
    if (event.startDate) record.append(keys::dtstart, Value::dateTime(*event.startDate));
    if (event.endDate) record.append(keys::dtend, Value::dateTime(*event.endDate));
    record.append(keys::allday, Value::flag(event.isAllDay));
    record.append(keys::location, text(event.location.value_or("")));
    record.append(keys::description, text(event.notes.value_or("")));
    record.append(kStatus, text(statusText(event.status)));
    if (event.creationDate) record.append(keys::created, Value::dateTime(*event.creationDate));
    if (event.lastModifiedDate) record.append(keys::lastModified, Value::dateTime(*event.lastModifiedDate));
    if (event.eventIdentifier) record.append(keys::uid, text(*event.eventIdentifier));
    if (event.organizer) record.append(keys::organizer, text(event.organizer->name.value_or("")));
    if (event.attendees && !event.attendees->empty()) {
        // The names, then each attendee's parameters and address, for the rows that show one attendee each.
        const std::vector<StoreParticipant>& people = *event.attendees;
        const size_t count = people.size();
        // One array holds three runs of equal length. With two attendees, items 0 and 1 are the
        // names, 2 and 3 the parameters, 4 and 5 the addresses, so the parts of attendee i lie
        // count apart.
        std::string_view* items = texts.allocViews(3 * count);
        for (size_t i = 0; i < count; ++i) {
            items[i] = texts.store(people[i].name.value_or("(No Name)"));
            items[count + i] = texts.store(attendeeParameters(people[i]));
            items[2 * count + i] = texts.store(people[i].address);
        }
        record.append(keys::attendee, Value::attendeeList(items, count, true));
    }
    if (event.url) record.append(kUrl, text(*event.url));
    if (calendar.color) record.append(keys::calendarColor, text(colorText(*calendar.color)));
    record.append(keys::transp, text(event.isFree ? "TRANSPARENT" : "OPAQUE"));
    if (event.recurrenceRules && !event.recurrenceRules->empty()) {
        // An event with several rules is shown by its first one.
        record.append(keys::rrule, text(recurrenceRuleText(event.recurrenceRules->front())));
    }
    if (event.alarms && !event.alarms->empty()) {
        // The record keeps the last alarm.
        const StoreAlarm& alarm = event.alarms->back();
        record.append(keys::trigger,
                      text(alarm.absoluteDate ? "TRIGGER;VALUE=DATE-TIME:" + utcDateText(*alarm.absoluteDate)
                                              : relativeTrigger(alarm.relativeOffset)));
        record.append(keys::action, text("ACTION:DISPLAY"));
    }
    return record;
}

bool DesktopCalendarReader::_askPermission(CalendarStore& store, std::optional<std::string>& error) {
    // The completion may run on another thread and may outlive this wait, so the flag and the semaphore are
    // shared with it; the semaphore orders its write of the flag before our read.
    struct Answer {
        std::binary_semaphore done{0};
        bool granted = false;
        std::optional<std::string> error;
    };
    auto answer = std::make_shared<Answer>();
    // The answer is captured by value, so the completion holds its own share of it. The store has
    // to call the completion, since the wait below has no time limit.
    store.requestAccess([answer](bool granted, std::optional<std::string> error) {
        if (error) {
            logLine("Error requesting Calendar permission: " + *error);
        } else {
            logLine("Calendar permission request completed. accessGranted=" + flagText(granted));
        }
        // An error overrides a grant that comes with it.
        answer->granted = granted && !error;
        answer->error = std::move(error);
        // Released last, after both fields are written, because the waiting thread reads them as
        // soon as it wakes.
        answer->done.release();
    });
    // A store that answers within requestAccess has already released the semaphore, so this
    // returns at once.
    answer->done.acquire();
    error = answer->error;
    return answer->granted;
}

void DesktopCalendarReader::_logCalendar(const StoreCalendar& calendar) {
    // A calendar without an account is listed with an empty account title and type -1.
    const std::string account = calendar.account ? calendar.account->title : "";
    const int accountKind = calendar.account ? static_cast<int>(calendar.account->kind) : -1;
    logLine("Fetching events from calendar named: " + calendar.title);
    logLine("Calendar name: " + calendar.title);
    logLine("  source: " + account + "  type: " + std::to_string(static_cast<int>(calendar.kind)));
    logLine("  allowsModifications: " + flagText(calendar.allowsContentModifications));
    logLine("  isSubscribed: " + flagText(calendar.isSubscribed));
    logLine("  isImmutable: " + flagText(calendar.isImmutable));
    logLine("  source type: " + std::to_string(accountKind));
}

// Appends the calendar's records to `result` and returns how many it added. A range from March
// 2023 to June 2025 is read as March to March twice and then March to June 2025. An empty or
// reversed range runs no query and returns 0.
size_t DesktopCalendarReader::_readCalendar(CalendarStore& store, const StoreCalendar& calendar,
                                            int64_t start, int64_t end,
                                            const std::shared_ptr<TextArena>& arena,
                                            std::vector<EventRecord>& result) {
    size_t total = 0;
    // An occurrence that spans a slice boundary comes back from both slices; it is one occurrence.
    std::set<std::pair<std::string, int64_t>> seen;
    int64_t sliceStart = start;
    while (sliceStart < end) {
        const std::optional<int64_t> next = addLocalYears(sliceStart, 1);
        // Without a date one year on there is no next slice; the records gathered so far are kept.
        if (!next) break;
        const int64_t sliceEnd = std::min(end, *next);
        logLine("  Predicate chunk: " + utcDateText(sliceStart) + " to " + utcDateText(sliceEnd));
        const std::vector<StoreEvent> events =
            store.runQuery(store.buildQuery(sliceStart, sliceEnd, calendar));
        logLine("  => Found " + std::to_string(events.size()) + " events in that 1-year chunk.");
        for (const StoreEvent& event : events) {
            // An occurrence is known by its identifier and start together, since occurrences of a
            // series may share an identifier. One that lacks either can't be compared and is kept.
            // The set lives for one calendar, so the same event in two calendars gives two
            // records.
            if (event.eventIdentifier && event.startDate &&
                !seen.emplace(*event.eventIdentifier, *event.startDate).second) {
                continue;
            }
            result.push_back(recordOf(event, calendar, arena));
            ++total;
        }
        // A store that cannot advance a date must not keep the loop here for ever.
        if (sliceEnd <= sliceStart) break;
        // Slices are half-open and meet exactly, so no instant between them is left out.
        sliceStart = sliceEnd;
    }
    return total;
}

// The store lives for this call, and the records returned don't refer to it. A refusal without a
// reason gives an empty list, one with a reason throws, so callers can tell the two apart.
std::vector<EventRecord> DesktopCalendarReader::readEvents(const CalendarStore::Opener& openStore,
                                                           int64_t start, int64_t end) {
    logLine("Reading the desktop calendar. Requesting access to its events...");
    std::unique_ptr<CalendarStore> store = openStore();
    store->refreshAccounts();
    std::optional<std::string> error;
    if (!_askPermission(*store, error)) {
        // A refusal reads nothing; a store that is not there is a failure the user must hear of.
        if (error) throw CalendarStoreUnavailable(*error);
        logLine("Not granted Calendar permission or error occurred => returning empty list.");
        return {};
    }
    logLine("Importing events in range [" + utcDateText(start) + ", " + utcDateText(end) + "]");

    const std::vector<StoreCalendar> calendars = store->listCalendars();
    logLine("Found " + std::to_string(calendars.size()) +
            " calendars. Now building predicate & fetching events for each...");
    // The records of one import share one arena for their texts.
    auto arena = std::make_shared<TextArena>();
    std::vector<EventRecord> result;
    for (const StoreCalendar& calendar : calendars) {
        _logCalendar(calendar);
        const size_t fetched = _readCalendar(*store, calendar, start, end, arena, result);
        logLine("Fetched " + std::to_string(fetched) + " events from '" + calendar.title + "'");
    }
    logLine("Read " + std::to_string(result.size()) + " event(s) from the desktop calendar.");
    return result;
}

}  // namespace zentrova
