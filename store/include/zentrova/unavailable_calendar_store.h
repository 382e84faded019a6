#pragma once

#include <string>

#include "zentrova/calendar_store.h"

namespace zentrova {

// The store of a build or a machine without a desktop calendar store: it answers the request for access
// with a reason, so an import fails with it.
class UnavailableCalendarStore : public CalendarStore {
public:
    explicit UnavailableCalendarStore(std::string reason) : _reason(std::move(reason)) {}

    void refreshAccounts() override {}
    void requestAccess(AccessCompletion completion) override { completion(false, _reason); }
    std::vector<StoreCalendar> listCalendars() override { return {}; }
    StoreQuery buildQuery(int64_t start, int64_t end, const StoreCalendar& calendar) override {
        return {start, end, calendar.id};
    }
    std::vector<StoreEvent> runQuery(const StoreQuery&) override { return {}; }

private:
    std::string _reason;
};

}  // namespace zentrova
