#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zentrova/date_time.h"
#include "zentrova/field_key.h"
#include "zentrova/text_arena.h"
#include "zentrova/text_hash_map.h"
#include "zentrova/value.h"

namespace zentrova {

// The presentation rules of the grid and of every export: dates as "yyyy-MM-dd HH:mm", transparency as
// Busy/Free, the all-day flag as Yes/No, elapsed times as hours and minutes, recurrence rules as English
// sentences, addresses as "Name <address>", shouting texts toned down, the escapes of iCalendar text decoded.
//
// The static operations are pure functions of their input, like the sentence of a recurrence rule
// (recurrence_sentence.h) and the display of an address (email_display.h). An instance formats the cells of
// one build of the grid's rows: it writes into their arena and remembers what it formatted before
// (recurrence sentences, addresses, toned-down texts, zone offsets), because the same few values recur on
// thousands of rows.
class DisplayFormatter {
public:
    // ---- Pure operations ----
    // The hours and minutes of an elapsed-time text "h:mm:ss.ffffff" ("1:30"); always a prefix of the text.
    static std::string_view elapsedDisplay(std::string_view text);
    // "yyyy-MM-dd HH:mm" in the local zone.
    static std::string formatDateTime(int64_t micros);

    // ---- Cell formatting for one build of the grid's rows ----
    // Texts are written into `arena`, which must outlive every view returned. Date-times are shown in `zone`.
    explicit DisplayFormatter(TextArena& arena,
                              std::shared_ptr<const TimeZoneRules> zone = TimeZoneRules::local());
    DisplayFormatter(const DisplayFormatter&) = delete;
    DisplayFormatter& operator=(const DisplayFormatter&) = delete;

    // Which of the key-specific rules a column's values follow, decided once per column.
    enum class Rule : uint8_t {
        Other,
        Transp,
        Rrule,
        Email,
        Description,
        Duration,
        Allday,
        Hours,  // a decimal number, which workbooks write as a number
        AttendeeName,
        AttendeeEmail,
        AttendeeRole,
        AttendeeResponse,
        AttendeeRsvp,
        AttendeeType,
    };
    static Rule ruleFor(FieldKey key);
    // What an attendee parameter as written reads as ("REQ-PARTICIPANT" -> "Required"); an empty text is
    // the parameter left out, which reads as its default. `rule` is one of the attendee rules.
    static std::string_view attendeeDisplay(Rule rule, std::string_view text);

    // The formatted display text of a value. The view points into the value's own text (when the rules leave
    // it as it is), into static storage, or into the arena. Texts of values must outlive the formatter.
    std::string_view format(FieldKey key, const Value& value) { return format(ruleFor(key), value); }
    std::string_view format(Rule rule, const Value& value);
    // The text form of a value (unformatted cells), with the same lifetime rules.
    std::string_view textForm(const Value& value);

private:
    std::string_view _formatText(Rule rule, std::string_view text);
    // Formatted texts show the file's escapes decoded; the view is the text itself when it has none.
    std::string_view _unescaped(std::string_view text);
    std::string_view _unescapedListForm(const Value& value);
    std::string_view _parameterText(std::string_view text);
    std::string_view _formatEmails(const Value& value);
    std::string_view _cachedEmail(std::string_view address);
    std::string_view _dateCell(int64_t micros);
    // Local wall-clock time of an instant, as micros of the same fields read as UTC.
    int64_t _wallClock(int64_t micros);
    // Writes "yyyy-MM-dd HH:mm" of a wall-clock time; returns its length (at most kMaxDateText).
    size_t _writeMinutes(int64_t wall, char* out);
    static constexpr size_t kMaxDateText = 32;
    std::string_view _store(std::string_view text) { return _arena.store(text); }

    TextArena& _arena;
    std::shared_ptr<const TimeZoneRules> _zone;
    std::string _scratch;
    std::string _decoded;
    // Keys point into the records' own texts, which outlive the formatter.
    TextHashMap<std::string_view> _rrules;
    TextHashMap<std::string_view> _emails;
    TextHashMap<std::string_view> _capitalised;
    // Recently used offset spans: a zone's offset changes twice a year at most, so most instants of a build
    // fall into a span seen before and skip the search through the zone's transitions.
    std::array<TimeZoneRules::OffsetSpan, 256> _spans{};
};

}  // namespace zentrova
