#include "zone_names.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/ures.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "zentrova/text_util.h"

namespace zentrova::ics {

namespace {

// Names that can be IANA identifiers are short; longer candidates are not worth asking the database about.
constexpr size_t kMaxZoneIdLength = 64;

// Windows zone names CLDR knows (through ICU), lower-cased, to their IANA identifiers.
const std::unordered_map<std::string, std::string>& windowsZoneTable() {
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> out;
        UErrorCode status = U_ZERO_ERROR;
        UResourceBundle* bundle = ures_openDirect(nullptr, "windowsZones", &status);
        UResourceBundle* map = ures_getByKey(bundle, "mapTimezones", nullptr, &status);
        while (U_SUCCESS(status) && ures_hasNext(map)) {
            UResourceBundle* entry = ures_getNextResource(map, nullptr, &status);
            if (U_FAILURE(status)) break;
            if (const char* windowsId = ures_getKey(entry)) {
                icu::UnicodeString ianaId;
                UErrorCode idStatus = U_ZERO_ERROR;
                icu::TimeZone::getIDForWindowsID(icu::UnicodeString(windowsId, -1, US_INV), nullptr, ianaId,
                                                 idStatus);
                if (U_SUCCESS(idStatus) && !ianaId.isEmpty()) {
                    std::string id;
                    ianaId.toUTF8String(id);
                    out.emplace(asciiLower(windowsId), std::move(id));
                }
            }
            ures_close(entry);
        }
        ures_close(map);
        ures_close(bundle);
        return out;
    }();
    return table;
}

// Every zone identifier ICU knows, lower-cased (ASCII), to its own spelling.
const std::unordered_map<std::string, std::string>& ianaZonesByLowerName() {
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> out;
        std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration());
        UErrorCode status = U_ZERO_ERROR;
        while (ids) {
            const char* id = ids->next(nullptr, status);
            if (U_FAILURE(status) || !id) break;
            out.emplace(asciiLower(id), id);
        }
        return out;
    }();
    return table;
}

// The Windows names that calendar servers write most, checked before CLDR's full table (they agree with it).
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kWindowsZones = {{
    {"eastern standard time", "America/New_York"},
    {"central standard time", "America/Chicago"},
    {"mountain standard time", "America/Denver"},
    {"us mountain standard time", "America/Phoenix"},
    {"pacific standard time", "America/Los_Angeles"},
    {"alaskan standard time", "America/Anchorage"},
    {"hawaiian standard time", "Pacific/Honolulu"},
}};

}  // namespace

std::shared_ptr<const TimeZoneRules> lookUpZone(std::string_view rawName, ZoneSource& source) {
    std::string_view name = trim(rawName);
    const std::string lower = asciiLower(name);
    source = ZoneSource::Windows;
    for (const auto& [windowsName, ianaId] : kWindowsZones) {
        if (lower == windowsName) return TimeZoneRules::find(ianaId);
    }
    const auto& windows = windowsZoneTable();
    if (auto it = windows.find(lower); it != windows.end()) return TimeZoneRules::find(it->second);
    source = ZoneSource::Iana;
    if (asciiIEquals(name, "UTC") || asciiIEquals(name, "GMT")) return TimeZoneRules::utc();
    // Vendor prefixes ("/vendor/1.0/Europe/Berlin") are dropped segment by segment.
    while (!name.empty()) {
        if (name.size() <= kMaxZoneIdLength) {
            if (auto zone = TimeZoneRules::find(name)) return zone;
        }
        const size_t slash = name.find('/');
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    // Zone identifiers are case-sensitive, but a name that matches one only when ASCII case is ignored
    // ("europe/istanbul") means that zone; the report shows the identifier it was read as.
    const auto& iana = ianaZonesByLowerName();
    for (name = trim(rawName); !name.empty();) {
        if (name.size() <= kMaxZoneIdLength) {
            if (auto it = iana.find(asciiLower(name)); it != iana.end())
                return TimeZoneRules::find(it->second);
        }
        const size_t slash = name.find('/');
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return nullptr;
}

}  // namespace zentrova::ics
