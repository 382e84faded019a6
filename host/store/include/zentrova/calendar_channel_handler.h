#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "zentrova/calendar_store.h"
#include "zentrova/channel_reply.h"
#include "zentrova/channel_value.h"
#include "zentrova/in_process_calendar_channel.h"

namespace zentrova {

// The host's answer to the calendar channel. "importFromCalendarApp" (its arguments ignored) reads the
// store's default range and replies with the list of event maps; any other method gets the not-implemented
// reply. The threaded form reads on a worker, one import at a time (a second request waits for the first),
// so the caller's thread never blocks; the inline form reads on the caller's thread.
class CalendarChannelHandler {
public:
    // Runs a task on the thread that called handle() (the desktop host posts it to its event loop).
    using Post = std::function<void(std::function<void()> task)>;
    using Reply = std::function<void(ChannelReply)>;

    // Inline: handle() reads the store and replies before it returns (command-line tool, tests).
    explicit CalendarChannelHandler(CalendarStore::Opener openStore);
    // Threaded: handle() returns at once; the reply is posted back through `post`.
    CalendarChannelHandler(CalendarStore::Opener openStore, Post post);
    // Waits for the import that is running; requests still queued get no reply.
    ~CalendarChannelHandler();
    CalendarChannelHandler(const CalendarChannelHandler&) = delete;
    CalendarChannelHandler& operator=(const CalendarChannelHandler&) = delete;

    void handle(const std::string& method, const ChannelValue& args, Reply reply);
    // Makes this handler the other end of `channel`; the handler must outlive the channel's calls.
    void attachTo(InProcessCalendarChannel& channel);

private:
    ChannelReply _readStore();
    void _workerLoop();

    CalendarStore::Opener _openStore;
    Post _post;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Reply> _queue;
    bool _stopping = false;
    std::thread _worker;
};

}  // namespace zentrova
