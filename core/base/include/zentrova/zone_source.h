#pragma once

#include <cstdint>
#include <string_view>

namespace zentrova {

// How a TZID was read.
enum class ZoneSource : uint8_t {
    Iana,     // an IANA identifier (or UTC/GMT), perhaps behind a vendor prefix
    Windows,  // a Windows zone name, through CLDR's table
    File,     // a VTIMEZONE of the same file
    Unknown,  // none of these: the time was read as local time
};

// As the import report and the zone columns show it.
inline std::string_view zoneSourceText(ZoneSource source) {
    switch (source) {
        case ZoneSource::Iana:
            return "IANA";
        case ZoneSource::Windows:
            return "Windows name";
        case ZoneSource::File:
            return "defined in the file";
        case ZoneSource::Unknown:
            return "unknown \u2192 read as local time";
    }
    return "";
}

// As the report's JSON names it.
inline std::string_view zoneSourceKey(ZoneSource source) {
    switch (source) {
        case ZoneSource::Iana:
            return "iana";
        case ZoneSource::Windows:
            return "windows";
        case ZoneSource::File:
            return "file";
        case ZoneSource::Unknown:
            return "unknown";
    }
    return "";
}

}  // namespace zentrova
