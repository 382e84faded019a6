/*
 * Converts between UTC microseconds, calendar fields and wall-clock times, and reads ISO 8601
 * dates and iCalendar durations. The day-count functions at the top carry everything else: a civil
 * time becomes a day number plus a time of day, and a zone only adds or subtracts an offset.
 * TimeZoneRules copies a zone's transitions from ICU into sorted arrays once, so that lookups
 * between 1850 and 2200 are binary searches without a lock; other instants ask ICU under one
 * mutex. Rules are shared through a process-wide registry, which also holds the local zone. The
 * registry's mutex may be held while ICU's is taken, so the reverse order would risk a deadlock.
 */
#include "zentrova/date_time.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "zentrova/text_util.h"

namespace zentrova {

// Rounds towards minus infinity where C++ division truncates towards zero, so that instants before
// 1970 fall in the right day: -1 microsecond divided by a day gives day -1, not day 0.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// For a positive b the result lies in 0 to b - 1, also when a is negative.
int64_t floorMod(int64_t a, int64_t b) {
    return a - floorDiv(a, b) * b;
}

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // The year is counted from March, which puts the leap day at its end: January and February
    // belong to the year before. 1970-01-01 becomes year 1969, era 4, year of era 369, day of year
    // 306, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& year, int& month, int& day) {
    // The inverse of daysFromCivil: day 0 becomes 719468, era 4, day of era 135080, year of era
    // 369 and day of year 306, hence mp 10, which is January, and the last line moves the year on
    // from 1969 to 1970.
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = y + (month <= 2);
}

bool isLeapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// A month outside 1 to 12 gives 0 instead of reading past the table, so no day can be valid in it.
int daysInMonth(int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Second 60 is refused, so a leap second written in a file does not count as a valid time.
bool isValidCivil(int64_t year, int month, int day, int hour, int minute, int second) {
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Nothing is range-checked here; a day past the end of its month simply runs on, so 30 February
// 2023 gives the instant of 2 March. Call isValidCivil first where that matters.
int64_t utcMicrosFromCivil(const CivilDateTime& c) {
    const int64_t days = daysFromCivil(c.year, c.month, c.day);
    return days * kMicrosPerDay + (int64_t{c.hour} * 3600 + c.minute * 60 + c.second) * kMicrosPerSecond +
           c.microsecond;
}

CivilDateTime civilFromUtcMicros(int64_t micros) {
    CivilDateTime c;
    // Rounding down keeps the rest between 0 and one day less a microsecond, which the remainders
    // below need: -1 gives 1969-12-31 23:59:59.999999.
    const int64_t days = floorDiv(micros, kMicrosPerDay);
    int64_t rest = micros - days * kMicrosPerDay;
    civilFromDays(days, c.year, c.month, c.day);
    c.microsecond = static_cast<int>(rest % kMicrosPerSecond);
    rest /= kMicrosPerSecond;
    c.second = static_cast<int>(rest % 60);
    rest /= 60;
    c.minute = static_cast<int>(rest % 60);
    c.hour = static_cast<int>(rest / 60);
    return c;
}

// ---- TimeZoneRules ------------------------------------------------------------------------------------

namespace {

// Microseconds in a millisecond: ICU's UDate counts milliseconds, this code microseconds.
constexpr int64_t kMillis = 1000;
// Transitions are tabulated for this range; instants outside it ask ICU directly.
const int64_t kTableStart = daysFromCivil(1850, 1, 1) * kMicrosPerDay;
const int64_t kTableEnd = daysFromCivil(2200, 1, 1) * kMicrosPerDay;

// Guards the ICU calls of this file and the zones kept by cachedIcuZone. It is not recursive, so a
// function that takes it must not be called with it held.
std::mutex& icuMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<icu::TimeZone> createIcuZone(const std::string& id) {
    auto zone =
        std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    // ICU answers an identifier it does not know with its "unknown" zone, not with null; without
    // this comparison a misspelt name would pass for a zone at offset 0.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

// Times outside the transition table ask ICU one by one; a zone made once per identifier keeps that from
// reading the zone's rules anew for each of them. Called with icuMutex() held.
icu::TimeZone* cachedIcuZone(const std::string& id) {
    static std::unordered_map<std::string, std::unique_ptr<icu::TimeZone>> zones;
    auto it = zones.find(id);
    // A failed lookup is stored as null too, so it is not repeated. The map keeps ownership, and
    // as nothing is erased the returned pointer stays valid.
    if (it == zones.end()) it = zones.emplace(id, createIcuZone(id)).first;
    return it->second.get();
}

// Shared by find, local and setLocal, all under `mutex`. In `unknown` only the presence of a name
// counts, and `local` stays null until local or setLocal fills it.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const TimeZoneRules>> byId;
    std::unordered_map<std::string, bool> unknown;
    std::shared_ptr<const TimeZoneRules> local;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::string defaultZoneId() {
    std::lock_guard lock(icuMutex());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

}  // namespace

TimeZoneRules::TimeZoneRules(std::string id) : _id(std::move(id)) {
    _load();
}

// Fills three parallel arrays: entry i holds the UTC instant of a transition, the offset from then
// on, and the wall-clock reading from which that offset applies. The lookups use an index found in
// one array for another, so entries must be added to all three together and in ascending order.
void TimeZoneRules::_load() {
    std::lock_guard lock(icuMutex());
    auto zone = createIcuZone(_id);
    _tableStart = kTableStart;
    _tableEnd = kTableEnd;
    if (!zone) return;
    auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    // Whole milliseconds, as ICU counts them (both bounds are whole days).
    const int64_t tableStartMillis = kTableStart / kMillis;
    const int64_t tableEndMillis = kTableEnd / kMillis;
    zone->getOffset(static_cast<UDate>(tableStartMillis), false, raw, dst, status);
    // In force from the table's start to its first transition. ICU gives both parts in
    // milliseconds; offsets are kept in seconds.
    _initialOffset = (raw + dst) / 1000;
    if (!basic) return;
    icu::TimeZoneTransition tr;
    UDate from = static_cast<UDate>(tableStartMillis);
    while (basic->getNextTransition(from, false, tr)) {
        if (tr.getTime() >= static_cast<UDate>(tableEndMillis)) break;
        const int64_t at = static_cast<int64_t>(tr.getTime()) * kMillis;
        const int32_t before = (tr.getFrom()->getRawOffset() + tr.getFrom()->getDSTSavings()) / 1000;
        const int32_t after = (tr.getTo()->getRawOffset() + tr.getTo()->getDSTSavings()) / 1000;
        // Must move on before the `continue` below: the search is exclusive of `from`, so a
        // skipped transition would otherwise be found again without end.
        from = tr.getTime();
        if (before == after) continue;  // a change of name or of the split between raw and DST only
        const int32_t prev = _offsetsAfter.empty() ? _initialOffset : _offsetsAfter.back();
        _transitions.push_back(at);
        _offsetsAfter.push_back(after);
        // The larger offset settles both odd cases in favour of the old one. For a change from +1
        // h to +2 h at 01:00 UTC the threshold is 03:00, so the skipped 02:30 is read at +1 h and
        // becomes 01:30 UTC, shown as 03:30. For a change from +2 h to +1 h at 01:00 UTC it is
        // 03:00 again, so the repeated 02:30 is read at +2 h, its first occurrence.
        _wallThresholds.push_back(at + int64_t{std::max(prev, after)} * kMicrosPerSecond);
    }
}

int32_t TimeZoneRules::_icuOffsetAtUtc(int64_t utcMicros) const {
    std::lock_guard lock(icuMutex());
    icu::TimeZone* zone = cachedIcuZone(_id);
    if (!zone) return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    // Rounded down, so that a fraction of a millisecond before 1970 is not moved to the later
    // millisecond, possibly across a transition.
    zone->getOffset(static_cast<UDate>(floorDiv(utcMicros, kMillis)), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

int64_t TimeZoneRules::_icuUtcFromWall(int64_t wallMicros) const {
    std::lock_guard lock(icuMutex());
    icu::TimeZone* zone = cachedIcuZone(_id);
    if (!zone) return wallMicros;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone)) {
        // FORMER for both skipped and repeated times picks the offset before the transition, the
        // same choice as the thresholds made in _load, so results agree on both sides of the
        // table's ends.
        basic->getOffsetFromLocal(static_cast<UDate>(floorDiv(wallMicros, kMillis)), UCAL_TZ_LOCAL_FORMER,
                                  UCAL_TZ_LOCAL_FORMER, raw, dst, status);
    } else {
        zone->getOffset(static_cast<UDate>(floorDiv(wallMicros, kMillis)), true, raw, dst, status);
    }
    // The offsets are milliseconds here, so kMillis turns them into microseconds.
    return wallMicros - int64_t{raw + dst} * kMillis;
}

int32_t TimeZoneRules::offsetSecondsAtUtc(int64_t utcMicros) const {
    if (utcMicros < _tableStart || utcMicros >= _tableEnd) return _icuOffsetAtUtc(utcMicros);
    // upper_bound finds the first transition after the instant, so the one before it is in force;
    // an instant exactly on a transition already has the new offset.
    const auto it = std::upper_bound(_transitions.begin(), _transitions.end(), utcMicros);
    if (it == _transitions.begin()) return _initialOffset;
    return _offsetsAfter[static_cast<size_t>(it - _transitions.begin()) - 1];
}

// Gives the offset with the half-open range [from, until) in which it holds, so a caller with many
// nearby instants can reuse it without another search.
TimeZoneRules::OffsetSpan TimeZoneRules::offsetSpanAtUtc(int64_t utcMicros) const {
    // Outside the table every instant is its own span.
    if (utcMicros < _tableStart || utcMicros >= _tableEnd) {
        return {_icuOffsetAtUtc(utcMicros), utcMicros, utcMicros + 1};
    }
    const auto it = std::upper_bound(_transitions.begin(), _transitions.end(), utcMicros);
    const size_t next = static_cast<size_t>(it - _transitions.begin());
    OffsetSpan span;
    span.offsetSeconds = next == 0 ? _initialOffset : _offsetsAfter[next - 1];
    span.from = next == 0 ? _tableStart : _transitions[next - 1];
    span.until = next < _transitions.size() ? _transitions[next] : _tableEnd;
    return span;
}

int64_t TimeZoneRules::utcFromWallClock(int64_t wallMicros) const {
    // Keep well inside the table so that the offset (at most a day) cannot cross its ends.
    if (wallMicros < _tableStart + kMicrosPerDay || wallMicros >= _tableEnd - kMicrosPerDay) {
        return _icuUtcFromWall(wallMicros);
    }
    const auto it = std::upper_bound(_wallThresholds.begin(), _wallThresholds.end(), wallMicros);
    const int32_t offset = it == _wallThresholds.begin()
                               ? _initialOffset
                               : _offsetsAfter[static_cast<size_t>(it - _wallThresholds.begin()) - 1];
    return wallMicros - int64_t{offset} * kMicrosPerSecond;
}

// Shifts the instant by its offset and splits it as if it were UTC. In a repeated hour the fields
// do not tell which occurrence was meant: fromCivil returns the first, so a round trip of the
// second comes out earlier.
CivilDateTime TimeZoneRules::toCivil(int64_t utcMicros) const {
    return civilFromUtcMicros(utcMicros + int64_t{offsetSecondsAtUtc(utcMicros)} * kMicrosPerSecond);
}

int64_t TimeZoneRules::fromCivil(const CivilDateTime& civil) const {
    return utcFromWallClock(utcMicrosFromCivil(civil));
}

// Returns shared rules for a known zone and nullptr for an empty or unknown name. The name is
// tried with ICU outside the registry's lock, so lookups of zones already loaded need not wait for
// it.
std::shared_ptr<const TimeZoneRules> TimeZoneRules::find(std::string_view ianaId) {
    if (ianaId.empty()) return nullptr;
    auto& reg = registry();
    std::string id(ianaId);
    {
        std::lock_guard lock(reg.mutex);
        if (auto it = reg.byId.find(id); it != reg.byId.end()) return it->second;
        if (reg.unknown.count(id)) return nullptr;
    }
    bool known;
    {
        std::lock_guard lock(icuMutex());
        known = createIcuZone(id) != nullptr;
    }
    std::lock_guard lock(reg.mutex);
    if (!known) {
        // Bounded: a hostile file could name many zones.
        if (reg.unknown.size() < 10'000) reg.unknown.emplace(id, true);
        return nullptr;
    }
    // Another thread may have added the zone while the lock was released; then its rules are
    // returned and every caller shares one object.
    auto [it, inserted] = reg.byId.try_emplace(id, nullptr);
    if (inserted) it->second = std::make_shared<const TimeZoneRules>(id);
    return it->second;
}

// Built directly and not entered in the registry, so find("Etc/UTC") returns a different object
// with equal rules: do not compare pointers.
std::shared_ptr<const TimeZoneRules> TimeZoneRules::utc() {
    static const std::shared_ptr<const TimeZoneRules> rules =
        std::make_shared<const TimeZoneRules>("Etc/UTC");
    return rules;
}

std::shared_ptr<const TimeZoneRules> TimeZoneRules::local() {
    auto& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        if (reg.local) return reg.local;
    }
    // Called without the registry's lock, since find takes it itself. A host zone that ICU cannot
    // name falls back to UTC.
    auto rules = find(defaultZoneId());
    if (!rules) rules = utc();
    std::lock_guard lock(reg.mutex);
    // Checked again because setLocal or another thread may have set the zone meanwhile; that
    // choice is kept.
    if (!reg.local) reg.local = rules;
    return reg.local;
}

// An unknown name returns false and leaves the local zone as it was. Rules already handed out by
// local() stay valid, as their holders share ownership.
bool TimeZoneRules::setLocal(std::string_view ianaId) {
    auto rules = find(ianaId);
    if (!rules) return false;
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.local = std::move(rules);
    return true;
}

CivilDateTime toLocalCivil(int64_t utcMicros) {
    return TimeZoneRules::local()->toCivil(utcMicros);
}

int64_t fromLocalCivil(const CivilDateTime& civil) {
    return TimeZoneRules::local()->fromCivil(civil);
}

// Counts from the Unix epoch, the same zero as daysFromCivil. The system clock can be set back, so
// differences do not measure elapsed time reliably.
int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- ISO 8601 -----------------------------------------------------------------------------------------

int64_t IsoDateTime::utcMicros() const {
    // 12:00 at +02:00 is 10:00 UTC. Check hasZone first: the parser sets offsetSeconds neither for
    // "Z" nor for a text without a designator.
    return utcMicrosFromCivil(civil) - int64_t{offsetSeconds} * kMicrosPerSecond;
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// 64-bit microseconds reach about 292,277 years either side of 1970; year -290,000 lies 291,970
// years before it, which still fits.
constexpr int64_t kMaxIsoYear = 290'000;

// Reads exactly n digits at pos.
bool readDigits(std::string_view s, size_t& pos, size_t n, int64_t& out) {
    // On failure neither pos nor out changes; parseIso8601 relies on this to leave an absent
    // minute or second at 0.
    if (pos + n > s.size()) return false;
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!isDigit(s[pos + i])) return false;
        v = v * 10 + (s[pos + i] - '0');
    }
    pos += n;
    out = v;
    return true;
}

}  // namespace

std::optional<IsoDateTime> parseIso8601(std::string_view s) {
    size_t pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }
    // Year: 4 to 6 digits, followed by an optional '-' and two month digits. Greedy with back-off, as a
    // regular expression would: with "20240315" the year is the first four digits.
    size_t digits = 0;
    while (pos + digits < s.size() && isDigit(s[pos + digits])) ++digits;
    std::optional<IsoDateTime> best;
    // "20240315" fails with six digits (month 15, no day) and with five (month 31, one digit
    // left), then reads as 2024-03-15 with four. Each `continue` below rejects one year length and
    // tries the next shorter; fewer than four digits never enter the loop.
    for (size_t yearLen = std::min<size_t>(6, digits); yearLen >= 4; --yearLen) {
        size_t p = pos;
        int64_t year = 0, month = 0, day = 0;
        readDigits(s, p, yearLen, year);
        if (p < s.size() && s[p] == '-') ++p;
        if (!readDigits(s, p, 2, month)) continue;
        if (p < s.size() && s[p] == '-') ++p;
        if (!readDigits(s, p, 2, day)) continue;
        IsoDateTime cand;
        cand.civil.year = negative ? -year : year;
        cand.civil.month = static_cast<int>(month);
        cand.civil.day = static_cast<int>(day);
        if (p < s.size()) {
            if (s[p] != ' ' && s[p] != 'T' && s[p] != 't') continue;
            ++p;
            int64_t hour = 0, minute = 0, second = 0;
            if (!readDigits(s, p, 2, hour)) continue;
            cand.hasTime = true;
            // Minutes and seconds are tried on a copy of the position, so "T12" is a whole time,
            // while in "T12:" the colon stays unread and the final length check refuses the text.
            size_t q = p;
            if (q < s.size() && s[q] == ':') ++q;
            if (readDigits(s, q, 2, minute)) {
                p = q;
                q = p;
                if (q < s.size() && s[q] == ':') ++q;
                if (readDigits(s, q, 2, second)) {
                    p = q;
                    if (p < s.size() && (s[p] == '.' || s[p] == ',') && p + 1 < s.size() &&
                        isDigit(s[p + 1])) {
                        ++p;
                        int micro = 0;
                        size_t n = 0;
                        while (p < s.size() && isDigit(s[p])) {
                            // Digits past the sixth are read but dropped, not rounded: ".1234567"
                            // gives 123456. The loop below fills up short fractions, so ".5" gives
                            // 500000.
                            if (n < 6) micro = micro * 10 + (s[p] - '0');
                            ++n;
                            ++p;
                        }
                        for (; n < 6; ++n) micro *= 10;
                        cand.civil.microsecond = micro;
                    }
                }
            }
            cand.civil.hour = static_cast<int>(hour);
            cand.civil.minute = static_cast<int>(minute);
            cand.civil.second = static_cast<int>(second);
            // Zone designator, optionally after one space.
            if (p < s.size()) {
                // The space counts only when a designator follows; otherwise p stays before it and
                // a trailing space makes the text invalid.
                size_t z = p;
                if (s[z] == ' ') ++z;
                if (z < s.size() && (s[z] == 'Z' || s[z] == 'z')) {
                    cand.hasZone = true;
                    p = z + 1;
                } else if (z < s.size() && (s[z] == '+' || s[z] == '-')) {
                    const bool neg = s[z] == '-';
                    ++z;
                    int64_t oh = 0, om = 0;
                    if (!readDigits(s, z, 2, oh)) continue;
                    size_t w = z;
                    if (w < s.size() && s[w] == ':') ++w;
                    if (readDigits(s, w, 2, om)) z = w;
                    if (oh > 23 || om > 59) continue;
                    cand.hasZone = true;
                    // "-0530" gives -(5 * 3600 + 30 * 60) = -19800 seconds.
                    cand.offsetSeconds = static_cast<int32_t>((oh * 3600 + om * 60) * (neg ? -1 : 1));
                    p = z;
                }
            }
        }
        if (p != s.size()) continue;
        // Beyond this, the instant would not fit in 64-bit microseconds.
        if (year > kMaxIsoYear) continue;
        if (!isValidCivil(cand.civil.year, cand.civil.month, cand.civil.day, cand.civil.hour,
                          cand.civil.minute, cand.civil.second)) {
            continue;
        }
        best = cand;
        break;
    }
    return best;
}

std::string_view englishMonthName(int month) {
    static constexpr std::string_view kNames[] = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
    return month >= 1 && month <= 12 ? kNames[month - 1] : std::string_view{};
}

std::string_view englishMonthAbbreviation(int month) {
    static constexpr std::string_view kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? kNames[month - 1] : std::string_view{};
}

// Takes each day as exactly 24 hours, so "P1DT2H" is 26 hours whatever the zone does;
// addNominalDuration follows the wall clock instead.
std::optional<int64_t> parseIcsDuration(std::string_view text) {
    const std::optional<NominalDuration> parts = parseIcsNominalDuration(text);
    if (!parts) return std::nullopt;
    return exactMicros(*parts);
}

std::optional<int64_t> exactMicros(const NominalDuration& duration) {
    int64_t days = 0;
    int64_t sum = 0;
    // The parser lets through far more days than fit: beyond 106,751,991 days the product
    // overflows, and the answer is nullopt.
    if (__builtin_mul_overflow(duration.days, kMicrosPerDay, &days) ||
        __builtin_add_overflow(days, duration.micros, &sum))
        return std::nullopt;
    return sum;
}

// Days move the wall clock, the rest is exact time added afterwards. With a change from +1 h to +2
// h at 01:00 UTC in between, noon plus one day starts at 11:00 UTC and ends at 10:00 UTC the next
// day: 23 hours later, but again noon. Without days the offset function is not called. Overflow
// gives nullopt.
std::optional<int64_t> addNominalDuration(int64_t start, const NominalDuration& duration,
                                          const std::function<int32_t(int64_t)>& offsetSecondsAt) {
    int64_t shift = 0;
    int64_t end = start;
    if (duration.days != 0) {
        if (__builtin_mul_overflow(duration.days, kMicrosPerDay, &shift)) return std::nullopt;
        const int64_t startOffset = int64_t{offsetSecondsAt(start)} * kMicrosPerSecond;
        int64_t wall = 0;
        if (__builtin_add_overflow(start, startOffset, &wall) || __builtin_add_overflow(wall, shift, &wall))
            return std::nullopt;
        // The offsets that hold a day before and a day after that wall-clock time: the first that is
        // consistent wins, so a repeated time takes its first occurrence; in a skipped hour neither is, and
        // the one before applies.
        int64_t probe = 0;
        if (__builtin_sub_overflow(wall, startOffset, &probe) ||
            __builtin_sub_overflow(probe, kMicrosPerDay, &probe))
            return std::nullopt;
        const int64_t before = int64_t{offsetSecondsAt(probe)} * kMicrosPerSecond;
        if (__builtin_add_overflow(probe, 2 * kMicrosPerDay, &probe)) return std::nullopt;
        const int64_t after = int64_t{offsetSecondsAt(probe)} * kMicrosPerSecond;
        end = wall - before;
        // In the example above, 11:00 UTC does not have the offset +1 h it was computed with,
        // while 10:00 UTC does have +2 h, so the later offset is taken.
        if (int64_t{offsetSecondsAt(end)} * kMicrosPerSecond != before &&
            int64_t{offsetSecondsAt(wall - after)} * kMicrosPerSecond == after)
            end = wall - after;
    }
    if (__builtin_add_overflow(end, duration.micros, &end)) return std::nullopt;
    return end;
}

// Days and exact time are kept apart: "P1W2DT3H" gives 9 days and 10,800 seconds in microseconds.
// Units may come in any order on their side of the T, and repeated ones add up.
std::optional<NominalDuration> parseIcsNominalDuration(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || (text[0] != 'P' && text[0] != 'p')) return std::nullopt;
    text.remove_prefix(1);
    bool inTime = false;
    bool any = false;
    int64_t days = 0;
    int64_t seconds = 0;
    while (!text.empty()) {
        if (text[0] == 'T' || text[0] == 't') {
            if (inTime) return std::nullopt;
            inTime = true;
            text.remove_prefix(1);
            continue;
        }
        int64_t n = 0;
        size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            // Tested before the next digit is appended, so n cannot overflow however long the
            // number is.
            if (n > 1'000'000'000) return std::nullopt;  // beyond any calendar
            n = n * 10 + (text[digits] - '0');
            ++digits;
        }
        // Refuses both a unit without a number and a number without a unit, as in "P5";
        // text[digits] below is therefore within the text.
        if (digits == 0 || digits == text.size()) return std::nullopt;
        const char unit = static_cast<char>(text[digits] & ~0x20);
        int64_t scale = 0;
        if (!inTime && unit == 'W') days += 7 * n;
        if (!inTime && unit == 'D') days += n;
        if (inTime && unit == 'H') scale = 3'600;
        if (inTime && unit == 'M') scale = 60;
        if (inTime && unit == 'S') scale = 1;
        // The same letter depends on its side of the T: "PT1M" is a minute, while "P1M" is
        // refused, as a month has no fixed length in days. Weeks and days after the T are refused
        // as well.
        if (scale == 0 && (inTime || (unit != 'W' && unit != 'D'))) return std::nullopt;
        seconds += n * scale;
        // Each part is at most 10^10; past these (some 30,000 years) the sums would soon overflow, and the
        // seconds' microseconds with them.
        if (days > 1'000'000'000'000 || seconds > 1'000'000'000'000) return std::nullopt;
        any = true;
        text.remove_prefix(digits + 1);
    }
    // "P" and "PT" alone name no amount and are not read as zero; "PT0S" is.
    if (!any) return std::nullopt;
    NominalDuration d{days, seconds * kMicrosPerSecond};
    // The sign applies to both parts: "-P1DT1H" goes back a day and an hour. The limits above keep
    // the negation from overflowing.
    if (negative) d = {-d.days, -d.micros};
    return d;
}

}  // namespace zentrova
