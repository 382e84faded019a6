#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zentrova/store_types.h"

namespace zentrova {

// A store that cannot be reached at all (not running, not installed): it answered the request for access
// with an error, not a refusal.
class CalendarStoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The operations the calendar reader needs from a calendar store. Opening a store is the Opener; each import
// opens its own store and releases it at the end.
class CalendarStore {
public:
    using Opener = std::function<std::unique_ptr<CalendarStore>()>;
    using AccessCompletion = std::function<void(bool granted, std::optional<std::string> error)>;

    virtual ~CalendarStore() = default;
    // Asks the store to bring its accounts up to date; nothing is read back.
    virtual void refreshAccounts() = 0;
    // Asks permission to read events. `completion` runs exactly once, on a thread of the store's choosing.
    virtual void requestAccess(AccessCompletion completion) = 0;
    // Every event calendar, in the store's order.
    virtual std::vector<StoreCalendar> listCalendars() = 0;
    virtual StoreQuery buildQuery(int64_t start, int64_t end, const StoreCalendar& calendar) = 0;
    // The occurrences of the query's calendar that the store places in its range; a recurring event gives one
    // occurrence for each time it recurs there.
    virtual std::vector<StoreEvent> runQuery(const StoreQuery& query) = 0;
};

}  // namespace zentrova
