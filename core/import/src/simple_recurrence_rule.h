#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <functional>

#include "zentrova/date_time.h"

namespace zentrova {

// The rules nearly every calendar uses (every n days, weeks on some weekdays, months on the start's day or
// on the n-th weekday, years on the start's date), iterated with day arithmetic. libical's iterator works out
// each occurrence through a general calendar engine, some hundred times slower, which a big calendar's
// thousands of series cannot afford on every change of the range; it still serves every other rule.
class SimpleRecurrenceRule {
public:
    SimpleRecurrenceRule(const icalrecurrencetype& rule, const CivilDateTime& start, bool isDate);

    // Whether the rule has one of the simple shapes (and, with COUNT, the start is one of its occurrences).
    bool applies() const { return _applies; }
    // Calls accept with each occurrence (a wall-clock time) from fromWall (naive micros) on, in order, until
    // it returns false or the rule ends. COUNT counts from the start.
    void forEach(int64_t fromWall, const std::function<bool(const CivilDateTime&)>& accept) const;

private:
    bool _checkShape();
    // The candidate days of period k, ascending; fewer than `out`'s room.
    int _daysOfPeriod(int64_t k, int64_t* out) const;
    int64_t _firstPeriodFrom(int64_t day) const;

    icalrecurrencetype_frequency _freq;
    int64_t _interval;
    int _count;
    bool _hasUntil = false;
    bool _untilIsDate = false;
    int64_t _untilNaive = 0;
    CivilDateTime _start;
    bool _isDate;
    int64_t _startDay;
    int _weekStart = 1;     // 0 = Sunday
    int _weekdays[7] = {};  // weekly: the weekdays (0 = Sunday), ascending from the week's start
    int _weekdayCount = 0;
    int _position = 0;  // monthly: n-th (negative: from the end) weekday
    int _positionWeekday = 0;
    bool _applies = false;
};

}  // namespace zentrova
