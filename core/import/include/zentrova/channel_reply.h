#pragma once

#include <string>
#include <utility>

#include "zentrova/channel_value.h"

namespace zentrova {

// The answer to one call on the calendar channel: a value, an error with a code and a message, or "this
// side does not know the method".
struct ChannelReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    ChannelValue value;   // success only
    std::string code;     // error only
    std::string message;  // error only

    static ChannelReply success(ChannelValue value) { return {Kind::Success, std::move(value), {}, {}}; }
    static ChannelReply error(std::string code, std::string message) {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static ChannelReply notImplemented() { return {}; }
};

}  // namespace zentrova
