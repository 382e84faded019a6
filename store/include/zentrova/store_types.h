#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova {

// What a calendar store hands the reader. Instants are microseconds since the epoch (UTC); every text,
// date, object and list of an occurrence may be absent.

// A colour's components, each 0 to 1.
struct StoreColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

// The kinds of calendars and accounts. The log shows the numbers, so they stay fixed.
enum class CalendarKind { Local = 0, Server = 1, Exchange = 2, Subscribed = 3, Birthdays = 4 };
enum class AccountKind { Local = 0, Exchange = 1, Server = 2, Subscribed = 4, Birthdays = 5 };

// The account a calendar belongs to.
struct StoreAccount {
    std::string title;
    AccountKind kind = AccountKind::Local;
};

struct StoreCalendar {
    std::string id;  // the store's own identifier; queries name calendars by it
    std::string title;
    CalendarKind kind = CalendarKind::Local;
    bool allowsContentModifications = true;
    bool isSubscribed = false;
    bool isImmutable = false;
    std::optional<StoreAccount> account;
    std::optional<StoreColor> color;
};

struct StoreParticipant {
    StoreParticipant() = default;
    StoreParticipant(std::optional<std::string> name) : name(std::move(name)) {}  // NOLINT: a name is one
    std::optional<std::string> name;
    // What an attendee's entry says beyond the name, each as the store writes it ("mailto:...",
    // "REQ-PARTICIPANT", "ACCEPTED", "TRUE", "INDIVIDUAL"); empty when it says nothing.
    std::string address;
    std::string role;
    std::string status;
    std::string rsvp;
    std::string type;
};

enum class Weekday { Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

struct StoreRecurrenceDay {
    Weekday day = Weekday::Sunday;
    int weekNumber = 0;  // 0 every week, else a signed ordinal (2 = second, -1 = last)
};

// Rules that recur more often than daily have no text of their own.
enum class RecurrenceFrequency { Daily, Weekly, Monthly, Yearly, Other };

struct StoreRecurrenceRule {
    RecurrenceFrequency frequency = RecurrenceFrequency::Daily;
    int64_t interval = 1;
    std::optional<std::vector<StoreRecurrenceDay>> daysOfTheWeek;
};

struct StoreAlarm {
    double relativeOffset = 0;  // seconds from the start, negative before it
    std::optional<int64_t> absoluteDate;
};

// Other: a status that is not an event's.
enum class EventStatus { None, Confirmed, Tentative, Cancelled, Other };

struct StoreEvent {
    std::optional<std::string> title;
    std::optional<int64_t> startDate;
    std::optional<int64_t> endDate;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    EventStatus status = EventStatus::None;
    std::optional<int64_t> creationDate;
    std::optional<int64_t> lastModifiedDate;
    std::optional<std::string> eventIdentifier;
    std::optional<StoreParticipant> organizer;
    std::optional<std::vector<StoreParticipant>> attendees;
    std::optional<std::string> url;
    bool isFree = false;  // transparent: the time stays free
    std::optional<std::vector<StoreRecurrenceRule>> recurrenceRules;
    std::optional<std::vector<StoreAlarm>> alarms;
};

// One calendar's occurrences in [start, end).
struct StoreQuery {
    int64_t start = 0;
    int64_t end = 0;
    std::string calendarId;
};

}  // namespace zentrova
