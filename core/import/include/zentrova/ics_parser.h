#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/byte_source.h"
#include "zentrova/date_time.h"
#include "zentrova/decoded_text_source.h"
#include "zentrova/event_record.h"
#include "zentrova/value.h"
#include "zentrova/zone_source.h"

namespace zentrova {

class FileTimeZone;

// Thrown for a text whose records would be out of all proportion to it (a hostile or broken file):
// calendar-level properties that, copied into each of its events, would make the records far larger than the
// text, or more different property names than any calendar uses. So memory stays bounded by the size of the
// input.
class IcsTooLargeError : public std::length_error {
public:
    using std::length_error::length_error;
};

// Reads an iCalendar file, from a text or from a source a window at a time, into one record per VEVENT, in
// the order the events end.
// Tolerant: it never rejects a text, keeps every property as a field and reads only the five date properties
// as date-times. Other components stay apart: a VTIMEZONE gives the calendar only its zone keys (and its
// definition, for TZIDs no zone database knows), an alarm gives its event only the alarm keys, and VTODO,
// VJOURNAL and the like give nothing. Stateless: every call works on its argument alone, so parses may run on
// any thread.
//
// The records of one parse share one arena holding the values they keep (names, parameters, line breaks and
// other components' lines are not kept), so a parse costs less memory than the text itself. Throws only when
// memory runs out (std::bad_alloc) or the records would outgrow the text by far (IcsTooLargeError).
class IcsParser {
public:
    // Files smaller than this are read on one thread: a second one would not pay for itself.
    static constexpr uint64_t kDefaultSplitBytes = uint64_t{2} << 20;

    // A TZID the events used and how it was read.
    struct ZoneUse {
        std::string name;  // as written
        ZoneSource source = ZoneSource::Unknown;
        std::string resolved;  // the IANA zone, the TZID of the file's definition, or the local zone
        uint64_t events = 0;   // events with a date-time in it
    };
    // What parseFile() tells besides the records, counted on the way.
    struct FileReport {
        bool repaired = false;  // some bytes were not UTF-8 and became U+FFFD (set also when it throws)
        bool inParts = false;   // the file was read in two parts at once
        SourceEncoding encoding = SourceEncoding::Utf8;  // how its bytes were read (set also when it throws)
        uint64_t repairedCharacters = 0;
        std::vector<uint64_t> repairedLines;  // of the first few repaired characters, from 1
        // Calendar-level components other than events and zones, upper-cased, in first-seen order.
        std::vector<std::pair<std::string, uint64_t>> setAside;
        uint64_t strayEndLines = 0;     // END lines that close nothing
        uint64_t linesWithoutName = 0;  // lines with no property name before a colon
        // The text ended inside a component it had opened: an event (which is left out, having no END) or
        // the calendar. An interrupted download shows so.
        bool endsInsideEvent = false;
        bool endsInsideCalendar = false;
        std::vector<ZoneUse> zones;  // in first-seen order
        // X- properties left out because the file has more different property names than a parse keeps,
        // and how many different names they had (at most kMaxCountedDroppedNames, then "more than").
        uint64_t droppedProperties = 0;
        uint64_t droppedNames = 0;
        static constexpr uint64_t kMaxCountedDroppedNames = 100'000;
        // Recurrence rules that are not applied (an event then shows only its start), the first few of them.
        struct IgnoredRule {
            std::string event;  // the event's SUMMARY
            std::string uid;
            std::string rule;    // as written
            std::string reason;  // "UNTIL=… is not a date"
        };
        static constexpr size_t kReportedRules = 100;
        std::vector<IgnoredRule> ignoredRules;
        uint64_t ignoredRuleCount = 0;
    };

    explicit IcsParser(uint64_t splitBytes = kDefaultSplitBytes) : _splitBytes(splitBytes) {}

    std::vector<EventRecord> parse(std::string text) const;
    std::vector<EventRecord> parse(std::string_view text) const;
    std::vector<EventRecord> parse(const char* text) const { return parse(std::string_view(text)); }
    // Reads the source to its end, a window at a time: only the values the records keep are copied, so the
    // whole text never sits in memory. Throws what the source throws (FileReadError), and FileReadError with
    // inputTooLargeText once the source gives more than `maxBytes`, before holding more than that.
    std::vector<EventRecord> parse(ByteSource& source, uint64_t maxBytes = kMaxInputBytes) const;
    // A file's raw bytes, decoded as DecodedTextSource decodes them, with the records parse() gives. A file
    // of at least `splitBytes` that can be read by position (a regular file) is read in two halves on two
    // threads, cut where an event begins, when the second half needs nothing of the first but what precedes
    // the first event (the calendar's properties and zones); otherwise, or when that turns out not to hold,
    // it is read front to back.
    std::vector<EventRecord> parseFile(ByteSource& file, FileReport& report,
                                       uint64_t maxBytes = kMaxInputBytes) const;

private:
    struct ParseContext;
    struct FoundZone;  // an IANA zone or one the file defines
    struct Halves;     // where a file is cut into two parts

    uint64_t _splitBytes;

    std::vector<EventRecord> _parse(std::string window, ByteSource* source, uint64_t sizeHint,
                                    uint64_t maxBytes, FileReport* report = nullptr,
                                    const RepairLog* repairs = nullptr) const;
    // The counts of a finished parse.
    void _report(ParseContext& context, FileReport& report) const;
    // The walk over the lines: `window` holds the text or its first part, `source` (if any) the rest.
    void _walk(ParseContext& context, std::string window, ByteSource* source, uint64_t sizeHint,
               uint64_t maxBytes) const;
    // What is done once every zone of the file is known.
    void _finish(ParseContext& context) const;
    // The two halves read at once; false when they must be read front to back instead.
    bool _parseHalves(ByteSource& file, const Halves& halves, std::vector<EventRecord>& records,
                      FileReport& report) const;
    static std::optional<Halves> _findHalves(const ByteSource& file);
    // Position of the first colon outside double quotes, or -1.
    static ptrdiff_t _valueSeparatorIndex(std::string_view line);
    void _parseTopLevelProperty(std::string_view line, ParseContext& context) const;
    void _buildRecord(ParseContext& context) const;
    // The TZID parameter of a property's name part, trimmed; absent when missing or empty.
    static std::optional<std::string_view> _propertyParameter(std::string_view namePart);
    Value _parseDateTime(std::string_view value, std::optional<std::string_view> timeZoneName,
                         ParseContext& context) const;
    static bool _isValidDateTime(int64_t year, int month, int day, int hour, int minute, int second);
    // The zone of a TZID: IANA and Windows names first, then a VTIMEZONE of the file; nullptr when absent.
    const FoundZone* _findTimeZone(std::string_view name, ParseContext& context) const;
    std::shared_ptr<const FileTimeZone> _zoneDefinedInFile(std::string_view name,
                                                           ParseContext& context) const;
    // Times in a zone that only a VTIMEZONE after their event defines are read again at the end.
    void _noteUnresolvedTime(FieldKey key, ParseContext& context) const;
    void _resolveLateZones(ParseContext& context) const;
    // Recurring events get the definition their expansion needs (see RecurrenceExpander).
    void _defineRecurrences(ParseContext& context) const;
    std::optional<int64_t> _instantOfListItem(std::string_view item, std::optional<std::string_view> zoneName,
                                              ParseContext& context) const;

    // Components other than VEVENT: lines inside an event's VALARM (or other component), and lines of
    // calendar-level components (VTIMEZONE blocks are kept for their zone).
    static std::string_view _propertyName(std::string_view line);
    void _nestedComponentLine(std::string_view line, bool begins, ParseContext& context) const;
    void _calendarComponentLine(std::string_view line, bool begins, bool inCalendar,
                                ParseContext& context) const;
    void _closeComponents(ParseContext& context) const;
    void _finishZoneDefinition(ParseContext& context) const;
    void _countZoneUse(ParseContext& context) const;
    // The registry's number of the zone _findTimeZone() last looked up.
    uint16_t _registeredZone(ParseContext& context) const;
};

}  // namespace zentrova
