#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "zentrova/attendee_fields.h"
#include "zentrova/field_key.h"
#include "zentrova/zone_fields.h"

namespace zentrova {

// How the program makes a computed column's cell from a row. The grid stage dispatches on it; Zone cells
// are made there (they need the zone registry), the others by the row itself.
enum class CellKind : uint8_t {
    Hours,     // the elapsed time from the row's start to its end, in hours ("1.5")
    Attendee,  // a part of the attendee an attendee row stands for (ComputedColumn::attendeeField)
    Zone,      // how the row's times were read (ComputedColumn::zoneField)
};

// A column that no record holds: the program makes its cells from each row. Every stage learns what is
// special about such a column here, so that a new one is added in this table and in the code of its kind.
struct ComputedColumn {
    std::string_view key;
    std::string_view displayName;
    CellKind cell;
    uint8_t part;  // which one of its kind: an AttendeeField or a ZoneField
    // Rows that hold this key offer the column; an invalid key: attendee rows offer it.
    FieldKey offeredWith;
    // The read field it follows in the column order (after the computed columns placed there before it).
    FieldKey placedAfter;
    // Whether "Select All" (and `--fields all`) ticks it, and whether a new column of it starts ticked;
    // a second form of a field the events hold is picked by name.
    bool inSelectAll;
    // Whether it belongs to the "Common" selection where it is offered.
    bool common;
    // A decimal number: a number cell in workbooks, written with the decimal comma when asked.
    bool number;

    AttendeeField attendeeField() const { return static_cast<AttendeeField>(part); }
    ZoneField zoneField() const { return static_cast<ZoneField>(part); }
    bool offeredByAttendeeRows() const { return !offeredWith.valid(); }
};

extern const std::array<ComputedColumn, 13> computedColumns;

// The interned key of each entry of computedColumns, in its order.
const std::array<FieldKey, 13>& computedColumnKeys();
// The entry of a key (exactly, case-sensitive), else nullptr.
const ComputedColumn* computedColumn(FieldKey key);
const ComputedColumn* computedColumn(std::string_view key);
// Whether a column holds decimal numbers (a computed column marked as one).
inline bool isNumberColumn(FieldKey key) {
    const ComputedColumn* c = computedColumn(key);
    return c && c->number;
}
// The keys of the columns of one kind, in table order.
std::vector<FieldKey> computedColumnsOf(CellKind cell);

// Calls add(FieldKey) for each computed column that rows holding the keys `has(FieldKey)` accepts offer
// (the attendee fields are offered by attendee rows themselves: GridRow::forEachOwnKey).
template <class Has, class Add>
void forEachOfferedColumn(Has&& has, Add&& add) {
    const auto& keys = computedColumnKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        const ComputedColumn& c = computedColumns[i];
        if (!c.offeredByAttendeeRows() && has(c.offeredWith)) add(keys[i]);
    }
}

// Calls f(FieldKey) for each computed column that attendee rows bring, in table order.
template <class F>
void forEachAttendeeRowColumn(F&& f) {
    const auto& keys = computedColumnKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (computedColumns[i].offeredByAttendeeRows()) f(keys[i]);
    }
}

}  // namespace zentrova
