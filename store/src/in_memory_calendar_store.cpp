/*
 * Answers calendar store requests from a shared Contents record, so a test can set what the store
 * holds and afterwards see how it was used. Stores made by one opener write their counters and
 * queries into the same Contents. A query is built for one calendar and then run against that
 * calendar's occurrences alone.
 */
#include "zentrova/in_memory_calendar_store.h"

#include <thread>

namespace zentrova {

InMemoryCalendarStore::InMemoryCalendarStore(std::shared_ptr<Contents> contents)
    : _contents(std::move(contents)) {
    ++_contents->opened;
}

CalendarStore::Opener InMemoryCalendarStore::opener(const std::shared_ptr<Contents>& contents) {
    return [contents] { return std::make_unique<InMemoryCalendarStore>(contents); };
}

void InMemoryCalendarStore::refreshAccounts() {
    ++_contents->refreshed;
}

void InMemoryCalendarStore::requestAccess(AccessCompletion completion) {
    const bool granted = _contents->granted;
    std::optional<std::string> error = _contents->permissionError;
    if (_contents->answersOnAnotherThread) {
        // The answer is captured by value before the thread starts, so the detached thread has no
        // need of the store.
        std::thread([completion = std::move(completion), granted, error] {
            completion(granted, error);
        }).detach();
    } else {
        completion(granted, error);
    }
}

std::vector<StoreCalendar> InMemoryCalendarStore::listCalendars() {
    return _contents->calendars;
}

StoreQuery InMemoryCalendarStore::buildQuery(int64_t start, int64_t end, const StoreCalendar& calendar) {
    return {start, end, calendar.id};
}

std::vector<StoreEvent> InMemoryCalendarStore::runQuery(const StoreQuery& query) {
    _contents->queries.push_back(query);
    std::vector<StoreEvent> found;
    const auto it = _contents->occurrences.find(query.calendarId);
    if (it == _contents->occurrences.end()) return found;
    for (const StoreEvent& e : it->second) {
        if (!e.startDate) continue;
        const int64_t start = *e.startDate;
        // With a query of 100 to 200, an event from 50 to 100 is out. An event without a later end
        // counts as a point: in at 100, out at 200.
        const bool overlaps = e.endDate && *e.endDate > start ? start<query.end&& * e.endDate> query.start
                                                              : start >= query.start && start < query.end;
        if (overlaps) found.push_back(e);
    }
    return found;
}

}  // namespace zentrova
