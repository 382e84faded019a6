#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zentrova/clock.h"
#include "zentrova/event_record.h"
#include "zentrova/grid_row.h"
#include "zentrova/occurrence_cache.h"
#include "zentrova/ordered_set.h"
#include "zentrova/record_list.h"

namespace zentrova {

// What decides which rows are shown, apart from the calendars ticked: the time frame, the filter options
// and the shape of the rows.
struct RowCriteria {
    std::optional<int64_t> startDate;  // instants, microseconds; the window needs both ends
    std::optional<int64_t> endDate;
    bool includeAllDayEvents = true;
    bool onlyEventsWithParticipants = false;
    bool expandRecurringEvents = false;
    // Events held by more than one file, calendar or the store are shown once (mergeDuplicateRows).
    bool mergeDuplicates = false;
    // One row per attendee of each shown event (an event without attendees keeps one row) instead of one
    // per event.
    bool oneRowPerAttendee = false;

    bool hasWindow() const { return startDate.has_value() && endDate.has_value(); }
    bool operator==(const RowCriteria&) const = default;
};

// With expandRecurringEvents: the range the occurrences are taken from, the window (from a day before its
// start, for the occurrences that last into it) when one is set, else from 30 years before to 1 year after
// the clock's today (local days, so that it stays put all day long).
std::pair<int64_t, int64_t> expansionRange(const RowCriteria& criteria, const Clock& clock);
// The time frame a summary counts: from the window's start up to the midnight that ends its last day; an
// open side (the command line's one-sided window) is nullopt, as is everything without a window.
std::pair<std::optional<int64_t>, std::optional<int64_t>> summaryFrame(const RowCriteria& criteria);

// The rows stage: chooses the shown rows of the imported records — the calendars ticked and the filter,
// series replaced by their occurrences (kept in an OccurrenceCache from one run to the next), duplicates
// merged, events split into their attendees' rows — in that order. A new kind of row is made here.
class RowSelector {
public:
    // `clock` says what "today" is; it must outlive the selector.
    explicit RowSelector(const Clock& clock) : _clock(&clock) {}
    RowSelector(const RowSelector&) = delete;
    RowSelector& operator=(const RowSelector&) = delete;

    // The shown rows: the records themselves (not copies), each with its "duration" written, and, with
    // expandRecurringEvents, the occurrences of series in their place (valid until the next call; see
    // occurrenceOwners()). Duplicates are merged before an event is split into its attendees' rows, so that
    // each attendee of a merged event keeps a row.
    std::vector<GridRow> select(RecordList& records, const OrderedSet<std::string>& calendars,
                                const RowCriteria& criteria);

    // Of the last run with a window: the rows that passed every other filter, began before the window and
    // last into it. The grid selects by start and leaves them out; a summary counts their part inside the
    // frame. Unmerged and one row per event.
    const std::vector<GridRow>& rowsBeganBeforeFrame() const { return _beganBeforeFrame; }
    // What keeps the occurrences of the last run alive (they are not in the records).
    std::vector<std::shared_ptr<const void>> occurrenceOwners() const { return _occurrences.owners(); }
    // What keeps the attendee rows of the last run alive; null without them.
    std::shared_ptr<const void> attendeeRowOwner() const { return _attendeeRows; }
    // What keeps the merged copies of the last run alive (null when none was needed), and how many rows it
    // left out.
    std::shared_ptr<const void> mergedRowOwner() const { return _mergedRows; }
    size_t mergedDuplicateCount() const { return _mergedCount; }
    // What the last expanding run cut at the cap and the rules it left out as not valid.
    std::string occurrenceCapNotice() const {
        return OccurrenceCache::capNotice(_occurrences.cappedSeries());
    }
    const std::vector<std::string>& ignoredRecurrenceRules() const { return _occurrences.ignoredRules(); }
    // Whether a run since the last call let go of expanded occurrences (the caller can then hand the memory
    // back once nothing shows them any more).
    bool takeReleasedOccurrences() { return std::exchange(_releasedOccurrences, false); }

    // Expansion on a worker: the series the next run would have to expand, expanding them (on any thread,
    // while nothing else touches the records or the selector), and taking the result in.
    std::vector<const EventRecord*> seriesToExpand(const RecordList& records,
                                                   const OrderedSet<std::string>& calendars,
                                                   const RowCriteria& criteria);
    std::shared_ptr<OccurrenceCache::Batch> expandSeries(
        const std::vector<const EventRecord*>& series,
        const std::function<bool(size_t, size_t)>& keepGoing) const {
        return _occurrences.expandPending(series, keepGoing);
    }
    void adoptOccurrences(const std::shared_ptr<OccurrenceCache::Batch>& batch) { _occurrences.adopt(batch); }

private:
    const Clock* _clock;
    std::vector<GridRow> _applyFilters(RecordList& records, const OrderedSet<std::string>& calendars,
                                       const RowCriteria& criteria);
    std::vector<GridRow> _attendeeRowsOf(const std::vector<GridRow>& events);
    std::shared_ptr<const std::vector<AttendeeRow>> _attendeeRows;
    std::shared_ptr<const void> _mergedRows;
    std::vector<GridRow> _beganBeforeFrame;
    size_t _mergedCount = 0;
    bool _releasedOccurrences = false;
    OccurrenceCache _occurrences;
};

// "h:mm:ss.ffffff" with a leading "-" for negative spans; hours are not wrapped at 24.
std::string formatElapsed(int64_t micros);

}  // namespace zentrova
