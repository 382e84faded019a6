// The records of a parse: the lines of an event made into one record, date-times read in their zones,
// the zones a file defines, recurring events and the components that are not events. The walk over the
// lines is in ics_line_scan.cpp, the two halves of a large file in ics_file_halves.cpp.
#include "zentrova/ics_parser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "file_time_zone.h"
#include "ics_line_scan.h"
#include "ics_parse_context.h"
#include "recurrence_definition.h"
#include "zentrova/declared_end.h"
#include "zentrova/field_key.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_util.h"
#include "zentrova/zone_registry.h"
#include "zone_names.h"

namespace zentrova {

using namespace ics;

namespace {

// Turns an event's collected lines into one record of typed values, then completes the records
// once the text has been read to its end. Calendar properties gathered earlier are laid down
// first, and the event's own lines replace or extend them. Zone lookups leave their result in the
// shared ParseContext, where the counting and registering steps pick it up, so those must follow
// the lookup directly. A time whose zone is not known yet gets a local reading and a note. After
// the walk, late zones are resolved first, then recurrences are defined, then missing ends are
// filled in from durations.
constexpr std::string_view kVevent = "VEVENT";
constexpr std::string_view kYes = "Yes";

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Does not check its input: callers test the characters with allDigits first. They pass at most
// four digits, so the int cannot overflow.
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

}  // namespace

// ---- Lines --------------------------------------------------------------------------------------------

ptrdiff_t IcsParser::_valueSeparatorIndex(std::string_view line) {
    // Finds the colon that ends the name and its parameters, skipping colons inside double quotes.
    // In X;CN="a:b":v the first colon is at 7, behind the quote at 5, so the scan runs and returns
    // 10. A line without a colon, or whose colons all lie inside quotes, gives -1.
    if (line.empty()) return -1;
    const auto* colon = static_cast<const char*>(std::memchr(line.data(), ':', line.size()));
    if (!colon) return -1;
    const auto colonAt = static_cast<size_t>(colon - line.data());
    // With no quote before it, the first colon is the answer, which spares ordinary lines the scan
    // byte by byte. Quotes after that colon belong to the value and do not matter.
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
    // DTSTART;TZID=Europe/Paris becomes DTSTART. A name that starts with ';' is returned whole, so
    // the cut cannot produce an empty name.
    const size_t semicolon = namePart.find(';');
    return semicolon != std::string_view::npos && semicolon != 0 ? namePart.substr(0, semicolon) : namePart;
}

// Whether a RECURRENCE-ID's parameters say it stands for the later occurrences too (RANGE=THISANDFUTURE,
// in any case).
bool rangeIsThisAndFuture(std::string_view namePart) {
    // The leading ';' is part of the pattern, so a match begins only where a parameter begins. The
    // text is in lower case because the loop below folds just the line's side.
    constexpr std::string_view kParameter = ";range=thisandfuture";
    for (size_t at = namePart.find(';'); at != std::string_view::npos; at = namePart.find(';', at + 1)) {
        // Later semicolons leave even less text, so once the pattern's 20 characters no longer fit
        // the search can end.
        if (namePart.size() - at < kParameter.size()) break;
        bool same = true;
        for (size_t i = 0; i < kParameter.size() && same; ++i) {
            const char c = namePart[at + i];
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == kParameter[i];
        }
        // The parameter must end here or be followed by another one, so a longer value such as
        // THISANDFUTUREX does not match.
        const size_t end = at + kParameter.size();
        if (same && (end == namePart.size() || namePart[end] == ';')) return true;
    }
    return false;
}

}  // namespace

// ---- Calendar level -----------------------------------------------------------------------------------

void IcsParser::_parseTopLevelProperty(std::string_view line, ParseContext& context) const {
    const ptrdiff_t separator = _valueSeparatorIndex(line);
    // Zero means that nothing stands before the colon; such a line is counted together with those
    // that have no separator at all.
    if (separator <= 0) {
        ++context.tally.linesWithoutName;
        return;
    }
    const auto at = static_cast<size_t>(separator);
    const std::string_view name = withoutParameters(trimmed(line.substr(0, at)));
    const std::string_view value = trimmed(line.substr(at + 1));
    const uint32_t slot = context.slotOf(name);
    // Besides BEGIN and END this covers X- names past the limit of names, because slotOf answers
    // those with the slot of BEGIN.
    if (context.keyInfo[slot].kind == KeyKind::Ignored) return;
    // Taken after slotOf, which may grow calendarIndex and would leave an earlier reference
    // dangling.
    int32_t& index = context.calendarIndex[slot];
    // Events built from here on need a new prefix. Those built before keep sharing the old one,
    // whose entries stay in the arena.
    context.prefixValid = false;
    if (index >= 0) {
        // A repeated property takes the last value but keeps its first position. The value is
        // copied to the arena because every later event reads it, long after the window has moved
        // on.
        context.calendar[static_cast<size_t>(index)].value = context.keep(value);
    } else {
        index = static_cast<int32_t>(context.calendar.size());
        context.calendar.push_back({slot, context.keep(value)});
    }
}

// ---- Events -------------------------------------------------------------------------------------------

void IcsParser::_buildRecord(ParseContext& context) const {
    ParseContext& c = context;
    // Has to come before the first set: it advances the stamp, and that is what makes the slots of
    // the previous record count as absent.
    c.startRecord();
    // The calendar's values go in first so that an event's own property of the same name replaces
    // them in place. Positions 0 to prefixSize - 1 therefore keep the order of the prefix, which
    // the comparison further down relies on.
    for (const auto& property : c.calendar) c.set(property.slot, Value::text(property.value));
    c.set(kComponentType, Value::text(kVevent));
    const size_t prefixSize = c.scratch.size();
    // The prefix is copied from scratch while that holds nothing but calendar entries and the
    // component type; once the event's lines are read it would be too late.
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
    // Holds DTSTART as written, with its zone name, for the series. It reuses the type of the
    // recurrence lines with the part left at None.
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
        // slotOf can grow keyInfo and move its elements, so this reference is taken after the call
        // and holds until the next one.
        const ParseContext::KeyInfo& info = c.keyInfo[slot];
        // An alarm's DESCRIPTION, ATTENDEE, UID and the like are the alarm's, not the event's.
        if (nested && !info.alarm) continue;
        if (info.recurrence != RecurrencePart::None && !nested) {
            // The line also goes on to the switch, where it is stored as a plain field. A field
            // keeps just its last line, while this list keeps each one, so several RDATE or EXDATE
            // lines all reach the series.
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
                // Both marks are results of _parseDateTime, which sets them but does not clear
                // them. Without the reset, a UTC time would inherit the zone or the unresolved
                // note of the date-time before it.
                c.lastUnresolved.reset();
                c.lastTimeZoned = false;
                c.set(slot, _parseDateTime(value, zoneName, c));
                if (slot == kDtstart && !nested)
                    startZone = c.lastTimeZoned ? _registeredZone(c) : ZoneRegistry::kNone;
                // The text as written is kept beside the instant, as the instant alone cannot tell
                // a date from a midnight. The all-day test below reads this entry.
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
                    // Holds the place of the list among the entries. The real value is put there
                    // after the loop, when the number of attendees is known.
                    c.set(kAttendee, Value::none());
                    attendeeList = true;
                }
                c.attendees.push_back(value);
                {
                    // What follows the name and its ';' is kept as written. The list of parameters
                    // gets an entry for each attendee, if need be an empty one, so that both lists
                    // stay equally long.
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
                        // Two lines "Work" and "Home" give "Work,Home". The joined text is a local
                        // string, so it must be copied to the arena before a view of it is stored.
                        std::string joined(c.valueAt(slot).asText());
                        joined += ',';
                        joined += value;
                        c.set(slot, Value::text(c.keep(joined)));
                        break;
                    }
                    // An empty line does not count as seen, so the next line with a value replaces
                    // it instead of being joined to it with a leading comma.
                    categoriesSeen = categoriesSeen || !value.empty();
                }
                c.set(slot, Value::text(value));
                break;
        }
    }
    if (attendeeList) {
        // The items, then their parameters, for the rows that show one attendee each.
        const size_t count = c.attendees.size();
        // One block holds both halves: with two attendees, items 0 and 1 are their values and
        // items 2 and 3 their parameters. Readers find the parameters of item i at count + i.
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
        // Eight characters without a 'T' mean a date, as in "20240105". Eight UTF-8 characters
        // take 8 to 32 bytes, so the size check settles most other texts before anything is
        // counted.
        allday = raw.size() >= 8 && raw.size() <= 32 && raw.find('T') == std::string_view::npos &&
                 codePointCount(raw) == 8;
    }
    c.set(kAllday, Value::flag(allday));
    if (c.holds(kAction) || c.holds(kTrigger)) c.set(kHasReminder, Value::text(kYes));

    // An event that changed none of the calendar's entries shares them instead of holding a copy.
    size_t first = 0;
    // Sharing is all or nothing. With a prefix of 4 entries and 10 added by the event, first is 4
    // and 10 entries are stored; if the event changed one of the 4, first falls back to 0 and all
    // 14 are stored.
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
    // Compared before the subtraction, because entriesLeft is unsigned and would wrap to a huge
    // allowance.
    if (own > c.entriesLeft) {
        throw IcsTooLargeError(
            "The calendar's properties, repeated in each of its events, make it too large to read");
    }
    c.entriesLeft -= own;
    c.makeRoomForRecord();
    // Until this line records.size() was the index of the record being built, and the zone counts
    // and unresolved notes used it as such. From here on the index is size() - 1.
    EventRecord& record = c.records.emplace_back(c.arena);
    record.setStartZone(startZone);
    if (first != 0) record.sharePrefix(c.prefix);
    // One spare entry: the filter adds "duration" to every record it shows, which would otherwise double the
    // entries' storage; and one for the calendar's name, which a file import gives the events of a file that
    // names none.
    record.reserveIn(*c.arena, own + 1 + (c.holdsCalendarName() ? 0 : 1));
    for (size_t i = first; i < c.scratch.size(); ++i) {
        // Values may still be views into the window, and this is where they move to the arena.
        // Texts stored there already, such as joined categories, pass through unchanged.
        record.append(c.keyInfo[c.scratch[i].slot].key, c.keepValue(c.scratch[i].slot, c.scratch[i].value));
    }

    // EXDATE alone does not make an event recur, since it can only take occurrences away.
    const bool recurs = std::any_of(c.recurrenceLines.begin(), c.recurrenceLines.end(), [](const auto& line) {
        return line.part == RecurrencePart::Rule || line.part == RecurrencePart::Date;
    });
    // DURATION stands in for DTEND only when there is none; the entry itself is rewritten once shown.
    std::optional<NominalDuration> declared;
    if (!record.contains(keys::dtend)) {
        if (const Value* d = record.find(keys::duration); d && d->isText())
            declared = parseIcsNominalDuration(d->asText());
    }
    // Events without a duration share one constant detail instead of allocating their own. When
    // the event recurs the range is not recorded, and a declared duration is stored by the branch
    // below.
    if (thisAndFuture && !recurs) {
        static const auto kThisAndFuture = std::make_shared<const ThisAndFutureDetail>();
        record.setDetail(declared ? std::make_shared<const ThisAndFutureDetail>(declared) : kThisAndFuture);
    } else if (declared) {
        record.setDetail(std::make_shared<const DeclaredDurationDetail>(*declared));
    }
    // The definition has to wait for zones that may follow later in the text, so its start, lines
    // and zone names are copied out of the window here. Without a DTSTART there is nothing to
    // count occurrences from, and no series is noted.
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
        // The position is at most the size of the text, even after a trailing ';', so the
        // subtraction cannot wrap. For DTSTART;TZID="Europe/Paris" the first round fails at 0, the
        // second matches at 8, and the text between the quotes is returned.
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
            // An empty name counts as no parameter at all, so the time is read as local and no
            // nameless zone is looked up or counted.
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
    // The forms lead to different zones: a bare date is local midnight and a trailing Z means UTC,
    // both whatever TZID says. Only the form of 15 characters uses the named zone, and without one
    // it is local.
    if (basic) {
        CivilDateTime civil;
        civil.year = digitsValue(p, 4);
        civil.month = digitsValue(p + 4, 2);
        civil.day = digitsValue(p + 6, 2);
        if (n > 8) {
            civil.hour = digitsValue(p + 9, 2);
            civil.minute = digitsValue(p + 11, 2);
            civil.second = digitsValue(p + 13, 2);
            // Has to come before the validity check. 235960 is read as 235959, so the event keeps
            // its time.
            if (civil.second == 60) civil.second = 59;  // a leap second
        }
        if (!_isValidDateTime(civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second)) {
            return Value::none();
        }
        if (n == 8) return Value::dateTime(context.localZone->fromCivil(civil));
        if (n == 16) return Value::dateTime(utcMicrosFromCivil(civil));
        if (timeZoneName) {
            const FoundZone* zone = _findTimeZone(*timeZoneName, context);
            // Counted and marked as zoned before it is known whether the zone was found, so that
            // names without a zone also appear in the report and can be registered as unknown.
            _countZoneUse(context);
            context.lastTimeZoned = true;
            if (zone) return Value::dateTime(zone->fromCivil(civil));
            // The local reading returned below is provisional. The record index and key are
            // placeholders, which _noteUnresolvedTime fills in, as this method does not know which
            // property it reads.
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
    // Neighbouring times mostly name the same zone, so the last answer is kept, including a
    // negative one. _finishZoneDefinition has to invalidate it when it erases entries.
    if (context.lastZoneValid && name == context.lastZoneName) return context.lastZone;
    std::string key(name);
    auto it = context.zones.find(key);
    if (it == context.zones.end()) {
        FoundZone zone;
        // The count outlives the entry, which a later zone definition may replace.
        zone.use = &context.zoneUses[key];
        // The general lookup goes first, so a name it knows is not taken from the file's own
        // VTIMEZONE. That block is evaluated only for names the lookup does not answer.
        zone.rules = lookUpZone(name, zone.source);
        if (!zone.rules) {
            zone.file = _zoneDefinedInFile(name, context);
            zone.source = zone.file ? ZoneSource::File : ZoneSource::Unknown;
        }
        // The failure is cached too, but the name is remembered so that the next VTIMEZONE can
        // drop the entry and have it looked up again.
        if (!zone.found()) context.namesWithoutZone.push_back(key);
        it = context.zones.emplace(key, std::move(zone)).first;
    }
    context.lastZoneName = std::move(key);
    // Points to the entry even when it holds no zone, whereas lastZone is null then.
    // _registeredZone needs the entry in both cases. Elements of an unordered_map stay in place
    // when it grows, so the pointer survives later insertions.
    context.lastEntry = &it->second;
    context.lastUse = static_cast<ParseContext::ZoneUse*>(it->second.use);
    context.lastZone = it->second.found() ? &it->second : nullptr;
    context.lastZoneValid = true;
    return context.lastZone;
}

uint16_t IcsParser::_registeredZone(ParseContext& context) const {
    // Works on the name last passed to _findTimeZone, so it may be called only after such a lookup
    // and before the next one.
    FoundZone& zone = *context.lastEntry;
    if (zone.registered) return zone.number;
    zone.registered = true;
    const std::string_view written = trim(context.lastZoneName);
    if (zone.rules) {
        // The function handed over holds its own shared pointer to the rules, so it still works
        // when the parse and its zones are gone.
        zone.number =
            ZoneRegistry::add(written, zone.source, zone.rules->id(),
                              [rules = zone.rules](int64_t t) { return rules->offsetSecondsAtUtc(t); });
    } else if (zone.file) {
        zone.number = ZoneRegistry::add(written, ZoneSource::File, written, [file = zone.file](int64_t t) {
            return file->offsetSecondsAtUtc(t);
        });
    } else {
        // Times of an unknown zone were read as local, so the local offsets are registered with
        // it; the written name then agrees with how the instants were computed.
        zone.number = ZoneRegistry::add(
            written, ZoneSource::Unknown, context.localZone->id(),
            [local = context.localZone](int64_t t) { return local->offsetSecondsAtUtc(t); });
    }
    return zone.number;
}

void IcsParser::_countZoneUse(ParseContext& context) const {
    // Follows _findTimeZone(), whose name it counts: one event per zone however many of its times use it.
    ParseContext::ZoneUse& use = *context.lastUse;
    // An event whose DTSTART and DTEND name the same zone adds one, as the second call finds its
    // own index here. The initial SIZE_MAX lets the record at index 0 count as well.
    if (use.lastRecord != context.records.size()) {
        use.lastRecord = context.records.size();
        if (use.events++ == 0) context.zoneUseOrder.push_back(context.lastZoneName);
    }
}

void IcsParser::_report(ParseContext& context, FileReport& report) const {
    // Belongs after _finish, which collects the ignored rules and settles the late zones.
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
    // Just the list is cut to the reporting limit.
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
    // The exact spelling wins over one that differs in case, so two definitions whose names differ
    // only in case remain distinct.
    auto found = context.zoneByName.find(std::string(name));
    if (found == context.zoneByName.end()) {
        found = context.zoneByFoldedName.find(lowerName(name));
        if (found == context.zoneByFoldedName.end()) return nullptr;
    }
    ParseContext::ZoneDefinition* match = &context.zoneDefinitions[found->second];
    // Evaluated on first use and then remembered, a failure included: zone stays null and
    // evaluated keeps the text from being built again.
    if (!match->evaluated) {
        std::string text;
        for (const std::string_view line : match->lines) {
            text += line;
            text += "\r\n";
        }
        // Supplies the END lines the file left out, innermost first. Open components VTIMEZONE and
        // STANDARD get END:STANDARD and then END:VTIMEZONE.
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
    // The record being built is the newest, so its notes are at the end and the loop stops at the
    // first one of another record. Going backwards also keeps the remaining indexes valid after an
    // erase.
    for (size_t i = unresolved.size(); i-- > 0 && unresolved[i].record == record;) {
        if (unresolved[i].key == key) unresolved.erase(unresolved.begin() + static_cast<ptrdiff_t>(i));
    }
    if (!context.lastUnresolved) return;
    context.lastUnresolved->record = record;
    context.lastUnresolved->key = key;
    // The name is still a view into the line, but it is needed once more after the whole text has
    // been read.
    context.lastUnresolved->zoneName = context.keep(context.lastUnresolved->zoneName);
    unresolved.push_back(*context.lastUnresolved);
    context.lastUnresolved.reset();
}

void IcsParser::_resolveLateZones(ParseContext& context) const {
    // Without a definition in the file nothing can have changed since the first lookup, and the
    // local readings stand.
    if (context.zoneDefinitions.empty()) return;
    for (const auto& time : context.unresolved) {
        if (const FoundZone* zone = _findTimeZone(time.zoneName, context)) {
            // Replaces the provisional local reading with the same civil time in the zone now
            // known. For DTSTART the registered zone is replaced too, because it was entered as
            // unknown.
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
    // Returns before civil is written, but an impossible date is rejected only after writing.
    // Callers must therefore go by the returned length and not by civil.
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
    // For "20240105T090000Z/PT1H" the part before the slash has 16 characters and is taken as UTC.
    // A date alone becomes local midnight, and a named zone that is not found falls back to local
    // time.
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
        // The default for dates, UTC starts and starts without a known zone. A zone defined by the
        // file leaves it in place and is passed on in the file member.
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
                // Added before it is checked, so a rule with a fault stays in the definition and
                // is reported as well.
                definition->recurrenceRules.emplace_back(line.value);
                // A rule that cannot be applied is told, not passed over in silence.
                if (std::string reason = RecurrenceExpander::ruleFault(line.value); !reason.empty()) {
                    // The limit applies to the details kept for the report; the count below goes
                    // on for the rules beyond it.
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
            // "20240105,20240112" gives two items. Without a comma the item is the whole rest, and
            // rest becomes empty, which ends the loop. Empty or unreadable items yield no instant
            // and are skipped.
            while (!rest.empty()) {
                const size_t comma = rest.find(',');
                const std::string_view item = rest.substr(0, comma);
                rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
                // A date without a time excludes that whole day, whatever the times of the series.
                if (CivilDateTime day;
                    line.part == RecurrencePart::ExceptionDate && readBasicDateTime(trim(item), day) == 8) {
                    // Stored as a day number instead of an instant, since a single instant would
                    // match just an occurrence that starts exactly then.
                    definition->excludedDays.push_back(daysFromCivil(day.year, day.month, day.day));
                    continue;
                }
                if (const auto instant = _instantOfListItem(item, line.zoneName, context))
                    dates.push_back(*instant);
            }
        }
        // Reached when none of the RDATE items could be read and there is no rule. The record then
        // keeps the detail it had.
        if (definition->recurrenceRules.empty() && definition->extraDates.empty()) continue;
        std::sort(definition->extraDates.begin(), definition->extraDates.end());
        std::sort(definition->excludedDates.begin(), definition->excludedDates.end());
        std::sort(definition->excludedDays.begin(), definition->excludedDays.end());
        EventRecord& record = context.records[series.record];
        // Must be read before setDetail, which puts the definition in the place of the detail that
        // carries the duration.
        if (const RecordDetail* earlier = record.detail()) definition->duration = earlier->declaredDuration();
        record.setDetail(std::move(definition));
    }
}

// ---- Components ---------------------------------------------------------------------------------------

namespace {

// The length is 6 for "BEGIN:" and 4 for "END:". The line must be at least that long, or substr
// throws; callers have matched the keyword first.
std::string_view componentName(std::string_view line, size_t keywordLength) {
    return trim(line.substr(keywordLength));
}

// Closes the innermost open component of that name (any case) and every component opened inside it; false
// when none is open.
bool closeComponent(std::vector<std::string_view>& open, std::string_view name) {
    // Searching from the inside lets one END close what was left open within it: with VTIMEZONE
    // and STANDARD open, END:VTIMEZONE empties the list. A name that is not open leaves the list
    // untouched.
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
        // The name is compared when an END comes, by which time the window may have moved, so it
        // is copied. The BEGIN line itself is not passed to the record.
        context.nested.push_back(context.keep(componentName(line, 6)));
        return;
    }
    if (startsWithKeyword(line, "END:")) {
        if (closeComponent(context.nested, componentName(line, 4))) return;
        ++context.tally.strayEndLines;
    }
    // A stray END also arrives here and does no harm, as END is not an alarm key and _buildRecord
    // passes over it.
    context.pendingLines.push_back({line, true});  // only its alarm keys will count
}

void IcsParser::_calendarComponentLine(std::string_view line, bool begins, bool inCalendar,
                                       ParseContext& context) const {
    ParseContext& c = context;
    if (begins) {
        const std::string_view name = componentName(line, 6);
        // Only outermost components are told apart here. One inside a VTODO is not counted
        // separately, and one inside a zone belongs to that zone's definition.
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
            // The END line is added before the definition is finished, because finishing clears
            // readingZone and the text would lack its last line.
            if (c.readingZone) c.zoneDefinitions.back().lines.push_back(c.keep(line));
            if (c.components.empty()) _finishZoneDefinition(c);
            return;
        }
        ++c.tally.strayEndLines;
    }
    if (!c.readingZone) return;  // VTODO, VJOURNAL, VFREEBUSY, ...: nothing of theirs is the calendar's
    ParseContext::ZoneDefinition& definition = c.zoneDefinitions.back();
    // Copied once, and tzid below is a view into that copy, so both last as long as the arena.
    line = c.keep(line);
    definition.lines.push_back(line);
    const std::string_view name = _propertyName(line);
    if (!isZoneKey(name)) return;
    // A size of 1 means directly inside VTIMEZONE and not in one of its observances. The first
    // TZID that is not empty names the zone.
    if (c.components.size() == 1 && definition.tzid.empty() && asciiIEquals(name, "tzid")) {
        definition.tzid = trimmed(line.substr(static_cast<size_t>(_valueSeparatorIndex(line)) + 1));
    }
    if (inCalendar) _parseTopLevelProperty(line, c);
}

void IcsParser::_closeComponents(ParseContext& context) const {
    if (context.components.empty()) return;
    // Taken before the list is cleared: _zoneDefinedInFile needs these names to write the missing
    // END lines.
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
        // Both spellings lead to the same definition. emplace leaves an existing name alone, so an
        // earlier block keeps it, and two equal spellings cost nothing more. The name is moved
        // from last, after its lower-case form was made.
        for (std::string name : {std::string(definition.tzid), unescapeIcsText(definition.tzid)}) {
            context.zoneByFoldedName.emplace(lowerName(name), index);
            context.zoneByName.emplace(std::move(name), index);
        }
    }
    // Names that found no zone so far may be this one's.
    for (const std::string& name : context.namesWithoutZone) context.zones.erase(name);
    context.namesWithoutZone.clear();
    // The last answer may point to an entry just erased, or say that a zone is missing which now
    // exists, so the next lookup must start from the map.
    context.lastZoneValid = false;
}

// ---- The walk -----------------------------------------------------------------------------------------

std::vector<EventRecord> IcsParser::parse(std::string_view text) const {
    return parse(std::string(text));
}

std::vector<EventRecord> IcsParser::parse(std::string text) const {
    // Read before the text is moved from; in the call itself the order of evaluation could leave a
    // size of 0.
    const uint64_t size = text.size();
    return _parse(std::move(text), nullptr, size, UINT64_MAX);
}

std::vector<EventRecord> IcsParser::parse(ByteSource& source, uint64_t maxBytes) const {
    return _parse(std::string(), &source, source.sizeHint(), maxBytes);
}

std::vector<EventRecord> IcsParser::_parse(std::string window, ByteSource* source, uint64_t sizeHint,
                                           uint64_t maxBytes, FileReport* report,
                                           const RepairLog* repairs) const {
    // The allowance set next is fixed by the expected size: 1,000,000 bytes give 1,048,576 +
    // 2,000,000 = 3,048,576 entries.
    ParseContext context;
    // Without a size to go by, the allowance grows with the bytes read.
    context.start(sizeHint, kEntryAllowance + kEntriesPerInputByte * sizeHint);
    context.repairs = repairs;
    _walk(context, std::move(window), source, sizeHint, maxBytes);
    _finish(context);
    if (report) _report(context, *report);
    // The records are a member of a local object, which a return does not move by itself; without
    // std::move the whole vector would be copied.
    return std::move(context.records);
}

void IcsParser::_finish(ParseContext& context) const {
    // Goes first because the ends computed below start from the instant of DTSTART, which may
    // still be a provisional local reading.
    _resolveLateZones(context);
    _defineRecurrences(context);
    // Once every start has its zone: an event that gives DURATION instead of DTEND ends where the duration
    // takes it, and shows that end like any other (an end beyond the year 9999 stays unknown).
    for (EventRecord& record : context.records) {
        const RecordDetail* detail = record.detail();
        // A DTEND takes precedence over DURATION, and its absence is also what allows append below
        // instead of set.
        if (!detail || !detail->declaredDuration() || record.contains(keys::dtend)) continue;
        const Value* start = record.find(keys::dtstart);
        // A DTSTART that could not be read is present without being a date-time, and gives no
        // instant to add the duration to.
        if (!start || !start->isDateTime()) continue;
        if (const std::optional<int64_t> end = declaredEnd(record, start->micros()))
            record.append(keys::dtend, Value::dateTime(*end));
    }
}

}  // namespace zentrova
