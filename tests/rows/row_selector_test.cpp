/*
 * Checks how records are chosen for display and how copies of one event in several calendars
 * become one row. The filter tests share a fixture holding records, selected calendars and
 * criteria: a test adds records, sets criteria, then looks at the rows or summaries that come
 * back. The merge tests build rows themselves, hand them to mergeDuplicateRows and compare which
 * input survived, under which calendar names and in which place. Rows point at records or
 * occurrences instead of owning them, so the storage behind them has to stay put while rows are in
 * use.
 */
#include "zentrova/row_selector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "test_support.h"
#include "zentrova/duplicate_merge.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using testing::LocalZone;
using testing::RecordBuilder;

// ---- The filter ----

class FilterTest : public ::testing::Test {
protected:
    // add() puts its records in "Work", so with this selected the calendar check passes and a test
    // varies only what it is about.
    FilterTest() { calendars.insert("Work"); }
    // Fixed for the length of a test, so that dates written as local times do not depend on the
    // machine's own zone.
    LocalZone zone{"Europe/Berlin"};
    RecordList records;
    OrderedSet<std::string> calendars;
    RowCriteria criteria;
    RowSelector selector{SystemClock::instance()};
    // The rows refer to elements of `records`, so use a result before adding further records.
    std::vector<GridRow> select() { return selector.select(records, calendars, criteria); }
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        // The result of find is dereferenced without a check: a record read through shown() needs
        // a summary.
        for (const GridRow& r : select()) out.emplace_back(r.find(keys::summary)->asText());
        return out;
    }
    // Taken by value, so a test can pass a temporary chain and this can still extend it before it
    // turns into a record.
    void add(RecordBuilder b) { records.push_back(b.text("x-wr-calname", "Work")); }
};

// An empty selection means no calendars, not all of them. Selecting only "Team" hides the "Work"
// record just the same.
TEST_F(FilterTest, NoSelectedCalendarShowsNothing) {
    add(RecordBuilder().text("summary", "a"));
    EXPECT_THAT(shown(), ElementsAre("a"));
    calendars.erase("Work");
    EXPECT_TRUE(select().empty());
    calendars.insert("Team");
    EXPECT_TRUE(select().empty());
}

// Once both ends are set, a record needs a start that is a real date-time within them. A missing
// start, a start of kind none and the text "20240315" all fall out, although that text names a day
// in March.
TEST_F(FilterTest, WindowIsInclusiveAndNeedsBothEnds) {
    using testing::local;
    add(RecordBuilder().text("summary", "no-start"));
    add(RecordBuilder().text("summary", "at-start").dateTime("dtstart", local(2024, 3, 1)));
    add(RecordBuilder().text("summary", "at-end").dateTime("dtstart", local(2024, 3, 31, 23, 59, 59)));
    // 500000 microseconds past the end at 23:59:59. It must be left out, so the comparison may not
    // round to whole seconds.
    add(RecordBuilder()
            .text("summary", "half-second-late")
            .dateTime("dtstart", local(2024, 3, 31, 23, 59, 59, 500000)));
    add(RecordBuilder().text("summary", "none-start").none("dtstart"));
    add(RecordBuilder().text("summary", "text-start").text("dtstart", "20240315"));

    criteria.startDate = local(2024, 3, 1);
    EXPECT_EQ(shown().size(), 6u);  // half set: no date filtering
    criteria.endDate = local(2024, 3, 31, 23, 59, 59);
    EXPECT_THAT(shown(), ElementsAre("at-start", "at-end"));
    // The end is still 31 March. A reversed window matches nothing; its ends are not swapped.
    criteria.startDate = local(2024, 4, 1);
    EXPECT_TRUE(shown().empty());  // start after end
}

TEST_F(FilterTest, AllDayAndParticipantOptions) {
    add(RecordBuilder().text("summary", "allday").flag("allday", true));
    add(RecordBuilder().text("summary", "timed").flag("allday", false));
    add(RecordBuilder().text("summary", "allday-text").text("allday", "true"));
    add(RecordBuilder().text("summary", "one-attendee").list("attendee", {"mailto:a@x.org"}));
    add(RecordBuilder().text("summary", "empty-list").list("attendee", {}));
    add(RecordBuilder().text("summary", "blank-text").text("attendee", " \t"));
    add(RecordBuilder().text("summary", "named").text("attendee", "Jane"));
    // Only a flag that is true marks an all-day event. The text "true" does not, nor does a
    // missing key, so six of the seven records stay.
    criteria.includeAllDayEvents = false;
    EXPECT_THAT(shown(),
                ElementsAre("timed", "allday-text", "one-attendee", "empty-list", "blank-text", "named"));
    criteria.includeAllDayEvents = true;
    // All-day events are let in again, so only the attendee rule decides here. An empty list,
    // blank text and a missing key count as no participants; one list entry or a plain name is
    // enough.
    criteria.onlyEventsWithParticipants = true;
    EXPECT_THAT(shown(), ElementsAre("one-attendee", "named"));
}

TEST_F(FilterTest, WritesTheElapsedTimeIntoEveryShownRecord) {
    using testing::local;
    add(RecordBuilder()
            .text("summary", "a")
            .dateTime("dtstart", local(2024, 3, 15, 9))
            .dateTime("dtend", local(2024, 3, 15, 10, 30)));
    add(RecordBuilder().text("summary", "b").dateTime("dtstart", local(2024, 3, 15, 9)));
    // A dtend of kind none is treated like the missing one above: the duration is there but empty,
    // not left out, as the checks below read it without testing for null.
    add(RecordBuilder().text("summary", "c").dateTime("dtstart", local(2024, 3, 15, 9)).none("dtend"));
    const auto events = select();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].find(keys::duration)->asText(), "1:30:00.000000");
    EXPECT_EQ(events[1].find(keys::duration)->asText(), "");
    EXPECT_EQ(events[2].find(keys::duration)->asText(), "");
    // The records are the caller's own.
    EXPECT_EQ(&events[0].record(), &records[0]);
}

// Instants near the ends of the representable range are further apart than int64_t microseconds reach.
TEST_F(FilterTest, ElapsedTimeBetweenFarApartYearsDoesNotOverflow) {
    // INT64_MIN + 1 equals -INT64_MAX, so the two instants mirror each other and the backward
    // distance is the exact negative of the forward one.
    const int64_t farPast = INT64_MIN + 1, farFuture = INT64_MAX;
    add(RecordBuilder().text("summary", "forward").dateTime("dtstart", farPast).dateTime("dtend", farFuture));
    add(RecordBuilder()
            .text("summary", "backward")
            .dateTime("dtstart", farFuture)
            .dateTime("dtend", farPast));
    const auto events = select();
    ASSERT_EQ(events.size(), 2u);
    // 2^64 - 2 microseconds.
    EXPECT_EQ(events[0].find(keys::duration)->asText(), "5124095576:01:49.551614");
    // 18446744073709551614 microseconds split into 18446744073709 seconds and a fraction of
    // 551614; the seconds are 5124095576 hours, 1 minute and 49 seconds. An end before the start
    // gives the same digits behind a minus.
    EXPECT_EQ(events[1].find(keys::duration)->asText(), "-5124095576:01:49.551614");
}

// Hours are neither padded nor turned into days; minutes and seconds take two digits and the
// fraction six.
TEST(Elapsed, FormatsHoursMinutesSecondsAndMicroseconds) {
    EXPECT_EQ(formatElapsed(0), "0:00:00.000000");
    EXPECT_EQ(formatElapsed(int64_t{5400} * 1'000'000), "1:30:00.000000");
    // The hour part is 0 and could not carry a sign, so the minus belongs to the whole text.
    EXPECT_EQ(formatElapsed(-int64_t{1800} * 1'000'000), "-0:30:00.000000");
    // 176700 seconds are more than two days and still read as 49 hours.
    EXPECT_EQ(formatElapsed((int64_t{49} * 3600 + 5 * 60) * 1'000'000), "49:05:00.000000");
    EXPECT_EQ(formatElapsed(1'500'001), "0:00:01.500001");
    EXPECT_EQ(formatElapsed(-1), "-0:00:00.000001");
}

// ---- Merging duplicates ----

struct Dup {
    // Must be set in each case, as the test hands it to the builder unchecked. The other pointers
    // may be null, which leaves their key out; an empty uid is written as an empty text.
    const char* calendar = nullptr;
    const char* uid = nullptr;
    const char* sequence = nullptr;  // nullptr: none
    int64_t lastModified = -1;       // seconds; -1: none
    int64_t dtstamp = -1;
    // Cases are filled in by position, so one that needs this field writes -1 for both times
    // before it.
    const char* recurrenceId = nullptr;
};

struct MergeCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    std::vector<Dup> rows;
    std::vector<std::pair<size_t, std::string>> kept;  // row index of the input, calendar cell
    // How many input rows were folded into another one: input rows minus kept rows.
    size_t merged;
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, KeepsTheNewestCopyWhereTheFirstStood) {
    // A deque leaves its elements in place when it grows at the end. The rows hold pointers to
    // these records, which a growing vector would break.
    std::deque<EventRecord> records;
    std::vector<GridRow> rows;
    for (const Dup& d : GetParam().rows) {
        // The summary names the input row, so the test sees which one was kept.
        RecordBuilder b;
        b.text("x-wr-calname", d.calendar).text("summary", "row " + std::to_string(records.size()));
        if (d.uid) b.text("uid", d.uid);
        if (d.sequence) b.text("sequence", d.sequence);
        // The table counts in seconds, records in microseconds. A negative value writes no key at
        // all.
        if (d.lastModified >= 0) b.dateTime("last-modified", d.lastModified * 1'000'000);
        if (d.dtstamp >= 0) b.dateTime("dtstamp", d.dtstamp * 1'000'000);
        if (d.recurrenceId) b.text("recurrence-id", d.recurrenceId);
        records.push_back(b.build());
        rows.emplace_back(&records.back());
    }
    const MergedRows merged = mergeDuplicateRows(rows);
    EXPECT_EQ(merged.merged, GetParam().merged);
    std::vector<std::pair<size_t, std::string>> kept;
    for (const GridRow& row : merged.rows) {
        const std::string summary = testing::textAt(row.record(), "summary");
        // Skips the four characters of "row " to get back the index of the input row.
        kept.emplace_back(std::stoul(summary.substr(4)), row.record().calendarName());
    }
    EXPECT_EQ(kept, GetParam().kept);
    // A row from one calendar is the input row itself, not a copy.
    for (size_t i = 0; i < merged.rows.size() && i < kept.size(); ++i) {
        // A comma means several calendars were joined, which needs a record with a new calendar
        // cell. Two copies from "Work" alone need none, so the surviving input record itself must
        // come back.
        if (kept[i].second.find(',') == std::string::npos) {
            EXPECT_EQ(&merged.rows[i].record(), &records[kept[i].first]);
        }
    }
}

// Copies are compared by sequence, then last-modified, then dtstamp, and a full tie goes to the
// earlier row. In the first case sequence 2 beats 1 although the other copy has later times (500
// against 100). Calendar names follow input order, whichever copy wins. In the last case row 2
// beats row 0 and takes its place, so the result runs 2, 1, 3. Rows with no uid or an empty one
// are not merged.
INSTANTIATE_TEST_SUITE_P(
    Precedence, MergeTest,
    ::testing::Values(
        MergeCase{"higher_sequence_wins_over_later_changes",
                  {{"Work", "a", "1", 500, 500}, {"Team", "a", "2", 100, 100}},
                  {{1, "Work, Team"}},
                  1},
        MergeCase{"sequence_missing_counts_as_zero",
                  {{"Work", "a", nullptr, 900}, {"Team", "a", "1", 100}},
                  {{1, "Work, Team"}},
                  1},
        MergeCase{"same_sequence_later_last_modified_wins",
                  {{"Work", "a", "3", 100, 900}, {"Team", "a", "3", 200, 100}},
                  {{1, "Work, Team"}},
                  1},
        MergeCase{"missing_last_modified_is_older",
                  {{"Work", "a", "0", 100}, {"Team", "a", "0", -1, 900}},
                  {{0, "Work, Team"}},
                  1},
        MergeCase{"same_last_modified_later_dtstamp_wins",
                  {{"Work", "a", "1", 100, 100}, {"Team", "a", "1", 100, 300}, {"Home", "a", "1", 100, 200}},
                  {{1, "Work, Team, Home"}},
                  2},
        MergeCase{"full_tie_keeps_the_first",
                  {{"Work", "a", "1", 100, 100}, {"Team", "a", "1", 100, 100}},
                  {{0, "Work, Team"}},
                  1},
        MergeCase{
            "same_calendar_twice_is_named_once", {{"Work", "a", "1"}, {"Work", "a", "2"}}, {{1, "Work"}}, 1},
        MergeCase{"recurrence_ids_tell_instances_apart",
                  {{"Work", "a", "1", -1, -1, "20240105T090000Z"},
                   {"Team", "a", "1", -1, -1, "20240112T090000Z"},
                   {"Team", "a", "2", -1, -1, "20240105T090000Z"},
                   {"Team", "a", "0"}},
                  {{2, "Work, Team"}, {1, "Team"}, {3, "Team"}},
                  1},
        MergeCase{"rows_without_uid_stay",
                  {{"Work", nullptr, "1"}, {"Team", nullptr, "1"}, {"Team", "", "1"}},
                  {{0, "Work"}, {1, "Team"}, {2, "Team"}},
                  0},
        MergeCase{"merged_row_stands_where_the_first_stood",
                  {{"Work", "b"}, {"Work", "a", "1"}, {"Team", "b", "5"}, {"Work", "c"}},
                  {{2, "Work, Team"}, {1, "Work"}, {3, "Work"}},
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// Occurrences of the same series in two calendars: each occurrence is merged with its twin, and the copy
// keeps the occurrence's own times.
TEST(Merge, OccurrencesOfOneSeriesInTwoCalendarsAreMergedPerInstant) {
    const EventRecord work =
        RecordBuilder().text("x-wr-calname", "Work").text("uid", "s").text("sequence", "1");
    const EventRecord team =
        RecordBuilder().text("x-wr-calname", "Team").text("uid", "s").text("sequence", "2");
    // An occurrence stores a bare pointer and a length, so the texts need to outlive it; string
    // literals do.
    static constexpr std::string_view kIds[] = {"20240105T090000Z", "20240112T090000Z"};
    std::vector<Occurrence> occurrences;
    for (const EventRecord* source : {&work, &team}) {
        for (int64_t start : {1000, 2000}) {
            Occurrence o;
            o.source = source;
            // Start 1000 picks index 0 and start 2000 index 1. Both texts have 16 characters, so
            // the size of the first serves for both.
            o.recurrenceIdText = kIds[start / 1000 - 1].data();
            o.recurrenceIdSize = static_cast<uint16_t>(kIds[0].size());
            o.start = start * 1'000'000;
            o.end = o.start;
            o.endKind = Occurrence::End::At;
            occurrences.push_back(o);
        }
    }
    std::vector<GridRow> rows;
    // Pointers are taken only now that the vector is complete, since push_back may move its
    // elements.
    for (const Occurrence& o : occurrences) rows.emplace_back(&o);
    const MergedRows merged = mergeDuplicateRows(rows);
    EXPECT_EQ(merged.merged, 2u);
    ASSERT_EQ(merged.rows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(merged.rows[i].isOccurrence());
        EXPECT_EQ(merged.rows[i].record().calendarName(), "Work, Team");
        // The sequence comes from Team's newer copy while the calendar cell names both, and the
        // row is still an occurrence with its own start.
        EXPECT_EQ(testing::textAt(merged.rows[i].record(), "sequence"), "2");
        EXPECT_EQ(merged.rows[i].occurrence()->start, (i + 1) * 1000 * 1'000'000);
    }
}

}  // namespace
}  // namespace zentrova
