#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "zentrova/channel_reply.h"
#include "zentrova/channel_value.h"

namespace zentrova {

// The named request channel between the application and the host that reads the desktop calendar store.
// The application calls it; the desktop host, the command-line tool and tests provide it.
class CalendarChannel {
public:
    // Both sides use this name.
    static constexpr std::string_view kName = "app.zentrova/calendar";
    // The one method the host answers.
    static constexpr std::string_view kImportMethod = "importFromCalendarApp";

    virtual ~CalendarChannel() = default;
    // Sends `method` with `args` (copied) and returns at once or after replying; `onReply` runs exactly once,
    // on the caller's thread.
    virtual void invoke(const std::string& method, const ChannelValue& args,
                        std::function<void(ChannelReply)> onReply) = 0;
};

}  // namespace zentrova
