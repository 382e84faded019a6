/*
 * Answers what a grid row shows for a field and formats the time between two dates. A lookup goes
 * from the computed columns to the row's record and, for an occurrence of a recurring event, on to
 * values adjusted to that occurrence. Durations are worked out from the dates found this way, so
 * they follow the occurrence and not the record it repeats.
 */
#include "zentrova/grid_row.h"

#include "zentrova/text_arena.h"

namespace zentrova {

namespace {

// Writes "h:mm:ss.ffffff" (leading "-" for negative spans) into out; returns the length. Called for every
// shown row on every rebuild, so no formatting library.
size_t writeElapsed(bool negative, uint64_t v, char* out) {
    char* p = out;
    if (negative) *p++ = '-';
    // Holds for values below 100 only; a larger one would produce a character that is not a digit.
    auto two = [&p](uint64_t value) {
        *p++ = static_cast<char>('0' + value / 10);
        *p++ = static_cast<char>('0' + value % 10);
    };
    const uint64_t us = v % 1'000'000;
    v /= 1'000'000;
    uint64_t hours = v / 3600;
    if (hours < 10) {
        *p++ = static_cast<char>('0' + hours);
    } else if (hours < 100) {
        two(hours);
    } else {
        char buf[20];
        int n = 0;
        for (; hours; hours /= 10) buf[n++] = static_cast<char>('0' + hours % 10);
        while (n) *p++ = buf[--n];
    }
    *p++ = ':';
    two(v / 60 % 60);
    *p++ = ':';
    two(v % 60);
    *p++ = '.';
    // Six digits in pairs: 123456 microseconds gives 12, 34 and 56.
    two(us / 10000);
    two(us / 100 % 100);
    two(us % 100);
    return static_cast<size_t>(p - out);
}

}  // namespace

// Subtracting as unsigned keeps the size exact even where the signed difference would overflow.
// From 5,000,000 to 1,500,000 microseconds gives "-0:00:03.500000". The text is not
// null-terminated; out needs room for 24 characters, the longest case, with a sign and ten digits
// of hours.
size_t writeElapsedBetween(int64_t from, int64_t to, char* out) {
    const bool negative = to < from;
    const uint64_t size = negative ? static_cast<uint64_t>(from) - static_cast<uint64_t>(to)
                                   : static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
    return writeElapsed(negative, size, out);
}

std::string_view durationText(const Value* start, const Value* end) {
    if (!start || !start->isDateTime() || !end || !end->isDateTime()) return {};
    char elapsed[32];
    return internText(
        std::string_view(elapsed, writeElapsedBetween(start->micros(), end->micros(), elapsed)));
}

std::string_view durationHoursText(const Value* start, const Value* end) {
    if (!start || !start->isDateTime() || !end || !end->isDateTime()) return {};
    // Whole millionths of an hour, rounded half away from zero, in integers: the span may exceed what a
    // double holds exactly.
    const bool negative = end->micros() < start->micros();
    const uint64_t span = negative
                              ? static_cast<uint64_t>(start->micros()) - static_cast<uint64_t>(end->micros())
                              : static_cast<uint64_t>(end->micros()) - static_cast<uint64_t>(start->micros());
    constexpr uint64_t kMicrosPerMillionth = 3600;  // 3600 s/h * 1e6 us/s / 1e6
    // 80 minutes is 4,800,000,000 microseconds, or 1,333,333 millionths with 1200 left over, which
    // rounds down to "1.333333"; 90 minutes gives "1.5".
    const uint64_t millionths = span / kMicrosPerMillionth + (span % kMicrosPerMillionth >= 1800 ? 1 : 0);
    // A negative span that rounds to zero gets no sign, so "-0" never appears.
    std::string text = negative && millionths != 0 ? "-" : "";
    text += std::to_string(millionths / 1'000'000);
    uint64_t fraction = millionths % 1'000'000;
    if (fraction != 0) {
        char digits[7] = "000000";
        for (int i = 5; i >= 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
        size_t used = 6;
        while (digits[used - 1] == '0') --used;
        text += '.';
        text.append(digits, used);
    }
    return internText(text);
}

// A null sourceValue means the record lacks the field, and the occurrence then lacks it too,
// except for the recurrence id and the duration, which come from the occurrence itself.
std::optional<Value> GridRow::occurrenceValue(const Occurrence& o, FieldKey key, const Value* sourceValue) {
    if (key == keys::dtstart) {
        if (!sourceValue) return std::nullopt;
        return Value::dateTime(o.start);
    }
    if (key == keys::dtend) {
        if (!sourceValue) return std::nullopt;
        if (o.endKind == Occurrence::End::At) return Value::dateTime(o.end);
        if (o.endKind == Occurrence::End::None) return Value::none();
        return *sourceValue;
    }
    if (key == recurrenceIdKey()) return Value::text(o.recurrenceId());
    // Any duration stored in the record is ignored; without both dates the text is empty.
    if (key == keys::duration) {
        const Value* sourceStart = o.source->find(keys::dtstart);
        const Value* sourceEnd = o.source->find(keys::dtend);
        const std::optional<Value> start = occurrenceValue(o, keys::dtstart, sourceStart);
        const std::optional<Value> end = occurrenceValue(o, keys::dtend, sourceEnd);
        return Value::text(durationText(start ? &*start : nullptr, end ? &*end : nullptr));
    }
    if (!sourceValue) return std::nullopt;
    return *sourceValue;
}

std::optional<Value> GridRow::find(FieldKey key) const {
    if (const ComputedColumn* computed = computedColumn(key)) {
        switch (computed->cell) {
            case CellKind::Attendee:
                if (isAttendeeRow()) return attendeeValue(computed->attendeeField());
                // Leaves the switch only, so a row without an attendee of its own shows the
                // record's value.
                break;
            case CellKind::Hours: {
                // Going through find() again picks up the occurrence's dates.
                const std::optional<Value> start = find(keys::dtstart);
                const std::optional<Value> end = find(keys::dtend);
                return Value::text(durationHoursText(start ? &*start : nullptr, end ? &*end : nullptr));
            }
            case CellKind::Zone:
                break;
        }
    }
    const Value* own = record().find(key);
    if (const Occurrence* o = occurrence()) return occurrenceValue(*o, key, own);
    if (!own) return std::nullopt;
    return *own;
}

}  // namespace zentrova
