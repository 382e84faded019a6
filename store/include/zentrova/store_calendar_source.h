#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "zentrova/calendar_source.h"
#include "zentrova/calendar_store.h"

namespace zentrova {

// The desktop calendar source over a calendar store: each read opens the store and reads it with the
// desktop calendar reader. The threaded form reads on a worker, one read at a time (a second request waits
// for the first), so the caller's thread never blocks; the inline form reads on the caller's thread.
class StoreCalendarSource : public CalendarSource {
public:
    // Runs a task on the thread that called readEvents() (the desktop program posts it to its event loop).
    using Post = std::function<void(std::function<void()> task)>;

    // Inline: readEvents() reads the store and completes before it returns (command-line tool, tests).
    explicit StoreCalendarSource(CalendarStore::Opener openStore);
    // Threaded: readEvents() returns at once; the result is posted back through `post`.
    StoreCalendarSource(CalendarStore::Opener openStore, Post post);
    // Waits for the read that is running; requests still queued get no answer.
    ~StoreCalendarSource() override;
    StoreCalendarSource(const StoreCalendarSource&) = delete;
    StoreCalendarSource& operator=(const StoreCalendarSource&) = delete;

    void readEvents(int64_t start, int64_t end, std::function<void(CalendarSourceResult)> done) override;

private:
    struct Request {
        int64_t start;
        int64_t end;
        std::function<void(CalendarSourceResult)> done;
    };
    CalendarSourceResult _read(int64_t start, int64_t end);
    void _workerLoop();

    CalendarStore::Opener _openStore;
    Post _post;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Request> _queue;
    bool _stopping = false;
    std::thread _worker;
};

}  // namespace zentrova
