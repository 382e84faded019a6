#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "zentrova/calendar_source.h"
#include "zentrova/calendar_store.h"
#include "zentrova/worker.h"

namespace zentrova {

// The desktop calendar source over a calendar store: each read opens the store and reads it with the
// desktop calendar reader, as a job of `worker`, so the caller's thread never blocks on the store (the
// desktop program's worker is a thread; the command-line tool and tests read inline). One read at a time: a
// second request waits for the first.
class StoreCalendarSource : public CalendarSource {
public:
    // `worker` must outlive the reads; destroying the source drops the answers still to come.
    StoreCalendarSource(CalendarStore::Opener openStore, Worker& worker);
    StoreCalendarSource(const StoreCalendarSource&) = delete;
    StoreCalendarSource& operator=(const StoreCalendarSource&) = delete;

    void readEvents(int64_t start, int64_t end, std::function<void(CalendarSourceResult)> done) override;

private:
    struct Request {
        int64_t start;
        int64_t end;
        std::function<void(CalendarSourceResult)> done;
    };
    // Lives on the caller's thread only; the jobs see none of it.
    struct Reads {
        std::deque<Request> waiting;
        bool running = false;
    };
    static CalendarSourceResult _read(const CalendarStore::Opener& openStore, int64_t start, int64_t end);
    void _startNext();

    CalendarStore::Opener _openStore;
    Worker& _worker;
    std::shared_ptr<Reads> _reads = std::make_shared<Reads>();
};

}  // namespace zentrova
