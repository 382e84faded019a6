#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "zentrova/date_time.h"

// libical's zone (its own name), kept out of every header but this private one.
struct _icaltimezone;  // NOLINT(bugprone-reserved-identifier)

namespace zentrova {

// A zone that a calendar file defines in its own VTIMEZONE block, evaluated by libical. Used for TZIDs that
// are neither IANA nor Windows names ("US-Eastern", "Customized Time Zone", Outlook display names).
class FileTimeZone {
public:
    // nullptr when libical cannot read the block, it gives no offset at all (no STANDARD or DAYLIGHT part),
    // or its rules are not the yearly ones of a zone.
    static std::unique_ptr<FileTimeZone> fromDefinition(std::string_view vtimezoneText);
    ~FileTimeZone();
    FileTimeZone(const FileTimeZone&) = delete;
    FileTimeZone& operator=(const FileTimeZone&) = delete;

    // The instant of a wall-clock time in this zone. A time in a spring-forward gap takes the offset before
    // the gap; a repeated time takes its first occurrence.
    int64_t fromCivil(const CivilDateTime& civil) const;
    // The wall-clock time in this zone at an instant.
    CivilDateTime toCivil(int64_t utcMicros) const;

    // Its offset from UTC at an instant.
    int32_t offsetSecondsAtUtc(int64_t utcMicros) const { return _offsetSecondsAtUtc(utcMicros); }

private:
    explicit FileTimeZone(_icaltimezone* zone) : _zone(zone) {}
    int32_t _offsetSecondsAtUtc(int64_t utcMicros) const;

    _icaltimezone* _zone;
};

}  // namespace zentrova
