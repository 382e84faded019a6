#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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

// One shown row: a record, or one occurrence of a series. A tagged pointer, so a row costs eight bytes.
// The row reads like a record whose "dtstart", "dtend" and "recurrence-id" are the occurrence's own and
// whose "duration" is the elapsed time from its start to its end.
class GridRow {
public:
    GridRow() = default;
    GridRow(const EventRecord* record) : _bits(reinterpret_cast<uintptr_t>(record)) {}             // NOLINT
    GridRow(const Occurrence* occurrence) : _bits(reinterpret_cast<uintptr_t>(occurrence) | 1) {}  // NOLINT

    bool isOccurrence() const { return _bits & 1; }
    const Occurrence* occurrence() const {
        return isOccurrence() ? reinterpret_cast<const Occurrence*>(_bits & ~uintptr_t{1}) : nullptr;
    }
    // The record whose entries the row shows: the record itself, or the occurrence's source.
    const EventRecord& record() const {
        const Occurrence* o = occurrence();
        return o ? *o->source : *reinterpret_cast<const EventRecord*>(_bits);
    }

    // The row's value of a key (the first entry of the key counts); nullopt when the row has no such key.
    std::optional<Value> find(FieldKey key) const;
    // What an occurrence shows under a key, given its source's value there (nullptr: the source lacks it).
    static std::optional<Value> occurrenceValue(const Occurrence& o, FieldKey key, const Value* sourceValue);

    // Calls f(FieldKey) for each key of the row, the record's first; an occurrence adds "recurrence-id" and
    // "duration" when its source lacks them.
    template <class F>
    void forEachKey(F&& f) const {
        const EventRecord& r = record();
        for (const auto& entry : r) f(entry.key());
        if (isOccurrence()) {
            if (!r.contains(recurrenceIdKey())) f(recurrenceIdKey());
            if (!r.contains(keys::duration)) f(keys::duration);
        }
    }

    friend bool operator==(GridRow a, GridRow b) { return a._bits == b._bits; }

private:
    uintptr_t _bits = 0;
};
static_assert(sizeof(GridRow) == sizeof(void*));

// "h:mm:ss.ffffff" with a leading "-" for negative spans; hours are not wrapped at 24. Writes at most 32
// characters into `out` and returns the length. The span comes as two instants: their distance can exceed
// what int64_t holds.
size_t writeElapsedBetween(int64_t from, int64_t to, char* out);

// The elapsed time that a row shows as its "duration": from a date-time start to a date-time end, else
// the empty text. The text is pooled (a few distinct lengths recur on millions of rows).
std::string_view durationText(const Value* start, const Value* end);

}  // namespace zentrova
