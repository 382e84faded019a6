#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// Date-times are instants: 64-bit microseconds since 1970-01-01T00:00:00Z. Civil fields are derived in a
// zone.
inline constexpr int64_t kMicrosPerSecond = 1'000'000;
inline constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

struct CivilDateTime {
    int64_t year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

// Proleptic Gregorian calendar arithmetic, no zone involved.
int64_t daysFromCivil(int64_t year, int month, int day);
void civilFromDays(int64_t days, int64_t& year, int& month, int& day);
bool isLeapYear(int64_t year);
int daysInMonth(int64_t year, int month);
bool isValidCivil(int64_t year, int month, int day, int hour, int minute, int second);
// Microseconds of the civil fields read as UTC wall-clock time.
int64_t utcMicrosFromCivil(const CivilDateTime& civil);
CivilDateTime civilFromUtcMicros(int64_t micros);
// Floor division helpers (negative instants round toward the past).
int64_t floorDiv(int64_t a, int64_t b);
int64_t floorMod(int64_t a, int64_t b);

// The offset rules of one zone, read once from ICU and cached, so that conversions are a binary search.
class TimeZoneRules {
public:
    // nullptr when ICU does not know the IANA identifier (or it is empty).
    static std::shared_ptr<const TimeZoneRules> find(std::string_view ianaId);
    static std::shared_ptr<const TimeZoneRules> utc();
    // The machine's zone (ICU default: TZ, else /etc/localtime), unless overridden.
    static std::shared_ptr<const TimeZoneRules> local();
    // Replaces the local zone of this process (tests, and a command-line option if ever needed).
    // Returns false when the identifier is unknown.
    static bool setLocal(std::string_view ianaId);

    const std::string& id() const { return _id; }
    int32_t offsetSecondsAtUtc(int64_t utcMicros) const;
    // The offset at an instant and the instants [from, until) that share it, so that callers converting many
    // instants can skip the search while they stay inside the span.
    struct OffsetSpan {
        int32_t offsetSeconds = 0;
        int64_t from = 0;
        int64_t until = 0;
    };
    OffsetSpan offsetSpanAtUtc(int64_t utcMicros) const;
    // Wall-clock time in this zone (as micros of the same fields read as UTC) to the instant. A time in a
    // spring-forward gap takes the offset before the gap; a repeated time takes its first occurrence.
    int64_t utcFromWallClock(int64_t wallMicros) const;
    CivilDateTime toCivil(int64_t utcMicros) const;
    int64_t fromCivil(const CivilDateTime& civil) const;

    explicit TimeZoneRules(std::string id);  // use find()

private:
    std::string _id;
    int32_t _initialOffset = 0;            // before the first transition
    std::vector<int64_t> _transitions;     // UTC micros, ascending
    std::vector<int32_t> _offsetsAfter;    // seconds, offset from each transition on
    std::vector<int64_t> _wallThresholds;  // wall micros from which the offset after applies
    int64_t _tableEnd = 0;                 // beyond this, ask ICU directly
    int64_t _tableStart = 0;
    int32_t _icuOffsetAtUtc(int64_t utcMicros) const;
    int64_t _icuUtcFromWall(int64_t wallMicros) const;
    void _load();
};

// Local-zone shorthands.
CivilDateTime toLocalCivil(int64_t utcMicros);
int64_t fromLocalCivil(const CivilDateTime& civil);
int64_t nowMicros();

// ISO 8601 reader shared by the iCalendar fallback, recurrence end dates and spreadsheet date cells:
// [+-]YYYY[YY][-]MM[-]DD[( |T)hh[[:]mm[[:]ss[(.|,)fraction]]][ ][Z|(+|-)hh[[:]mm]]]
// Out-of-range fields are rejected rather than carried over.
struct IsoDateTime {
    CivilDateTime civil;  // fields as written
    bool hasTime = false;
    bool hasZone = false;  // "Z" or an offset was given
    int32_t offsetSeconds = 0;
    // The instant, when a zone was given: civil read as UTC minus the offset.
    int64_t utcMicros() const;
};
std::optional<IsoDateTime> parseIso8601(std::string_view text);

// An iCalendar duration ("P1W", "-PT15M", "P1DT2H") in microseconds, a day counted as 24 hours; nullopt
// when the text is not one.
std::optional<int64_t> parseIcsDuration(std::string_view text);

// An iCalendar duration as written: nominal days (a week is seven) and exact time, both with the text's sign.
// A day is a calendar day, 23 or 25 hours across a daylight-saving change.
struct NominalDuration {
    int64_t days = 0;
    int64_t micros = 0;
    friend bool operator==(const NominalDuration&, const NominalDuration&) = default;
};
std::optional<NominalDuration> parseIcsNominalDuration(std::string_view text);
// The same length with a day counted as 24 hours; nullopt beyond what 64-bit microseconds hold.
std::optional<int64_t> exactMicros(const NominalDuration& duration);

// start + duration: the days on the wall clock of the zone whose offsets are given (the time of day kept; a
// time that the change skips takes the offset before it, a repeated one its first occurrence), then the exact
// time. nullopt when the result is beyond what 64-bit microseconds hold.
std::optional<int64_t> addNominalDuration(int64_t start, const NominalDuration& duration,
                                          const std::function<int32_t(int64_t utcMicros)>& offsetSecondsAt);

// The last instant a date-time can be written as (9999-12-31T23:59:59.999999Z); a later one is unreadable.
inline constexpr int64_t kLatestWritableInstant = 253'402'300'799'999'999;

// Formatting helpers used by display texts and labels (English, not localised).
std::string_view englishMonthName(int month);          // "January"
std::string_view englishMonthAbbreviation(int month);  // "Jan"

}  // namespace zentrova
