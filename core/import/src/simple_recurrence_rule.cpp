#include "simple_recurrence_rule.h"

#include <algorithm>

namespace zentrova {

namespace {

// The most days one period can give: a year by month day, each day in each of 12 months.
constexpr int kMaxDaysPerPeriod = 12 * 31 + 8;
// Hourly and shorter rules step through their grid, skipping whole days, hours and minutes that their parts
// rule out; a rule that takes more steps than this without ending gives up (counted as runaway), and so
// does one that has gone the second many steps without an occurrence (parts that can hardly ever meet).
constexpr size_t kMaxSubDailySteps = 5'000'000;
constexpr size_t kMaxStepsWithoutOccurrence = 1'000'000;
// A step longer than this (ten thousand years, counted in the shortest months and years) reaches past every
// date a range can hold: such a rule has no second occurrence.
constexpr int64_t kLongestStepSeconds = int64_t{10'000} * 366 * 86'400;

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

int64_t unitSeconds(icalrecurrencetype_frequency freq) {
    switch (freq) {
        case ICAL_SECONDLY_RECURRENCE:
            return 1;
        case ICAL_MINUTELY_RECURRENCE:
            return 60;
        case ICAL_HOURLY_RECURRENCE:
            return 3600;
        case ICAL_DAILY_RECURRENCE:
            return 86'400;
        case ICAL_WEEKLY_RECURRENCE:
            return 7 * 86'400;
        case ICAL_MONTHLY_RECURRENCE:
            return 28 * 86'400;
        case ICAL_YEARLY_RECURRENCE:
            return 365 * 86'400;
        default:
            return 0;
    }
}

bool isSubDaily(icalrecurrencetype_frequency freq) {
    return freq == ICAL_HOURLY_RECURRENCE || freq == ICAL_MINUTELY_RECURRENCE ||
           freq == ICAL_SECONDLY_RECURRENCE;
}

// A month day of the list (negative: from the month's end) in a month of `length` days, or 0.
int dayInMonth(int listed, int length) {
    const int day = listed > 0 ? listed : length + 1 + listed;
    return day >= 1 && day <= length ? day : 0;
}

int64_t ceilDiv(int64_t a, int64_t b) {
    return -floorDiv(-a, b);
}

}  // namespace

SimpleRecurrenceRule::SimpleRecurrenceRule(const icalrecurrencetype& rule, int64_t interval,
                                           const CivilDateTime& start, bool isDate)
    : _freq(rule.freq),
      _interval(interval),
      _count(rule.count),
      _start(start),
      _isDate(isDate),
      _startDay(daysFromCivil(start.year, start.month, start.day)) {
    if (!icaltime_is_null_time(rule.until)) {
        _hasUntil = true;
        _untilIsDate = rule.until.is_date != 0;
        _untilNaive =
            utcMicrosFromCivil(CivilDateTime{rule.until.year, rule.until.month, rule.until.day,
                                             rule.until.hour, rule.until.minute, rule.until.second, 0});
    }
    if (rule.week_start != ICAL_NO_WEEKDAY) _weekStart = weekdayFromIcal(rule.week_start);
    if (_interval < 1 || rule.rscale || unitSeconds(_freq) == 0) return;
    if (_interval > kLongestStepSeconds / unitSeconds(_freq)) {
        // Whatever its other parts say, only the start is left.
        _beyondRange = true;
        _applies = true;
        return;
    }
    if (isSubDaily(_freq)) {
        _applies = !_isDate && _checkSubDailyShape(rule);
        return;
    }
    const size_t days = entries(rule.by_day, ICAL_BY_DAY_SIZE);
    const size_t weekNumbers = entries(rule.by_week_no, ICAL_BY_WEEKNO_SIZE);
    const size_t monthDays = entries(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    _applies =
        _checkShape() && entries(rule.by_second, ICAL_BY_SECOND_SIZE) == 0 &&
        entries(rule.by_minute, ICAL_BY_MINUTE_SIZE) == 0 && entries(rule.by_hour, ICAL_BY_HOUR_SIZE) == 0 &&
        entries(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) == 0 &&
        entries(rule.by_month, ICAL_BY_MONTH_SIZE) == 0 && entries(rule.by_set_pos, ICAL_BY_SETPOS_SIZE) == 0;
    // Weeks of the year or days of every month, each alone: yearly rules only. Weekdays without an ordinal
    // narrow the days of every month (the second Monday as BYDAY=MO;BYMONTHDAY=8,...,14), which libical
    // looks for in the start's month only.
    if (weekNumbers != 0 || monthDays != 0) {
        _applies = _applies && _freq == ICAL_YEARLY_RECURRENCE && (weekNumbers == 0 || monthDays == 0) &&
                   (days == 0 || weekNumbers == 0);
        for (size_t i = 0; i < days && _applies; ++i) {
            const int weekday = weekdayFromIcal(icalrecurrencetype_day_day_of_week(rule.by_day[i]));
            _applies = icalrecurrencetype_day_position(rule.by_day[i]) == 0 && weekday >= 0 && weekday <= 6;
            if (_applies) _weekdayMask |= uint32_t{1} << weekday;
        }
        for (size_t i = 0; i < weekNumbers && _applies; ++i) {
            const int week = rule.by_week_no[i];
            _applies = week != 0 && week >= -53 && week <= 53;
            _weekNumbers.push_back(week);
        }
        for (size_t i = 0; i < monthDays && _applies; ++i) {
            const int day = rule.by_month_day[i];
            _applies = day != 0 && day >= -31 && day <= 31;
            _monthDays.push_back(day);
        }
        return;
    }
    if (!_applies) return;
    const int startWeekday = weekdayOf(_startDay);
    switch (_freq) {
        case ICAL_DAILY_RECURRENCE:
        case ICAL_YEARLY_RECURRENCE:
            _applies = days == 0;
            break;
        case ICAL_WEEKLY_RECURRENCE: {
            bool seen[7] = {};
            for (size_t i = 0; i < days && _applies; ++i) {
                if (icalrecurrencetype_day_position(rule.by_day[i]) != 0) _applies = false;
                const int weekday = weekdayFromIcal(icalrecurrencetype_day_day_of_week(rule.by_day[i]));
                if (weekday < 0 || weekday > 6) _applies = false;
                if (!_applies) break;
                seen[weekday] = true;
            }
            if (days == 0) seen[startWeekday] = true;
            for (int i = 0; i < 7; ++i) {
                const int weekday = (_weekStart + i) % 7;
                if (seen[weekday]) _weekdays[_weekdayCount++] = weekday;
            }
            break;
        }
        case ICAL_MONTHLY_RECURRENCE:
            if (days == 0) break;
            _position = icalrecurrencetype_day_position(rule.by_day[0]);
            _positionWeekday = weekdayFromIcal(icalrecurrencetype_day_day_of_week(rule.by_day[0]));
            _applies = days == 1 && _position != 0 && _position >= -5 && _position <= 5 &&
                       _positionWeekday >= 0 && _positionWeekday <= 6;
            break;
        default:
            break;
    }
}

bool SimpleRecurrenceRule::_checkShape() {
    return _freq == ICAL_DAILY_RECURRENCE || _freq == ICAL_WEEKLY_RECURRENCE ||
           _freq == ICAL_MONTHLY_RECURRENCE || _freq == ICAL_YEARLY_RECURRENCE;
}

bool SimpleRecurrenceRule::_checkSubDailyShape(const icalrecurrencetype& rule) {
    // Parts that narrow the grid only; BYMINUTE of an hourly rule and every BYSECOND add times to each step,
    // which is libical's to work out.
    if (entries(rule.by_second, ICAL_BY_SECOND_SIZE) != 0 ||
        entries(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) != 0 ||
        entries(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) != 0) {
        return false;
    }
    const size_t minutes = entries(rule.by_minute, ICAL_BY_MINUTE_SIZE);
    if (_freq == ICAL_HOURLY_RECURRENCE && minutes != 0) return false;
    for (size_t i = 0; i < minutes; ++i) {
        if (rule.by_minute[i] < 0 || rule.by_minute[i] > 59) return false;
        _minuteMask |= uint64_t{1} << rule.by_minute[i];
    }
    for (size_t i = 0, n = entries(rule.by_hour, ICAL_BY_HOUR_SIZE); i < n; ++i) {
        if (rule.by_hour[i] < 0 || rule.by_hour[i] > 23) return false;
        _hourMask |= uint32_t{1} << rule.by_hour[i];
    }
    for (size_t i = 0, n = entries(rule.by_month, ICAL_BY_MONTH_SIZE); i < n; ++i) {
        const int month = icalrecurrencetype_month_month(rule.by_month[i]);
        if (icalrecurrencetype_month_is_leap(rule.by_month[i]) || month < 1 || month > 12) return false;
        _monthMask |= uint32_t{1} << month;
    }
    for (size_t i = 0, n = entries(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE); i < n; ++i) {
        const int day = rule.by_month_day[i];
        if (day == 0 || day < -31 || day > 31) return false;
        _monthDays.push_back(day);
    }
    for (size_t i = 0, n = entries(rule.by_day, ICAL_BY_DAY_SIZE); i < n; ++i) {
        const int weekday = weekdayFromIcal(icalrecurrencetype_day_day_of_week(rule.by_day[i]));
        if (icalrecurrencetype_day_position(rule.by_day[i]) != 0 || weekday < 0 || weekday > 6) return false;
        _weekdayMask |= uint32_t{1} << weekday;
    }
    // Each step is a set of one: only its first (or last) is there to pick.
    const size_t positions = entries(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
    _noneBySetPos = positions != 0 && std::none_of(rule.by_set_pos, rule.by_set_pos + positions,
                                                   [](short p) { return p == 1 || p == -1; });
    _stepSeconds = _interval * unitSeconds(_freq);
    return true;
}

int SimpleRecurrenceRule::_daysOfPeriod(int64_t k, int64_t* out) const {
    switch (_freq) {
        case ICAL_DAILY_RECURRENCE:
            out[0] = _startDay + k * _interval;
            return 1;
        case ICAL_WEEKLY_RECURRENCE: {
            const int64_t weekStartDay =
                _startDay - (weekdayOf(_startDay) - _weekStart + 7) % 7 + 7 * k * _interval;
            for (int i = 0; i < _weekdayCount; ++i)
                out[i] = weekStartDay + (_weekdays[i] - _weekStart + 7) % 7;
            return _weekdayCount;
        }
        case ICAL_MONTHLY_RECURRENCE: {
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
                dayOfMonth = 1 + (_positionWeekday - first + 7) % 7 + 7 * (_position - 1);
            } else {
                const int last = weekdayOf(daysFromCivil(year, monthOfYear, length));
                dayOfMonth = length - (last - _positionWeekday + 7) % 7 - 7 * (-_position - 1);
            }
            if (dayOfMonth < 1 || dayOfMonth > length) return 0;
            out[0] = daysFromCivil(year, monthOfYear, dayOfMonth);
            return 1;
        }
        case ICAL_YEARLY_RECURRENCE: {
            const int64_t year = _start.year + k * _interval;
            if (!_weekNumbers.empty()) {
                // Week 1 is the first with at least four days of the year; the start's weekday in each week.
                auto firstWeek = [this](int64_t y) {
                    const int64_t newYear = daysFromCivil(y, 1, 1);
                    const int64_t before = (weekdayOf(newYear) - _weekStart + 7) % 7;
                    return newYear - before + (before > 3 ? 7 : 0);
                };
                const int64_t first = firstWeek(year);
                const int weeks = static_cast<int>((firstWeek(year + 1) - first) / 7);
                const int64_t offset = (weekdayOf(_startDay) - _weekStart + 7) % 7;
                int n = 0;
                for (int listed : _weekNumbers) {
                    const int week = listed > 0 ? listed : weeks + 1 + listed;
                    if (week >= 1 && week <= weeks) out[n++] = first + 7 * (week - 1) + offset;
                }
                std::sort(out, out + n);
                return static_cast<int>(std::unique(out, out + n) - out);
            }
            if (!_monthDays.empty()) {
                int n = 0;
                for (int month = 1; month <= 12; ++month) {
                    const int length = daysInMonth(year, month);
                    for (int listed : _monthDays) {
                        const int day = dayInMonth(listed, length);
                        if (day == 0) continue;
                        const int64_t date = daysFromCivil(year, month, day);
                        if (_weekdayMask == 0 || (_weekdayMask >> weekdayOf(date)) & 1) out[n++] = date;
                    }
                }
                std::sort(out, out + n);
                return static_cast<int>(std::unique(out, out + n) - out);
            }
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

bool SimpleRecurrenceRule::_dayPasses(int64_t day) const {
    if (_weekdayMask != 0 && !(_weekdayMask & (uint32_t{1} << weekdayOf(day)))) return false;
    if (_monthMask == 0 && _monthDays.empty()) return true;
    int64_t y = 0;
    int m = 0, d = 0;
    civilFromDays(day, y, m, d);
    if (_monthMask != 0 && !(_monthMask & (uint32_t{1} << m))) return false;
    if (_monthDays.empty()) return true;
    const int length = daysInMonth(y, m);
    return std::any_of(_monthDays.begin(), _monthDays.end(),
                       [&](int listed) { return dayInMonth(listed, length) == d; });
}

bool SimpleRecurrenceRule::_startIsOccurrence() const {
    if (isSubDaily(_freq)) {
        return !_noneBySetPos && _dayPasses(_startDay) &&
               (_hourMask == 0 || (_hourMask >> _start.hour) & 1) &&
               (_minuteMask == 0 || (_minuteMask >> _start.minute) & 1);
    }
    // The start lies in the first period, or (a week of the year that began in December) the second.
    int64_t days[kMaxDaysPerPeriod];
    for (int64_t k = 0; k < 2; ++k) {
        const int n = _daysOfPeriod(k, days);
        if (std::find(days, days + n, _startDay) != days + n) return true;
    }
    return false;
}

void SimpleRecurrenceRule::forEach(int64_t fromWall, int64_t toWall,
                                   const std::function<bool(const CivilDateTime&)>& accept,
                                   bool& runaway) const {
    if (!_applies || _beyondRange) return;
    if (isSubDaily(_freq)) {
        _forEachSubDaily(fromWall, toWall, accept, runaway);
        return;
    }
    const int64_t fromDay = floorDiv(fromWall, kMicrosPerDay);
    const int64_t timeOfDay =
        _isDate ? 0 : (int64_t{_start.hour} * 3600 + _start.minute * 60 + _start.second) * kMicrosPerSecond;
    // The start is the first occurrence, one of the rule's or not.
    int counted = _count > 0 && !_startIsOccurrence() ? 1 : 0;
    int64_t days[kMaxDaysPerPeriod];
    // A period without a day (no 5th Friday, no 29 February) is followed by one with a day within a few
    // years; a long run of empty ones means the rule has nothing more to give.
    int emptyPeriods = 0;
    for (int64_t k = _firstPeriodFrom(fromDay); emptyPeriods < 100; ++k) {
        const int n = _daysOfPeriod(k, days);
        emptyPeriods = n == 0 ? emptyPeriods + 1 : 0;
        for (int i = 0; i < n; ++i) {
            const int64_t day = days[i];
            if (day < _startDay) continue;
            const int64_t wall = day * kMicrosPerDay + timeOfDay;
            if (_hasUntil && (_untilIsDate ? day > floorDiv(_untilNaive, kMicrosPerDay) : wall > _untilNaive))
                return;
            if (_count > 0 && ++counted > _count) return;
            if (wall > toWall) return;
            if (wall < fromWall) continue;
            if (!accept(civilFromUtcMicros(wall))) return;
        }
    }
}

void SimpleRecurrenceRule::_forEachSubDaily(int64_t fromWall, int64_t toWall,
                                            const std::function<bool(const CivilDateTime&)>& accept,
                                            bool& runaway) const {
    if (_noneBySetPos) return;
    constexpr int64_t kHour = 3600 * kMicrosPerSecond;
    constexpr int64_t kMinute = 60 * kMicrosPerSecond;
    const int64_t step = _stepSeconds * kMicrosPerSecond;
    const int64_t startWall =
        _startDay * kMicrosPerDay +
        (int64_t{_start.hour} * 3600 + _start.minute * 60 + _start.second) * kMicrosPerSecond;
    const int64_t untilDay = floorDiv(_untilNaive, kMicrosPerDay);
    int counted = _count > 0 && !_startIsOccurrence() ? 1 : 0;
    // Without COUNT the grid is entered at its last point before the range: every point stays start + k
    // steps.
    int64_t k = _count == 0 && fromWall > startWall ? (fromWall - startWall) / step : 0;
    // The first point at or after `wall`.
    auto stepAt = [&](int64_t wall) { return std::max(k + 1, ceilDiv(wall - startWall, step)); };
    size_t sinceOccurrence = 0;
    for (size_t steps = 0;; ++steps, ++sinceOccurrence) {
        if (steps == kMaxSubDailySteps || sinceOccurrence == kMaxStepsWithoutOccurrence) {
            runaway = true;
            return;
        }
        int64_t wall = 0;
        if (__builtin_mul_overflow(k, step, &wall) || __builtin_add_overflow(wall, startWall, &wall)) return;
        if (wall > toWall) return;
        const int64_t day = floorDiv(wall, kMicrosPerDay);
        if (_hasUntil && (_untilIsDate ? day > untilDay : wall > _untilNaive)) return;
        if (!_dayPasses(day)) {
            k = stepAt((day + 1) * kMicrosPerDay);
            continue;
        }
        const int64_t sinceMidnight = wall - day * kMicrosPerDay;
        const int64_t hour = sinceMidnight / kHour;
        if (_hourMask != 0 && !((_hourMask >> hour) & 1)) {
            k = stepAt(day * kMicrosPerDay + (hour + 1) * kHour);
            continue;
        }
        const int64_t minute = sinceMidnight / kMinute % 60;
        if (_minuteMask != 0 && !((_minuteMask >> minute) & 1)) {
            k = stepAt(day * kMicrosPerDay + hour * kHour + (minute + 1) * kMinute);
            continue;
        }
        if (_count > 0 && ++counted > _count) return;
        if (wall >= fromWall && !accept(civilFromUtcMicros(wall))) return;
        sinceOccurrence = 0;
        ++k;
    }
}

}  // namespace zentrova
