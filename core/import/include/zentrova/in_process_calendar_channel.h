#pragma once

#include <functional>
#include <string>

#include "zentrova/calendar_channel.h"

namespace zentrova {

// A calendar channel whose other end is a handler in the same process (the host's). Until a handler is set,
// every call gets the not-implemented reply, as a host that never opened the channel would give.
class InProcessCalendarChannel : public CalendarChannel {
public:
    // Receives the method, the arguments and the function that delivers the reply. The handler is
    // responsible for calling `reply` exactly once, on the thread that invoked the channel.
    using Handler = std::function<void(const std::string& method, const ChannelValue& args,
                                       std::function<void(ChannelReply)> reply)>;

    void setHandler(Handler handler) { _handler = std::move(handler); }
    bool hasHandler() const { return static_cast<bool>(_handler); }

    void invoke(const std::string& method, const ChannelValue& args,
                std::function<void(ChannelReply)> onReply) override;

private:
    Handler _handler;
};

}  // namespace zentrova
