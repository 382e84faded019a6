/*
 * Turns the results of an import, held as one SourceReport per file or calendar, into a sentence
 * for the user, rows for a table and a JSON text. The totals are worked out from the sources at
 * the time of the call, so nothing has to be prepared first or kept up to date. The wording
 * helpers are shared between the summary and the table, which therefore describe the same finding
 * in the same words. A source with a failure text takes a shorter path: it is not counted as
 * imported, gets a single table row, and has its error in the JSON in place of the parse details.
 */
#include "zentrova/import_report.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <set>

#include "zentrova/link_address.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// The singular is for exactly 1, so zero takes the plural: 0 gives "0 files", 1 gives "1 file" and
// 1200 gives "1,200 files".
std::string plural(uint64_t n, std::string_view one, std::string_view many) {
    return groupedNumber(n) + " " + std::string(n == 1 ? one : many);
}

// A clause of the summary: "3 characters were repaired".
std::string counted(uint64_t n, std::string_view one, std::string_view many, std::string_view rest) {
    // The verb has to agree with the number as the noun does, which is why this is not left to the
    // callers.
    return plural(n, one, many) + (n == 1 ? " was " : " were ") + std::string(rest);
}

// The type is compared exactly, upper case included, with the component name the parser counted;
// the other two are the nouns for one and for several.
struct ComponentNames {
    std::string_view type;
    std::string_view one;
    std::string_view many;
};
// A component without an entry here is still reported, under its raw type name, so a new kind
// needs an entry only for nicer wording.
constexpr ComponentNames kComponentNames[] = {
    {"VTODO", "to-do", "to-dos"},
    {"VJOURNAL", "journal entry", "journal entries"},
    {"VFREEBUSY", "free/busy block", "free/busy blocks"},
    {"VAVAILABILITY", "availability block", "availability blocks"},
};

bool isLegacy(const SourceReport& source) {
    return source.file.encoding == SourceEncoding::Windows1252;
}

// The repaired lines as the table names them: "lines 4, 9, 12".
std::string linesText(const std::vector<uint64_t>& lines, uint64_t characters) {
    // An empty result tells rows() to leave out the brackets. The ellipsis further down needs a
    // list filled to its cap and more repaired characters than listed lines; a shorter list is
    // taken as complete.
    if (lines.empty()) return {};
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? ", " : "") + groupedNumber(lines[i]);
    // Only the first lines are kept: more may follow.
    if (lines.size() == RepairLog::kReportedLines && characters > lines.size()) text += ", \u2026";
    return text;
}

}  // namespace

// Returns null for a file that ended where it should, and callers test for that. The event is
// tested first because it is the greater loss: with both flags set, the text must say that an
// event was left out.
const char* cutOffText(const IcsParser::FileReport& file) {
    if (file.endsInsideEvent)
        return "ends inside an event: the last event was left out; the calendar may be incomplete";
    if (file.endsInsideCalendar) return "ends before the end of its calendar: the calendar may be incomplete";
    return nullptr;
}

// The verb follows the properties and not the names: 5 properties with 1 name give "5 properties
// with 1 different X- name were left out". From the counting cap on, the number of names is worded
// as "more than".
std::string droppedPropertiesText(uint64_t properties, uint64_t names) {
    const bool more = names >= IcsParser::FileReport::kMaxCountedDroppedNames;
    return plural(properties, "property", "properties") + " with " + (more ? "more than " : "") +
           plural(names, "different X- name", "different X- names") + (properties == 1 ? " was" : " were") +
           " left out";
}

std::string ignoredRuleText(const IcsParser::FileReport::IgnoredRule& rule) {
    return "\u201C" + rule.event + "\u201D (uid " + rule.uid + "): " + rule.rule + " \u2014 " + rule.reason;
}

// A comma goes in wherever the digits still to come are a multiple of three. For 1234567 that is
// before index 1 (6 left) and index 4 (3 left), giving 1,234,567. The test for i > 0 keeps 123456
// from starting with a comma.
std::string groupedNumber(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The closing words are added once for the whole list: two VTODO and one VJOURNAL give "2 to-dos,
// 1 journal entry not shown". An empty list gives an empty text, without those words.
std::string setAsideText(const std::vector<std::pair<std::string, uint64_t>>& components) {
    std::string text;
    for (const auto& [type, count] : components) {
        std::string part;
        for (const ComponentNames& names : kComponentNames) {
            if (names.type == type) part = plural(count, names.one, names.many);
        }
        // Reached for types missing from the table: three of type X-NOTE become "3 X-NOTE
        // components".
        if (part.empty()) part = plural(count, type + " component", type + " components");
        text += (text.empty() ? "" : ", ") + part;
    }
    return text.empty() ? text : text + " not shown";
}

uint64_t ImportReport::events() const {
    uint64_t n = 0;
    for (const SourceReport& source : sources) n += source.events;
    return n;
}

uint64_t ImportReport::repairedCharacters() const {
    uint64_t n = 0;
    for (const SourceReport& source : sources) n += source.file.repairedCharacters;
    return n;
}

// Counts distinct names over the whole import: a zone unknown in two files counts once, which is
// why the names are collected in a set and the zones are not simply added up.
uint64_t ImportReport::unknownZones() const {
    std::set<std::string> names;
    for (const SourceReport& source : sources) {
        for (const auto& zone : source.file.zones) {
            if (zone.source == ZoneSource::Unknown) names.insert(zone.name);
        }
    }
    return names.size();
}

// Stops at the first finding. Unknown zones come last because they need a pass of their own over
// the sources. A cut-off end counts only for a source without a failure, in line with summary()
// and rows().
bool ImportReport::worthTelling() const {
    for (const SourceReport& source : sources) {
        const IcsParser::FileReport& f = source.file;
        if (f.repairedCharacters || f.repaired || isLegacy(source) || !f.setAside.empty() ||
            f.strayEndLines || f.linesWithoutName || f.ignoredRuleCount || f.droppedProperties ||
            (source.failure.empty() && cutOffText(f) != nullptr))
            return true;
    }
    return unknownZones() > 0;
}

// Builds three parts in order: what was imported, the findings joined by semicolons, and a
// sentence for each file that was cut off. An example is "2 files imported (1,204 events). 1 zone
// was unknown and read as local time; 3 characters were repaired."
std::string ImportReport::summary() const {
    size_t files = 0;
    size_t calendars = 0;
    for (const SourceReport& source : sources) {
        if (!source.failure.empty()) continue;
        (source.kind == SourceReport::Kind::File ? files : calendars) += 1;
    }
    // Files are named when there are some, but also when there are no calendars either, so that an
    // import without success still reads "0 files imported". Calendars alone give "2 calendars
    // imported", without a mention of files.
    std::string text = files || !calendars ? plural(files, "file", "files") : std::string();
    if (calendars) text += (files ? " and " : "") + plural(calendars, "calendar", "calendars");
    text += " imported (" + plural(events(), "event", "events") + ").";
    std::vector<std::string> clauses;
    if (const uint64_t zones = unknownZones())
        clauses.push_back(counted(zones, "zone", "zones", "unknown and read as local time"));
    if (const uint64_t repaired = repairedCharacters())
        clauses.push_back(counted(repaired, "character", "characters", "repaired"));
    uint64_t legacy = 0;
    uint64_t stray = 0;
    uint64_t nameless = 0;
    uint64_t rules = 0;
    uint64_t droppedProperties = 0;
    uint64_t droppedNames = 0;
    // A vector and not a map, so that the types keep the order in which they first appeared. VTODO
    // with 2 in one file and 3 in the next is merged into one entry of 5.
    std::vector<std::pair<std::string, uint64_t>> setAside;
    for (const SourceReport& source : sources) {
        legacy += isLegacy(source) ? 1 : 0;
        rules += source.file.ignoredRuleCount;
        droppedProperties += source.file.droppedProperties;
        droppedNames += source.file.droppedNames;
        stray += source.file.strayEndLines;
        nameless += source.file.linesWithoutName;
        for (const auto& [type, count] : source.file.setAside) {
            bool added = false;
            for (auto& [knownType, known] : setAside) {
                if (knownType == type) {
                    known += count;
                    added = true;
                }
            }
            // Added after the search has ended, since growing the vector inside that loop would
            // invalidate the reference it walks with.
            if (!added) setAside.emplace_back(type, count);
        }
    }
    if (legacy) clauses.push_back(counted(legacy, "file", "files", "read as Windows-1252"));
    if (!setAside.empty()) clauses.push_back(setAsideText(setAside));
    if (stray) clauses.push_back(counted(stray, "stray END line", "stray END lines", "skipped"));
    if (nameless)
        clauses.push_back(counted(nameless, "line without a name", "lines without a name", "skipped"));
    if (droppedProperties) clauses.push_back(droppedPropertiesText(droppedProperties, droppedNames));
    if (rules)
        clauses.push_back(counted(rules, "recurrence rule", "recurrence rules", "not valid and not applied"));
    // The first clause starts a new sentence after the full stop already written; the later ones
    // are joined to it.
    for (size_t i = 0; i < clauses.size(); ++i) text += (i == 0 ? " " : "; ") + clauses[i];
    if (!clauses.empty()) text += ".";
    for (const SourceReport& source : sources) {
        if (const char* cut = cutOffText(source.file); cut && source.failure.empty())
            text += " " + source.name + " " + cut + ".";
    }
    return text;
}

// Rows come out grouped by source, in the order of the sources. A failed source has one row, a
// calendar has its event count, and an imported file has further rows for what was found in it.
std::vector<ImportReport::Row> ImportReport::rows() const {
    std::vector<Row> out;
    for (const SourceReport& source : sources) {
        const auto add = [&](std::string item, std::string detail) {
            out.push_back({source.name, std::move(item), std::move(detail)});
        };
        if (!source.failure.empty()) {
            add("Not imported", source.failure);
            continue;
        }
        add("Events read", groupedNumber(source.events));
        // The rows below describe how a file was decoded and parsed, which does not apply to a
        // calendar.
        if (source.kind == SourceReport::Kind::Calendar) continue;
        const IcsParser::FileReport& f = source.file;
        add("Encoding", encodingText(f.encoding, f.repaired));
        if (f.repairedCharacters) {
            std::string detail = groupedNumber(f.repairedCharacters);
            if (const std::string lines = linesText(f.repairedLines, f.repairedCharacters); !lines.empty())
                detail += " (" + lines + ")";
            add("Characters repaired", detail);
        }
        if (!f.setAside.empty()) add("Set aside", setAsideText(f.setAside));
        if (f.strayEndLines) add("Stray END lines", groupedNumber(f.strayEndLines));
        if (f.linesWithoutName) add("Lines without a name", groupedNumber(f.linesWithoutName));
        if (const char* cut = cutOffText(f)) add("Incomplete", cut);
        if (f.droppedProperties)
            add("X- properties left out", droppedPropertiesText(f.droppedProperties, f.droppedNames));
        for (const IcsParser::FileReport::IgnoredRule& rule : f.ignoredRules)
            add("Rule not applied", ignoredRuleText(rule));
        // The count can be larger than the list of kept rules: 25 counted and 20 kept give "5
        // more". The comparison also keeps the unsigned subtraction from wrapping round.
        if (f.ignoredRuleCount > f.ignoredRules.size())
            add("Rules not applied", groupedNumber(f.ignoredRuleCount - f.ignoredRules.size()) + " more");
        for (const auto& zone : f.zones) {
            std::string detail(zoneSourceText(zone.source));
            // The resolved name is shown only where it adds something: not for a zone whose source
            // is the file itself, nor when it equals the name already in the first column.
            if (zone.source != ZoneSource::File && zone.resolved != zone.name)
                detail += " (" + zone.resolved + ")";
            detail += ", " + plural(zone.events, "event", "events");
            add("Zone \u201C" + zone.name + "\u201D", detail);
        }
    }
    return out;
}

// The writer needs a value after each key and an end for each start, so an optional field must
// leave out its key and its value together.
std::string ImportReport::json() const {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    // Names come from the file system and the files as they are: invalid UTF-8 is repaired as texts are,
    // so that strict JSON readers can read the report.
    const auto key = [&w](std::string_view k) {
        // The view may be pointed at this string below, so the string has to live until the key is
        // written. When it is empty, the view stays on the caller's text, which avoids a copy for
        // valid input.
        const std::string repaired = isValidUtf8(k) ? std::string() : sanitizeUtf8(k);
        if (!repaired.empty()) k = repaired;
        w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
    };
    const auto text = [&w](std::string_view t) {
        const std::string repaired = isValidUtf8(t) ? std::string() : sanitizeUtf8(t);
        if (!repaired.empty()) t = repaired;
        // The length is passed explicitly because a view need not end in a null character.
        w.String(t.data(), static_cast<rapidjson::SizeType>(t.size()));
    };
    w.StartObject();
    key("summary");
    text(summary());
    key("events");
    w.Uint64(events());
    key("sources");
    w.StartArray();
    for (const SourceReport& source : sources) {
        const IcsParser::FileReport& f = source.file;
        w.StartObject();
        key("kind");
        text(source.kind == SourceReport::Kind::File ? "file" : "calendar");
        key("name");
        text(source.name);
        if (source.kind == SourceReport::Kind::File) {
            key("path");
            // The path goes through maskedLink() and is not written as it is stored; keep that for
            // whatever else writes the path out.
            text(maskedLink(source.path));
        }
        key("events");
        w.Uint64(source.events);
        if (!source.failure.empty()) {
            key("error");
            text(source.failure);
        }
        // Failed files and calendars end without these fields, so a reader has to look at "error"
        // and "kind" before expecting them.
        if (source.kind == SourceReport::Kind::File && source.failure.empty()) {
            key("encoding");
            text(encodingText(f.encoding, f.repaired));
            key("repaired_characters");
            w.Uint64(f.repairedCharacters);
            key("repaired_lines");
            w.StartArray();
            for (const uint64_t line : f.repairedLines) w.Uint64(line);
            w.EndArray();
            key("set_aside");
            w.StartObject();
            for (const auto& [type, count] : f.setAside) {
                key(type);
                w.Uint64(count);
            }
            w.EndObject();
            key("stray_end_lines");
            w.Uint64(f.strayEndLines);
            key("lines_without_name");
            w.Uint64(f.linesWithoutName);
            // Only when it happened, so that the reports of whole files stay as they were.
            if (f.endsInsideEvent || f.endsInsideCalendar) {
                key("ends_inside");
                text(f.endsInsideEvent ? "event" : "calendar");
            }
            // A missing field means zero, here and for the rules below.
            if (f.droppedProperties) {
                key("x_properties_left_out");
                w.Uint64(f.droppedProperties);
                key("x_names_left_out");
                w.Uint64(f.droppedNames);
            }
            if (f.ignoredRuleCount) {
                key("rules_not_applied");
                w.Uint64(f.ignoredRuleCount);
                // Holds the kept rules, which may be fewer than the count written just before; a
                // reader can compare the two to see whether the list is complete.
                key("rules_not_applied_first");
                w.StartArray();
                for (const IcsParser::FileReport::IgnoredRule& rule : f.ignoredRules) {
                    w.StartObject();
                    key("event");
                    text(rule.event);
                    key("uid");
                    text(rule.uid);
                    key("rule");
                    text(rule.rule);
                    key("reason");
                    text(rule.reason);
                    w.EndObject();
                }
                w.EndArray();
            }
            key("zones");
            w.StartArray();
            for (const auto& zone : f.zones) {
                w.StartObject();
                key("tzid");
                text(zone.name);
                key("source");
                text(zoneSourceKey(zone.source));
                key("resolved");
                text(zone.resolved);
                key("events");
                w.Uint64(zone.events);
                w.EndObject();
            }
            w.EndArray();
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace zentrova
