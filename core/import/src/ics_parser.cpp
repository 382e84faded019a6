#include "zentrova/ics_parser.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/ures.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "file_time_zone.h"
#include "recurrence_definition.h"
#include "zentrova/declared_end.h"
#include "zentrova/decoded_text_source.h"
#include "zentrova/field_key.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_arena.h"
#include "zentrova/text_hash_map.h"
#include "zentrova/text_util.h"
#include "zentrova/zone_registry.h"

namespace zentrova {

namespace {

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

RecurrencePart recurrencePartOf(std::string_view key) {
    if (key == "rrule") return RecurrencePart::Rule;
    if (key == "rdate") return RecurrencePart::Date;
    if (key == "exdate") return RecurrencePart::ExceptionDate;
    return RecurrencePart::None;
}

constexpr std::string_view kVevent = "VEVENT";
constexpr std::string_view kYes = "Yes";

// Names that can be IANA identifiers are short; longer candidates are not worth asking the database about.
constexpr size_t kMaxZoneIdLength = 64;

// Records may hold this many entries in all, plus two per byte of input, before a parse gives up: only the
// calendar-level properties copied into every event can multiply a text's size, and only a text made for it
// (thousands of calendar properties over thousands of empty events) comes near the limit.
constexpr uint64_t kEntryAllowance = uint64_t{1} << 20;
constexpr uint64_t kEntriesPerInputByte = 2;
// Field keys live for the whole run and each becomes a column; real calendars use a few hundred names at
// most.
constexpr size_t kMaxPropertyNames = 65'536;
// Where the X- names past that limit go: a slot whose lines are skipped, as BEGIN's are.
constexpr uint32_t kDropped = kBegin;
// The different names left out are counted up to here ("more than ..." beyond).
constexpr size_t kMaxCountedDroppedNames = IcsParser::FileReport::kMaxCountedDroppedNames;
constexpr uint32_t kNoSlot = UINT32_MAX;
// How much of a file is read at a time: small enough to stay in the processor's cache while its lines are
// handled, large enough that the reads cost little.
constexpr size_t kWindowSize = 256 * 1024;
constexpr uint64_t kNoOffset = UINT64_MAX;
// Values that recur from event to event (organizers, attendees, statuses, stamps) are stored once per parse.
// Only short ones are looked up, a property stops being looked up once most of its first values turn out
// distinct (identifiers, descriptions), and the table stays small.
constexpr size_t kMaxRepeatedValue = 96;
constexpr uint32_t kRepeatTrial = 64;
constexpr size_t kMaxStoredValues = 16 * 1024;
constexpr size_t kMaxRepeatedParameters = 512;

// Stops the parse of a half whose result could not be used: the file is then read front to back.
struct HalvesAbandoned {};

// Keywords and component names ("BEGIN:VEVENT") in any case. Files write them in upper case, which the byte
// comparison settles; only the others take the comparison that ignores case.
inline bool isKeyword(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() &&
           (std::memcmp(text.data(), upper.data(), upper.size()) == 0 || asciiIEquals(text, upper));
}
inline bool startsWithKeyword(std::string_view text, std::string_view upper) {
    return text.size() >= upper.size() && isKeyword(text.substr(0, upper.size()), upper);
}

// The first CR or LF in [p, end), or nullptr: each ends a line wherever it occurs.
inline const char* findLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n' || *p == '\r') return p;
    }
    return nullptr;
}

// Most lines start and end with a visible ASCII character; only the others need the full trimming rule.
inline bool plainAscii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x80;
}
inline std::string_view trimmed(std::string_view text) {
    if (!text.empty() && plainAscii(text.front()) && plainAscii(text.back())) return text;
    return trim(text);
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

int digitsValue(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

bool allDigits(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (!isAsciiDigit(p[i])) return false;
    }
    return true;
}

bool hasNonAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// Lower case for property names: ASCII for nearly all, Unicode's default mapping for the rest
// ("X-\u00DCBER").
std::string lowerName(std::string_view name) {
    return hasNonAscii(name) ? unicodeLower(name) : asciiLower(name);
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const std::string_view candidate : names) {
        if (asciiIEquals(name, candidate)) return true;
    }
    return false;
}

// What a zone definition gives the calendar; its observances' DTSTART, RRULE and the like describe the zone,
// not the calendar's events.
bool isZoneKey(std::string_view name) {
    return isOneOf(name, {"tzid", "tzname", "tzoffsetfrom", "tzoffsetto", "tzurl", "x-lic-location"});
}

// What an alarm (or any component inside an event) gives its event; its DESCRIPTION, ATTENDEE, UID and the
// like belong to the alarm.
bool isAlarmKey(std::string_view name) {
    return isOneOf(name,
                   {"trigger", "action", "acknowledged", "repeat", "x-wr-alarmuid", "x-apple-default-alarm"});
}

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

}  // namespace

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
    uint64_t firstEventAt = kNoOffset;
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
        if (text.empty() || text.size() > kMaxRepeatedValue) return keep(text);
        if (slot >= repeats.size()) repeats.resize(keyInfo.size());
        return keepRepeated(repeats[slot], text);
    }
    // The parameters of an attendee: the same few people answer the same few ways, event after event, in
    // texts longer than most repeated values. Their first ones are mostly new (each person and answer
    // comes once before it recurs), so they are always looked up.
    std::string_view keepAttendeeParameters(std::string_view text) {
        if (!inWindow(text.data())) return text;
        if (text.empty() || text.size() > kMaxRepeatedParameters) return keep(text);
        Repeats always;
        return keepRepeated(always, text, false);
    }
    std::string_view keepRepeated(Repeats& r, std::string_view text, bool mayGiveUp = true) {
        if (mayGiveUp && r.looked >= kRepeatTrial && r.found * 4 < r.looked) return keep(text);
        if (r.looked < UINT32_MAX / 4) ++r.looked;
        if (const char* const* stored = storedValues.find(text)) {
            if (r.found < UINT32_MAX / 4) ++r.found;
            return {*stored, text.size()};
        }
        const std::string_view kept = keep(text);
        if (storedValues.size() < kMaxStoredValues)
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
                               isAlarmKey(key)});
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
        std::string key = lowerName(name);
        auto it = slotByKey.find(key);
        if (it == slotByKey.end() && keyInfo.size() >= kMaxPropertyNames) {
            // Producers that write ids or times into X- names (one per snoozed alarm) reach the limit on
            // large old calendars: such names are left out and counted, and the events stay. The names are
            // not remembered, so that a file of endless new names costs no memory for them.
            if (name.size() < 2 || !asciiIEquals(name.substr(0, 2), "x-")) {
                throw IcsTooLargeError("The file holds more different property names than can be read (" +
                                       std::to_string(kMaxPropertyNames) + ")");
            }
            ++droppedProperties;
            if (droppedNames.size() < kMaxCountedDroppedNames) droppedNames.insert(std::move(key));
            return kDropped;
        }
        // The map remembers the name; the window it was read from moves on.
        uint32_t& known = slotByWrittenName.findOrInsert(name.empty() ? std::string_view("") : keep(name),
                                                         [] { return kNoSlot; });
        uint32_t slot;
        if (it != slotByKey.end()) {
            slot = it->second;
        } else {
            slot = static_cast<uint32_t>(keyInfo.size());
            keyInfo.push_back(
                {FieldKey::intern(key), KeyKind::Plain, 0, isAlarmKey(key), recurrencePartOf(key)});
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
        if (calendarNameSlot == kNoSlot) {
            static const std::string kKey = "x-wr-calname";
            const auto it = slotByKey.find(kKey);
            if (it == slotByKey.end()) return false;
            calendarNameSlot = it->second;
        }
        return holds(calendarNameSlot);
    }
    uint32_t calendarNameSlot = kNoSlot;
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

// ---- Lines --------------------------------------------------------------------------------------------

ptrdiff_t IcsParser::_valueSeparatorIndex(std::string_view line) {
    if (line.empty()) return -1;
    const auto* colon = static_cast<const char*>(std::memchr(line.data(), ':', line.size()));
    if (!colon) return -1;
    const auto colonAt = static_cast<size_t>(colon - line.data());
    if (!std::memchr(line.data(), '"', colonAt)) return static_cast<ptrdiff_t>(colonAt);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ':' && !quoted) {
            return static_cast<ptrdiff_t>(i);
        }
    }
    return -1;
}

namespace {

// The property name without parameters: cut at the first ';' unless the name starts with it.
std::string_view withoutParameters(std::string_view namePart) {
    const size_t semicolon = namePart.find(';');
    return semicolon != std::string_view::npos && semicolon != 0 ? namePart.substr(0, semicolon) : namePart;
}

// Whether a RECURRENCE-ID's parameters say it stands for the later occurrences too (RANGE=THISANDFUTURE,
// in any case).
bool rangeIsThisAndFuture(std::string_view namePart) {
    constexpr std::string_view kParameter = ";range=thisandfuture";
    for (size_t at = namePart.find(';'); at != std::string_view::npos; at = namePart.find(';', at + 1)) {
        if (namePart.size() - at < kParameter.size()) break;
        bool same = true;
        for (size_t i = 0; i < kParameter.size() && same; ++i) {
            const char c = namePart[at + i];
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == kParameter[i];
        }
        const size_t end = at + kParameter.size();
        if (same && (end == namePart.size() || namePart[end] == ';')) return true;
    }
    return false;
}

}  // namespace

// ---- Calendar level -----------------------------------------------------------------------------------

void IcsParser::_parseTopLevelProperty(std::string_view line, ParseContext& context) const {
    const ptrdiff_t separator = _valueSeparatorIndex(line);
    if (separator <= 0) {
        ++context.tally.linesWithoutName;
        return;
    }
    const auto at = static_cast<size_t>(separator);
    const std::string_view name = withoutParameters(trimmed(line.substr(0, at)));
    const std::string_view value = trimmed(line.substr(at + 1));
    const uint32_t slot = context.slotOf(name);
    if (context.keyInfo[slot].kind == KeyKind::Ignored) return;
    int32_t& index = context.calendarIndex[slot];
    context.prefixValid = false;
    if (index >= 0) {
        context.calendar[static_cast<size_t>(index)].value = context.keep(value);
    } else {
        index = static_cast<int32_t>(context.calendar.size());
        context.calendar.push_back({slot, context.keep(value)});
    }
}

// ---- Events -------------------------------------------------------------------------------------------

void IcsParser::_buildRecord(ParseContext& context) const {
    ParseContext& c = context;
    c.startRecord();
    for (const auto& property : c.calendar) c.set(property.slot, Value::text(property.value));
    c.set(kComponentType, Value::text(kVevent));
    const size_t prefixSize = c.scratch.size();
    if (!c.prefixValid) {
        c.prefix = EventRecord();
        c.prefix.reserveIn(*c.arena, prefixSize);
        for (size_t i = 0; i < prefixSize; ++i)
            c.prefix.append(c.keyInfo[c.scratch[i].slot].key, c.scratch[i].value);
        c.prefixValid = true;
    }

    bool attendeeList = false;
    bool thisAndFuture = false;
    uint16_t startZone = ZoneRegistry::kNone;
    static const FieldKey kRecurrenceId = FieldKey::intern("recurrence-id");
    static const FieldKey kCategories = FieldKey::intern("categories");
    bool categoriesSeen = false;
    c.recurrenceLines.clear();
    std::optional<ParseContext::RecurrenceLine> start;
    for (const auto& [line, nested] : c.pendingLines) {
        const ptrdiff_t separator = _valueSeparatorIndex(line);
        if (separator < 0) {
            ++c.tally.linesWithoutName;
            continue;
        }
        const auto at = static_cast<size_t>(separator);
        const std::string_view namePart = trimmed(line.substr(0, at));
        const std::string_view value = trimmed(line.substr(at + 1));
        const uint32_t slot = c.slotOf(withoutParameters(namePart));
        const ParseContext::KeyInfo& info = c.keyInfo[slot];
        // An alarm's DESCRIPTION, ATTENDEE, UID and the like are the alarm's, not the event's.
        if (nested && !info.alarm) continue;
        if (info.recurrence != RecurrencePart::None && !nested) {
            c.recurrenceLines.push_back({info.recurrence, value, _propertyParameter(namePart)});
        }
        if (info.key == kRecurrenceId && !nested) thisAndFuture = rangeIsThisAndFuture(namePart);
        switch (info.kind) {
            case KeyKind::Ignored:
                break;
            case KeyKind::DateTime: {
                const uint32_t rawSlot = info.rawSlot;
                const std::optional<std::string_view> zoneName = _propertyParameter(namePart);
                if (slot == kDtstart && !nested) start = {RecurrencePart::None, value, zoneName};
                c.lastUnresolved.reset();
                c.lastTimeZoned = false;
                c.set(slot, _parseDateTime(value, zoneName, c));
                if (slot == kDtstart && !nested)
                    startZone = c.lastTimeZoned ? _registeredZone(c) : ZoneRegistry::kNone;
                c.set(rawSlot, Value::text(value));
                _noteUnresolvedTime(info.key, c);
                break;
            }
            case KeyKind::Attendee:
                if (!attendeeList) {
                    // A text from the calendar level opens the list.
                    if (c.holds(kAttendee)) {
                        const Value& earlier = c.valueAt(kAttendee);
                        if (earlier.isText() && !earlier.asText().empty()) {
                            c.attendees.push_back(earlier.asText());
                            c.attendeeParameters.emplace_back();
                        }
                    }
                    c.set(kAttendee, Value::none());
                    attendeeList = true;
                }
                c.attendees.push_back(value);
                {
                    const size_t nameSize = withoutParameters(namePart).size();
                    c.attendeeParameters.push_back(nameSize < namePart.size() ? namePart.substr(nameSize + 1)
                                                                              : std::string_view{});
                }
                break;
            case KeyKind::Plain:
                if (info.key == kCategories) {
                    // The property may come more than once, and every line's items count: they are joined
                    // into one list, as if written on one line. A calendar-level value is replaced.
                    if (categoriesSeen && c.holds(slot) && c.valueAt(slot).isText() &&
                        !c.valueAt(slot).asText().empty()) {
                        // An empty line adds nothing.
                        if (value.empty()) break;
                        std::string joined(c.valueAt(slot).asText());
                        joined += ',';
                        joined += value;
                        c.set(slot, Value::text(c.keep(joined)));
                        break;
                    }
                    categoriesSeen = categoriesSeen || !value.empty();
                }
                c.set(slot, Value::text(value));
                break;
        }
    }
    if (attendeeList) {
        // The items, then their parameters, for the rows that show one attendee each.
        const size_t count = c.attendees.size();
        std::string_view* items = c.arena->allocViews(2 * count);
        for (size_t i = 0; i < count; ++i) {
            items[i] = c.keepValue(kAttendee, c.attendees[i]);
            items[count + i] = c.keepAttendeeParameters(c.attendeeParameters[i]);
        }
        c.valueAt(kAttendee) = Value::attendeeList(items, count, false);
    }

    bool allday = false;
    if (c.holds(kDtstartRaw)) {
        const std::string_view raw = c.valueAt(kDtstartRaw).asText();
        allday = raw.size() >= 8 && raw.size() <= 32 && raw.find('T') == std::string_view::npos &&
                 codePointCount(raw) == 8;
    }
    c.set(kAllday, Value::flag(allday));
    if (c.holds(kAction) || c.holds(kTrigger)) c.set(kHasReminder, Value::text(kYes));

    // An event that changed none of the calendar's entries shares them instead of holding a copy.
    size_t first = 0;
    if (c.prefix.size() == prefixSize) {
        first = prefixSize;
        size_t i = 0;
        for (const auto& entry : c.prefix) {
            if (!(entry.value() == c.scratch[i++].value)) {
                first = 0;
                break;
            }
        }
    }
    const size_t own = c.scratch.size() - first;
    if (own > c.entriesLeft) {
        throw IcsTooLargeError(
            "The calendar's properties, repeated in each of its events, make it too large to read");
    }
    c.entriesLeft -= own;
    c.makeRoomForRecord();
    EventRecord& record = c.records.emplace_back(c.arena);
    record.setStartZone(startZone);
    if (first != 0) record.sharePrefix(c.prefix);
    // One spare entry: the filter adds "duration" to every record it shows, which would otherwise double the
    // entries' storage; and one for the calendar's name, which a file import gives the events of a file that
    // names none.
    record.reserveIn(*c.arena, own + 1 + (c.holdsCalendarName() ? 0 : 1));
    for (size_t i = first; i < c.scratch.size(); ++i) {
        record.append(c.keyInfo[c.scratch[i].slot].key, c.keepValue(c.scratch[i].slot, c.scratch[i].value));
    }

    const bool recurs = std::any_of(c.recurrenceLines.begin(), c.recurrenceLines.end(), [](const auto& line) {
        return line.part == RecurrencePart::Rule || line.part == RecurrencePart::Date;
    });
    // DURATION stands in for DTEND only when there is none; the entry itself is rewritten once shown.
    std::optional<NominalDuration> declared;
    if (!record.contains(keys::dtend)) {
        if (const Value* d = record.find(keys::duration); d && d->isText())
            declared = parseIcsNominalDuration(d->asText());
    }
    if (thisAndFuture && !recurs) {
        static const auto kThisAndFuture = std::make_shared<const ThisAndFutureDetail>();
        record.setDetail(declared ? std::make_shared<const ThisAndFutureDetail>(declared) : kThisAndFuture);
    } else if (declared) {
        record.setDetail(std::make_shared<const DeclaredDurationDetail>(*declared));
    }
    if (recurs && start) {
        const auto keepZone = [&c](std::optional<std::string_view> zone) {
            return zone ? std::optional<std::string_view>(c.keep(*zone)) : std::nullopt;
        };
        ParseContext::PendingSeries& series = c.series.emplace_back(ParseContext::PendingSeries{
            c.records.size() - 1, c.keep(start->value), keepZone(start->zoneName), c.recurrenceLines});
        for (ParseContext::RecurrenceLine& line : series.lines) {
            line.value = c.keep(line.value);
            line.zoneName = keepZone(line.zoneName);
        }
    }
}

std::optional<std::string_view> IcsParser::_propertyParameter(std::string_view namePart) {
    // The first "tzid=" at the start or right after a ';', in any case; a quoted value runs to the closing
    // quote, an unquoted one to the next ';'.
    size_t at = 0;
    while (true) {
        if (namePart.size() - at >= 5 && asciiIEquals(namePart.substr(at, 5), "tzid=")) {
            const size_t start = at + 5;
            std::string_view found;
            if (start < namePart.size() && namePart[start] == '"' &&
                namePart.find('"', start + 1) != std::string_view::npos) {
                const size_t close = namePart.find('"', start + 1);
                found = namePart.substr(start + 1, close - start - 1);
            } else {
                const size_t end = namePart.find(';', start);
                found = namePart.substr(start,
                                        end == std::string_view::npos ? std::string_view::npos : end - start);
            }
            found = trim(found);
            if (found.empty()) return std::nullopt;
            return found;
        }
        const size_t semicolon = namePart.find(';', at);
        if (semicolon == std::string_view::npos) return std::nullopt;
        at = semicolon + 1;
    }
}

// ---- Date-times ---------------------------------------------------------------------------------------

bool IcsParser::_isValidDateTime(int64_t year, int month, int day, int hour, int minute, int second) {
    return isValidCivil(year, month, day, hour, minute, second);
}

Value IcsParser::_parseDateTime(std::string_view value, std::optional<std::string_view> timeZoneName,
                                ParseContext& context) const {
    const std::string_view text = trimmed(value);
    if (text.empty()) return Value::none();
    const char* p = text.data();
    const size_t n = text.size();
    // yyyyMMdd, optionally followed by Thhmmss and an optional Z (either letter in any case).
    const bool basic = (n == 8 || n == 15 || n == 16) && allDigits(p, 8) &&
                       (n == 8 || ((p[8] == 'T' || p[8] == 't') && allDigits(p + 9, 6) &&
                                   (n == 15 || p[15] == 'Z' || p[15] == 'z')));
    if (basic) {
        CivilDateTime civil;
        civil.year = digitsValue(p, 4);
        civil.month = digitsValue(p + 4, 2);
        civil.day = digitsValue(p + 6, 2);
        if (n > 8) {
            civil.hour = digitsValue(p + 9, 2);
            civil.minute = digitsValue(p + 11, 2);
            civil.second = digitsValue(p + 13, 2);
            if (civil.second == 60) civil.second = 59;  // a leap second
        }
        if (!_isValidDateTime(civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second)) {
            return Value::none();
        }
        if (n == 8) return Value::dateTime(context.localZone->fromCivil(civil));
        if (n == 16) return Value::dateTime(utcMicrosFromCivil(civil));
        if (timeZoneName) {
            const FoundZone* zone = _findTimeZone(*timeZoneName, context);
            _countZoneUse(context);
            context.lastTimeZoned = true;
            if (zone) return Value::dateTime(zone->fromCivil(civil));
            context.lastUnresolved = ParseContext::UnresolvedTime{0, FieldKey(), civil, *timeZoneName};
        }
        return Value::dateTime(context.localZone->fromCivil(civil));
    }
    const std::optional<IsoDateTime> iso = parseIso8601(text);
    if (!iso) return Value::none();
    if (iso->hasZone) return Value::dateTime(iso->utcMicros());
    return Value::dateTime(context.localZone->fromCivil(iso->civil));
}

const IcsParser::FoundZone* IcsParser::_findTimeZone(std::string_view name, ParseContext& context) const {
    if (context.lastZoneValid && name == context.lastZoneName) return context.lastZone;
    std::string key(name);
    auto it = context.zones.find(key);
    if (it == context.zones.end()) {
        FoundZone zone;
        // The count outlives the entry, which a later zone definition may replace.
        zone.use = &context.zoneUses[key];
        zone.rules = lookUpZone(name, zone.source);
        if (!zone.rules) {
            zone.file = _zoneDefinedInFile(name, context);
            zone.source = zone.file ? ZoneSource::File : ZoneSource::Unknown;
        }
        if (!zone.found()) context.namesWithoutZone.push_back(key);
        it = context.zones.emplace(key, std::move(zone)).first;
    }
    context.lastZoneName = std::move(key);
    context.lastEntry = &it->second;
    context.lastUse = static_cast<ParseContext::ZoneUse*>(it->second.use);
    context.lastZone = it->second.found() ? &it->second : nullptr;
    context.lastZoneValid = true;
    return context.lastZone;
}

uint16_t IcsParser::_registeredZone(ParseContext& context) const {
    FoundZone& zone = *context.lastEntry;
    if (zone.registered) return zone.number;
    zone.registered = true;
    const std::string_view written = trim(context.lastZoneName);
    if (zone.rules) {
        zone.number =
            ZoneRegistry::add(written, zone.source, zone.rules->id(),
                              [rules = zone.rules](int64_t t) { return rules->offsetSecondsAtUtc(t); });
    } else if (zone.file) {
        zone.number = ZoneRegistry::add(written, ZoneSource::File, written, [file = zone.file](int64_t t) {
            return file->offsetSecondsAtUtc(t);
        });
    } else {
        zone.number = ZoneRegistry::add(
            written, ZoneSource::Unknown, context.localZone->id(),
            [local = context.localZone](int64_t t) { return local->offsetSecondsAtUtc(t); });
    }
    return zone.number;
}

void IcsParser::_countZoneUse(ParseContext& context) const {
    // Follows _findTimeZone(), whose name it counts: one event per zone however many of its times use it.
    ParseContext::ZoneUse& use = *context.lastUse;
    if (use.lastRecord != context.records.size()) {
        use.lastRecord = context.records.size();
        if (use.events++ == 0) context.zoneUseOrder.push_back(context.lastZoneName);
    }
}

void IcsParser::_report(ParseContext& context, FileReport& report) const {
    report.setAside = context.tally.setAside;
    report.strayEndLines = context.tally.strayEndLines;
    report.linesWithoutName = context.tally.linesWithoutName;
    report.endsInsideEvent = context.endedInEvent;
    report.endsInsideCalendar = context.endedInCalendar;
    report.repairedLines = context.repairedLines;
    report.droppedProperties = context.droppedProperties;
    report.droppedNames = context.droppedNames.size();
    report.ignoredRules = context.ignoredRules;
    report.ignoredRuleCount = context.ignoredRuleCount;
    if (report.repairedLines.size() > RepairLog::kReportedLines)
        report.repairedLines.resize(RepairLog::kReportedLines);
    report.zones.clear();
    for (const std::string& name : context.zoneUseOrder) {
        ZoneUse use;
        use.name = name;
        use.events = context.zoneUses[name].events;
        // Every zone of the file is known by now.
        if (const FoundZone* zone = _findTimeZone(name, context)) {
            use.source = zone->source;
            use.resolved = zone->rules ? zone->rules->id() : std::string(trim(name));
        } else {
            use.source = ZoneSource::Unknown;
            use.resolved = context.localZone->id();
        }
        report.zones.push_back(std::move(use));
    }
}

std::shared_ptr<const FileTimeZone> IcsParser::_zoneDefinedInFile(std::string_view name,
                                                                  ParseContext& context) const {
    name = trim(name);
    auto found = context.zoneByName.find(std::string(name));
    if (found == context.zoneByName.end()) {
        found = context.zoneByFoldedName.find(lowerName(name));
        if (found == context.zoneByFoldedName.end()) return nullptr;
    }
    ParseContext::ZoneDefinition* match = &context.zoneDefinitions[found->second];
    if (!match->evaluated) {
        std::string text;
        for (const std::string_view line : match->lines) {
            text += line;
            text += "\r\n";
        }
        for (auto open = match->unclosed.rbegin(); open != match->unclosed.rend(); ++open) {
            text += "END:";
            text += *open;
            text += "\r\n";
        }
        match->zone = FileTimeZone::fromDefinition(text);
        match->evaluated = true;
    }
    return match->zone;
}

void IcsParser::_noteUnresolvedTime(FieldKey key, ParseContext& context) const {
    // A later line of the same property replaces the value, and with it any note of the earlier one.
    const size_t record = context.records.size();
    auto& unresolved = context.unresolved;
    for (size_t i = unresolved.size(); i-- > 0 && unresolved[i].record == record;) {
        if (unresolved[i].key == key) unresolved.erase(unresolved.begin() + static_cast<ptrdiff_t>(i));
    }
    if (!context.lastUnresolved) return;
    context.lastUnresolved->record = record;
    context.lastUnresolved->key = key;
    context.lastUnresolved->zoneName = context.keep(context.lastUnresolved->zoneName);
    unresolved.push_back(*context.lastUnresolved);
    context.lastUnresolved.reset();
}

void IcsParser::_resolveLateZones(ParseContext& context) const {
    if (context.zoneDefinitions.empty()) return;
    for (const auto& time : context.unresolved) {
        if (const FoundZone* zone = _findTimeZone(time.zoneName, context)) {
            context.records[time.record].set(time.key, Value::dateTime(zone->fromCivil(time.civil)));
            if (time.key == keys::dtstart)
                context.records[time.record].setStartZone(_registeredZone(context));
        }
    }
}

// ---- Recurring events ---------------------------------------------------------------------------------

namespace {

// The basic forms only ("20240105", "20240105T090000", "20240105T090000Z"): what recurring events are written
// in. Returns the length of the form read (8, 15 or 16), or 0.
size_t readBasicDateTime(std::string_view text, CivilDateTime& civil) {
    const char* p = text.data();
    const size_t n = text.size();
    const bool basic = (n == 8 || n == 15 || n == 16) && allDigits(p, 8) &&
                       (n == 8 || ((p[8] == 'T' || p[8] == 't') && allDigits(p + 9, 6) &&
                                   (n == 15 || p[15] == 'Z' || p[15] == 'z')));
    if (!basic) return 0;
    civil = CivilDateTime{digitsValue(p, 4), digitsValue(p + 4, 2), digitsValue(p + 6, 2), 0, 0, 0, 0};
    if (n > 8) {
        civil.hour = digitsValue(p + 9, 2);
        civil.minute = digitsValue(p + 11, 2);
        civil.second = std::min(digitsValue(p + 13, 2), 59);
    }
    return isValidCivil(civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second) ? n : 0;
}

}  // namespace

std::optional<int64_t> IcsParser::_instantOfListItem(std::string_view item,
                                                     std::optional<std::string_view> zoneName,
                                                     ParseContext& context) const {
    // A period ("start/end" or "start/duration") counts by its start.
    if (const size_t slash = item.find('/'); slash != std::string_view::npos) item = item.substr(0, slash);
    CivilDateTime civil;
    const size_t form = readBasicDateTime(trim(item), civil);
    if (form == 16) return utcMicrosFromCivil(civil);
    if (form == 15 && zoneName) {
        if (const FoundZone* zone = _findTimeZone(*zoneName, context)) return zone->fromCivil(civil);
    }
    if (form != 0) return context.localZone->fromCivil(civil);
    return std::nullopt;
}

void IcsParser::_defineRecurrences(ParseContext& context) const {
    for (const ParseContext::PendingSeries& series : context.series) {
        auto definition = std::make_shared<RecurrenceDefinition>();
        const size_t form = readBasicDateTime(trimmed(series.start), definition->start);
        if (form == 0) continue;  // a start in another form cannot anchor a series
        definition->rules = context.localZone;
        if (form == 8) {
            definition->form = RecurrenceDefinition::StartForm::Date;
        } else if (form == 16) {
            definition->form = RecurrenceDefinition::StartForm::Utc;
        } else if (const FoundZone* zone =
                       series.startZone ? _findTimeZone(*series.startZone, context) : nullptr) {
            definition->form = RecurrenceDefinition::StartForm::Zoned;
            if (zone->rules) definition->rules = zone->rules;
            definition->file = zone->file;
        }
        for (const ParseContext::RecurrenceLine& line : series.lines) {
            if (line.part == RecurrencePart::Rule) {
                definition->recurrenceRules.emplace_back(line.value);
                // A rule that cannot be applied is told, not passed over in silence.
                if (std::string reason = RecurrenceExpander::ruleFault(line.value); !reason.empty()) {
                    if (context.ignoredRules.size() < FileReport::kReportedRules) {
                        const EventRecord& record = context.records[series.record];
                        const auto text = [&record](FieldKey key) {
                            const Value* v = record.find(key);
                            return v && v->isText() ? std::string(v->asText()) : std::string();
                        };
                        context.ignoredRules.push_back({text(keys::summary), text(keys::uid),
                                                        std::string(trimmed(line.value)), std::move(reason)});
                    }
                    ++context.ignoredRuleCount;
                }
                continue;
            }
            std::vector<int64_t>& dates =
                line.part == RecurrencePart::Date ? definition->extraDates : definition->excludedDates;
            std::string_view rest = line.value;
            while (!rest.empty()) {
                const size_t comma = rest.find(',');
                const std::string_view item = rest.substr(0, comma);
                rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
                // A date without a time excludes that whole day, whatever the times of the series.
                if (CivilDateTime day;
                    line.part == RecurrencePart::ExceptionDate && readBasicDateTime(trim(item), day) == 8) {
                    definition->excludedDays.push_back(daysFromCivil(day.year, day.month, day.day));
                    continue;
                }
                if (const auto instant = _instantOfListItem(item, line.zoneName, context))
                    dates.push_back(*instant);
            }
        }
        if (definition->recurrenceRules.empty() && definition->extraDates.empty()) continue;
        std::sort(definition->extraDates.begin(), definition->extraDates.end());
        std::sort(definition->excludedDates.begin(), definition->excludedDates.end());
        std::sort(definition->excludedDays.begin(), definition->excludedDays.end());
        EventRecord& record = context.records[series.record];
        if (const RecordDetail* earlier = record.detail()) definition->duration = earlier->declaredDuration();
        record.setDetail(std::move(definition));
    }
}

// ---- Components ---------------------------------------------------------------------------------------

namespace {

std::string_view componentName(std::string_view line, size_t keywordLength) {
    return trim(line.substr(keywordLength));
}

// Closes the innermost open component of that name (any case) and every component opened inside it; false
// when none is open.
bool closeComponent(std::vector<std::string_view>& open, std::string_view name) {
    for (size_t i = open.size(); i-- > 0;) {
        if (asciiIEquals(open[i], name)) {
            open.resize(i);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view IcsParser::_propertyName(std::string_view line) {
    const ptrdiff_t separator = _valueSeparatorIndex(line);
    if (separator < 0) return {};
    return withoutParameters(trimmed(line.substr(0, static_cast<size_t>(separator))));
}

void IcsParser::_nestedComponentLine(std::string_view line, bool begins, ParseContext& context) const {
    if (begins) {
        context.nested.push_back(context.keep(componentName(line, 6)));
        return;
    }
    if (startsWithKeyword(line, "END:")) {
        if (closeComponent(context.nested, componentName(line, 4))) return;
        ++context.tally.strayEndLines;
    }
    context.pendingLines.push_back({line, true});  // only its alarm keys will count
}

void IcsParser::_calendarComponentLine(std::string_view line, bool begins, bool inCalendar,
                                       ParseContext& context) const {
    ParseContext& c = context;
    if (begins) {
        const std::string_view name = componentName(line, 6);
        if (c.components.empty() && asciiIEquals(name, "VTIMEZONE")) {
            c.zoneDefinitions.emplace_back();
            c.readingZone = true;
        } else if (c.components.empty()) {
            c.countComponent(name);
        }
        c.components.push_back(c.keep(name));
        if (c.readingZone) c.zoneDefinitions.back().lines.push_back(c.keep(line));
        return;
    }
    if (startsWithKeyword(line, "END:")) {
        if (closeComponent(c.components, componentName(line, 4))) {
            if (c.readingZone) c.zoneDefinitions.back().lines.push_back(c.keep(line));
            if (c.components.empty()) _finishZoneDefinition(c);
            return;
        }
        ++c.tally.strayEndLines;
    }
    if (!c.readingZone) return;  // VTODO, VJOURNAL, VFREEBUSY, ...: nothing of theirs is the calendar's
    ParseContext::ZoneDefinition& definition = c.zoneDefinitions.back();
    line = c.keep(line);
    definition.lines.push_back(line);
    const std::string_view name = _propertyName(line);
    if (!isZoneKey(name)) return;
    if (c.components.size() == 1 && definition.tzid.empty() && asciiIEquals(name, "tzid")) {
        definition.tzid = trimmed(line.substr(static_cast<size_t>(_valueSeparatorIndex(line)) + 1));
    }
    if (inCalendar) _parseTopLevelProperty(line, c);
}

void IcsParser::_closeComponents(ParseContext& context) const {
    if (context.components.empty()) return;
    if (context.readingZone) context.zoneDefinitions.back().unclosed = context.components;
    context.components.clear();
    _finishZoneDefinition(context);
}

void IcsParser::_finishZoneDefinition(ParseContext& context) const {
    if (!context.readingZone) return;
    context.readingZone = false;
    const ParseContext::ZoneDefinition& definition = context.zoneDefinitions.back();
    if (!definition.tzid.empty()) {
        // A TZID property is text, so its commas come escaped ("Amsterdam\, Berlin"); a parameter naming it
        // is quoted instead.
        const size_t index = context.zoneDefinitions.size() - 1;
        for (std::string name : {std::string(definition.tzid), unescapeIcsText(definition.tzid)}) {
            context.zoneByFoldedName.emplace(lowerName(name), index);
            context.zoneByName.emplace(std::move(name), index);
        }
    }
    // Names that found no zone so far may be this one's.
    for (const std::string& name : context.namesWithoutZone) context.zones.erase(name);
    context.namesWithoutZone.clear();
    context.lastZoneValid = false;
}

// ---- The walk -----------------------------------------------------------------------------------------

std::vector<EventRecord> IcsParser::parse(std::string_view text) const {
    return parse(std::string(text));
}

std::vector<EventRecord> IcsParser::parse(std::string text) const {
    const uint64_t size = text.size();
    return _parse(std::move(text), nullptr, size, UINT64_MAX);
}

std::vector<EventRecord> IcsParser::parse(ByteSource& source, uint64_t maxBytes) const {
    return _parse(std::string(), &source, source.sizeHint(), maxBytes);
}

std::vector<EventRecord> IcsParser::_parse(std::string window, ByteSource* source, uint64_t sizeHint,
                                           uint64_t maxBytes, FileReport* report,
                                           const RepairLog* repairs) const {
    ParseContext context;
    // Without a size to go by, the allowance grows with the bytes read.
    context.start(sizeHint, kEntryAllowance + kEntriesPerInputByte * sizeHint);
    context.repairs = repairs;
    _walk(context, std::move(window), source, sizeHint, maxBytes);
    _finish(context);
    if (report) _report(context, *report);
    return std::move(context.records);
}

void IcsParser::_finish(ParseContext& context) const {
    _resolveLateZones(context);
    _defineRecurrences(context);
    // Once every start has its zone: an event that gives DURATION instead of DTEND ends where the duration
    // takes it, and shows that end like any other (an end beyond the year 9999 stays unknown).
    for (EventRecord& record : context.records) {
        const RecordDetail* detail = record.detail();
        if (!detail || !detail->declaredDuration() || record.contains(keys::dtend)) continue;
        const Value* start = record.find(keys::dtstart);
        if (!start || !start->isDateTime()) continue;
        if (const std::optional<int64_t> end = declaredEnd(record, start->micros()))
            record.append(keys::dtend, Value::dateTime(*end));
    }
}

void IcsParser::_walk(ParseContext& context, std::string window, ByteSource* source, uint64_t sizeHint,
                      uint64_t maxBytes) const {
    // The window holds the text from the first byte a line still needs (the current line, the pending lines
    // of an open event) to the last byte read. Complete lines are handled in place; a line that the window
    // cuts is finished after the next read, for which the window moves its kept bytes to its front and grows
    // only when they fill it (one event larger than the window). A whole text is the window itself; a
    // source's bytes go into a block that grows with realloc, which (with glibc) remaps a large block instead
    // of copying it, so that growing does not hold the old block and the new one at once.
    bool ended = source == nullptr;
    std::unique_ptr<char, decltype(&std::free)> block(nullptr, &std::free);
    char* data = window.data();
    size_t capacity = window.size();
    size_t end = window.size();
    if (!ended) {
        capacity = kWindowSize;
        block.reset(static_cast<char*>(std::malloc(capacity)));
        if (!block) throw std::bad_alloc();
        data = block.get();
    }
    // A text of more bytes than the cap is refused, and one byte past it tells the two apart: the window
    // never holds more than that, however long a line runs.
    const uint64_t limit = std::min<uint64_t>(maxBytes, UINT64_MAX - 1) + 1;
    uint64_t discarded = 0;  // bytes of the text before the window's first
    const auto updateBounds = [&] {
        context.windowBegin = data;
        context.windowEnd = data + capacity;
    };
    updateBounds();
    size_t pos = 0;   // the next physical line
    size_t scan = 0;  // where the search for its end goes on: the bytes from `pos` to here hold no line break
    bool haveLine = false;
    size_t lineStart = 0;
    size_t lineEnd = 0;  // continuations are moved down to here, so a logical line stays contiguous
    // Line numbers, for the repairs a report names: the line breaks passed, those before the logical line
    // being read, and where the next repaired character is in the text.
    uint64_t lineBreaks = 0;
    uint64_t lineStartBreaks = 0;
    uint64_t repairAt = kNoOffset;
    // Reads more of the text; false at its end.
    const auto refill = [&]() -> bool {
        if (context.abandoned && context.abandoned->load(std::memory_order_relaxed)) throw HalvesAbandoned();
        size_t keepFrom = haveLine ? lineStart : pos;
        if (!context.pendingLines.empty()) {
            keepFrom =
                std::min(keepFrom, static_cast<size_t>(context.pendingLines.front().text.data() - data));
        }
        const auto oldKept = reinterpret_cast<uintptr_t>(data + keepFrom);
        if (keepFrom > 0) {
            std::memmove(data, data + keepFrom, end - keepFrom);
            end -= keepFrom;
            pos -= keepFrom;
            scan -= keepFrom;
            lineStart -= haveLine ? keepFrom : 0;
            lineEnd -= haveLine ? keepFrom : 0;
            discarded += keepFrom;
        }
        // Kept bytes that fill half the window would leave too little room for the reads.
        if (end > capacity / 2) {
            const auto grown = static_cast<size_t>(
                std::min<uint64_t>(uint64_t{capacity} * 2, std::max<uint64_t>(capacity, limit - discarded)));
            if (grown > capacity) {
                char* moved = static_cast<char*>(std::realloc(block.get(), grown));
                if (!moved) throw std::bad_alloc();
                static_cast<void>(block.release());
                block.reset(moved);
                data = moved;
                capacity = grown;
            }
        }
        for (auto& line : context.pendingLines) {
            const uintptr_t offset = reinterpret_cast<uintptr_t>(line.text.data()) - oldKept;
            line.text = std::string_view(data + offset, line.text.size());
        }
        updateBounds();
        const auto room = static_cast<size_t>(std::min<uint64_t>(capacity - end, limit - discarded - end));
        const size_t n = source->read(data + end, room);
        if (context.repairs && context.repairsSeen < context.repairs->offsets.size())
            repairAt = context.repairs->offsets[context.repairsSeen];
        if (sizeHint == 0) context.entriesLeft += kEntriesPerInputByte * n;
        end += n;
        if (discarded + end >= limit) throw FileReadError(inputTooLargeText(maxBytes));
        return n > 0;
    };

    bool inCalendar = false;
    bool inEvent = false;
    const auto calendarChanges = [&] {
        if (!context.keepsCalendar || context.firstEventAt == kNoOffset) return;
        context.abandoned->store(true, std::memory_order_relaxed);
        throw HalvesAbandoned();
    };
    const auto onLine = [&](std::string_view line) {
        const std::string_view t = trimmed(line);
        // Only BEGIN and END lines can be keywords; most lines are properties and skip these comparisons.
        bool begins = false;
        const char lead = t.empty() ? '\0' : static_cast<char>(t.front() | 0x20);
        if (lead == 'b' || lead == 'e') {
            if (isKeyword(t, "BEGIN:VCALENDAR")) {
                calendarChanges();
                inCalendar = true;
                return;
            }
            if (isKeyword(t, "END:VCALENDAR")) {
                calendarChanges();
                inCalendar = false;
                _closeComponents(context);  // tolerant: a component left open ends with its calendar
                return;
            }
            begins = startsWithKeyword(t, "BEGIN:");
            if (begins && startsWithKeyword(t, "BEGIN:VEVENT")) {
                if (context.firstEventAt == kNoOffset) {
                    context.firstEventAt = discarded + static_cast<uint64_t>(line.data() - data);
                    context.firstEventLine = lineStartBreaks + 1;
                    context.tallyAtFirstEvent = context.tally;
                }
                _closeComponents(context);
                context.pendingLines.clear();
                context.nested.clear();
                inEvent = true;
                return;
            }
            if (isKeyword(t, "END:VEVENT")) {
                if (!inEvent) {
                    ++context.tally.strayEndLines;
                    return;  // closes nothing: no record from the calendar's properties alone
                }
                context.consumed = discarded + static_cast<uint64_t>(t.data() + t.size() - data);
                _buildRecord(context);
                context.pendingLines.clear();
                context.nested.clear();
                inEvent = false;
                return;
            }
        }
        if (inEvent) {
            if (begins || !context.nested.empty()) {
                _nestedComponentLine(t, begins, context);
            } else {
                if (lead == 'e' && startsWithKeyword(t, "END:")) ++context.tally.strayEndLines;
                context.pendingLines.push_back({t, false});
            }
            return;
        }
        calendarChanges();
        if (begins || !context.components.empty()) {
            _calendarComponentLine(t, begins, inCalendar, context);
            return;
        }
        if (lead == 'e' && startsWithKeyword(t, "END:")) {
            ++context.tally.strayEndLines;
            return;
        }
        if (inCalendar) _parseTopLevelProperty(t, context);
    };

    // CR LF, LF and a lone CR each end a line, so a file may mix them. A CR LF that a read cuts in two ends
    // a line and then an empty one, which is skipped like any empty line, without ending a fold.
    while (true) {
        char* text = data;
        const char* lineBreak = findLineBreak(text + scan, text + end);
        if (!lineBreak && !ended) {
            scan = end;
            if (!refill()) ended = true;
            continue;
        }
        if (pos == end) break;
        const size_t pieceEnd = lineBreak ? static_cast<size_t>(lineBreak - text) : end;
        size_t next = lineBreak ? pieceEnd + 1 : end;
        if (lineBreak && *lineBreak == '\r' && next < end && text[next] == '\n') ++next;
        scan = next;
        while (repairAt < discarded + pieceEnd) {
            if (context.repairedLines.empty() || context.repairedLines.back() != lineBreaks + 1)
                context.repairedLines.push_back(lineBreaks + 1);
            ++context.repairsSeen;
            repairAt = context.repairsSeen < context.repairs->offsets.size()
                           ? context.repairs->offsets[context.repairsSeen]
                           : kNoOffset;
        }
        if (pieceEnd == pos) {
            // A blank line, or the LF of a CR LF that a read cut in two, which ends no line of its own (the
            // CR stays in the window with the line it ended).
            if (lineBreak && !(*lineBreak == '\n' && pos > 0 && text[pos - 1] == '\r')) ++lineBreaks;
            pos = next;
            continue;
        }
        const char first = text[pos];
        if ((first == ' ' || first == '\t') && haveLine) {
            // Only the one blank that marks the fold goes: producers fold wherever the text is, also right
            // before a space that belongs to it.
            const size_t restSize = pieceEnd - pos - 1;
            std::memmove(text + lineEnd, text + pos + 1, restSize);
            lineEnd += restSize;
        } else {
            if (haveLine) onLine(std::string_view(text + lineStart, lineEnd - lineStart));
            haveLine = true;
            lineStart = pos;
            lineEnd = pieceEnd;
            lineStartBreaks = lineBreaks;
        }
        if (lineBreak) ++lineBreaks;
        pos = next;
    }
    if (haveLine) onLine(std::string_view(data + lineStart, lineEnd - lineStart));
    context.lineBreaks = lineBreaks;
    context.endedInEvent = inEvent;
    context.endedInCalendar = inCalendar;
    _closeComponents(context);
}

// ---- A file in two halves -----------------------------------------------------------------------------

struct IcsParser::Halves {
    uint64_t size;        // the file's size at open
    uint64_t firstEvent;  // where the first event's line begins: what precedes it, both halves read
    uint64_t second;      // where the second half begins, on a line that begins an event
};

namespace {

// A part of the file that must give all the bytes asked for: one that ends early was cut while it was read.
class ExpectedPart : public ByteSource {
public:
    ExpectedPart(const ByteSource& file, uint64_t offset, uint64_t size)
        : _part(file.part(offset, size)), _size(size) {
        if (!_part) throw HalvesAbandoned();
    }
    size_t read(char* data, size_t size) override {
        const size_t n = _part->read(data, static_cast<size_t>(std::min<uint64_t>(size, _size - _done)));
        if (n == 0 && size > 0 && _done < _size) throw FileReadError(kChangedWhileReadText);
        _done += n;
        return n;
    }
    uint64_t sizeHint() const override { return _size; }

private:
    std::unique_ptr<ByteSource> _part;
    uint64_t _size;
    uint64_t _done = 0;
};

// One text after another (the part before a file's first event, then its second half).
// The second's repairs are placed after the first's text.
class JoinedSource : public ByteSource {
public:
    JoinedSource(DecodedTextSource& first, DecodedTextSource& second) : _first(first), _second(second) {}
    size_t read(char* data, size_t size) override {
        if (!_firstDone) {
            if (const size_t n = _first.read(data, size)) return n;
            _firstDone = true;
            _second.setOffsetBase(_first.bytesGiven());
        }
        return _second.read(data, size);
    }
    uint64_t sizeHint() const override { return _first.sizeHint() + _second.sizeHint(); }

private:
    DecodedTextSource& _first;
    DecodedTextSource& _second;
    bool _firstDone = false;
};

size_t readFully(ByteSource& source, char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        const size_t n = source.read(data + got, size - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

// The first line in [from, until) of the file's bytes that begins "BEGIN:VEVENT" (any case), or kNoOffset.
// Such a line begins an event wherever it is: the parser treats any line that starts so as an event's start.
uint64_t findEventLine(const ByteSource& file, uint64_t from, uint64_t until) {
    constexpr std::string_view kLine = "BEGIN:VEVENT";
    constexpr size_t kChunk = 64 * 1024;
    const auto matchesAt = [&](const char* p) {
        return asciiIEquals(std::string_view(p, kLine.size()), kLine);
    };
    // The byte before `from` tells whether a line begins there.
    uint64_t at = from == 0 ? 0 : from - 1;
    std::string chunk(kChunk, '\0');
    while (at < until) {
        const std::unique_ptr<ByteSource> part = file.part(at, kChunk);
        if (!part) return kNoOffset;
        const size_t n = readFully(*part, chunk.data(), kChunk);
        if (at == 0 && n >= kLine.size() && matchesAt(chunk.data())) return 0;
        if (n < kLine.size() + 1) return kNoOffset;
        for (size_t i = 0; i + kLine.size() < n; ++i) {
            const char c = chunk[i];
            if ((c == '\n' || c == '\r') && matchesAt(chunk.data() + i + 1)) {
                const uint64_t line = at + i + 1;
                return line < until ? line : kNoOffset;
            }
        }
        if (n < kChunk) return kNoOffset;
        at += n - kLine.size();
    }
    return kNoOffset;
}

bool startsWithByteOrderMark(const ByteSource& file) {
    const std::unique_ptr<ByteSource> part = file.part(0, 4);
    if (!part) return true;
    char head[4] = {};
    const std::string_view text(head, readFully(*part, head, sizeof head));
    for (const std::string_view mark : {std::string_view("\xEF\xBB\xBF"), std::string_view("\xFF\xFE"),
                                        std::string_view("\xFE\xFF"), std::string_view("\0\0\xFE\xFF", 4)}) {
        if (text.starts_with(mark)) return true;
    }
    return false;
}

}  // namespace

std::optional<IcsParser::Halves> IcsParser::_findHalves(const ByteSource& file) {
    // A file in a wider encoding is converted whole; a UTF-8 mark would be part of the first line only.
    if (startsWithByteOrderMark(file)) return std::nullopt;
    const uint64_t size = file.sizeHint();
    const uint64_t middle = size / 2;
    const uint64_t firstEvent = findEventLine(file, 0, middle);
    if (firstEvent == kNoOffset) return std::nullopt;
    const uint64_t second = findEventLine(file, middle, size);
    if (second == kNoOffset || second <= firstEvent) return std::nullopt;
    return Halves{size, firstEvent, second};
}

bool IcsParser::_parseHalves(ByteSource& file, const Halves& halves, std::vector<EventRecord>& records,
                             FileReport& report) const {
    // Both halves get the whole file's allowance; together they must stay within it.
    const uint64_t allowance = kEntryAllowance + kEntriesPerInputByte * halves.size;
    std::atomic<bool> abandoned{false};

    // The second half starts from what precedes the first event: the calendar's properties and zones, as the
    // first half leaves them when it changes nothing of them after its first event (checked as it goes).
    // The halves decide alike whether the file is in the legacy encoding.
    LegacyEncodingCheck legacyCheck(file, halves.size);
    ParseContext second;
    uint64_t secondRepairs = 0;
    bool secondRepaired = false;
    bool secondLegacy = false;
    bool secondFailed = false;
    const auto readSecond = [&] {
        try {
            ExpectedPart head(file, 0, halves.firstEvent);
            ExpectedPart rest(file, halves.second, halves.size - halves.second);
            DecodedTextSource headText(head, kMaxInputBytes, &legacyCheck);
            DecodedTextSource restText(rest, kMaxInputBytes, &legacyCheck);
            JoinedSource text(headText, restText);
            second.start(text.sizeHint(), allowance);
            second.abandoned = &abandoned;
            // The part before the first event is the first half's too, which counts its repairs.
            second.repairs = &restText.repairs();
            _walk(second, {}, &text, text.sizeHint(), UINT64_MAX);
            secondRepairs = restText.repairs().characters;
            secondRepaired = headText.repaired() || restText.repaired();
            secondLegacy = headText.encoding() == SourceEncoding::Windows1252 ||
                           restText.encoding() == SourceEncoding::Windows1252;
            // A file that grew after it was opened is read to its new end, front to back.
            const std::unique_ptr<ByteSource> after = file.part(halves.size, 1);
            char byte;
            if (!after || after->read(&byte, 1) != 0) throw HalvesAbandoned();
        } catch (...) {
            secondFailed = true;
            abandoned.store(true, std::memory_order_relaxed);
        }
    };
    std::thread worker;
    try {
        worker = std::thread(readSecond);
    } catch (const std::system_error&) {
        return false;
    }

    ParseContext first;
    uint64_t firstRepairs = 0;
    bool firstRepaired = false;
    bool firstLegacy = false;
    bool firstFailed = false;
    try {
        ExpectedPart part(file, 0, halves.second);
        DecodedTextSource text(part, kMaxInputBytes, &legacyCheck);
        // Room for the records of both halves, which end up in this one's list.
        first.start(halves.size, allowance);
        first.keepsCalendar = true;
        first.abandoned = &abandoned;
        first.repairs = &text.repairs();
        _walk(first, {}, &text, halves.second, UINT64_MAX);
        firstRepairs = text.repairs().characters;
        firstRepaired = text.repaired();
        firstLegacy = text.encoding() == SourceEncoding::Windows1252;
    } catch (...) {
        firstFailed = true;
        abandoned.store(true, std::memory_order_relaxed);
    }
    worker.join();
    // Read errors, records too large and the like are reported as the front-to-back read meets them.
    if (firstFailed || secondFailed) return false;
    if (first.firstEventAt != halves.firstEvent || second.firstEventAt != halves.firstEvent) return false;
    if ((allowance - first.entriesLeft) + (allowance - second.entriesLeft) > allowance) return false;
    size_t names = second.slotByKey.size();
    for (const auto& [key, slot] : first.slotByKey) names += second.slotByKey.count(key) == 0 ? 1 : 0;
    if (names > kMaxPropertyNames) return false;
    // Which names each half left out depends on where it began: read front to back instead.
    if (first.droppedProperties || second.droppedProperties) return false;

    // The second half's context knows every zone of the file; the first half's records go before its own.
    const size_t firstCount = first.records.size();
    for (auto& time : second.unresolved) time.record += firstCount;
    for (auto& series : second.series) series.record += firstCount;
    second.unresolved.insert(second.unresolved.begin(), first.unresolved.begin(), first.unresolved.end());
    second.series.insert(second.series.begin(), std::make_move_iterator(first.series.begin()),
                         std::make_move_iterator(first.series.end()));
    first.records.reserve(firstCount + second.records.size());
    std::move(second.records.begin(), second.records.end(), std::back_inserter(first.records));
    second.records = std::move(first.records);

    // The counts: both read the part before the first event, which the first counts. The second half's
    // lines are numbered from its first event on, which is the first half's last line plus one.
    for (uint64_t& line : second.repairedLines) line = line - second.firstEventLine + first.lineBreaks + 1;
    second.repairedLines.insert(second.repairedLines.begin(), first.repairedLines.begin(),
                                first.repairedLines.end());
    second.repairedLines.erase(std::unique(second.repairedLines.begin(), second.repairedLines.end()),
                               second.repairedLines.end());
    if (second.repairedLines.size() > RepairLog::kReportedLines)
        second.repairedLines.resize(RepairLog::kReportedLines);
    first.tally.strayEndLines += second.tally.strayEndLines - second.tallyAtFirstEvent.strayEndLines;
    first.tally.linesWithoutName += second.tally.linesWithoutName - second.tallyAtFirstEvent.linesWithoutName;
    for (const auto& [type, count] : second.tally.setAside) {
        uint64_t before = 0;
        for (const auto& [earlierType, earlier] : second.tallyAtFirstEvent.setAside)
            before += earlierType == type ? earlier : 0;
        if (count > before) first.countComponent(type, count - before);
    }
    second.tally = std::move(first.tally);
    std::vector<std::string> order = first.zoneUseOrder;
    for (const std::string& name : second.zoneUseOrder) {
        const auto known = first.zoneUses.find(name);
        if (known == first.zoneUses.end() || known->second.events == 0) order.push_back(name);
    }
    for (const auto& [name, use] : first.zoneUses) second.zoneUses[name].events += use.events;
    second.zoneUseOrder = std::move(order);

    _finish(second);
    records = std::move(second.records);
    _report(second, report);
    report.repairedCharacters = firstRepairs + secondRepairs;
    report.repaired = firstRepaired || secondRepaired;
    report.encoding = firstLegacy || secondLegacy ? SourceEncoding::Windows1252 : SourceEncoding::Utf8;
    return true;
}

std::vector<EventRecord> IcsParser::parseFile(ByteSource& file, FileReport& report, uint64_t maxBytes) const {
    report = {};
    const uint64_t size = file.sizeHint();
    if (size >= _splitBytes && size > 0 && size <= maxBytes) {
        std::optional<Halves> halves;
        try {
            halves = _findHalves(file);
        } catch (const FileReadError&) {
            // Read front to back, which reports it.
        }
        std::vector<EventRecord> records;
        if (halves && _parseHalves(file, *halves, records, report)) {
            report.inParts = true;
            return records;
        }
    }
    DecodedTextSource text(file, maxBytes);
    try {
        std::vector<EventRecord> records =
            _parse(std::string(), &text, text.sizeHint(), maxBytes, &report, &text.repairs());
        report.repaired = text.repaired();
        report.encoding = text.encoding();
        report.repairedCharacters = text.repairs().characters;
        return records;
    } catch (...) {
        report.repaired = text.repaired();
        report.encoding = text.encoding();
        throw;
    }
}

}  // namespace zentrova
