#include "zentrova/store_calendar_source.h"

#include <exception>

#include "zentrova/desktop_calendar_reader.h"
#include "zentrova/log.h"

namespace zentrova {

StoreCalendarSource::StoreCalendarSource(CalendarStore::Opener openStore)
    : _openStore(std::move(openStore)) {}

StoreCalendarSource::StoreCalendarSource(CalendarStore::Opener openStore, Post post)
    : _openStore(std::move(openStore)), _post(std::move(post)) {}

StoreCalendarSource::~StoreCalendarSource() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _queue.clear();
    }
    _wake.notify_all();
    if (_worker.joinable()) _worker.join();
}

CalendarSourceResult StoreCalendarSource::_read(int64_t start, int64_t end) {
    CalendarSourceResult result;
    try {
        result.records = DesktopCalendarReader::readEvents(_openStore, start, end);
    } catch (const std::exception& e) {
        // A store that fails outright is reported, not passed off as an empty calendar.
        result.failure = e.what();
    } catch (...) {
        result.failure = "Unknown error while reading the calendar store";
    }
    if (result.failure) logLine("Reading the desktop calendar failed: " + *result.failure);
    return result;
}

void StoreCalendarSource::readEvents(int64_t start, int64_t end,
                                     std::function<void(CalendarSourceResult)> done) {
    if (!_post) {
        done(_read(start, end));
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _queue.push_back({start, end, std::move(done)});
        if (!_worker.joinable()) _worker = std::thread([this] { _workerLoop(); });
    }
    _wake.notify_one();
}

void StoreCalendarSource::_workerLoop() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping) return;
            request = std::move(_queue.front());
            _queue.pop_front();
        }
        CalendarSourceResult result = _read(request.start, request.end);
        _post([done = std::move(request.done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    }
}

}  // namespace zentrova
