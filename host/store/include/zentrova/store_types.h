#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova {

// What a calendar store hands the reader. Instants are microseconds since the epoch (UTC); every text,
// date, object and list of an occurrence may be absent.

// A colour as its components: grey level and alpha, or red, green, blue and optionally alpha, each 0 to 1.
struct StoreColor {
    std::vector<double> components;
};

// The account a calendar belongs to.
struct StoreAccount {
    std::string title;
    int64_t sourceType = 0;
};

struct StoreCalendar {
    std::string id;  // the store's own identifier; queries name calendars by it
    std::string title;
    int64_t type = 0;
    bool allowsContentModifications = true;
    bool isSubscribed = false;
    bool isImmutable = false;
    std::optional<StoreAccount> source;
    std::optional<StoreColor> color;
};

struct StoreParticipant {
    std::optional<std::string> name;
};

struct StoreRecurrenceDay {
    int dayOfTheWeek = 1;  // 1 Sunday ... 7 Saturday
    int weekNumber = 0;    // 0 every week, else a signed ordinal (2 = second, -1 = last)
};

struct StoreRecurrenceRule {
    int frequency = 0;  // 0 daily, 1 weekly, 2 monthly, 3 yearly
    int64_t interval = 1;
    std::optional<std::vector<StoreRecurrenceDay>> daysOfTheWeek;
};

struct StoreAlarm {
    double relativeOffset = 0;  // seconds from the start, negative before it
    std::optional<int64_t> absoluteDate;
};

// Status codes: 0 none, 1 confirmed, 2 tentative, 3 cancelled. Availability: 1 free, anything else not free.
struct StoreEvent {
    std::optional<std::string> title;
    std::optional<int64_t> startDate;
    std::optional<int64_t> endDate;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    int status = 0;
    std::optional<int64_t> creationDate;
    std::optional<int64_t> lastModifiedDate;
    std::optional<std::string> eventIdentifier;
    std::optional<StoreParticipant> organizer;
    std::optional<std::vector<StoreParticipant>> attendees;
    std::optional<std::string> url;
    int availability = 0;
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
