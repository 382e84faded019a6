#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/date_time.h"
#include "zentrova/event_record.h"

namespace zentrova {

class FileTimeZone;

// How a recurring event of a file was written: its start as written and the zone it was read in, its rules,
// and its extra and excluded dates. The record's fields keep only the instant and the last line of each
// property, which is not enough to expand the series (a weekly meeting keeps its wall-clock time across a
// daylight-saving change; a file may list several EXDATE lines).
class RecurrenceDefinition : public RecordDetail {
public:
    enum class StartForm { Date, Floating, Utc, Zoned };

    StartForm form = StartForm::Floating;
    CivilDateTime start;  // as written: the date, or the wall-clock time in the start's zone
    std::shared_ptr<const TimeZoneRules> rules;  // the zone of Zoned (IANA, Windows) and of Date and Floating
    std::shared_ptr<const FileTimeZone> file;    // the zone of Zoned when the file defines it itself
    std::vector<std::string> recurrenceRules;    // RRULE values
    std::vector<int64_t> extraDates;             // RDATE instants, ascending
    std::vector<int64_t> excludedDates;          // EXDATE instants, ascending
    std::vector<int64_t> excludedDays;           // date-only EXDATE values (days since 1970), ascending
    std::optional<NominalDuration> duration;     // DURATION of a series without DTEND

    std::optional<NominalDuration> declaredDuration() const override { return duration; }

    bool isDate() const { return form == StartForm::Date; }
    // A wall-clock time (or a date's midnight) in the start's zone to its instant, and back.
    int64_t instantOf(const CivilDateTime& wall) const;
    CivilDateTime wallClockAt(int64_t utcMicros) const;
};

// A changed instance whose RECURRENCE-ID carries RANGE=THISANDFUTURE: it changes its occurrence and every
// later one.
class ThisAndFutureDetail : public RecordDetail {
public:
    explicit ThisAndFutureDetail(std::optional<NominalDuration> duration = std::nullopt)
        : _duration(duration) {}
    std::optional<NominalDuration> declaredDuration() const override { return _duration; }

private:
    std::optional<NominalDuration> _duration;
};

// The DURATION of an event without DTEND, kept apart from the "duration" entry, which shows elapsed time.
class DeclaredDurationDetail : public RecordDetail {
public:
    explicit DeclaredDurationDetail(NominalDuration duration) : _duration(duration) {}
    std::optional<NominalDuration> declaredDuration() const override { return _duration; }

private:
    NominalDuration _duration;
};

}  // namespace zentrova
