#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/calendar_channel.h"
#include "zentrova/channel_value.h"

namespace zentrova {

// What the channel client hands back: the host's event maps (each a map value), or a failure that the
// client does not absorb (the host does not know the method, or the channel itself failed).
struct CalendarStoreEvents {
    std::vector<ChannelValue> maps;
    std::optional<std::string> failure;
};

// The application's side of the calendar channel: asks the host for the desktop calendar's events.
class PlatformCalendarImporter {
public:
    // Sends "importFromCalendarApp" without arguments; `onDone` runs once, on the caller's thread. A reply
    // that is not a list, an error reply (logged) and a list holding anything but maps (logged) give an
    // empty list; a not-implemented reply or a failure of the channel is passed on as `failure`.
    static void importEventsFromCalendar(CalendarChannel& channel,
                                         std::function<void(CalendarStoreEvents)> onDone);

    // The reply's shape rules, apart from the sending.
    static CalendarStoreEvents _eventsFromReply(ChannelReply reply);
};

}  // namespace zentrova
