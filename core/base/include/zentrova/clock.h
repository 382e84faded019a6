#pragma once

#include <cstdint>

#include "zentrova/date_time.h"

namespace zentrova {

// Where "now" comes from for everything that depends on today (time-frame presets, the range of a desktop
// calendar import, the range recurring events are expanded over), so that tests can pin it.
class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since the epoch (UTC).
    virtual int64_t now() const = 0;
};

class SystemClock : public Clock {
public:
    int64_t now() const override { return nowMicros(); }
    // One for the whole program: it has no state.
    static const Clock& instance() {
        static const SystemClock clock;
        return clock;
    }
};

}  // namespace zentrova
