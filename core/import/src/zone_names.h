#pragma once

#include <memory>
#include <string_view>

#include "zentrova/date_time.h"
#include "zentrova/zone_source.h"

namespace zentrova::ics {

// The zone a TZID names: a Windows name (the ones calendar servers write most, then CLDR's table through
// ICU), then an IANA identifier, also under a vendor prefix ("/vendor/1.0/Europe/Berlin") or in another
// ASCII case. `source` tells which kind of name it was read as; nullptr when neither knows it.
std::shared_ptr<const TimeZoneRules> lookUpZone(std::string_view rawName, ZoneSource& source);

}  // namespace zentrova::ics
