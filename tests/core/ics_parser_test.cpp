/*
 * Checks what IcsParser makes of calendar text: which EventRecords come out, with which keys, in
 * which order and with which values. Records are flattened by fieldsOf and render into plain
 * vectors of string pairs, so one equality check compares whole results and a failure prints
 * readable text. Three table-driven suites cover record contents, zone names and zones defined by
 * the file itself, and the single tests after them cover letter case, line endings, value lifetime
 * and size limits. Tests whose results depend on local time set up a LocalZone before they parse,
 * since times without a usable zone are read in that zone.
 */
#include "zentrova/ics_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "zentrova/byte_source.h"

namespace zentrova {
namespace {

using testing::LocalZone;
using Fields = std::vector<std::pair<std::string, std::string>>;

// One line per value kind, so that a mismatch shows which kind went wrong: texts as they are, "@" and the UTC
// instant for date-times, "?" and the flag, "[a|b]" for lists, "<none>".
std::string render(const Value& v) {
    // The kind decides which accessor is called, so each accessor is reached only for a value of
    // its own kind. There is no default branch, which lets a compiler that checks switches over
    // enums point here when a kind is added.
    switch (v.kind()) {
        case Value::Kind::None:
            return "<none>";
        case Value::Kind::Text:
            return std::string(v.asText());
        case Value::Kind::Flag:
            // The question mark keeps a flag apart from a text that happens to read "true" or
            // "false".
            return v.flagValue() ? "?true" : "?false";
        case Value::Kind::List: {
            std::string out = "[";
            // The bar goes in front of every item but the first, so one item gives "[a]", two give
            // "[a|b]" and an empty list gives "[]". A list of one item therefore differs from the
            // plain text "a", which calendar_attendee_text_opens_the_list relies on.
            for (size_t i = 0; i < v.listSize(); ++i) out += (i ? "|" : "") + std::string(v.listItem(i));
            return out + "]";
        }
        case Value::Kind::DateTime: {
            // Expectations are written in UTC, so the stored microseconds are turned back into
            // calendar fields without regard to the local zone of the test.
            const CivilDateTime c = civilFromUtcMicros(v.micros());
            char buf[64];
            // The fraction is printed only when it is not zero: 09:30:00 gives
            // "@2024-03-15T09:30:00Z", and 250000 microseconds give
            // "@2024-03-15T09:30:00.250000Z". The temporary string behind c_str() lives until the
            // end of this full expression, so the pointer is still valid while snprintf reads it.
            std::snprintf(buf, sizeof buf, "@%04lld-%02d-%02dT%02d:%02d:%02d%sZ",
                          static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second,
                          c.microsecond ? ("." + std::to_string(c.microsecond)).c_str() : "");
            return buf;
        }
    }
    // Reached only if kind() gives a value that no case above names; it keeps every path returning
    // a string.
    return {};
}

// Keeps the record's own iteration order and would show a repeated key twice, which a map would
// hide. Comparing two results therefore also checks the place of each key, not just its value.
Fields fields(const EventRecord& r) {
    Fields out;
    for (const auto& e : r) out.emplace_back(e.key().text(), render(e.value()));
    return out;
}

// Keeps the order of the records too, so a test fails if the right events come out in the wrong
// sequence.
std::vector<Fields> fieldsOf(const std::vector<EventRecord>& records) {
    std::vector<Fields> out;
    for (const auto& r : records) out.push_back(fields(r));
    return out;
}

// Lines joined with CR LF, as files are written.
std::string ics(std::initializer_list<std::string_view> lines) {
    // The last line gets its CR LF as well, so results can be joined directly, as FileZoneTest
    // does when it appends an event to kZoneDefinitions. A test that needs a text without a final
    // line break, or with bare CR or LF, has to write it out by hand.
    std::string out;
    for (auto l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

const Fields kAllDayFalse = {{"allday", "?false"}};

// One input text and the complete records it must give. Nothing is matched partially: an extra
// key, a lost key or a key in another place fails the case.
struct ParseCase {
    // Becomes the suffix of the GoogleTest test name, so it may hold only letters, digits and
    // underscores and must be unique within the suite.
    const char* name;
    std::string text;
    // One inner list for each event, in the order the events come out; an empty outer list means
    // that the text must give no record at all.
    std::vector<Fields> expected;
};

class IcsParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IcsParserTest, GivesTheseRecords) {
    // Expectations for dates without a zone depend on this: the date 20240315 means midnight at
    // +01:00 and so becomes 2024-03-14T23:00:00Z. The variable has a name so that it stays alive
    // while the text is parsed.
    LocalZone zone("Europe/Berlin");  // CET (+01:00) in the middle of March 2024
    // Every case gets a new parser, so what one text defines cannot reach the next case.
    EXPECT_EQ(fieldsOf(IcsParser().parse(GetParam().text)), GetParam().expected);
}

// Expected keys stand in order of first appearance: calendar keys, then component_type, then the
// event's own; a later value replaces an earlier one without moving its key. In the folding case a
// line break and one blank go: "the", CR LF, two spaces, "quarterly" gives "the quarterly", while
// CR LF, tab, "review" joins on as "quarterlyreview". The literals there are split after \xA0
// because a following "c" or "b" would be read as another hex digit of the escape. Case names must
// stay unique, since the lambda at the end turns them into test names.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, IcsParserTest,
    ::testing::Values(
        ParseCase{"calendar_properties_first_then_the_events_own_keys",
                  ics({"BEGIN:VCALENDAR", "VERSION:2.0", "X-WR-CALNAME:Work", "BEGIN:VEVENT",
                       "DTSTART:20240315T093000Z", "Summary;LANGUAGE=en:Standup", "DTEND:20240315T100000Z",
                       "LAST-MODIFIED:20240301T120000Z", "ATTENDEE;CN=A:mailto:a@x.org",
                       "ATTENDEE:mailto:b@x.org", "X-WR-CALNAME:Override", "END:VEVENT", "END:VCALENDAR"}),
                  {{{"version", "2.0"},
                    {"x-wr-calname", "Override"},  // an event line keeps the calendar key's place
                    {"component_type", "VEVENT"},
                    {"dtstart", "@2024-03-15T09:30:00Z"},
                    {"dtstart_raw", "20240315T093000Z"},
                    {"summary", "Standup"},
                    {"dtend", "@2024-03-15T10:00:00Z"},
                    {"dtend_raw", "20240315T100000Z"},
                    {"last-modified", "@2024-03-01T12:00:00Z"},
                    {"lastmodified_raw", "20240301T120000Z"},
                    {"attendee", "[mailto:a@x.org|mailto:b@x.org]"},
                    {"allday", "?false"}}}},
        // CATEGORIES may come more than once: every line's items are kept, as one list; the calendar's
        // own value gives way to the event's.
        ParseCase{
            "every_categories_line",
            ics({"BEGIN:VCALENDAR", "CATEGORIES:Calendar-wide", "BEGIN:VEVENT", "CATEGORIES:Alpha",
                 "CATEGORIES:Beta\\, Inc.,Gamma", "CATEGORIES:", "END:VEVENT", "BEGIN:VEVENT", "END:VEVENT",
                 "END:VCALENDAR"}),
            {{{"categories", "Alpha,Beta\\, Inc.,Gamma"}, {"component_type", "VEVENT"}, {"allday", "?false"}},
             {{"categories", "Calendar-wide"}, {"component_type", "VEVENT"}, {"allday", "?false"}}}},
        ParseCase{"date_only_is_local_midnight_and_all_day",
                  ics({"BEGIN:VEVENT", "DTSTART;VALUE=DATE:20240315", "DTSTAMP:20240315", "END:VEVENT"}),
                  {{{"component_type", "VEVENT"},
                    {"dtstart", "@2024-03-14T23:00:00Z"},
                    {"dtstart_raw", "20240315"},
                    {"dtstamp", "@2024-03-14T23:00:00Z"},
                    {"dtstamp_raw", "20240315"},
                    {"allday", "?true"}}}},
        ParseCase{"unreadable_dates_give_none_and_keep_the_raw_text",
                  ics({"BEGIN:VEVENT", "DTSTART:20240230T100000", "DTEND:20240315T240000", "CREATED:soon",
                       "DTSTAMP:", "END:VEVENT"}),
                  {{{"component_type", "VEVENT"},
                    {"dtstart", "<none>"},
                    {"dtstart_raw", "20240230T100000"},
                    {"dtend", "<none>"},
                    {"dtend_raw", "20240315T240000"},
                    {"created", "<none>"},
                    {"created_raw", "soon"},
                    {"dtstamp", "<none>"},
                    {"dtstamp_raw", ""},
                    {"allday", "?false"}}}},
        ParseCase{"second_60_lower_case_letters_and_iso_fallback",
                  ics({"BEGIN:VEVENT", "DTSTART:20241231t235960z", "DTEND:2024-03-15T09:30:00+02:00",
                       "DTSTAMP:2024-03-15 09:30", "CREATED:2024-03-15T09:30:00.250Z", "END:VEVENT"}),
                  {{{"component_type", "VEVENT"},
                    {"dtstart", "@2024-12-31T23:59:59Z"},
                    {"dtstart_raw", "20241231t235960z"},
                    {"dtend", "@2024-03-15T07:30:00Z"},
                    {"dtend_raw", "2024-03-15T09:30:00+02:00"},
                    {"dtstamp", "@2024-03-15T08:30:00Z"},  // no zone: local time
                    {"dtstamp_raw", "2024-03-15 09:30"},
                    {"created", "@2024-03-15T09:30:00.250000Z"},
                    {"created_raw", "2024-03-15T09:30:00.250Z"},
                    {"allday", "?false"}}}},
        ParseCase{"vtimezone_gives_the_calendar_only_its_zone_keys",
                  ics({"BEGIN:VCALENDAR",
                       "X-WR-CALNAME:Team",
                       "BEGIN:VTIMEZONE",
                       "TZID:Europe/Berlin",
                       "LAST-MODIFIED:20200101T000000Z",
                       "TZURL:http://tz.example.org/Europe/Berlin",
                       "X-LIC-LOCATION:Europe/Berlin",
                       "BEGIN:DAYLIGHT",
                       "TZOFFSETFROM:+0100",
                       "TZOFFSETTO:+0200",
                       "TZNAME:CEST",
                       "DTSTART:19700329T020000",
                       "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
                       "END:DAYLIGHT",
                       "BEGIN:STANDARD",
                       "TZOFFSETFROM:+0200",
                       "TZOFFSETTO:+0100",
                       "TZNAME:CET",
                       "DTSTART:19701025T030000",
                       "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU",
                       "COMMENT:standard time",
                       "END:STANDARD",
                       "END:vTimezone",  // names match in any case
                       "METHOD:PUBLISH",
                       "BEGIN:VEVENT",
                       "UID:1",
                       "END:VEVENT",
                       "END:VCALENDAR"}),
                  {{{"x-wr-calname", "Team"},
                    {"tzid", "Europe/Berlin"},
                    {"tzurl", "http://tz.example.org/Europe/Berlin"},
                    {"x-lic-location", "Europe/Berlin"},
                    {"tzoffsetfrom", "+0200"},  // the last observance's value, in the key's first place
                    {"tzoffsetto", "+0100"},
                    {"tzname", "CET"},
                    {"method", "PUBLISH"},
                    {"component_type", "VEVENT"},
                    {"uid", "1"},
                    {"allday", "?false"}}}},
        ParseCase{
            "todos_journals_and_other_components_give_the_calendar_nothing",
            ics({"BEGIN:VCALENDAR",
                 "BEGIN:VTODO",
                 "SUMMARY:todo",
                 "DTSTART:20240101T090000Z",
                 "BEGIN:VALARM",
                 "ACTION:DISPLAY",
                 "END:VALARM",
                 "STATUS:NEEDS-ACTION",
                 "END:VTODO",
                 "BEGIN:VJOURNAL",
                 "DESCRIPTION:journal",
                 "END:VJOURNAL",
                 "BEGIN:VFREEBUSY",
                 "FREEBUSY:20240101T090000Z/PT1H",
                 "END:VFREEBUSY",
                 "BEGIN:VAVAILABILITY",
                 "BEGIN:AVAILABLE",
                 "UID:slot",
                 "END:AVAILABLE",
                 "END:VAVAILABILITY",
                 "X-WR-CALNAME:Kept",
                 "BEGIN:VTODO",
                 "SUMMARY:left open",
                 "BEGIN:VEVENT",
                 "UID:1",
                 "END:VEVENT",
                 "PRODID:after the event",
                 "BEGIN:VTODO",
                 "RRULE:FREQ=DAILY",
                 "END:VCALENDAR",
                 "BEGIN:VCALENDAR",
                 "BEGIN:VEVENT",
                 "UID:2",
                 "END:VEVENT",
                 "END:VCALENDAR"}),
            {{{"x-wr-calname", "Kept"}, {"component_type", "VEVENT"}, {"uid", "1"}, {"allday", "?false"}},
             {{"x-wr-calname", "Kept"},
              {"prodid", "after the event"},  // the VTODO left open before it ended with its calendar
              {"component_type", "VEVENT"},
              {"uid", "2"},
              {"allday", "?false"}}}},
        ParseCase{"only_alarm_keys_of_nested_components_reach_the_event",
                  ics({"BEGIN:VEVENT",
                       "DESCRIPTION:Event text",
                       "UID:e1",
                       "BEGIN:VALARM",
                       "ACTION:EMAIL",
                       "DESCRIPTION:This is an event reminder",
                       "SUMMARY:Alarm",
                       "ATTENDEE:mailto:me@x.org",
                       "TRIGGER:-PT1H",
                       "REPEAT:2",
                       "DURATION:PT5M",
                       "UID:alarm",
                       "X-WR-ALARMUID:a1",
                       "BEGIN:X-DEEPER",
                       "ACKNOWLEDGED:20240101T000000Z",
                       "LOCATION:deeper",
                       "END:X-DEEPER",
                       "END:VALARM",
                       "LOCATION:Room 1",
                       "BEGIN:VALARM",
                       "action:DISPLAY",
                       "TRIGGER:-PT10M",
                       "DESCRIPTION:Reminder",
                       "END:VEVENT"}),  // the second alarm is never closed
                  {{{"component_type", "VEVENT"},
                    {"description", "Event text"},
                    {"uid", "e1"},
                    {"action", "DISPLAY"},
                    {"trigger", "-PT10M"},
                    {"repeat", "2"},
                    {"x-wr-alarmuid", "a1"},
                    {"acknowledged", "20240101T000000Z"},
                    {"location", "Room 1"},
                    {"allday", "?false"},
                    {"has_reminder", "Yes"}}}},
        ParseCase{
            "folding_removes_exactly_the_one_blank_that_marks_it",
            "BEGIN:VEVENT\r\nDESCRIPTION:the\r\n  quarterly\r\n\treview\r\nSUMMARY:a\r\n    b\r\n\t\xC2\xA0"
            "c\r\n\r\n d\r\nLOCATION:x\r y\r\nEND:VEVENT\r\n",
            {{{"component_type", "VEVENT"},
              {"description", "the quarterlyreview"},
              {"summary",
               "a   b\xC2\xA0"
               "cd"},              // an empty line between does not end the fold
              {"location", "xy"},  // a lone CR is a line break, and folds like any other
              {"allday", "?false"}}}},
        ParseCase{"a_first_line_that_starts_with_a_space_stands_on_its_own",
                  "\tBEGIN:VEV\n ENT\n\xC2\xA0 SUMMARY:indented\nEND:VEVENT",
                  {{{"component_type", "VEVENT"}, {"summary", "indented"}, {"allday", "?false"}}}},
        ParseCase{"separator_is_the_first_colon_outside_quotes",
                  ics({"BEGIN:VEVENT", "ORGANIZER;CN=\"Doe: Jane\":mailto:jane@x.org",
                       "DTSTART;X-NOTE=\"a:b\";TZID=\"urn:vendor/America/New_York\":20240315T093000",
                       ":orphan value", "no separator here", "URL:https://x.org/a:b", "END:VEVENT"}),
                  {{{"component_type", "VEVENT"},
                    {"organizer", "mailto:jane@x.org"},
                    {"dtstart", "@2024-03-15T13:30:00Z"},
                    {"dtstart_raw", "20240315T093000"},
                    {"", "orphan value"},
                    {"url", "https://x.org/a:b"},
                    {"allday", "?false"}}}},
        ParseCase{"no_calendar_wrapper",
                  ics({"X-WR-CALNAME:ignored outside a calendar", "BEGIN:VEVENT", "UID:1", "END:VEVENT"}),
                  {{{"component_type", "VEVENT"}, {"uid", "1"}, {"allday", "?false"}}}},
        ParseCase{"missing_end_drops_the_event_and_a_second_begin_restarts_it",
                  ics({"BEGIN:VEVENT", "UID:lost", "SUMMARY:lost", "BEGIN:VEVENT", "UID:kept", "END:VEVENT",
                       "BEGIN:VEVENT", "UID:never ends"}),
                  {{{"component_type", "VEVENT"}, {"uid", "kept"}, {"allday", "?false"}}}},
        ParseCase{
            "calendar_properties_carry_into_later_calendars_but_not_into_earlier_events",
            ics({"BEGIN:VCALENDAR", "X-WR-CALNAME:First", "BEGIN:VEVENT", "UID:1", "END:VEVENT",
                 "PRODID:late", "END:VCALENDAR", "BEGIN:VCALENDAR", "METHOD:PUBLISH", "BEGIN:VEVENT", "UID:2",
                 "END:VEVENT", "END:VCALENDAR"}),
            {{{"x-wr-calname", "First"}, {"component_type", "VEVENT"}, {"uid", "1"}, {"allday", "?false"}},
             {{"x-wr-calname", "First"},
              {"prodid", "late"},
              {"method", "PUBLISH"},
              {"component_type", "VEVENT"},
              {"uid", "2"},
              {"allday", "?false"}}}},
        ParseCase{
            "calendar_attendee_text_opens_the_list",
            ics({"BEGIN:VCALENDAR", "ATTENDEE:mailto:all@x.org", "BEGIN:VEVENT", "ATTENDEE:mailto:a@x.org",
                 "END:VEVENT", "BEGIN:VEVENT", "UID:none of its own", "END:VEVENT", "END:VCALENDAR"}),
            {{{"attendee", "[mailto:all@x.org|mailto:a@x.org]"},
              {"component_type", "VEVENT"},
              {"allday", "?false"}},
             {{"attendee", "mailto:all@x.org"},
              {"component_type", "VEVENT"},
              {"uid", "none of its own"},
              {"allday", "?false"}}}},
        ParseCase{"component_keywords_and_property_names_in_any_case",
                  ics({"begin:vevent", "\v uid ;X=1 : a ", "X-\u00DCBER-\u0130D:b", "x-\u00FCber-i\u0307d:c",
                       "End:vEvent", "END:VEVENT"}),
                  {{{"component_type", "VEVENT"},
                    {"uid ", "a"},
                    {"x-\u00FCber-i\u0307d", "c"},  // Unicode's default lower case, not the locale's
                    {"allday", "?false"}}}},
        ParseCase{"no_event_gives_nothing", ics({"BEGIN:VCALENDAR", "VERSION:2.0", "END:VCALENDAR"}), {}},
        // An END:VEVENT that closes nothing must not turn the calendar's properties into a phantom row.
        ParseCase{
            "end_without_an_open_event_is_ignored",
            ics({"BEGIN:VCALENDAR", "X-WR-CALNAME:Work", "END:VEVENT", "BEGIN:VEVENT", "BEGIN:VEVENT",
                 "UID:1", "END:VEVENT", "END:VEVENT", "END:VCALENDAR"}),
            {{{"x-wr-calname", "Work"}, {"component_type", "VEVENT"}, {"uid", "1"}, {"allday", "?false"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// BEGIN and END lines in any case open and close the same components as in upper case: the zone the file
// defines, the alarm whose description stays its own, the to-do whose summary reaches no event.
TEST(IcsParser, ComponentNamesInAnyCase) {
    LocalZone zone("Europe/Berlin");
    // The zone name "Office Time" is defined only by the block in this text, and the alarm and the
    // to-do each carry a text property that must not show up in an event. If one of the BEGIN or
    // END lines is not recognised, the result changes visibly.
    const std::vector<std::string> lines = {"BEGIN:VCALENDAR",
                                            "X-WR-CALNAME:Work",
                                            "BEGIN:VTIMEZONE",
                                            "TZID:Office Time",
                                            "BEGIN:STANDARD",
                                            "DTSTART:19700101T000000",
                                            "TZOFFSETFROM:+0300",
                                            "TZOFFSETTO:+0300",
                                            "END:STANDARD",
                                            "END:VTIMEZONE",
                                            "BEGIN:VTODO",
                                            "SUMMARY:a to-do",
                                            "END:VTODO",
                                            "BEGIN:VEVENT",
                                            "UID:1",
                                            "DTSTART;TZID=Office Time:20240315T093000",
                                            "BEGIN:VALARM",
                                            "ACTION:DISPLAY",
                                            "DESCRIPTION:the alarm's",
                                            "TRIGGER:-PT5M",
                                            "END:VALARM",
                                            "END:VEVENT",
                                            "BEGIN:VEVENT",
                                            "UID:2",
                                            "END:VEVENT",
                                            "END:VCALENDAR"};
    // Builds the text with each BEGIN and END line passed through the given function and the other
    // lines left alone, so a difference in the records can come only from the spelling of those
    // lines. The prefix test looks at the original upper-case line, so it works for every
    // spelling.
    const auto written = [&lines](const std::function<std::string(std::string)>& keywordLine) {
        std::string out;
        for (const std::string& line : lines)
            out +=
                (line.starts_with("BEGIN:") || line.starts_with("END:") ? keywordLine(line) : line) + "\r\n";
        return out;
    };
    // The identity function gives the plain upper-case text, whose records are the yardstick for
    // the other spellings.
    const auto upper = fieldsOf(IcsParser().parse(written([](std::string line) { return line; })));
    // Stops the test here if the count is wrong, because the next check indexes into the vector.
    ASSERT_EQ(upper.size(), 2u);
    // The yardstick is itself checked, or all spellings could agree on a wrong result. 09:30 at
    // the block's +03:00 is 06:30Z, whereas falling back to Berlin time would give 08:30Z. Neither
    // the to-do's summary nor the alarm's description may appear, while the alarm's action and
    // trigger do.
    EXPECT_EQ(upper[0], (Fields{{"x-wr-calname", "Work"},
                                {"tzid", "Office Time"},
                                {"tzoffsetfrom", "+0300"},
                                {"tzoffsetto", "+0300"},
                                {"component_type", "VEVENT"},
                                {"uid", "1"},
                                {"dtstart", "@2024-03-15T06:30:00Z"},
                                {"dtstart_raw", "20240315T093000"},
                                {"action", "DISPLAY"},
                                {"trigger", "-PT5M"},
                                {"allday", "?false"},
                                {"has_reminder", "Yes"}}));
    // Lower case from the `from`-th character on, every `step`-th one.
    const auto lowered = [](size_t from, size_t step) {
        // Captures by value, because from and step belong to the outer call and are gone by the
        // time the returned function runs.
        return [from, step](std::string line) {
            // With from 0 and step 2, "BEGIN:VEVENT" becomes "bEgIn:vEvEnT". With from at the
            // colon and step 1 it becomes "BEGIN:vevent".
            for (size_t i = from; i < line.size(); i += step) {
                // Only the letters A to Z change, so the colon keeps its place and the line keeps
                // its length.
                if (line[i] >= 'A' && line[i] <= 'Z') line[i] = static_cast<char>(line[i] - 'A' + 'a');
            }
            return line;
        };
    };
    // The second entry looks for the colon in each line because BEGIN and END differ in length.
    // One is always found, since written() passes on only lines that start with "BEGIN:" or
    // "END:". That entry refers to lowered by reference, so the table must not outlive it.
    const std::vector<std::pair<const char*, std::function<std::string(std::string)>>> spellings = {
        {"lower case", lowered(0, 1)},
        {"names in lower case", [&lowered](std::string line) { return lowered(line.find(':'), 1)(line); }},
        {"mixed case", lowered(0, 2)},
    };
    // The name is added to the failure message, as the same check runs for each spelling.
    for (const auto& [name, spelling] : spellings)
        EXPECT_EQ(fieldsOf(IcsParser().parse(written(spelling))), upper) << name;
}

TEST(IcsParser, LineEndingsAndByteOrderMarkGiveTheSameRecords) {
    LocalZone zone("Europe/Berlin");
    // Holds a calendar property, a date with a zone and a folded line, so it exercises opening a
    // component, splitting a line and joining a fold with each kind of line break.
    const std::string lf =
        "BEGIN:VCALENDAR\nX-WR-CALNAME:Work\nBEGIN:VEVENT\nDTSTART;TZID=Europe/Berlin:20240315T093000\n"
        "DESCRIPTION:folded\n  text\nEND:VEVENT\nEND:VCALENDAR\n";
    std::string crlf;
    // Each LF becomes CR LF and all other characters are copied unchanged, so the two texts differ
    // in nothing but their line ends.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string cr = lf;  // classic Mac: no LF anywhere
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    const auto expected = fieldsOf(IcsParser().parse(lf));
    ASSERT_EQ(expected.size(), 1u);
    // The place in the list is part of the check: x-wr-calname is 0, component_type 1, dtstart 2,
    // dtstart_raw 3 and description 4. The time is 09:30 at Berlin's winter offset of +01:00,
    // hence 08:30Z.
    EXPECT_EQ(expected[0][2], (std::pair<std::string, std::string>{"dtstart", "@2024-03-15T08:30:00Z"}));
    // The continuation line starts with two spaces; the first only marks the fold and goes, the
    // second stays as the gap between the words.
    EXPECT_EQ(expected[0][4], (std::pair<std::string, std::string>{"description", "folded text"}));
    EXPECT_EQ(fieldsOf(IcsParser().parse(crlf)), expected);
    EXPECT_EQ(fieldsOf(IcsParser().parse(cr)), expected);
    // The three bytes are the UTF-8 byte order mark. Left in front of the first line, they would
    // keep BEGIN:VCALENDAR from being recognised, and the calendar name would be lost from the
    // record.
    EXPECT_EQ(fieldsOf(IcsParser().parse("\xEF\xBB\xBF" + crlf)), expected);
    // The same text handed over as a view instead of a string must make no difference.
    EXPECT_EQ(fieldsOf(IcsParser().parse(std::string_view(lf))), expected);
}

struct ZoneCase {
    const char* name;
    // Spliced in directly behind the property name, so it has to begin with its own semicolon.
    std::string parameters;  // after DTSTART
    std::string expected;    // for the wall-clock time 2024-03-15 09:30
};

class ZoneNameTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneNameTest, ReadsTheWallClockTimeInThatZone) {
    LocalZone zone("Europe/Berlin");
    // Only the parameters vary; the wall-clock time stays 2024-03-15 09:30, so the expected
    // instant shows directly which offset was applied.
    const auto records = IcsParser().parse(
        ics({"BEGIN:VEVENT", "DTSTART" + GetParam().parameters + ":20240315T093000", "END:VEVENT"}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(render(*records[0].find(keys::dtstart)), GetParam().expected);
}

// The date lies between the American and the European change to summer time, which sets the zones
// apart: New York is already at -04:00 and gives 13:30Z, Chicago at -05:00 gives 14:30Z, while
// Berlin is still at +01:00 and gives 08:30Z. India at +05:30 gives 04:00Z and Tokyo at +09:00
// gives 00:30Z. The 08:30Z in the last three cases is thus the mark of falling back to local time.
// A new case should expect an instant other than 08:30Z, unless it is about that fallback.
INSTANTIATE_TEST_SUITE_P(
    Names, ZoneNameTest,
    ::testing::Values(
        ZoneCase{"iana", ";TZID=America/New_York", "@2024-03-15T13:30:00Z"},
        ZoneCase{"windows_name", ";TZID=Eastern Standard Time", "@2024-03-15T13:30:00Z"},
        ZoneCase{"windows_name_quoted_any_case", ";tzid=\" eastern STANDARD time \"",
                 "@2024-03-15T13:30:00Z"},
        ZoneCase{"windows_name_from_cldr", ";TZID=Tokyo Standard Time", "@2024-03-15T00:30:00Z"},
        ZoneCase{"windows_name_from_cldr_2", ";TZID=GMT Standard Time", "@2024-03-15T09:30:00Z"},
        ZoneCase{"windows_name_from_cldr_3", ";TZID=India Standard Time", "@2024-03-15T04:00:00Z"},
        ZoneCase{"utc_any_case", ";TZID=utc", "@2024-03-15T09:30:00Z"},
        ZoneCase{"vendor_prefix", ";TZID=/vendor/1.0/America/Chicago", "@2024-03-15T14:30:00Z"},
        ZoneCase{"later_parameter", ";VALUE=DATE-TIME;TZID=Asia/Tokyo", "@2024-03-15T00:30:00Z"},
        ZoneCase{"unknown_is_local", ";TZID=Nowhere/Elsewhere", "@2024-03-15T08:30:00Z"},
        ZoneCase{"empty_is_local", ";TZID=\"\"", "@2024-03-15T08:30:00Z"},
        ZoneCase{"not_a_parameter_name", ";XTZID=America/New_York", "@2024-03-15T08:30:00Z"}),
    [](const auto& info) { return std::string(info.param.name); });

// Zones defined by the file's own VTIMEZONE blocks: US-Eastern with its rules, an Outlook display name with
// Central European rules, a definition that claims an IANA name, two that differ only in case, one without
// any observance and one whose rule recurs every second.
const std::string kZoneDefinitions =
    ics({"BEGIN:VCALENDAR",
         "BEGIN:VTIMEZONE",
         "TZID:US-Eastern",
         "BEGIN:STANDARD",
         "DTSTART:19671029T020000",
         "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11",
         "TZOFFSETFROM:-0400",
         "TZOFFSETTO:-0500",
         "TZNAME:EST",
         "END:STANDARD",
         "BEGIN:DAYLIGHT",
         "DTSTART:19870405T020000",
         "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3",
         "TZOFFSETFROM:-0500",
         "TZOFFSETTO:-0400",
         "TZNAME:EDT",
         "END:DAYLIGHT",
         "END:VTIMEZONE",
         "BEGIN:VTIMEZONE",
         "TZID:(UTC+01:00) Amsterdam\\, Berlin\\, Bern\\, Rome\\, Stockholm\\, Vienna",
         "BEGIN:STANDARD",
         "DTSTART:16010101T030000",
         "TZOFFSETFROM:+0200",
         "TZOFFSETTO:+0100",
         "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10",
         "END:STANDARD",
         "BEGIN:DAYLIGHT",
         "DTSTART:16010101T020000",
         "TZOFFSETFROM:+0100",
         "TZOFFSETTO:+0200",
         "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3",
         "END:DAYLIGHT",
         "END:VTIMEZONE",
         "BEGIN:VTIMEZONE",
         "TZID:America/New_York",
         "BEGIN:STANDARD",
         "DTSTART:19700101T000000",
         "TZOFFSETFROM:+0300",
         "TZOFFSETTO:+0300",
         "END:STANDARD",
         "END:VTIMEZONE",
         "BEGIN:VTIMEZONE",
         "TZID:Plus-Five",
         "BEGIN:STANDARD",
         "DTSTART:19700101T000000",
         "TZOFFSETFROM:+0500",
         "TZOFFSETTO:+0500",
         "END:STANDARD",
         "END:VTIMEZONE",
         "BEGIN:VTIMEZONE",
         "TZID:PLUS-FIVE",
         "BEGIN:STANDARD",
         "DTSTART:19700101T000000",
         "TZOFFSETFROM:+0700",
         "TZOFFSETTO:+0700",
         "END:STANDARD",
         "END:VTIMEZONE",
         "BEGIN:VTIMEZONE",
         "TZID:Hollow",
         "END:VTIMEZONE",
         "BEGIN:VTIMEZONE",
         "TZID:Restless",
         "BEGIN:DAYLIGHT",
         "DTSTART:19700101T000000",
         "RRULE:FREQ=SECONDLY",
         "TZOFFSETFROM:+0100",
         "TZOFFSETTO:+0200",
         "END:DAYLIGHT",
         "END:VTIMEZONE",
         "END:VCALENDAR"});

// Unlike ZoneCase this holds the whole DTSTART line, because the date has to vary as well to reach
// winter, summer and the two changes of offset.
struct FileZoneCase {
    const char* name;
    std::string dtstart;  // the DTSTART line
    std::string expected;
};

class FileZoneTest : public ::testing::TestWithParam<FileZoneCase> {};

TEST_P(FileZoneTest, ReadsTheWallClockTimeWithTheFilesDefinition) {
    LocalZone zone("Europe/Berlin");
    // The event follows the END:VCALENDAR of the definitions and has no calendar around it, so the
    // cases also show that a zone definition counts for the whole text and not only inside its own
    // calendar.
    const auto records =
        IcsParser().parse(kZoneDefinitions + ics({"BEGIN:VEVENT", GetParam().dtstart, "END:VEVENT"}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(render(*records[0].find(keys::dtstart)), GetParam().expected);
}

// US-Eastern is -05:00 in winter and -04:00 in summer, so 09:30 gives 14:30Z and 13:30Z. The gap
// case has no 02:30 that day and uses the earlier -05:00, giving 07:30Z; the overlap case uses the
// first 01:30, at -04:00, giving 05:30Z. PLUS-FIVE must pick the definition with +07:00 and give
// 02:30Z, where Plus-Five would give 04:30Z. For America/New_York the file claims +03:00, which
// would give 06:30Z, but 13:30Z is expected. The Outlook name has escaped commas in its TZID line
// and bare ones in the quoted parameter, yet both must match.
INSTANTIATE_TEST_SUITE_P(
    Definitions, FileZoneTest,
    ::testing::Values(
        FileZoneCase{"winter", "DTSTART;TZID=US-Eastern:20240115T093000", "@2024-01-15T14:30:00Z"},
        FileZoneCase{"summer", "DTSTART;TZID=US-Eastern:20240715T093000", "@2024-07-15T13:30:00Z"},
        FileZoneCase{"gap_takes_the_offset_before_it", "DTSTART;TZID=US-Eastern:20240310T023000",
                     "@2024-03-10T07:30:00Z"},
        FileZoneCase{"overlap_takes_the_first_occurrence", "DTSTART;TZID=US-Eastern:20241103T013000",
                     "@2024-11-03T05:30:00Z"},
        FileZoneCase{"name_in_another_case", "DTSTART;TZID=\"us-eastern\":20240715T093000",
                     "@2024-07-15T13:30:00Z"},
        FileZoneCase{
            "outlook_display_name",
            "DTSTART;TZID=\"(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna\":20240715T093000",
            "@2024-07-15T07:30:00Z"},
        FileZoneCase{"iana_name_wins_over_the_files_definition",
                     "DTSTART;TZID=America/New_York:20240715T093000", "@2024-07-15T13:30:00Z"},
        FileZoneCase{"exact_name_before_another_case", "DTSTART;TZID=PLUS-FIVE:20240715T093000",
                     "@2024-07-15T02:30:00Z"},
        FileZoneCase{"definition_without_observance_is_local_time", "DTSTART;TZID=Hollow:20240715T093000",
                     "@2024-07-15T07:30:00Z"},
        FileZoneCase{"rule_no_zone_has_is_local_time", "DTSTART;TZID=Restless:20240715T093000",
                     "@2024-07-15T07:30:00Z"},  // evaluating it would take libical minutes
        FileZoneCase{"undefined_name_is_local_time", "DTSTART;TZID=US-Pacific:20240715T093000",
                     "@2024-07-15T07:30:00Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IcsParser, ZoneDefinedAfterItsEventsStillCounts) {
    LocalZone zone("Europe/Berlin");
    // The zone block comes last, so its offset is not known when the DTSTART and DTEND lines are
    // read and the instants can be settled only later. The second event gives DTSTART twice, first
    // in the late zone and then in UTC, to check that settling the zone does not overwrite the
    // later line.
    const auto records = IcsParser().parse(
        ics({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "DTSTART;TZID=Late:20240715T093000",
             "DTEND;TZID=Late:20240715T103000", "END:VEVENT", "BEGIN:VEVENT",
             "DTSTART;TZID=Late:20240715T093000", "DTSTART:20240715T120000Z", "END:VEVENT", "BEGIN:VTIMEZONE",
             "TZID:Late", "BEGIN:STANDARD", "DTSTART:19700101T000000", "TZOFFSETFROM:+0500",
             "TZOFFSETTO:+0500", "END:STANDARD", "END:VTIMEZONE", "END:VCALENDAR"}));
    ASSERT_EQ(records.size(), 2u);
    // 09:30 at the late definition's +05:00 is 04:30Z. Keeping the local reading instead would
    // give 07:30Z, as Berlin is at +02:00 in July.
    EXPECT_EQ(render(*records[0].find(keys::dtstart)), "@2024-07-15T04:30:00Z");
    EXPECT_EQ(render(*records[0].find(keys::dtend)), "@2024-07-15T05:30:00Z");
    EXPECT_EQ(render(*records[1].find(keys::dtstart)), "@2024-07-15T12:00:00Z");  // its own later line stands
}

TEST(IcsParser, ZoneLocalTimesInGapsAndOverlaps) {
    // A local zone far from New York makes a fallback easy to spot: 02:30 read at +05:30 would
    // give 21:00Z on the day before.
    LocalZone zone("Asia/Kolkata");
    const auto records = IcsParser().parse(
        ics({"BEGIN:VEVENT", "DTSTART;TZID=America/New_York:20240310T023000",  // does not exist
             "DTEND;TZID=America/New_York:20241103T013000",                    // exists twice
             "END:VEVENT"}));
    ASSERT_EQ(records.size(), 1u);
    // 02:30 plus five hours is 07:30Z, which New York clocks show as 03:30 because they jumped
    // from 02:00 to 03:00.
    EXPECT_EQ(render(*records[0].find(keys::dtstart)), "@2024-03-10T07:30:00Z");  // EST offset: after the gap
    EXPECT_EQ(render(*records[0].find(keys::dtend)), "@2024-11-03T05:30:00Z");  // the first (EDT) occurrence
}

TEST(IcsParser, RecordsOutliveTheParserAndShareCalendarValues) {
    // Declared outside the block so that the records are still there once the text and the parser
    // are gone.
    std::vector<EventRecord> records;
    {
        std::string text = ics({"BEGIN:VCALENDAR", "X-WR-CALNAME:Shared", "BEGIN:VEVENT", "SUMMARY:one",
                                "END:VEVENT", "BEGIN:VEVENT", "SUMMARY:two", "END:VEVENT", "END:VCALENDAR"});
        // The text is moved in and the parser is a temporary that ends with this statement, so
        // anything the records still point to must be kept alive by the records themselves.
        records = IcsParser().parse(std::move(text));
    }
    ASSERT_EQ(records.size(), 2u);
    // Reads a value after its source has gone; a record that merely pointed into the parsed text
    // would fail here, most plainly under a memory checker.
    EXPECT_EQ(records[1].find(keys::summary)->asText(), "two");
    // Compares addresses, not characters: both events must refer to the same stored calendar name.
    // Two equal copies would fail.
    EXPECT_EQ(records[0].find(keys::xWrCalname)->asText().data(),
              records[1].find(keys::xWrCalname)->asText().data());
}

TEST(IcsParser, SurvivesHostileShapes) {
    // Quotes that never close, huge and odd lines, deep slashes in a zone name, stray control bytes.
    std::string text = "BEGIN:VEVENT\nX;P=\"unterminated:value\n";
    // Five thousand slashes stand before a valid zone name, so a search that strips leading path
    // parts one at a time has to get through all of them without exhausting the stack.
    text += "DTSTART;TZID=" + std::string(5000, '/') + "Europe/Berlin:20240315T093000\n";
    text += "SUMMARY:" + std::string(100000, 'x') + "\n";
    // The length is given explicitly because the literal begins with a zero byte; without it the
    // string would come out empty. The count is one zero byte, CR, CR, LF, two bytes, a colon, one
    // byte and LF, nine in all.
    text += std::string("\0\r\r\n\xFF\xFE:\x80\n", 9);
    text += "END:VEVENT\n";
    const auto records = IcsParser().parse(text);
    // One record means that the unclosed quote on the X line did not swallow the lines after it
    // and that END:VEVENT was still found behind the stray bytes.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].find(keys::summary)->asText().size(), 100000u);
    // Asks only for a readable date, not for a particular instant, which is why this test sets no
    // LocalZone.
    EXPECT_TRUE(records[0].find(keys::dtstart)->isDateTime());
}

TEST(IcsParser, RefusesTextsWhoseRecordsWouldBeOutOfProportion) {
    // Thousands of calendar properties over thousands of empty events are shared, not copied...
    std::string text = "BEGIN:VCALENDAR\n";
    for (int i = 0; i < 3000; ++i) text += "X-" + std::to_string(i) + ":v\n";
    // Copied before any event is added, because the text with only the calendar properties is used
    // again for the second half of the test.
    std::string shared = text;
    for (int i = 0; i < 3000; ++i) shared += "BEGIN:VEVENT\nEND:VEVENT\n";
    // Written out as separate copies, this would be about nine million fields, yet it must be
    // accepted because no event changes anything.
    const auto records = IcsParser().parse(shared);
    ASSERT_EQ(records.size(), 3000u);
    EXPECT_EQ(records.back().sharedSize(), 3001u);  // the properties and the component type
    // ...but events that each change one of them need copies: far more fields than bytes.
    for (int i = 0; i < 3000; ++i) text += "BEGIN:VEVENT\nX-0:w\nEND:VEVENT\n";
    // Here each event replaces X-0 and so needs its own version of about 3000 fields. That makes
    // some nine million fields from roughly 116,000 bytes of text, and the parser must refuse with
    // an exception instead of building them.
    EXPECT_THROW(IcsParser().parse(text), IcsTooLargeError);

    // More different property names than any calendar has (each would become a field key for the whole run).
    std::string names = "BEGIN:VEVENT\n";
    // All 70000 names differ and sit in a single event, so it is the number of names that is
    // tested here, not the number of copied fields.
    for (int i = 0; i < 70000; ++i) names += "N-" + std::to_string(i) + ":v\n";
    // The END line is added so that the event is complete and the names alone are the reason for
    // refusal. These names start with "N-"; the X- names in the next test, read through parseFile,
    // are left out and counted instead.
    EXPECT_THROW(IcsParser().parse(names + "END:VEVENT\n"), IcsTooLargeError);
}

// Producers that write ids into X- names (one per snoozed alarm) pass the limit of names on large old
// calendars: the names past it are left out and counted, and every event stays, in both ways of reading.
TEST(IcsParser, KeepsTheEventsWhenXNamesPassTheLimit) {
    std::string text = "BEGIN:VCALENDAR\r\n";
    // Seven thousand events with ten names each give 70000 different X-SNOOZE names, on top of the
    // ordinary properties that every event has.
    for (int e = 0; e < 7000; ++e) {
        text +=
            "BEGIN:VEVENT\r\nUID:" + std::to_string(e) + "\r\nSUMMARY:Event\r\nDTSTART:20240101T090000Z\r\n";
        // The number e * 10 + n runs from 0 to 69999 without repeating, so no name comes twice
        // here. Only the extra line in the last event uses a name again.
        for (int n = 0; n < 10; ++n) text += "X-SNOOZE-" + std::to_string(e * 10 + n) + ":1\r\n";
        // A name seen before the limit, written in another case, is still the same field.
        text += (e == 6999 ? "x-snooze-0:again\r\n" : "") + std::string("END:VEVENT\r\n");
    }
    text += "END:VCALENDAR\r\n";
    // The same text is parsed with the largest and the smallest split value, and every check below
    // must hold for both.
    for (const uint64_t split : {UINT64_MAX, uint64_t{0}}) {
        // Source and report are created anew in each round, so the second round reads from the
        // beginning and its counts do not add to those of the first.
        StringSource source(text);
        IcsParser::FileReport report;
        const std::vector<EventRecord> records = IcsParser(split).parseFile(source, report);
        // The events themselves must all survive; only properties may be left out.
        ASSERT_EQ(records.size(), 7000u) << split;
        // More than 4000 left out of 70000 means that fewer than 66000 of the snooze names were
        // kept.
        EXPECT_GT(report.droppedProperties, 4000u);
        // Each name that is left out occurs on exactly one line, so names and lines give the same
        // count. A dropped name used on two lines would set them apart.
        EXPECT_EQ(report.droppedNames, report.droppedProperties);
        // Every name kept or counted once.
        uint64_t kept = 0;
        for (const EventRecord& record : records) {
            // The prefix is in lower case because keys are stored that way, whatever the case in
            // the text.
            for (const auto& entry : record) kept += entry.key().text().starts_with("x-snooze-") ? 1 : 0;
        }
        // The 70000 different names plus the repeated x-snooze-0 make 70001 lines, and each must
        // be either in a record or in the count. A line dropped without being counted, or counted
        // although kept, breaks the sum.
        EXPECT_EQ(kept + report.droppedProperties, 70001u) << split;
        EXPECT_EQ(testing::textAt(records.front(), "x-snooze-0"), "1");
        // The last event lies well past the limit, yet a name that is already known still gets its
        // value, and the first event keeps its own "1".
        EXPECT_EQ(testing::textAt(records.back(), "x-snooze-0"), "again");
        // Ordinary properties must keep arriving after the limit as well, down to the last event.
        EXPECT_EQ(testing::textAt(records.back(), "summary"), "Event");
    }
}

}  // namespace
}  // namespace zentrova
