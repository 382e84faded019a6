#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/calendar_store.h"

namespace zentrova {

// A calendar store whose calendars, occurrences and permission answer are scripted, and which records what
// the reader asked of it. Every store opened from the same contents shares them.
class InMemoryCalendarStore : public CalendarStore {
public:
    struct Contents {
        bool granted = true;
        std::optional<std::string> permissionError;
        bool answersOnAnotherThread = false;  // the permission completion runs on a thread of its own
        std::vector<StoreCalendar> calendars;
        std::map<std::string, std::vector<StoreEvent>> occurrences;  // by calendar id, in store order

        int opened = 0;
        int refreshed = 0;
        std::vector<StoreQuery> queries;
    };

    explicit InMemoryCalendarStore(std::shared_ptr<Contents> contents);
    static Opener opener(const std::shared_ptr<Contents>& contents);

    void refreshAccounts() override;
    void requestAccess(AccessCompletion completion) override;
    std::vector<StoreCalendar> listCalendars() override;
    StoreQuery buildQuery(int64_t start, int64_t end, const StoreCalendar& calendar) override;
    // The calendar's occurrences that overlap the range (one without an end: that starts in it).
    std::vector<StoreEvent> runQuery(const StoreQuery& query) override;

private:
    std::shared_ptr<Contents> _contents;
};

}  // namespace zentrova
