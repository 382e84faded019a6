/*
 * Defines the table of columns that the program makes itself and the look-ups into it.
 * computedColumnKeys interns the table's key texts once, in table order, and the look-up by
 * FieldKey and computedColumnsOf both rely on a position meaning the same column in the table and
 * in the key array. The look-up by text reads the table alone and interns nothing.
 */
#include "zentrova/computed_columns.h"

namespace zentrova {

namespace {

constexpr ComputedColumn attendee(std::string_view key, std::string_view name, AttendeeField field) {
    return {key,  name, CellKind::Attendee, static_cast<uint8_t>(field), FieldKey(), keys::attendee, true,
            true, false};
}

constexpr ComputedColumn zone(std::string_view key, std::string_view name, ZoneField field) {
    // Next to the times they explain.
    return {key,   name,  CellKind::Zone, static_cast<uint8_t>(field), keys::dtstart, keys::duration,
            false, false, false};
}

}  // namespace

const std::array<ComputedColumn, 13> computedColumns = {{
    // Rows with an elapsed time can also show it in hours.
    {"duration_hours", "Duration (hours)", CellKind::Hours, 0, keys::duration, keys::duration, false, false,
     true},
    // Rows with a start can show in which zone it was read.
    zone("dtstart_utc", "Start (UTC)", ZoneField::StartUtc),
    zone("dtend_utc", "End (UTC)", ZoneField::EndUtc),
    zone("start_zone", "Start Zone", ZoneField::StartZone),
    zone("resolved_zone", "Resolved Zone", ZoneField::ResolvedZone),
    zone("zone_source", "Zone Source", ZoneField::Source),
    zone("utc_offset", "UTC Offset", ZoneField::UtcOffset),
    // One row per attendee: the attendee's parts, in AttendeeField order.
    attendee("attendee_name", "Attendee Name", AttendeeField::Name),
    attendee("attendee_email", "Attendee Email", AttendeeField::Email),
    attendee("attendee_role", "Attendee Role", AttendeeField::Role),
    attendee("attendee_response", "Attendee Response", AttendeeField::Response),
    attendee("attendee_rsvp", "RSVP", AttendeeField::Rsvp),
    attendee("attendee_type", "Attendee Type", AttendeeField::Type),
}};

// Interning happens at run time, so the keys are made on the first call and kept. The array length
// must grow together with computedColumns: computedColumnsOf indexes this array with positions
// from the whole table.
const std::array<FieldKey, 13>& computedColumnKeys() {
    static const std::array<FieldKey, 13> keys = [] {
        std::array<FieldKey, 13> k;
        for (size_t i = 0; i < k.size(); ++i) k[i] = FieldKey::intern(computedColumns[i].key);
        return k;
    }();
    return keys;
}

const ComputedColumn* computedColumn(FieldKey key) {
    // Asked for every column of every grid: an id-indexed look-up.
    static const std::vector<int8_t> byId = [] {
        std::vector<int8_t> v;
        const auto& keys = computedColumnKeys();
        // Slot id holds the column's table position, and -1 marks an id that is no computed
        // column. If the first key had id 30, the vector would grow to 31 slots, with 0 in the
        // last and -1 in the others. An int8_t limits the table to 128 columns.
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].id() >= v.size()) v.resize(keys[i].id() + 1, -1);
            v[keys[i].id()] = static_cast<int8_t>(i);
        }
        return v;
    }();
    // Keys interned later can have ids beyond the vector, so the size check must come before the
    // slot is read.
    if (!key.valid() || key.id() >= byId.size() || byId[key.id()] < 0) return nullptr;
    return &computedColumns[static_cast<unsigned char>(byId[key.id()])];
}

const ComputedColumn* computedColumn(std::string_view key) {
    for (const ComputedColumn& c : computedColumns) {
        if (c.key == key) return &c;
    }
    return nullptr;
}

std::vector<FieldKey> computedColumnsOf(CellKind cell) {
    std::vector<FieldKey> of;
    for (size_t i = 0; i < computedColumns.size(); ++i) {
        if (computedColumns[i].cell == cell) of.push_back(computedColumnKeys()[i]);
    }
    return of;
}

}  // namespace zentrova
