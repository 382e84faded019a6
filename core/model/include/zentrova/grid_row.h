#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zentrova/attendee_fields.h"
#include "zentrova/computed_columns.h"
#include "zentrova/event_record.h"
#include "zentrova/field_key.h"
#include "zentrova/value.h"

namespace zentrova {

// The key an occurrence's original start is shown under.
inline FieldKey recurrenceIdKey() {
    static const FieldKey key = FieldKey::intern("recurrence-id");
    return key;
}

// One occurrence of a recurring event: the record whose fields it shows (the series, or a changed instance
// that stands for the later ones) and its own times. A few bytes instead of a copy of the record's entries,
// so that a decade of a team's meetings fits in memory; its cells are made from the source when asked.
struct Occurrence {
    // Whether the occurrence shows the source's own "dtend", no end (one beyond what an instant holds), or
    // `end`.
    enum class End : uint8_t { Source, None, At };

    const EventRecord* source = nullptr;
    int64_t start = 0;
    int64_t end = 0;
    const char* recurrenceIdText = nullptr;  // in storage the series keeps alive
    uint16_t recurrenceIdSize = 0;
    End endKind = End::Source;

    std::string_view recurrenceId() const { return {recurrenceIdText, recurrenceIdSize}; }
};

struct AttendeeRow;

// One shown row: a record, one occurrence of a series, or one attendee of either. A tagged pointer, so a
// row costs eight bytes. The row reads like a record whose "dtstart", "dtend" and "recurrence-id" are the
// occurrence's own and whose "duration" is the elapsed time from its start to its end; an attendee row adds
// the attendee fields.
class GridRow {
public:
    enum class Kind : uint8_t { Event, Occurrence, Attendee };

    GridRow() = default;
    GridRow(const EventRecord* record) : _bits(reinterpret_cast<uintptr_t>(record)) {}  // NOLINT
    GridRow(const Occurrence* occurrence)                                               // NOLINT
        : _bits(reinterpret_cast<uintptr_t>(occurrence) | kOccurrenceTag) {}
    GridRow(const AttendeeRow* attendee)  // NOLINT
        : _bits(reinterpret_cast<uintptr_t>(attendee) | kAttendeeTag) {}

    // What the row stands for, so that counts can name them ("attendee rows", "occurrences").
    Kind kind() const {
        switch (_bits & kTagMask) {
            case kOccurrenceTag:
                return Kind::Occurrence;
            case kAttendeeTag:
                return Kind::Attendee;
            default:
                return Kind::Event;
        }
    }
    bool isAttendeeRow() const { return (_bits & kTagMask) == kAttendeeTag; }
    const AttendeeRow* attendeeRow() const {
        return isAttendeeRow() ? reinterpret_cast<const AttendeeRow*>(_bits & ~kTagMask) : nullptr;
    }
    // The event an attendee row belongs to (a record or an occurrence); any other row is its own event.
    inline GridRow event() const;

    // Whether the row's times are an occurrence's (an attendee row of an occurrence's too).
    bool isOccurrence() const { return occurrence() != nullptr; }
    const Occurrence* occurrence() const {
        const uintptr_t bits = event()._bits;
        return (bits & kTagMask) == kOccurrenceTag ? reinterpret_cast<const Occurrence*>(bits & ~kTagMask)
                                                   : nullptr;
    }
    // The record whose entries the row shows: the record itself, or the occurrence's source.
    const EventRecord& record() const {
        const Occurrence* o = occurrence();
        return o ? *o->source : *reinterpret_cast<const EventRecord*>(event()._bits);
    }

    // The row's value of a key (the first entry of the key counts); nullopt when the row has no such key. The
    // computed columns the row makes itself count (hours, an attendee row's attendee fields); zone columns
    // are the grid's.
    std::optional<Value> find(FieldKey key) const;
    // What an occurrence shows under a key, given its source's value there (nullptr: the source lacks it).
    static std::optional<Value> occurrenceValue(const Occurrence& o, FieldKey key, const Value* sourceValue);
    // What an attendee row shows under an attendee field; nullopt for the row of an event without attendees.
    inline std::optional<Value> attendeeValue(AttendeeField field) const;

    // Calls f(FieldKey) for each key of the row, the record's first; an occurrence adds "recurrence-id" and
    // "duration" when its source lacks them, an attendee row the attendee fields (also for an event without
    // attendees, whose cells there are empty, so that the columns do not depend on who was invited).
    template <class F>
    void forEachKey(F&& f) const {
        for (const auto& entry : record()) f(entry.key());
        forEachOwnKey(f);
    }
    // The keys of the row that its record does not hold itself (the occurrence's and attendee's).
    template <class F>
    void forEachOwnKey(F&& f) const {
        if (!(_bits & kTagMask)) return;
        const EventRecord& r = record();
        if (isOccurrence()) {
            if (!r.contains(recurrenceIdKey())) f(recurrenceIdKey());
            if (!r.contains(keys::duration)) f(keys::duration);
        }
        if (isAttendeeRow()) {
            forEachAttendeeRowColumn(f);
        }
    }

    friend bool operator==(GridRow a, GridRow b) { return a._bits == b._bits; }

private:
    static constexpr uintptr_t kTagMask = 3;
    static constexpr uintptr_t kOccurrenceTag = 1;
    static constexpr uintptr_t kAttendeeTag = 2;
    uintptr_t _bits = 0;
};
static_assert(sizeof(GridRow) == sizeof(void*));

// One attendee of a shown event, or the one row of an event without attendees: a reference to the event's
// row and the attendee's position in its "attendee" value, kept in storage the rows' owner keeps alive.
struct AttendeeRow {
    static constexpr uint32_t kNone = UINT32_MAX;
    GridRow event;  // a record or an occurrence
    uint32_t index = kNone;
};

GridRow GridRow::event() const {
    return isAttendeeRow() ? attendeeRow()->event : *this;
}

std::optional<Value> GridRow::attendeeValue(AttendeeField field) const {
    const AttendeeRow* a = attendeeRow();
    if (!a || a->index == AttendeeRow::kNone) return std::nullopt;
    const Value* attendees = record().find(keys::attendee);
    if (!attendees) return std::nullopt;
    return attendeeFieldValue(*attendees, a->index, field);
}

// "h:mm:ss.ffffff" with a leading "-" for negative spans; hours are not wrapped at 24. Writes at most 32
// characters into `out` and returns the length. The span comes as two instants: their distance can exceed
// what int64_t holds.
size_t writeElapsedBetween(int64_t from, int64_t to, char* out);

// The elapsed time that a row shows as its "duration": from a date-time start to a date-time end, else
// the empty text. The text is pooled (a few distinct lengths recur on millions of rows).
std::string_view durationText(const Value* start, const Value* end);
// The same span in hours as a decimal number with up to six decimals and a '.' ("1.5", "0.333333", "-2"),
// else the empty text. Pooled like durationText.
std::string_view durationHoursText(const Value* start, const Value* end);

}  // namespace zentrova
