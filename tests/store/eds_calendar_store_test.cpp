// Runs inside tests/store/eds_session.sh: a private session bus with the calendars of fixtures/eds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>

#include "test_support.h"
#include "zentrova/attendee_fields.h"
#include "zentrova/desktop_calendar_store.h"
#include "zentrova/store_calendar_source.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::textAt;
using testing::utc;

// The calendars are read once and the tests share the result in _records. Treat it as read-only
// after setup: seeded() hands out pointers into it, which a change to the vector could leave
// dangling.
class EdsStore : public ::testing::Test {
protected:
    // A failed ASSERT returns from here with _records still empty. The tests need the callback to
    // have run by the time this function returns.
    static void SetUpTestSuite() {
        ASSERT_TRUE(DesktopCalendarStore::available()) << "this build has no libecal-2.0";
        // Decides which instants local() gives below. The previous zone is back once this function
        // ends, so the tests state expected times in UTC.
        testing::LocalZone zone("Europe/Berlin");
        // Two calendar years in the local zone: the slice boundary is 2025-01-01 00:00 Berlin.
        // Through the source the desktop program and the command-line tool use.
        InlineWorker worker;
        StoreCalendarSource source(DesktopCalendarStore::opener(), worker);
        source.readEvents(testing::local(2024, 1, 1), testing::local(2026, 1, 1), [](CalendarSourceResult r) {
            EXPECT_FALSE(r.failure);
            _records = std::move(r.records);
        });
    }
    // The seeded calendars' records by summary; the built-in calendars of EDS are left aside.
    static std::multimap<std::string, const EventRecord*> seeded() {
        // Occurrences of a series share a summary, so a multimap keeps them all and count()
        // exposes a missing or doubled one.
        std::multimap<std::string, const EventRecord*> out;
        for (const EventRecord& m : _records) {
            const std::string cal = textAt(m, "x-wr-calname");
            if (cal == "Work" || cal == "Home") out.emplace(textAt(m, "summary"), &m);
        }
        return out;
    }
    static inline std::vector<EventRecord> _records;
};

TEST_F(EdsStore, ReadsARecurringEventWithEveryField) {
    // The fortnightly weeks start on 17 February, 3, 17 and 31 March, 14 and 28 April, 12 and 26
    // May, 9 and 23 June: 10 weeks of 2 days make 20.
    const auto maps = seeded();
    // Every second week on Monday and Wednesday from 17 February to 30 June 2025.
    ASSERT_EQ(maps.count("Team sync"), 20u);
    // Equal keys stay in the order the records were read, which need not be by time, so the
    // earliest start is searched for.
    const EventRecord* first = nullptr;
    for (auto [it, end] = maps.equal_range("Team sync"); it != end; ++it) {
        if (!first || it->second->find("dtstart")->micros() < first->find("dtstart")->micros())
            first = it->second;
    }
    const EventRecord& m = *first;
    EXPECT_EQ(textAt(m, "x-wr-calname"), "Work");
    EXPECT_EQ(*m.find("dtstart"), Value::dateTime(utc(2025, 2, 17, 9)));
    EXPECT_EQ(*m.find("dtend"), Value::dateTime(utc(2025, 2, 17, 9, 30)));
    EXPECT_EQ(*m.find("allday"), Value::flag(false));
    EXPECT_EQ(textAt(m, "location"), "Room 4.12");
    EXPECT_EQ(textAt(m, "description"), "Fortnightly sync, Mondays and Wednesdays.");
    EXPECT_EQ(textAt(m, "status"), "CONFIRMED");
    EXPECT_EQ(*m.find("created"), Value::dateTime(utc(2025, 1, 5, 9, 15)));
    EXPECT_EQ(*m.find("last-modified"), Value::dateTime(utc(2025, 2, 10, 12)));
    // The part after the slash is this occurrence's start in UTC, the same instant as dtstart
    // above.
    EXPECT_EQ(textAt(m, "uid"), "team-sync@zentrova.test/20250217T090000Z");
    EXPECT_EQ(textAt(m, "organizer"), "Alice Example");
    EXPECT_EQ(textAt(m, "attendee"), "[Bob Example, (No Name)]");
    // Each attendee's address and response too, for the rows that show one attendee each.
    const auto attendee = [&m](size_t i, AttendeeField field) {
        // "-" marks a missing value, so that it can't pass for one that is present but empty.
        const std::optional<Value> v = attendeeFieldValue(*m.find("attendee"), i, field);
        return v ? std::string(v->asText()) : std::string("-");
    };
    EXPECT_EQ(attendee(0, AttendeeField::Name), "Bob Example");
    EXPECT_EQ(attendee(0, AttendeeField::Email), "mailto:bob@example.com");
    EXPECT_EQ(attendee(0, AttendeeField::Response), "ACCEPTED");
    // The "(No Name)" seen above belongs to the list's text form; the field itself gives an empty
    // name.
    EXPECT_EQ(attendee(1, AttendeeField::Name), "");
    EXPECT_EQ(attendee(1, AttendeeField::Email), "mailto:carol@example.com");
    EXPECT_EQ(attendee(1, AttendeeField::Response), "NEEDS-ACTION");
    EXPECT_EQ(textAt(m, "url"), "https://example.com/meetings/team-sync");
    EXPECT_EQ(textAt(m, "calendar-color"), "#FF3366CC");
    EXPECT_EQ(textAt(m, "transp"), "OPAQUE");
    EXPECT_EQ(textAt(m, "rrule"), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE");
    EXPECT_EQ(textAt(m, "trigger"), "TRIGGER:PT300S");  // the last alarm, 5 minutes after the start
    EXPECT_EQ(textAt(m, "action"), "ACTION:DISPLAY");
}

TEST_F(EdsStore, ReadsAllDayEventsAndAbsoluteAlarms) {
    const auto maps = seeded();
    ASSERT_EQ(maps.count("Company holiday"), 1u);
    const EventRecord& holiday = *maps.find("Company holiday")->second;
    EXPECT_EQ(textAt(holiday, "x-wr-calname"), "Home");
    EXPECT_EQ(*holiday.find("allday"), Value::flag(true));
    // Berlin is at UTC+1 until 30 March 2025, so 14 March 00:00 there is 13 March 23:00 UTC.
    EXPECT_EQ(*holiday.find("dtstart"), Value::dateTime(utc(2025, 3, 13, 23)));  // local midnight
    EXPECT_EQ(textAt(holiday, "status"), "TENTATIVE");
    EXPECT_EQ(textAt(holiday, "transp"), "TRANSPARENT");
    EXPECT_EQ(textAt(holiday, "calendar-color"), "#FF7F7F7F");
    EXPECT_EQ(holiday.find("organizer"), nullptr);
    EXPECT_EQ(holiday.find("attendee"), nullptr);
    EXPECT_EQ(holiday.find("rrule"), nullptr);

    EXPECT_EQ(maps.count("Grandma's birthday"), 2u);  // 2024 and 2025
    // find() on a multimap may return either occurrence, so this relies on both carrying the same
    // absolute time.
    EXPECT_EQ(textAt(*maps.find("Grandma's birthday")->second, "trigger"),
              "TRIGGER;VALUE=DATE-TIME:2025-03-21 08:00:00 +0000");
}

TEST_F(EdsStore, AnEventAcrossTheSliceBoundaryIsReadOnce) {
    // The party overlaps both yearly slices, so each could deliver it; the multimap would then
    // count 2.
    EXPECT_EQ(seeded().count("New Year party"), 1u);
}

TEST_F(EdsStore, CalendarsComeInAStableOrder) {
    std::vector<std::string> order;
    for (const EventRecord& m : _records) {
        const std::string cal = textAt(m, "x-wr-calname");
        // Only a change of calendar adds an entry, so Home, Home, Work gives Home, Work, while
        // interleaved records such as Home, Work, Home give three entries and fail.
        if ((cal == "Work" || cal == "Home") && (order.empty() || order.back() != cal)) order.push_back(cal);
    }
    EXPECT_THAT(order, ElementsAre("Home", "Work"));
}

#ifdef ZENTROVA_EXPORT_BINARY
TEST(EdsCommandLine, ExportsTheStoreWithTheDefaultRange) {
    const std::string command =
        std::string(ZENTROVA_EXPORT_BINARY) +
        " --calendar-store --calendars Home --fields summary,allday --raw -f csv -o - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> buf;
    // Reads until the program closes its output; stopping earlier could break its writes and
    // change the exit status checked next.
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << out;
    // A yearly birthday since 2000: every year of the range that has begun, plus the next one.
    EXPECT_THAT(out, HasSubstr("\"Grandma's birthday\",\"true\"\n"));
    // The header shows display names, not the keys passed to --fields. Since 2>&1 merges the
    // streams, a message printed before it fails this check too.
    EXPECT_THAT(out, ::testing::StartsWith("\"Event Name\",\"All-Day Event\"\n")) << out;
}
#endif

}  // namespace
}  // namespace zentrova
