#pragma once

#include <cstdint>

#include "zentrova/clock.h"

namespace zentrova::testing {

// A clock that says what the test sets.
class FixedClock : public Clock {
public:
    explicit FixedClock(int64_t micros = 0) : micros(micros) {}
    int64_t now() const override { return micros; }
    int64_t micros;
};

}  // namespace zentrova::testing
