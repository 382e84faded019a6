#include "zentrova/platform_calendar_importer.h"

#include <exception>
#include <memory>

#include "zentrova/log.h"

namespace zentrova {

CalendarStoreEvents PlatformCalendarImporter::_eventsFromReply(ChannelReply reply) {
    CalendarStoreEvents result;
    switch (reply.kind) {
        case ChannelReply::Kind::Error:
            logLine("PlatformException in importEventsFromCalendar: PlatformException(" + reply.code + ", " +
                    reply.message + ", null, null)");
            return result;
        case ChannelReply::Kind::NotImplemented:
            result.failure = "No implementation found for method " +
                             std::string(CalendarChannel::kImportMethod) + " on channel " +
                             std::string(CalendarChannel::kName);
            return result;
        case ChannelReply::Kind::Success:
            break;
    }
    if (!reply.value.isList()) return result;
    ChannelValue::List items = reply.value.takeList();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].isMap()) {
            // One bad element spoils the whole reply: a partial import would look complete to the user.
            logLine("Type conversion error: element " + std::to_string(i) + " of the reply is a " +
                    std::string(ChannelValue::kindName(items[i].kind())) + ", not a map with text keys");
            return {};
        }
    }
    result.maps = std::move(items);
    return result;
}

void PlatformCalendarImporter::importEventsFromCalendar(CalendarChannel& channel,
                                                        std::function<void(CalendarStoreEvents)> onDone) {
    // The reply may come before invoke returns (an inline host) or long after; a channel that fails
    // without replying must still complete the import exactly once.
    auto done = std::make_shared<bool>(false);
    auto finish = [done, onDone](CalendarStoreEvents events) {
        if (*done) return;
        *done = true;
        onDone(std::move(events));
    };
    try {
        channel.invoke(std::string(CalendarChannel::kImportMethod), ChannelValue(),
                       [finish](ChannelReply reply) { finish(_eventsFromReply(std::move(reply))); });
    } catch (const std::exception& e) {
        if (*done) throw;  // it came from onDone, not from the channel
        finish({{}, std::string(e.what())});
    } catch (...) {
        if (*done) throw;
        finish({{}, std::string("Unknown error on the calendar channel")});
    }
}

}  // namespace zentrova
