#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "zentrova/date_time.h"

namespace zentrova {

// The rules nearly every calendar uses (every n days, weeks on some weekdays, months on the start's day or
// on the n-th weekday, years on the start's date), iterated with day arithmetic. libical's iterator works out
// each occurrence through a general calendar engine, some hundred times slower, which a big calendar's
// thousands of series cannot afford on every change of the range; it still serves every other rule.
//
// It also takes the shapes libical gets wrong: hourly, minutely and secondly rules whose parts only narrow
// the grid of the start (libical drops the interval when BYHOUR is given), years by week number without
// weekdays (the start's weekday in that week) and years by month day without months (every month).
class SimpleRecurrenceRule {
public:
    // `interval` as written: libical keeps it in a short, which a large INTERVAL wraps round.
    SimpleRecurrenceRule(const icalrecurrencetype& rule, int64_t interval, const CivilDateTime& start,
                         bool isDate);

    // Whether the rule has one of the shapes above.
    bool applies() const { return _applies; }
    // Calls accept with each occurrence (a wall-clock time) from fromWall (naive micros) on, in order, until
    // it returns false, the rule ends or an occurrence would come after toWall. COUNT counts from the start,
    // which is the first occurrence also when it is none of the rule's. Sets runaway when an hourly or
    // shorter rule stepped too long without giving anything.
    void forEach(int64_t fromWall, int64_t toWall, const std::function<bool(const CivilDateTime&)>& accept,
                 bool& runaway) const;

private:
    bool _checkShape();
    bool _checkSubDailyShape(const icalrecurrencetype& rule);
    // The candidate days of period k, ascending; at most kMaxDaysPerPeriod.
    int _daysOfPeriod(int64_t k, int64_t* out) const;
    int64_t _firstPeriodFrom(int64_t day) const;
    bool _startIsOccurrence() const;
    void _forEachSubDaily(int64_t fromWall, int64_t toWall,
                          const std::function<bool(const CivilDateTime&)>& accept, bool& runaway) const;
    bool _dayPasses(int64_t day) const;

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
    std::vector<int> _weekNumbers;  // yearly: BYWEEKNO
    std::vector<int> _monthDays;    // yearly: BYMONTHDAY, in every month; hourly and shorter: a filter
    // Hourly and shorter: the step, and the parts that narrow it (bit sets; empty = any).
    int64_t _stepSeconds = 0;
    uint32_t _monthMask = 0;    // bit m for month m
    uint32_t _weekdayMask = 0;  // bit w for weekday w (0 = Sunday)
    uint32_t _hourMask = 0;
    uint64_t _minuteMask = 0;
    bool _noneBySetPos = false;  // BYSETPOS names no first or last of a one-candidate set
    // The interval puts the second occurrence past every date the range can hold.
    bool _beyondRange = false;
    bool _applies = false;
};

}  // namespace zentrova
