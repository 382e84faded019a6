#pragma once

// The state of one parse, shared by the files of the parser: the walk over the lines (ics_line_scan.cpp),
// the records it builds (ics_parser.cpp) and the two halves of a file read at once (ics_file_halves.cpp).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "file_time_zone.h"
#include "zentrova/decoded_text_source.h"
#include "zentrova/field_key.h"
#include "zentrova/ics_parser.h"
#include "zentrova/text_arena.h"
#include "zentrova/text_hash_map.h"
#include "zentrova/text_util.h"
#include "zentrova/zone_registry.h"

namespace zentrova::ics {

// Record slots the parser treats specially. Every property name of a parse gets a slot (a small per-parse
// number), so that building a record can tell in constant time whether, and where, it holds a key already.
enum Slot : uint32_t {
    kDtstart,
    kDtend,
    kDtstamp,
    kCreated,
    kLastModified,
    kDtstartRaw,
    kDtendRaw,
    kDtstampRaw,
    kCreatedRaw,
    kLastmodifiedRaw,
    kAttendee,
    kComponentType,
    kAllday,
    kHasReminder,
    kAction,
    kTrigger,
    kBegin,
    kEnd,
};

enum class KeyKind : uint8_t { Plain, DateTime, Attendee, Ignored };

// The properties that define a recurring event's occurrences, beyond its start.
enum class RecurrencePart : uint8_t { None, Rule, Date, ExceptionDate };

inline RecurrencePart recurrencePartOf(std::string_view key) {
    if (key == "rrule") return RecurrencePart::Rule;
    if (key == "rdate") return RecurrencePart::Date;
    if (key == "exdate") return RecurrencePart::ExceptionDate;
    return RecurrencePart::None;
}

// Records may hold this many entries in all, plus two per byte of input, before a parse gives up: only the
// calendar-level properties copied into every event can multiply a text's size, and only a text made for it
// (thousands of calendar properties over thousands of empty events) comes near the limit.
inline constexpr uint64_t kEntryAllowance = uint64_t{1} << 20;
inline constexpr uint64_t kEntriesPerInputByte = 2;
// Field keys live for the whole run and each becomes a column; real calendars use a few hundred names at
// most.
inline constexpr size_t kMaxPropertyNames = 65'536;
// Where the X- names past that limit go: a slot whose lines are skipped, as BEGIN's are.
inline constexpr uint32_t kDropped = kBegin;
// The different names left out are counted up to here ("more than ..." beyond).
inline constexpr size_t kMaxCountedDroppedNames = IcsParser::FileReport::kMaxCountedDroppedNames;
inline constexpr uint32_t kNoSlot = UINT32_MAX;
inline constexpr uint64_t kNoOffset = UINT64_MAX;
// Values that recur from event to event (organizers, attendees, statuses, stamps) are stored once per parse.
// Only short ones are looked up, a property stops being looked up once most of its first values turn out
// distinct (identifiers, descriptions), and the table stays small.
inline constexpr size_t kMaxRepeatedValue = 96;
inline constexpr uint32_t kRepeatTrial = 64;
inline constexpr size_t kMaxStoredValues = 16 * 1024;
inline constexpr size_t kMaxRepeatedParameters = 512;

// Stops the parse of a half whose result could not be used: the file is then read front to back.
struct HalvesAbandoned {};

inline bool hasNonAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// Lower case for property names: ASCII for nearly all, Unicode's default mapping for the rest
// ("X-\u00DCBER").
inline std::string lowerName(std::string_view name) {
    return hasNonAscii(name) ? unicodeLower(name) : asciiLower(name);
}

inline bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const std::string_view candidate : names) {
        if (asciiIEquals(name, candidate)) return true;
    }
    return false;
}

// What a zone definition gives the calendar; its observances' DTSTART, RRULE and the like describe the zone,
// not the calendar's events.
inline bool isZoneKey(std::string_view name) {
    return isOneOf(name, {"tzid", "tzname", "tzoffsetfrom", "tzoffsetto", "tzurl", "x-lic-location"});
}

// What an alarm (or any component inside an event) gives its event; its DESCRIPTION, ATTENDEE, UID and the
// like belong to the alarm.
inline bool isAlarmKey(std::string_view name) {
    return isOneOf(name,
                   {"trigger", "action", "acknowledged", "repeat", "x-wr-alarmuid", "x-apple-default-alarm"});
}

}  // namespace zentrova::ics

namespace zentrova {

struct IcsParser::FoundZone {
    std::shared_ptr<const TimeZoneRules> rules;
    std::shared_ptr<const FileTimeZone> file;  // when the file defines the zone itself
    ZoneSource source = ZoneSource::Unknown;
    void* use = nullptr;  // the report's count of the name (ParseContext::ZoneUse)
    bool registered = false;
    uint16_t number = ZoneRegistry::kNone;  // in the registry, once an event's start used it

    bool found() const { return rules || file; }
    int64_t fromCivil(const CivilDateTime& civil) const {
        return rules ? rules->fromCivil(civil) : file->fromCivil(civil);
    }
};

struct IcsParser::ParseContext {
    using Slot = ics::Slot;
    using enum ics::Slot;
    using KeyKind = ics::KeyKind;
    using RecurrencePart = ics::RecurrencePart;

    struct KeyInfo {
        FieldKey key;
        KeyKind kind = KeyKind::Plain;
        uint32_t rawSlot = 0;  // for date-times: the slot of the raw text
        bool alarm = false;    // reaches the event also from inside a VALARM
        RecurrencePart recurrence = RecurrencePart::None;
    };
    struct PendingLine {
        std::string_view text;
        bool nested;  // inside a component of the event (VALARM)
    };
    struct CalendarProperty {
        uint32_t slot;
        std::string_view value;
    };
    struct ScratchEntry {
        uint32_t slot;
        Value value;
    };

    std::shared_ptr<TextArena> arena;
    std::shared_ptr<const TimeZoneRules> localZone;

    // Property names: as written (kept in the arena) and lower-cased, to slots.
    std::vector<KeyInfo> keyInfo;
    TextHashMap<uint32_t> slotByWrittenName{64};
    std::unordered_map<std::string, uint32_t> slotByKey;

    std::vector<CalendarProperty> calendar;
    std::vector<int32_t> calendarIndex;  // by slot, -1 when the calendar has no such property
    // The entries every event starts with (the calendar's properties so far and the component type), stored
    // once in the arena and shared by the events that leave them unchanged; rebuilt when the calendar
    // changes.
    EventRecord prefix;
    bool prefixValid = false;

    std::vector<PendingLine> pendingLines;
    std::vector<ScratchEntry> scratch;
    std::vector<uint32_t> seenStamp;  // by slot: equals `stamp` when the record being built holds the slot
    std::vector<uint32_t> seenAt;     // by slot: its position in scratch
    uint32_t stamp = 0;
    std::vector<std::string_view> attendees;
    std::vector<std::string_view> attendeeParameters;  // as written, beside each of attendees

    // Components open at calendar level (VTIMEZONE and its parts, VTODO, ...) and inside the event, outermost
    // first; names as written.
    std::vector<std::string_view> components;
    std::vector<std::string_view> nested;

    // The VTIMEZONE blocks read so far, and the one being read.
    struct ZoneDefinition {
        std::string_view tzid;
        std::vector<std::string_view> lines;
        std::vector<std::string_view> unclosed;  // components the file left open, outermost first
        bool evaluated = false;
        std::shared_ptr<const FileTimeZone> zone;  // null when libical cannot evaluate it
    };
    std::vector<ZoneDefinition> zoneDefinitions;
    bool readingZone = false;
    // Definitions by TZID as written and unescaped (the first block of a name wins), and the same
    // lower-cased.
    std::unordered_map<std::string, size_t> zoneByName;
    std::unordered_map<std::string, size_t> zoneByFoldedName;
    std::vector<std::string> namesWithoutZone;  // cached as absent until the next block is read

    // Date-times whose TZID no zone answered yet: a VTIMEZONE later in the file may still define it.
    struct UnresolvedTime {
        size_t record;
        FieldKey key;
        CivilDateTime civil;
        std::string_view zoneName;
    };
    std::vector<UnresolvedTime> unresolved;
    std::optional<UnresolvedTime> lastUnresolved;  // set by _parseDateTime

    // Recurring events: their start and recurrence lines as written, turned into definitions once every zone
    // of the file is known.
    struct RecurrenceLine {
        RecurrencePart part;
        std::string_view value;
        std::optional<std::string_view> zoneName;
    };
    struct PendingSeries {
        size_t record;
        std::string_view start;
        std::optional<std::string_view> startZone;
        std::vector<RecurrenceLine> lines;
    };
    std::vector<RecurrenceLine> recurrenceLines;  // of the event being read
    std::vector<PendingSeries> series;
    std::vector<FileReport::IgnoredRule> ignoredRules;
    uint64_t ignoredRuleCount = 0;
    // X- properties left out past the limit of names, and their different names (counted up to a bound).
    uint64_t droppedProperties = 0;
    std::unordered_set<std::string> droppedNames;

    // What the import report counts, as the walk meets it.
    struct Tally {
        std::vector<std::pair<std::string, uint64_t>> setAside;
        uint64_t strayEndLines = 0;
        uint64_t linesWithoutName = 0;
    };
    Tally tally;
    Tally tallyAtFirstEvent;  // what the part before the first event gave (the halves both read it)
    uint64_t lineBreaks = 0;  // physical lines the walk ended
    // The text ended inside an event (left out) or a calendar it had opened: a cut download shows so.
    bool endedInEvent = false;
    bool endedInCalendar = false;
    uint64_t firstEventLine = 0;
    const RepairLog* repairs = nullptr;
    size_t repairsSeen = 0;
    std::vector<uint64_t> repairedLines;
    struct ZoneUse {
        uint64_t events = 0;
        size_t lastRecord = SIZE_MAX;
    };
    std::unordered_map<std::string, ZoneUse> zoneUses;
    std::vector<std::string> zoneUseOrder;
    ZoneUse* lastUse = nullptr;      // of lastZoneName
    FoundZone* lastEntry = nullptr;  // of lastZoneName, found or not
    bool lastTimeZoned = false;      // the last date-time read was read in a named zone

    void countComponent(std::string_view name, uint64_t n = 1) {
        std::string upper(name);
        for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
        for (auto& [type, count] : tally.setAside) {
            if (type == upper) {
                count += n;
                return;
            }
        }
        tally.setAside.emplace_back(std::move(upper), n);
    }

    std::string lastZoneName;
    const FoundZone* lastZone = nullptr;
    bool lastZoneValid = false;
    std::unordered_map<std::string, FoundZone> zones;

    std::vector<EventRecord> records;
    uint64_t entriesLeft = 0;
    uint64_t textSize = 0;  // expected, 0 when unknown
    uint64_t consumed = 0;  // bytes of the text read so far

    // Where the line that began the first event starts in the text.
    uint64_t firstEventAt = ics::kNoOffset;
    // For the halves of a file read in two: the first half stops when its calendar changes after its first
    // event (the second half began with the calendar as it was there), and either stops once the other
    // gave up.
    bool keepsCalendar = false;
    std::atomic<bool>* abandoned = nullptr;

    void start(uint64_t expectedSize, uint64_t entryAllowance) {
        arena = std::make_shared<TextArena>();
        localZone = TimeZoneRules::local();
        textSize = expectedSize;
        entriesLeft = entryAllowance;
    }

    // The part of the text in memory: lines are views into it until the window moves on, so whatever
    // outlives a line is copied into the arena first (keep), and what still points into it moves with it.
    const char* windowBegin = nullptr;
    const char* windowEnd = nullptr;
    bool inWindow(const char* p) const { return p >= windowBegin && p < windowEnd; }
    std::string_view keep(std::string_view text) const { return arena->store(text); }
    std::string_view keepIfInWindow(std::string_view text) const {
        return inWindow(text.data()) ? keep(text) : text;
    }
    // Lists are built with their items kept already (see the attendees).
    Value keepIfInWindow(Value value) const {
        return value.isText() ? Value::text(keepIfInWindow(value.asText())) : value;
    }

    struct Repeats {
        uint32_t looked = 0;
        uint32_t found = 0;
    };
    std::vector<Repeats> repeats;  // by slot
    TextHashMap<const char*> storedValues{1024};
    // A value of the property in `slot` that outlives the window: one stored before when it recurs.
    std::string_view keepValue(uint32_t slot, std::string_view text) {
        if (!inWindow(text.data())) return text;
        if (text.empty() || text.size() > ics::kMaxRepeatedValue) return keep(text);
        if (slot >= repeats.size()) repeats.resize(keyInfo.size());
        return keepRepeated(repeats[slot], text);
    }
    // The parameters of an attendee: the same few people answer the same few ways, event after event, in
    // texts longer than most repeated values. Their first ones are mostly new (each person and answer
    // comes once before it recurs), so they are always looked up.
    std::string_view keepAttendeeParameters(std::string_view text) {
        if (!inWindow(text.data())) return text;
        if (text.empty() || text.size() > ics::kMaxRepeatedParameters) return keep(text);
        Repeats always;
        return keepRepeated(always, text, false);
    }
    std::string_view keepRepeated(Repeats& r, std::string_view text, bool mayGiveUp = true) {
        if (mayGiveUp && r.looked >= ics::kRepeatTrial && r.found * 4 < r.looked) return keep(text);
        if (r.looked < UINT32_MAX / 4) ++r.looked;
        if (const char* const* stored = storedValues.find(text)) {
            if (r.found < UINT32_MAX / 4) ++r.found;
            return {*stored, text.size()};
        }
        const std::string_view kept = keep(text);
        if (storedValues.size() < ics::kMaxStoredValues)
            storedValues.findOrInsert(kept, [&kept] { return kept.data(); });
        return kept;
    }
    Value keepValue(uint32_t slot, Value value) {
        return value.isText() ? Value::text(keepValue(slot, value.asText())) : value;
    }

    // Grows the result towards the number of records the text will hold, extrapolated from the part read so
    // far, so that a typical file ends with little spare capacity and few reallocations; never more than
    // doubling, so that an uneven file costs no more than plain growth.
    void makeRoomForRecord() {
        if (records.size() < records.capacity()) return;
        const size_t current = records.capacity();
        const double perByte =
            static_cast<double>(records.size() + 1) / static_cast<double>(std::max<size_t>(consumed, 1));
        const auto estimate = textSize == 0
                                  ? current * 2 + 16
                                  : static_cast<size_t>(perByte * static_cast<double>(textSize) * 1.03) + 16;
        records.reserve(std::clamp(estimate, current + current / 4 + 16, current * 2 + 16));
    }

    ParseContext() {
        const auto add = [this](Slot slot, std::string_view key, KeyKind kind, uint32_t rawSlot = 0) {
            if (slot != keyInfo.size()) throw std::logic_error("fixed slots out of order");
            slotByKey.emplace(std::string(key), static_cast<uint32_t>(keyInfo.size()));
            keyInfo.push_back({kind == KeyKind::Ignored ? FieldKey() : FieldKey::intern(key), kind, rawSlot,
                               ics::isAlarmKey(key)});
        };
        add(kDtstart, "dtstart", KeyKind::DateTime, kDtstartRaw);
        add(kDtend, "dtend", KeyKind::DateTime, kDtendRaw);
        add(kDtstamp, "dtstamp", KeyKind::DateTime, kDtstampRaw);
        add(kCreated, "created", KeyKind::DateTime, kCreatedRaw);
        add(kLastModified, "last-modified", KeyKind::DateTime, kLastmodifiedRaw);
        add(kDtstartRaw, "dtstart_raw", KeyKind::Plain);
        add(kDtendRaw, "dtend_raw", KeyKind::Plain);
        add(kDtstampRaw, "dtstamp_raw", KeyKind::Plain);
        add(kCreatedRaw, "created_raw", KeyKind::Plain);
        add(kLastmodifiedRaw, "lastmodified_raw", KeyKind::Plain);
        add(kAttendee, "attendee", KeyKind::Attendee);
        add(kComponentType, "component_type", KeyKind::Plain);
        add(kAllday, "allday", KeyKind::Plain);
        add(kHasReminder, "has_reminder", KeyKind::Plain);
        add(kAction, "action", KeyKind::Plain);
        add(kTrigger, "trigger", KeyKind::Plain);
        add(kBegin, "begin", KeyKind::Ignored);
        add(kEnd, "end", KeyKind::Ignored);
        calendarIndex.assign(keyInfo.size(), -1);
        seenStamp.assign(keyInfo.size(), 0);
        seenAt.assign(keyInfo.size(), 0);
        scratch.reserve(64);
        pendingLines.reserve(64);
    }

    uint32_t slotOf(std::string_view name) {
        if (const uint32_t* known = slotByWrittenName.find(name)) return *known;
        std::string key = ics::lowerName(name);
        auto it = slotByKey.find(key);
        if (it == slotByKey.end() && keyInfo.size() >= ics::kMaxPropertyNames) {
            // Producers that write ids or times into X- names (one per snoozed alarm) reach the limit on
            // large old calendars: such names are left out and counted, and the events stay. The names are
            // not remembered, so that a file of endless new names costs no memory for them.
            if (name.size() < 2 || !asciiIEquals(name.substr(0, 2), "x-")) {
                throw IcsTooLargeError("The file holds more different property names than can be read (" +
                                       std::to_string(ics::kMaxPropertyNames) + ")");
            }
            ++droppedProperties;
            if (droppedNames.size() < ics::kMaxCountedDroppedNames) droppedNames.insert(std::move(key));
            return ics::kDropped;
        }
        // The map remembers the name; the window it was read from moves on.
        uint32_t& known = slotByWrittenName.findOrInsert(name.empty() ? std::string_view("") : keep(name),
                                                         [] { return ics::kNoSlot; });
        uint32_t slot;
        if (it != slotByKey.end()) {
            slot = it->second;
        } else {
            slot = static_cast<uint32_t>(keyInfo.size());
            keyInfo.push_back(
                {FieldKey::intern(key), KeyKind::Plain, 0, ics::isAlarmKey(key), ics::recurrencePartOf(key)});
            slotByKey.emplace(std::move(key), slot);
            calendarIndex.push_back(-1);
            seenStamp.push_back(0);
            seenAt.push_back(0);
        }
        known = slot;
        return slot;
    }

    bool holds(uint32_t slot) const { return seenStamp[slot] == stamp; }
    // Whether the record being built names its calendar (its own X-WR-CALNAME or the calendar's).
    bool holdsCalendarName() {
        if (calendarNameSlot == ics::kNoSlot) {
            static const std::string kKey = "x-wr-calname";
            const auto it = slotByKey.find(kKey);
            if (it == slotByKey.end()) return false;
            calendarNameSlot = it->second;
        }
        return holds(calendarNameSlot);
    }
    uint32_t calendarNameSlot = ics::kNoSlot;
    Value& valueAt(uint32_t slot) { return scratch[seenAt[slot]].value; }
    // Replaces in place, or appends.
    void set(uint32_t slot, Value value) {
        if (holds(slot)) {
            valueAt(slot) = value;
            return;
        }
        seenStamp[slot] = stamp;
        seenAt[slot] = static_cast<uint32_t>(scratch.size());
        scratch.push_back({slot, value});
    }
    void startRecord() {
        scratch.clear();
        attendees.clear();
        attendeeParameters.clear();
        if (++stamp == 0) {  // wrapped: forget every old mark
            std::fill(seenStamp.begin(), seenStamp.end(), 0);
            stamp = 1;
        }
    }
};

}  // namespace zentrova
