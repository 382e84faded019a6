/*
 * Works out the occurrences of simply shaped rules from day numbers. The constructor decides once
 * whether a rule qualifies and keeps what iteration needs. forEach then picks a first period, has
 * _daysOfPeriod compute the days of one period after another, and applies start, UNTIL, COUNT and
 * range to each day. Period k lies k * _interval days, weeks, months or years after the start's
 * own period, so it can be computed without the periods before it.
 */
#include "simple_recurrence_rule.h"

#include <algorithm>

namespace zentrova {

namespace {

// A full list has no end mark, so size must bound the walk; 0 means the rule leaves that part out.
size_t entries(const short* list, size_t size) {
    size_t n = 0;
    while (n < size && list[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
    return n;
}

// Days before 1970 need floorMod: day -5 gives floorMod(-1, 7) = 6, a Saturday, where % would give
// -1.
int weekdayOf(int64_t day) {
    return static_cast<int>(floorMod(day + 4, 7));  // 1970-01-01 was a Thursday; 0 = Sunday
}

// libical numbers weekdays from Sunday = 1.
int weekdayFromIcal(int icalWeekday) {
    return icalWeekday - 1;
}

}  // namespace

SimpleRecurrenceRule::SimpleRecurrenceRule(const icalrecurrencetype& rule, const CivilDateTime& start,
                                           bool isDate)
    : _freq(rule.freq),
      _interval(rule.interval),
      _count(rule.count),
      _start(start),
      _isDate(isDate),
      _startDay(daysFromCivil(start.year, start.month, start.day)) {
    if (!icaltime_is_null_time(rule.until)) {
        _hasUntil = true;
        _untilIsDate = rule.until.is_date != 0;
        // The fields are read as if they were UTC, the same scale as wall in forEach, so the two
        // compare without a zone.
        _untilNaive =
            utcMicrosFromCivil(CivilDateTime{rule.until.year, rule.until.month, rule.until.day,
                                             rule.until.hour, rule.until.minute, rule.until.second, 0});
    }
    if (rule.week_start != ICAL_NO_WEEKDAY) _weekStart = weekdayFromIcal(rule.week_start);
    // BYDAY is the one BY part let through here; the switch below checks it per frequency. An
    // _interval of at least 1 also keeps _firstPeriodFrom from dividing by zero.
    _applies =
        _checkShape() && _interval >= 1 && !rule.rscale &&
        entries(rule.by_second, ICAL_BY_SECOND_SIZE) == 0 &&
        entries(rule.by_minute, ICAL_BY_MINUTE_SIZE) == 0 && entries(rule.by_hour, ICAL_BY_HOUR_SIZE) == 0 &&
        entries(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) == 0 &&
        entries(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) == 0 &&
        entries(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) == 0 &&
        entries(rule.by_month, ICAL_BY_MONTH_SIZE) == 0 && entries(rule.by_set_pos, ICAL_BY_SETPOS_SIZE) == 0;
    if (!_applies) return;
    const size_t days = entries(rule.by_day, ICAL_BY_DAY_SIZE);
    const int startWeekday = weekdayOf(_startDay);
    switch (_freq) {
        case ICAL_DAILY_RECURRENCE:
        case ICAL_YEARLY_RECURRENCE:
            _applies = days == 0;
            break;
        case ICAL_WEEKLY_RECURRENCE: {
            bool startMatches = days == 0;
            bool seen[7] = {};
            for (size_t i = 0; i < days && _applies; ++i) {
                if (icalrecurrencetype_day_position(rule.by_day[i]) != 0) _applies = false;
                const int weekday = weekdayFromIcal(icalrecurrencetype_day_day_of_week(rule.by_day[i]));
                if (weekday < 0 || weekday > 6) _applies = false;
                if (!_applies) break;
                seen[weekday] = true;
                startMatches = startMatches || weekday == startWeekday;
            }
            if (days == 0) seen[startWeekday] = true;
            // Walking from the week's start sorts the days and drops repeats: with a Monday start,
            // SU,WE,WE is stored as 3, 0.
            for (int i = 0; i < 7; ++i) {
                const int weekday = (_weekStart + i) % 7;
                if (seen[weekday]) _weekdays[_weekdayCount++] = weekday;
            }
            // A start off the rule is an occurrence of its own (the caller adds it); without COUNT the rule's
            // days are the same either way, with COUNT libical decides what the start counts for.
            _applies = _applies && (startMatches || _count == 0);
            break;
        }
        case ICAL_MONTHLY_RECURRENCE:
            // _position stays 0, which _daysOfPeriod takes as the start's day of the month.
            if (days == 0) break;
            _position = icalrecurrencetype_day_position(rule.by_day[0]);
            _positionWeekday = weekdayFromIcal(icalrecurrencetype_day_day_of_week(rule.by_day[0]));
            _applies = days == 1 && _position != 0 && _position >= -5 && _position <= 5 &&
                       _positionWeekday >= 0 && _positionWeekday <= 6;
            if (_applies && _count > 0) {
                // Relies on _position and _positionWeekday being set above: with COUNT, the start
                // must be the very day the rule gives for its month.
                int64_t found[7];
                _applies = _daysOfPeriod(0, found) == 1 && found[0] == _startDay;
            }
            break;
        default:
            break;
    }
}

bool SimpleRecurrenceRule::_checkShape() {
    return _freq == ICAL_DAILY_RECURRENCE || _freq == ICAL_WEEKLY_RECURRENCE ||
           _freq == ICAL_MONTHLY_RECURRENCE || _freq == ICAL_YEARLY_RECURRENCE;
}

int SimpleRecurrenceRule::_daysOfPeriod(int64_t k, int64_t* out) const {
    switch (_freq) {
        case ICAL_DAILY_RECURRENCE:
            out[0] = _startDay + k * _interval;
            return 1;
        case ICAL_WEEKLY_RECURRENCE: {
            // Steps back to the first day of the start's week: with a Monday week start, a Sunday
            // start goes back (0 - 1 + 7) % 7 = 6 days.
            const int64_t weekStartDay =
                _startDay - (weekdayOf(_startDay) - _weekStart + 7) % 7 + 7 * k * _interval;
            for (int i = 0; i < _weekdayCount; ++i)
                out[i] = weekStartDay + (_weekdays[i] - _weekStart + 7) % 7;
            return _weekdayCount;
        }
        case ICAL_MONTHLY_RECURRENCE: {
            // Months are numbered through from year 0, so year ends need no special case: January
            // 2024 is 24288, and k = 1 with interval 1 gives 24289, which splits into 2024 and
            // month 2.
            const int64_t month = _start.year * 12 + (_start.month - 1) + k * _interval;
            const int64_t year = floorDiv(month, 12);
            const int monthOfYear = static_cast<int>(floorMod(month, 12)) + 1;
            const int length = daysInMonth(year, monthOfYear);
            if (_position == 0) {
                if (_start.day > length) return 0;  // no 31st in this month
                out[0] = daysFromCivil(year, monthOfYear, _start.day);
                return 1;
            }
            int dayOfMonth;
            if (_position > 0) {
                const int first = weekdayOf(daysFromCivil(year, monthOfYear, 1));
                // The second Tuesday of a month that begins on a Friday: 1 + (2 - 5 + 7) % 7 + 7 =
                // 12.
                dayOfMonth = 1 + (_positionWeekday - first + 7) % 7 + 7 * (_position - 1);
            } else {
                const int last = weekdayOf(daysFromCivil(year, monthOfYear, length));
                // The last Friday of a 30-day month that ends on a Sunday: 30 - (0 - 5 + 7) % 7 -
                // 0 = 28.
                dayOfMonth = length - (last - _positionWeekday + 7) % 7 - 7 * (-_position - 1);
            }
            if (dayOfMonth < 1 || dayOfMonth > length) return 0;
            out[0] = daysFromCivil(year, monthOfYear, dayOfMonth);
            return 1;
        }
        case ICAL_YEARLY_RECURRENCE: {
            const int64_t year = _start.year + k * _interval;
            if (_start.day > daysInMonth(year, _start.month)) return 0;  // 29 February in other years
            out[0] = daysFromCivil(year, _start.month, _start.day);
            return 1;
        }
        default:
            return 0;
    }
}

// Skips periods that end before the range, then backs up one for room, since forEach drops what
// comes too early. A daily rule from day 100 with interval 3, asked for day 110, gets 10 / 3 - 1 =
// 2: days 106 and 109 are dropped and 112 is the first accepted.
int64_t SimpleRecurrenceRule::_firstPeriodFrom(int64_t day) const {
    if (_count > 0 || day <= _startDay) return 0;  // COUNT counts from the start
    int64_t periods = 0;
    switch (_freq) {
        case ICAL_DAILY_RECURRENCE:
            periods = (day - _startDay) / _interval;
            break;
        case ICAL_WEEKLY_RECURRENCE:
            periods = (day - _startDay) / (7 * _interval);
            break;
        case ICAL_MONTHLY_RECURRENCE: {
            int64_t y = 0;
            int m = 0, d = 0;
            civilFromDays(day, y, m, d);
            periods = (y * 12 + m - (_start.year * 12 + _start.month)) / _interval;
            break;
        }
        case ICAL_YEARLY_RECURRENCE: {
            int64_t y = 0;
            int m = 0, d = 0;
            civilFromDays(day, y, m, d);
            periods = (y - _start.year) / _interval;
            break;
        }
        default:
            break;
    }
    return std::max<int64_t>(0, periods - 1);
}

void SimpleRecurrenceRule::forEach(int64_t fromWall,
                                   const std::function<bool(const CivilDateTime&)>& accept) const {
    if (!_applies) return;
    const int64_t fromDay = floorDiv(fromWall, kMicrosPerDay);
    const int64_t timeOfDay =
        _isDate ? 0 : (int64_t{_start.hour} * 3600 + _start.minute * 60 + _start.second) * kMicrosPerSecond;
    int counted = 0;
    int64_t days[7];
    // A period without a day (no 5th Friday, no 29 February) is followed by one with a day within a few
    // years; a long run of empty ones means the rule has nothing more to give.
    int emptyPeriods = 0;
    for (int64_t k = _firstPeriodFrom(fromDay); emptyPeriods < 100; ++k) {
        const int n = _daysOfPeriod(k, days);
        emptyPeriods = n == 0 ? emptyPeriods + 1 : 0;
        for (int i = 0; i < n; ++i) {
            const int64_t day = days[i];
            // The start's week can hold rule days before the start; they must go before the COUNT
            // check, or they would use it up.
            if (day < _startDay) continue;
            const int64_t wall = day * kMicrosPerDay + timeOfDay;
            if (_hasUntil && (_untilIsDate ? day > floorDiv(_untilNaive, kMicrosPerDay) : wall > _untilNaive))
                return;
            // Occurrences before the range count too, so this must precede the fromWall check:
            // with COUNT 3 and two occurrences before the range, one is left to accept.
            if (_count > 0 && ++counted > _count) return;
            if (wall < fromWall) continue;
            if (!accept(civilFromUtcMicros(wall))) return;
        }
    }
}

}  // namespace zentrova
