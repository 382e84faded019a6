// What the core reads and writes must not follow the process locale: a desktop session sets it to the user's
// language, and the C libraries behind the core (libical, libxlsxwriter) read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "zentrova/byte_source.h"
#include "zentrova/ics_parser.h"
#include "zentrova/recurrence_expander.h"

namespace zentrova {
namespace {

// Names written in lower case, as some producers do: under tr_TR the C library's case rules turn "I" into
// something other than "i", so a comparison that used them would miss "begin:vtimezone" and "freq=daily".
constexpr std::string_view kLowerCaseNames =
    "begin:vcalendar\r\n"
    "begin:vtimezone\r\n"
    "tzid:Office Time\r\n"
    "begin:standard\r\n"
    "dtstart:19700101T000000\r\n"
    "tzoffsetfrom:+0300\r\n"
    "tzoffsetto:+0300\r\n"
    "end:standard\r\n"
    "end:vtimezone\r\n"
    "begin:vevent\r\n"
    "uid:daily-1\r\n"
    "summary:Stand-up\r\n"
    "dtstart;tzid=Office Time:20250115T120000\r\n"
    "rrule:freq=daily;count=3;interval=1\r\n"
    "attendee;cn=Işıl:MAILTO:isil@example.org\r\n"
    "end:vevent\r\n"
    "begin:vevent\r\n"
    "uid:iana-1\r\n"
    "dtstart;tzid=europe/istanbul:20250115T120000\r\n"
    "end:vevent\r\n"
    "end:vcalendar\r\n";

struct Reading {
    std::vector<int64_t> starts;  // the first event's occurrences, then the second event's start
    std::string attendee;
    uint64_t rulesNotApplied = 0;
};

Reading readLowerCaseNames() {
    Reading out;
    StringSource file{std::string(kLowerCaseNames)};
    IcsParser::FileReport report;
    const std::vector<EventRecord> records = IcsParser().parseFile(file, report);
    out.rulesNotApplied = report.ignoredRuleCount;
    if (records.size() != 2) return out;
    const auto arena = std::make_shared<TextArena>();
    const auto series =
        RecurrenceExpander::expand(records[0], testing::utc(2025, 1, 1), testing::utc(2025, 2, 1), {}, arena);
    for (const auto& o : series.occurrences) out.starts.push_back(o.start);
    if (const Value* start = records[1].find("dtstart")) out.starts.push_back(start->micros());
    if (const Value* attendee = records[0].find("attendee"); attendee && attendee->listSize())
        out.attendee = std::string(attendee->listItem(0));
    return out;
}

TEST(ProcessLocale, NamesAreMatchedTheSameInEveryLocale) {
    // A local zone far from both: a zone read as local time would move the events by hours.
    const testing::LocalZone zone("America/Los_Angeles");
    const Reading expected{{testing::utc(2025, 1, 15, 9), testing::utc(2025, 1, 16, 9),
                            testing::utc(2025, 1, 17, 9), testing::utc(2025, 1, 15, 9)},
                           "MAILTO:isil@example.org"};
    EXPECT_EQ(readLowerCaseNames().starts, expected.starts) << "in the C locale";
    for (const char* name : testing::kTestLocales) {
        const testing::ProcessLocale locale(name);
        ASSERT_TRUE(locale.available()) << name << " is missing: scripts/install-deps.sh generates it";
        const Reading reading = readLowerCaseNames();
        EXPECT_EQ(reading.starts, expected.starts) << name;
        EXPECT_EQ(reading.attendee, expected.attendee) << name;
        EXPECT_EQ(reading.rulesNotApplied, 0u) << name;
    }
}

}  // namespace
}  // namespace zentrova
