#pragma once

#include <memory>
#include <string>

#include "zentrova/calendar_store.h"

namespace zentrova {

// The desktop calendar store of Linux desktops, Evolution Data Server, through libecal-2.0. Opening connects
// to the source registry on the session bus, with bounded waits for the services to start. There is no
// consent prompt: permission is granted when the registry answers, and refused with the reason otherwise.
class EdsCalendarStore : public CalendarStore {
public:
    EdsCalendarStore();
    ~EdsCalendarStore() override;
    EdsCalendarStore(const EdsCalendarStore&) = delete;
    EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

    // Asks collection accounts (online accounts) to rediscover their calendars; other sources need nothing.
    void refreshAccounts() override;
    void requestAccess(AccessCompletion completion) override;
    // Enabled calendar sources, ordered by account title, title and identifier.
    std::vector<StoreCalendar> listCalendars() override;
    StoreQuery buildQuery(int64_t start, int64_t end, const StoreCalendar& calendar) override;
    // Recurrences expanded and detached instances applied, in start order.
    std::vector<StoreEvent> runQuery(const StoreQuery& query) override;

private:
    struct Session;
    std::unique_ptr<Session> _session;
};

}  // namespace zentrova
