/*
 * Holds the keys of the zone columns and maps a key back to its ZoneField.
 */
#include "zentrova/zone_fields.h"

namespace zentrova {

const std::array<FieldKey, 6>& zoneFieldKeys() {
    static const std::array<FieldKey, 6> keys = {
        FieldKey::intern("dtstart_utc"),   FieldKey::intern("dtend_utc"),   FieldKey::intern("start_zone"),
        FieldKey::intern("resolved_zone"), FieldKey::intern("zone_source"), FieldKey::intern("utc_offset"),
    };
    return keys;
}

ZoneField zoneFieldOf(FieldKey key) {
    const auto& keys = zoneFieldKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        // Position 0 becomes ZoneField value 1, so the key order above must match the enum.
        if (keys[i] == key) return static_cast<ZoneField>(i + 1);
    }
    return ZoneField::None;
}

}  // namespace zentrova
