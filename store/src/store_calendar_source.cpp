/*
 * Reads the desktop calendar on a worker, one request at a time and in the order asked. Requests
 * wait in a queue; a finished read hands its records or its failure to the caller and then starts
 * the next one. The queue is held through a shared pointer, whose weak copy tells a late answer
 * that the source is gone.
 */
#include "zentrova/store_calendar_source.h"

#include <exception>

#include "zentrova/desktop_calendar_reader.h"
#include "zentrova/log.h"

namespace zentrova {

StoreCalendarSource::StoreCalendarSource(CalendarStore::Opener openStore, Worker& worker)
    : _openStore(std::move(openStore)), _worker(worker) {}

CalendarSourceResult StoreCalendarSource::_read(const CalendarStore::Opener& openStore, int64_t start,
                                                int64_t end) {
    CalendarSourceResult result;
    try {
        result.records = DesktopCalendarReader::readEvents(openStore, start, end);
    } catch (const CalendarStoreUnavailable& e) {
        result.failure = e.what();
        result.storeUnavailable = true;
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
    _reads->waiting.push_back({start, end, std::move(done)});
    if (!_reads->running) _startNext();
}

void StoreCalendarSource::_startNext() {
    if (_reads->waiting.empty()) return;
    Request request = std::move(_reads->waiting.front());
    _reads->waiting.pop_front();
    _reads->running = true;
    // The job owns a copy of the opener, so it may outlive the source; the answer is dropped then.
    _worker.compute([openStore = _openStore, start = request.start,
                     end = request.end] { return _read(openStore, start, end); },
                    [this, alive = std::weak_ptr<Reads>(_reads),
                     done = std::move(request.done)](CalendarSourceResult result) {
                        // This check comes first because the lines below go through the source,
                        // which may have been destroyed during the read.
                        if (alive.expired()) return;
                        _reads->running = false;
                        done(std::move(result));
                        // The callback may have destroyed the source or asked for another read. In
                        // the second case running is already true again, and starting here too
                        // would put two reads on the worker.
                        if (!alive.expired() && !_reads->running) _startNext();
                    });
}

}  // namespace zentrova
