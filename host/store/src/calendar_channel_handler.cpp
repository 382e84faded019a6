/*
 * Answers import requests by reading the calendar store and turning the result, or a thrown error,
 * into a channel reply. Without a post function, handle() reads and replies before it returns.
 * With one, handle() queues the reply, a single worker thread takes requests in arrival order and
 * reads the store, and the answer goes back through the post function. The mutex guards the queue,
 * the stop flag and the start of the worker.
 */
#include "zentrova/calendar_channel_handler.h"

#include <exception>

#include "zentrova/calendar_channel.h"
#include "zentrova/calendar_importer.h"

namespace zentrova {

CalendarChannelHandler::CalendarChannelHandler(CalendarStore::Opener openStore)
    : _openStore(std::move(openStore)) {}

CalendarChannelHandler::CalendarChannelHandler(CalendarStore::Opener openStore, Post post)
    : _openStore(std::move(openStore)), _post(std::move(post)) {}

// Requests still queued are dropped unanswered; join() waits for a read already under way, whose
// answer is still posted.
CalendarChannelHandler::~CalendarChannelHandler() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _queue.clear();
    }
    _wake.notify_all();
    if (_worker.joinable()) _worker.join();
}

void CalendarChannelHandler::attachTo(InProcessCalendarChannel& channel) {
    // The callback holds a bare pointer to this handler, so the handler must outlive the channel's
    // use of it.
    channel.setHandler([this](const std::string& method, const ChannelValue& args, Reply reply) {
        handle(method, args, std::move(reply));
    });
}

ChannelReply CalendarChannelHandler::_readStore() {
    try {
        std::vector<ChannelValue> maps = CalendarImporter::importEvents(_openStore);
        return ChannelReply::success(ChannelValue::list(std::move(maps)));
    } catch (const std::exception& e) {
        // A store that fails outright is reported, not passed off as an empty calendar.
        return ChannelReply::error("CALENDAR_STORE_FAILED", e.what());
    } catch (...) {
        return ChannelReply::error("CALENDAR_STORE_FAILED", "Unknown error while reading the calendar store");
    }
}

void CalendarChannelHandler::handle(const std::string& method, const ChannelValue&, Reply reply) {
    if (method != CalendarChannel::kImportMethod) {
        reply(ChannelReply::notImplemented());
        return;
    }
    if (!_post) {
        reply(_readStore());
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(reply));
        // Started by the first queued request, under the lock so that two callers cannot start two
        // workers.
        if (!_worker.joinable()) _worker = std::thread([this] { _workerLoop(); });
    }
    _wake.notify_one();
}

void CalendarChannelHandler::_workerLoop() {
    for (;;) {
        Reply reply;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping) return;
            reply = std::move(_queue.front());
            _queue.pop_front();
        }
        ChannelReply result = _readStore();
        _post([reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
    }
}

}  // namespace zentrova
