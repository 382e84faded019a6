#include "zentrova/in_process_calendar_channel.h"

namespace zentrova {

void InProcessCalendarChannel::invoke(const std::string& method, const ChannelValue& args,
                                      std::function<void(ChannelReply)> onReply) {
    if (!_handler) {
        onReply(ChannelReply::notImplemented());
        return;
    }
    // A copy crosses, so the handler may keep the arguments beyond this call.
    _handler(method, ChannelValue(args), std::move(onReply));
}

}  // namespace zentrova
