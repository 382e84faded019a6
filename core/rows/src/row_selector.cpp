#include "zentrova/row_selector.h"

#include <algorithm>
#include <limits>

#include "zentrova/attendee_fields.h"
#include "zentrova/calendar_name_cache.h"
#include "zentrova/date_time.h"
#include "zentrova/declared_end.h"
#include "zentrova/duplicate_merge.h"
#include "zentrova/log.h"
#include "zentrova/text_util.h"

namespace zentrova {

std::string formatElapsed(int64_t micros) {
    char buf[32];
    return std::string(buf, writeElapsedBetween(0, micros, buf));
}

std::vector<GridRow> RowSelector::select(RecordList& records, const OrderedSet<std::string>& calendars,
                                         const RowCriteria& criteria) {
    _attendeeRows.reset();
    _mergedRows.reset();
    _mergedCount = 0;
    _beganBeforeFrame.clear();
    if (calendars.empty()) {
        logLine("No selectedCalendars => returning empty list.");
        return {};
    }
    std::vector<GridRow> events = _applyFilters(records, calendars, criteria);
    if (criteria.mergeDuplicates) {
        MergedRows merged = mergeDuplicateRows(events);
        _mergedCount = merged.merged;
        _mergedRows = std::move(merged.owner);
        events = std::move(merged.rows);
    }
    if (!criteria.oneRowPerAttendee) return events;
    return _attendeeRowsOf(events);
}

std::vector<GridRow> RowSelector::_attendeeRowsOf(const std::vector<GridRow>& events) {
    // Counted first, so that the rows live in one block that never moves.
    size_t count = 0;
    std::vector<uint32_t> attendees(events.size());
    const EventRecord* last = nullptr;
    size_t lastCount = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        // The occurrences of a series come in runs: their record's attendees are counted once.
        const EventRecord* record = &events[i].record();
        if (record != last) {
            last = record;
            lastCount = std::min<size_t>(attendeeCount(record->find(keys::attendee)), AttendeeRow::kNone - 1);
        }
        attendees[i] = static_cast<uint32_t>(lastCount);
        count += std::max<size_t>(lastCount, 1);
    }
    auto rows = std::make_shared<std::vector<AttendeeRow>>();
    rows->reserve(count);
    std::vector<GridRow> result;
    result.reserve(count);
    for (size_t i = 0; i < events.size(); ++i) {
        if (attendees[i] == 0) {
            rows->push_back({events[i], AttendeeRow::kNone});
            result.emplace_back(&rows->back());
            continue;
        }
        for (uint32_t a = 0; a < attendees[i]; ++a) {
            rows->push_back({events[i], a});
            result.emplace_back(&rows->back());
        }
    }
    _attendeeRows = std::move(rows);
    return result;
}

std::vector<const EventRecord*> RowSelector::seriesToExpand(const RecordList& records,
                                                            const OrderedSet<std::string>& calendars,
                                                            const RowCriteria& criteria) {
    if (!criteria.expandRecurringEvents || calendars.empty()) return {};
    const auto [from, to] = expansionRange(criteria, *_clock);
    CalendarNameCache names;
    return _occurrences.pending(records, from, to, [&](const EventRecord& r) {
        const std::string& name = names.nameOf(r);
        return !name.empty() && calendars.contains(name);
    });
}

std::pair<int64_t, int64_t> expansionRange(const RowCriteria& criteria, const Clock& clock) {
    const std::optional<int64_t>& startDate = criteria.startDate;
    const std::optional<int64_t>& endDate = criteria.endDate;
    // A window open on one side (the command line's) ends where dates can still be written.
    static const int64_t kFirst = utcMicrosFromCivil(CivilDateTime{1, 1, 1, 0, 0, 0, 0});
    static const int64_t kLast = utcMicrosFromCivil(CivilDateTime{9999, 12, 31, 23, 59, 59, 0});
    // A day more before the window: an occurrence that began the evening before (a party until 02:00) is
    // counted by a summary for its part inside the window; the grid still selects by start.
    if (startDate && endDate) {
        const int64_t from = *startDate < kFirst + kMicrosPerDay ? kFirst : *startDate - kMicrosPerDay;
        return {std::clamp(from, kFirst, kLast), std::clamp(*endDate, kFirst, kLast)};
    }
    CivilDateTime day = toLocalCivil(clock.now());
    day.hour = day.minute = day.second = day.microsecond = 0;
    CivilDateTime from = day;
    CivilDateTime to = day;
    from.year -= 30;
    to.year += 1;
    // 29 February has no twin in most years.
    from.day = std::min(from.day, daysInMonth(from.year, from.month));
    to.day = std::min(to.day, daysInMonth(to.year, to.month));
    to.hour = 23;
    to.minute = 59;
    to.second = 59;
    return {fromLocalCivil(from), fromLocalCivil(to)};
}

std::pair<std::optional<int64_t>, std::optional<int64_t>> summaryFrame(const RowCriteria& criteria) {
    const std::optional<int64_t>& startDate = criteria.startDate;
    const std::optional<int64_t>& endDate = criteria.endDate;
    std::pair<std::optional<int64_t>, std::optional<int64_t>> frame;
    if (!startDate || !endDate) return frame;
    if (*startDate != std::numeric_limits<int64_t>::min()) frame.first = *startDate;
    if (*endDate != std::numeric_limits<int64_t>::max()) {
        // The last day counts to its midnight: the end is that day's 23:59:59.
        CivilDateTime last = toLocalCivil(*endDate);
        last.hour = last.minute = last.second = last.microsecond = 0;
        frame.second = fromLocalCivil(last) + int64_t{30} * 3600 * kMicrosPerSecond;
        CivilDateTime next = toLocalCivil(*frame.second);
        next.hour = next.minute = next.second = next.microsecond = 0;
        frame.second = fromLocalCivil(next);
    }
    return frame;
}

std::vector<GridRow> RowSelector::_applyFilters(RecordList& events, const OrderedSet<std::string>& calendars,
                                                const RowCriteria& criteria) {
    const std::optional<int64_t>& startDate = criteria.startDate;
    const std::optional<int64_t>& endDate = criteria.endDate;
    std::vector<GridRow> result;
    result.reserve(events.size());
    const bool window = criteria.hasWindow();
    // Whether the last calendar text seen is selected, keyed by the bytes it points to.
    CalendarNameCache names;
    bool selected = false;
    // The values the checks read, found in one pass over the entries (the first entry of a key counts, as
    // with find).
    struct Found {
        const Value* cal = nullptr;
        const Value* start = nullptr;
        const Value* end = nullptr;
        const Value* allday = nullptr;
        const Value* att = nullptr;
        const Value* current = nullptr;
    };
    auto find = [](const EventRecord& record) {
        Found f;
        for (const auto& entry : record) {
            const Value** slot = nullptr;
            switch (entry.key().id()) {
                case keys::xWrCalname.id():
                    slot = &f.cal;
                    break;
                case keys::dtstart.id():
                    slot = &f.start;
                    break;
                case keys::dtend.id():
                    slot = &f.end;
                    break;
                case keys::allday.id():
                    slot = &f.allday;
                    break;
                case keys::attendee.id():
                    slot = &f.att;
                    break;
                case keys::duration.id():
                    slot = &f.current;
                    break;
                default:
                    continue;
            }
            if (!*slot) *slot = &entry.value();
        }
        return f;
    };
    // The checks that do not depend on the row's times: calendar, all-day, participants.
    auto passesTimeless = [&](const Found& f) {
        // 1. Calendar.
        const std::string& name = names.nameOf(f.cal);
        if (!names.sameAsBefore()) selected = !name.empty() && calendars.contains(name);
        if (!selected) return false;
        // 3. All-day.
        if (!criteria.includeAllDayEvents) {
            if (f.allday && f.allday->isFlag() && f.allday->flagValue()) return false;
        }
        // 4. Participants.
        if (criteria.onlyEventsWithParticipants) {
            if (!f.att || f.att->isNone()) return false;
            if (f.att->isList() && f.att->listSize() == 0) return false;
            if (f.att->isText() && trim(f.att->asText()).empty()) return false;
        }
        return true;
    };
    // 2. Window: only date-time starts count; a text or none start counts as having no date.
    auto inWindow = [&](const Value* start) {
        if (!window) return true;
        if (!start || !start->isDateTime()) return false;
        return start->micros() >= *startDate && start->micros() <= *endDate;
    };
    // Whether a row that starts before the window lasts into it: its end, its declared length, or a date's
    // day.
    auto lastsIntoWindow = [&](int64_t start, const Value* end, const EventRecord& record,
                               const Value* allday) {
        if (start >= *startDate) return false;
        if (end && end->isDateTime()) return end->micros() > *startDate;
        if (declaredDuration(record)) {
            const std::optional<int64_t> declared = declaredEnd(record, start);
            return declared && *declared > *startDate;
        }
        const bool date = allday && allday->isFlag() && allday->flagValue();
        return date && start > *startDate - kMicrosPerDay;
    };
    auto consider = [&](EventRecord& record) {
        const Found f = find(record);
        if (!passesTimeless(f)) return;
        if (!inWindow(f.start)) {
            if (window && f.start && f.start->isDateTime() &&
                lastsIntoWindow(f.start->micros(), f.end, record, f.allday))
                _beganBeforeFrame.emplace_back(&record);
            return;
        }
        // 5. Elapsed time, rewritten on every run (unchanged texts are left as they are).
        const std::string_view text = durationText(f.start, f.end);
        if (!f.current || !f.current->isText() || f.current->asText() != text) {
            record.setPooledText(keys::duration, text);
        }
        result.emplace_back(&record);
    };
    if (!criteria.expandRecurringEvents) {
        // Occurrences are kept for the next tick only while they are shown: a decade of them is memory
        // the unexpanded table should not hold.
        if (_occurrences.release()) _releasedOccurrences = true;
        for (EventRecord& record : events) consider(record);
        return result;
    }
    // Series are replaced by their occurrences before the other tests; those of calendars not shown are not
    // expanded at all, since none of their occurrences could pass. An occurrence shares everything but its
    // times with its source, so the source's checks are made once for its run of occurrences.
    const auto [from, to] = expansionRange(criteria, *_clock);
    CalendarNameCache seriesNames;
    const auto wanted = [&](const EventRecord& r) {
        const std::string& name = seriesNames.nameOf(r);
        return !name.empty() && calendars.contains(name);
    };
    // Many series still to expand (the command line, or a screen without a worker): on two cores at once.
    const std::vector<const EventRecord*> pending = _occurrences.pending(events, from, to, wanted);
    if (pending.size() > 1)
        _occurrences.adopt(_occurrences.expandPending(pending, [](size_t, size_t) { return true; }));
    const std::vector<GridRow> expanded = _occurrences.expand(events, from, to, wanted);
    const EventRecord* lastSource = nullptr;
    bool sourcePasses = false;
    const Value* sourceStart = nullptr;
    for (const GridRow& row : expanded) {
        const Occurrence* occurrence = row.occurrence();
        if (!occurrence) {
            consider(const_cast<EventRecord&>(row.record()));
            lastSource = nullptr;
            continue;
        }
        if (occurrence->source != lastSource) {
            lastSource = occurrence->source;
            const Found f = find(*lastSource);
            sourcePasses = passesTimeless(f);
            sourceStart = f.start;
        }
        if (!sourcePasses) continue;
        if (window) {
            const std::optional<Value> start =
                GridRow::occurrenceValue(*occurrence, keys::dtstart, sourceStart);
            if (!inWindow(start ? &*start : nullptr)) {
                if (start && start->isDateTime() && start->micros() < *startDate) {
                    const EventRecord& source = *occurrence->source;
                    const std::optional<Value> end =
                        GridRow::occurrenceValue(*occurrence, keys::dtend, source.find(keys::dtend));
                    if (lastsIntoWindow(start->micros(), end ? &*end : nullptr, source,
                                        source.find(keys::allday)))
                        _beganBeforeFrame.push_back(row);
                }
                continue;
            }
        }
        result.push_back(row);
    }
    return result;
}

}  // namespace zentrova
