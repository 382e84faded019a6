#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zentrova/zone_source.h"

namespace zentrova {

// A TZID as an import read it: shared by every event written in it, so that a record keeps a 16-bit number
// instead of the texts.
struct RegisteredZone {
    std::string written;  // the TZID as written
    ZoneSource source = ZoneSource::Unknown;
    std::string resolved;  // the IANA zone, the TZID of the file's definition, or the local zone
    std::function<int32_t(int64_t utcMicros)> offsetSecondsAt;  // of the zone the times were read in
};

// The zones of every import of the process. Numbers are never reused; 0 stands for none.
class ZoneRegistry {
public:
    static constexpr uint16_t kNone = 0;
    // The number of the zone of that name, source and resolution, registered on first sight (with this
    // offset function); kNone once the registry is full.
    static uint16_t add(std::string_view written, ZoneSource source, std::string_view resolved,
                        std::function<int32_t(int64_t)> offsetSecondsAt);
    // nullptr for kNone or a number never given out. Safe beside add() on other threads.
    static const RegisteredZone* find(uint16_t number);
};

}  // namespace zentrova
