/*
 * Checks how event records become the text cells of a grid and how those cells reach the CSV, JSON
 * and Excel writers. GridRows takes record pointers, a column list and a format switch; with the
 * switch on, cells follow DisplayFormatter's rules, otherwise they carry the value's plain text
 * form. Case tables cover the formatting rules, recurrence sentences, ordinals and addresses.
 * Larger tests cover ownership, memory reuse, building on several threads and exporting in blocks.
 * Tests that show local date-times pin the zone with LocalZone first, because both text forms
 * depend on it.
 */
#include "zentrova/grid_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_test_support.h"
#include "test_support.h"
#include "zentrova/csv_exporter.h"
#include "zentrova/display_formatter.h"
#include "zentrova/email_display.h"
#include "zentrova/excel_exporter.h"
#include "zentrova/json_exporter.h"
#include "zentrova/recurrence_sentence.h"

namespace zentrova {
namespace {

using testing::LocalZone;
using testing::RecordBuilder;

// A value as a table row can spell it; date-times are civil fields, turned into instants only once the
// test has pinned its zone.
struct Val {
    // Selects which one of the members below counts; the others keep their empty defaults.
    enum class Kind { Text, DateTime, Flag, List, None } kind;
    std::string text;
    std::vector<std::string> items;
    CivilDateTime civil;
    bool flag = false;

    // Puts the value into the builder with the call that fits its kind. None still adds the key,
    // which is different from a record that lacks it.
    void addTo(RecordBuilder& b, std::string_view key) const {
        switch (kind) {
            case Kind::Text:
                b.text(key, text);
                break;
            case Kind::DateTime:
                b.dateTime(key, fromLocalCivil(civil));
                break;
            case Kind::Flag:
                b.flag(key, flag);
                break;
            case Kind::List:
                b.list(key, items);
                break;
            case Kind::None:
                b.none(key);
                break;
        }
    }
};
// The five short makers fill Val by position: kind, text, items, civil, flag. A member added or
// moved in the struct has to be matched in each of them.
Val T(std::string text) {
    return {Val::Kind::Text, std::move(text), {}, {}, false};
}
Val D(CivilDateTime civil) {
    return {Val::Kind::DateTime, {}, {}, civil, false};
}
Val F(bool on) {
    return {Val::Kind::Flag, {}, {}, {}, on};
}
Val L(std::vector<std::string> items) {
    return {Val::Kind::List, {}, std::move(items), {}, false};
}
Val N() {
    return {Val::Kind::None, {}, {}, {}, false};
}

// The cell of a one-record, one-column source.
std::string cellOf(std::string_view key, const Val& value, bool format) {
    RecordBuilder b;
    value.addTo(b, key);
    // The record needs a name of its own because the grid keeps a pointer to it, so it must live
    // until the cell has been read.
    EventRecord record = b.build();
    const GridRows source({&record}, {FieldKey::intern(key)}, format);
    EXPECT_EQ(source.rowCount(), 1u);
    return std::string(source.cellText(0, 0));
}

struct CellCase {
    const char* name;
    const char* key;
    Val value;
    std::string formatted;
    std::string raw;  // with "Format Output" off
};

// The zone is a member so that it is in force before the test body turns civil times into
// instants, and stays in force while both cells are made.
class CellTest : public ::testing::TestWithParam<CellCase> {
protected:
    LocalZone _zone{"Europe/Berlin"};
};

// Each case is built twice from the same value, so a rule that leaks into unformatted output fails
// on the raw text.
TEST_P(CellTest, FormattedAndRawTexts) {
    const auto& c = GetParam();
    EXPECT_EQ(cellOf(c.key, c.value, true), c.formatted);
    EXPECT_EQ(cellOf(c.key, c.value, false), c.raw);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CellTest,
    ::testing::Values(
        // Date-times, whatever the key.
        CellCase{"date_time", "dtstart", D({2024, 3, 15, 9, 30, 45}), "2024-03-15 09:30",
                 "2024-03-15 09:30:45.000"},
        CellCase{"all_day_start", "dtstart", D({2024, 3, 15}), "2024-03-15 00:00", "2024-03-15 00:00:00.000"},
        CellCase{"milliseconds", "created", D({2024, 3, 15, 9, 30, 0, 120000}), "2024-03-15 09:30",
                 "2024-03-15 09:30:00.120"},
        CellCase{"microseconds", "created", D({2024, 3, 15, 9, 30, 0, 123456}), "2024-03-15 09:30",
                 "2024-03-15 09:30:00.123456"},
        CellCase{"date_time_in_attendee", "attendee", D({2024, 7, 1, 23, 59, 59}), "2024-07-01 23:59",
                 "2024-07-01 23:59:59.000"},
        CellCase{"early_year", "dtend", D({812, 1, 2, 3, 4}), "0812-01-02 03:04", "0812-01-02 03:04:00.000"},
        // Transparency.
        CellCase{"transp_opaque_lower_case", "transp", T("opaque"), "Busy", "opaque"},
        CellCase{"transp_transparent", "transp", T("Transparent"), "Free", "Transparent"},
        CellCase{"transp_upper_cased_as_unicode", "transp", T("tran\u017Fparent"), "Free",
                 "tran\u017Fparent"},
        CellCase{"transp_other_value_is_toned_down", "transp", T("TENTATIVE"), "Tentative", "TENTATIVE"},
        CellCase{"transp_other_mixed_case_value", "transp", T("Opaque-ish"), "Opaque-ish", "Opaque-ish"},
        // Recurrence rules (the sentences have their own table).
        CellCase{"rrule", "rrule", T("FREQ=WEEKLY;BYDAY=MO"), "Every week on Monday", "FREQ=WEEKLY;BYDAY=MO"},
        // Addresses.
        CellCase{"attendee_text", "attendee", T("mailto:jane.doe@example.com"),
                 "Jane Doe <jane.doe@example.com>", "mailto:jane.doe@example.com"},
        CellCase{"attendee_list", "attendee",
                 L({"mailto:jane.doe@example.com", "MAILTO:max.mustermann@example.de"}),
                 "Jane Doe <jane.doe@example.com>, Max Mustermann <max.mustermann@example.de>",
                 "[mailto:jane.doe@example.com, MAILTO:max.mustermann@example.de]"},
        CellCase{"attendee_empty_list", "attendee", L({}), "", "[]"},
        CellCase{"organizer_upper_case_mailto", "organizer", T("MAILTO:JOHN.SMITH@Example.com"),
                 "John Smith <JOHN.SMITH@Example.com>", "MAILTO:JOHN.SMITH@Example.com"},
        CellCase{"participant_name_without_at", "attendee", L({"Jane Doe", "SAM"}), "Jane Doe, SAM",
                 "[Jane Doe, SAM]"},
        CellCase{"organizer_flag", "organizer", F(true), "true", "true"},
        // Text escapes: decoded once, left to right, in every formatted text before the other rules; raw
        // cells keep the file's text. Descriptions are never toned down.
        CellCase{"description_escapes", "description", T("One\\nTwo\\, three\\; four\\\\n five\\N"),
                 "One\nTwo, three; four\\n five\n", "One\\nTwo\\, three\\; four\\\\n five\\N"},
        CellCase{"description_in_capitals", "description", T("AGENDA\\nITEM"), "AGENDA\nITEM",
                 "AGENDA\\nITEM"},
        CellCase{"escapes_then_toning_down", "summary", T("LUNCH\\, TEAM"), "Lunch, team", "LUNCH\\, TEAM"},
        CellCase{"other_backslashes_stay", "location", T("C:\\temp\\x\\"), "C:\\temp\\x\\", "C:\\temp\\x\\"},
        CellCase{"escaped_list_items", "categories", L({"WORK\\, TRAVEL", "Home"}), "[WORK, TRAVEL, Home]",
                 "[WORK\\, TRAVEL, Home]"},
        CellCase{"escaped_attendee_names", "attendee", L({"Doe\\, Jane", "mailto:max\\;x@example.org"}),
                 "Doe, Jane, Max;x <max;x@example.org>", "[Doe\\, Jane, mailto:max\\;x@example.org]"},
        // Elapsed times.
        CellCase{"duration", "duration", T("1:30:00.000000"), "1:30", "1:30:00.000000"},
        CellCase{"duration_over_a_day", "duration", T("49:05:00.000000"), "49:05", "49:05:00.000000"},
        CellCase{"duration_negative", "duration", T("-0:30:00.000000"), "-0:30", "-0:30:00.000000"},
        CellCase{"duration_empty", "duration", T(""), "", ""},
        CellCase{"duration_two_pieces", "duration", T("1:30.5"), "1:30", "1:30.5"},
        CellCase{"duration_four_pieces", "duration", T("1:2:3:4.5"), "1:2:3:4", "1:2:3:4.5"},
        CellCase{"duration_in_capitals", "duration", T("PT1H"), "PT1H", "PT1H"},
        // The all-day flag.
        CellCase{"allday_true", "allday", F(true), "Yes", "true"},
        CellCase{"allday_false", "allday", F(false), "No", "false"},
        CellCase{"allday_text_true", "allday", T("TRUE"), "Yes", "TRUE"},
        CellCase{"allday_text_other", "allday", T("YES"), "No", "YES"},
        CellCase{"allday_list", "allday", L({"true"}), "No", "[true]"},
        // Shouting texts.
        CellCase{"status", "status", T("CONFIRMED"), "Confirmed", "CONFIRMED"},
        CellCase{"digits_around_capitals", "summary", T("TEAM MEETING 2"), "Team meeting 2",
                 "TEAM MEETING 2"},
        CellCase{"mixed_case_is_kept", "summary", T("Team MEETING"), "Team MEETING", "Team MEETING"},
        CellCase{"first_character_not_a_letter", "summary", T("2024 Q1 REVIEW"), "2024 q1 review",
                 "2024 Q1 REVIEW"},
        CellCase{"unicode_case_mapping", "location", T("\u00DCBER DEN WOLKEN"), "\u00DCber den wolken",
                 "\u00DCBER DEN WOLKEN"},
        CellCase{"no_ascii_letters", "location", T("12:30 \u00C4\u00D6"), "12:30 \u00C4\u00D6",
                 "12:30 \u00C4\u00D6"},
        // Only the ASCII letters decide whether a text shouts.
        CellCase{"other_capitals_do_not_count", "summary", T("\u00C9COLE"), "\u00C9cole", "\u00C9COLE"},
        CellCase{"only_other_capitals", "summary", T("\u00DC\u00C4"), "\u00DC\u00C4", "\u00DC\u00C4"},
        CellCase{"no_letters", "summary", T("1234 !?"), "1234 !?", "1234 !?"},
        CellCase{"empty_text", "summary", T(""), "", ""},
        // Everything else: the text form; none is the empty text.
        CellCase{"none", "summary", N(), "", ""},
        CellCase{"list", "categories", L({"WORK", "Travel"}), "[WORK, Travel]", "[WORK, Travel]"},
        CellCase{"flag", "has_reminder", F(true), "true", "true"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataSource, MissingAndNoneValuesGiveEmptyCells) {
    EventRecord record = RecordBuilder().text("summary", "s").none("allday").none("dtstart");
    // "location" is not in the record at all, while the other two blank cells come from keys
    // stored without a value. An all-day flag without a value must stay empty and not turn into
    // "No".
    const GridRows source({&record},
                          {FieldKey::intern("allday"), FieldKey::intern("dtstart"),
                           FieldKey::intern("location"), FieldKey::intern("summary")},
                          true);
    ASSERT_EQ(source.rowCount(), 1u);
    EXPECT_EQ(source.cellText(0, 0), "");
    EXPECT_EQ(source.cellText(0, 1), "");
    EXPECT_EQ(source.cellText(0, 2), "");
    EXPECT_EQ(source.cellText(0, 3), "s");
}

TEST(DataSource, RawKeysAreNeverFormatted) {
    // testing::local and the expected date text have to use the same zone, so it is pinned before
    // the record is built.
    LocalZone zone("Europe/Berlin");
    EventRecord record = RecordBuilder()
                             .text("dtstart_raw", "20240315T093000Z")
                             .dateTime("created_raw", testing::local(2024, 3, 15, 9, 30))
                             .text("x-note_raw_copy", "CONFIRMED")
                             .text("x-wr-timezone-raw", "CONFIRMED");
    // The format switch is on, so only the keys hold formatting back. "_raw" counts anywhere in
    // the key, as in "x-note_raw_copy", and even a date keeps its seconds and milliseconds there.
    const GridRows source({&record},
                          {FieldKey::intern("dtstart_raw"), FieldKey::intern("created_raw"),
                           FieldKey::intern("x-note_raw_copy"), FieldKey::intern("x-wr-timezone-raw")},
                          true);
    EXPECT_EQ(source.cellText(0, 0), "20240315T093000Z");
    EXPECT_EQ(source.cellText(0, 1), "2024-03-15 09:30:00.000");
    EXPECT_EQ(source.cellText(0, 2), "CONFIRMED");
    EXPECT_EQ(source.cellText(0, 3), "Confirmed");  // "-raw" is not "_raw"
}

TEST(DataSource, RowsAndColumnsKeepTheGivenOrder) {
    EventRecord a = RecordBuilder().text("uid", "a").text("summary", "First");
    EventRecord b = RecordBuilder().text("summary", "Second").text("uid", "b");
    const FieldKey uid = FieldKey::intern("uid"), summary = FieldKey::intern("summary");
    // The records go in as b, a and the columns as summary, uid. Neither order matches the one in
    // which record a was filled, so a grid that followed the record's own field order would fail.
    const GridRows source({&b, &a}, {summary, uid}, true);
    ASSERT_EQ(source.rowCount(), 2u);
    EXPECT_THAT(source.columns(), ::testing::ElementsAre(summary, uid));
    EXPECT_EQ(source.cellText(0, 0), "Second");
    EXPECT_EQ(source.cellText(0, 1), "b");
    EXPECT_EQ(source.cellText(1, 0), "First");
    EXPECT_EQ(source.columnIndex(uid), 1);
    // -1 stands for a column the grid does not have, so callers must test for it before using the
    // result as an index.
    EXPECT_EQ(source.columnIndex(FieldKey::intern("location")), -1);
}

TEST(DataSource, NoColumnsOrNoEventsGiveNoRows) {
    EventRecord record = RecordBuilder().text("summary", "s");
    // Without columns the row count is 0 even though a record was given. In the opposite case,
    // without events, the columns are still kept.
    EXPECT_EQ(GridRows({&record}, {}, true).rowCount(), 0u);
    const GridRows noEvents({}, {FieldKey::intern("summary")}, true);
    EXPECT_EQ(noEvents.rowCount(), 0u);
    EXPECT_EQ(noEvents.columns().size(), 1u);
    EXPECT_EQ(GridRows().rowCount(), 0u);
}

TEST(DataSource, FirstEntryOfARepeatedKeyAndARepeatedColumn) {
    EventRecord record;
    // append adds a second entry under the same key instead of replacing the first, and the cell
    // takes the first one it finds.
    record.append(keys::summary, Value::text("first"));
    record.append(keys::summary, Value::text("second"));
    // Naming a column twice gives two full columns. "uid" between them is missing from the record
    // and stays empty, so the repeated column cannot simply be the neighbouring cell.
    const GridRows source({&record}, {keys::summary, keys::uid, keys::summary}, true);
    EXPECT_EQ(source.cellText(0, 0), "first");
    EXPECT_EQ(source.cellText(0, 1), "");
    EXPECT_EQ(source.cellText(0, 2), "first");
}

// Rows point to the records, and cells into their storage: the owners given keep both alive after the
// caller has let go of them.
TEST(DataSource, OwnersKeepTheRecordsAlive) {
    std::unique_ptr<GridRows> source;
    // A weak pointer observes the records without keeping them alive, so it can tell whether the
    // grid does.
    std::weak_ptr<std::vector<EventRecord>> watched;
    {
        auto arena = std::make_shared<TextArena>();
        auto records = std::make_shared<std::vector<EventRecord>>(2, EventRecord(arena));
        (*records)[0].append(keys::summary, Value::text(arena->store("Kept text")));
        (*records)[1].append(keys::summary, Value::text(arena->store("CAPITALS")));
        auto rows = std::make_shared<std::vector<GridRow>>();
        // The vector already has its final two elements, so the addresses taken here stay valid.
        for (const EventRecord& r : *records) rows->emplace_back(&r);
        watched = records;
        // Only the records are handed over as owners. The arena holding their texts is not in the
        // list, so it has to stay alive through the records that were constructed with it.
        source = std::make_unique<GridRows>(rows, std::vector<FieldKey>{keys::summary}, true,
                                            std::vector<std::shared_ptr<const void>>{records});
    }
    EXPECT_FALSE(watched.expired());
    // The first text needs no change, while the second is toned down. Between them the two cells
    // cover a text shown as stored and one that formatting had to rewrite.
    EXPECT_EQ(source->cellText(0, 0), "Kept text");
    EXPECT_EQ(source->cellText(1, 0), "Capitals");
    // Dropping the grid must release the last reference; if the records lived on, something else
    // would still be holding them.
    source.reset();
    EXPECT_TRUE(watched.expired());
}

// Sources are rebuilt on every change and reuse the memory of dropped ones; a live source must never see
// its texts overwritten, however many come and go.
TEST(DataSource, SourcesBuiltOneAfterAnotherStayIntact) {
    LocalZone zone("Asia/Kolkata");
    auto arena = std::make_shared<TextArena>();
    std::vector<EventRecord> records;
    // The different divisors mix the values, so neighbouring rows rarely agree in all their cells
    // and a text that lands in the wrong row is noticed.
    for (int i = 0; i < 3000; ++i) {
        EventRecord record =
            RecordBuilder()
                .text("summary", i % 2 ? "WEEKLY SYNC" : "Lunch")
                .dateTime("dtstart", testing::utc(2024, 1, 1) + int64_t{i} * 3600 * kMicrosPerSecond)
                .text("rrule", i % 3 ? "FREQ=DAILY" : "FREQ=MONTHLY;BYDAY=-1FR")
                .flag("allday", i % 5 == 0)
                .text("duration", std::to_string(i % 30) + ":15:00.000000");
        // The list is an array of views, and both the array and the texts it points to live in
        // this arena.
        std::string_view* items = arena->allocViews(2);
        items[0] = arena->store("mailto:person" + std::to_string(i % 7) + "@example.com");
        items[1] = arena->store("mailto:row." + std::to_string(i) + "@example.com");
        record.set(keys::attendee, Value::list(items, 2));
        // The builder knows nothing of the shared arena, so the record has to be told to hold it
        // for its attendee list.
        record.keepAlive(arena);
        records.push_back(std::move(record));
    }
    std::vector<EventRecord*> pointers;
    // Pointers are collected only after the last push_back, since a growing vector moves its
    // elements and would leave earlier pointers dangling.
    for (auto& r : records) pointers.push_back(&r);
    std::vector<FieldKey> columns;
    // The ten keys are added twice, which makes twenty columns. Location, uid, transp and created
    // are never set in these records, so empty cells are mixed in with full ones.
    for (int twice = 0; twice < 2; ++twice) {
        for (FieldKey k : {keys::summary, keys::dtstart, keys::attendee, keys::rrule, keys::allday,
                           keys::duration, keys::location, keys::uid, keys::transp, keys::created}) {
            columns.push_back(k);
        }
    }

    // Works out the expected text of each sampled cell again from the record and compares it with
    // the grid. ASSERT_EQ returns from the lambda only, so a mismatch ends this comparison while
    // the test goes on.
    auto expectCells = [&](const GridRows& source, bool format) {
        ASSERT_EQ(source.rowCount(), records.size());
        // Looking at every seventh row keeps the repeated comparisons quick. Seven shares no
        // factor with 2, 3, 5 or 30, so the sample still meets the different values of each
        // pattern.
        for (size_t r = 0; r < records.size(); r += 7) {
            for (size_t c = 0; c < columns.size(); ++c) {
                const Value* v = records[r].find(columns[c]);
                std::string expected;
                if (v && format) {
                    // A fresh arena for each cell keeps the expected text independent of the
                    // memory under test. The result is copied into expected before this arena goes
                    // away.
                    TextArena arena;
                    expected = DisplayFormatter(arena).format(columns[c], *v);
                } else if (v) {
                    expected = textForm(*v);
                }
                ASSERT_EQ(source.cellText(r, c), expected) << "row " << r << ", column " << c;
            }
        }
    };
    auto kept = std::make_unique<GridRows>(pointers, columns, true);
    // The rounds build an unformatted, a formatted and again an unformatted grid. Each is dropped
    // at the end of its round, so the next can take over its memory while kept must still read the
    // same.
    for (int round = 0; round < 3; ++round) {
        const bool format = round % 2 == 1;
        auto next = std::make_unique<GridRows>(pointers, columns, format);
        expectCells(*kept, true);
        expectCells(*next, format);
    }
    // The copy is read after the original is gone, so copies must share or own the cell texts and
    // not borrow them from the source object.
    const GridRows copy = *kept;
    kept.reset();
    expectCells(copy, true);
}

// The unformatted date text is written by the grid's own fast path; it must match the record's text form in
// every zone, across daylight-saving changes and outside the tabulated years.
TEST(DataSource, LargeSourcesKeepEveryRowInPlace) {
    // Big workspaces are built in parts on several threads; each row must still land in its own place with
    // its own formatting.
    constexpr size_t kRows = 50'000;
    std::vector<EventRecord> records;
    records.reserve(kRows);
    // The row number is part of the summary, so a misplaced row is recognised by its text. The
    // divisors 2 and 3 give every combination of the two columns within six rows.
    for (size_t i = 0; i < kRows; ++i) {
        records.push_back(
            RecordBuilder()
                .text("summary", i % 2 ? "ROW " + std::to_string(i) : "row " + std::to_string(i))
                .text("transp", i % 3 ? "OPAQUE" : "transparent"));
    }
    std::vector<EventRecord*> events;
    for (auto& r : records) events.push_back(&r);
    const GridRows source(events, {keys::summary, keys::transp}, true);
    ASSERT_EQ(source.rowCount(), kRows);
    for (size_t i = 0; i < kRows; ++i) {
        // "ROW 3" is all capitals and becomes "Row 3", while "row 4" has none and stays. In row 3
        // the second cell comes from "transparent" and reads "Free"; in row 4 it comes from
        // "OPAQUE" and reads "Busy".
        ASSERT_EQ(source.cellText(i, 0), (i % 2 ? "Row " : "row ") + std::to_string(i)) << i;
        ASSERT_EQ(source.cellText(i, 1), i % 3 ? "Busy" : "Free") << i;
    }
}

// A cell holds a text's address and length in one word; texts too long for that are looked up apart. Both
// kinds must come back whole, from either building thread, formatted (arena) or as read (record storage).
TEST(DataSource, TextsOfEveryLengthComeBackWhole) {
    constexpr size_t kRows = 30'000;  // built on two threads
    // The lengths lie on both sides of 65,535, the largest 16-bit value, with the empty text and a
    // far longer one added.
    const size_t lengths[] = {0, 1, 65'534, 65'535, 65'536, 200'000};
    // These are the first two rows, the two on either side of the middle (14,999 and 15,000) and
    // the last, so both halves of the build meet long texts.
    const size_t rowsWithLongTexts[] = {0, 1, kRows / 2 - 1, kRows / 2, kRows - 1};
    std::vector<EventRecord> records;
    records.reserve(kRows);
    std::vector<std::pair<std::string, std::string>> expected(kRows);  // description, location
    for (size_t i = 0; i < kRows; ++i) expected[i] = {"d" + std::to_string(i), "l" + std::to_string(i)};
    // Runs on across rows and columns, so the ten slots go through the six lengths in turn. Row 0
    // gets 0 and 1, row 1 gets 65,534 and 65,535, row 14,999 gets 65,536 and 200,000, and then the
    // cycle starts again.
    size_t next = 0;
    for (size_t row : rowsWithLongTexts) {
        for (size_t k = 0; k < 2; ++k) {
            // The filler letters are lower case, so the rule that tones down capitals leaves them
            // alone, and they differ between the two columns of a row.
            const size_t length = lengths[next++ % std::size(lengths)];
            (k ? expected[row].second : expected[row].first) =
                std::string(length, static_cast<char>('a' + (row + k) % 26));
        }
    }
    for (size_t i = 0; i < kRows; ++i) {
        // An escape makes the description a decoded copy in the arena; the location stays in the record.
        std::string description = expected[i].first;
        // The stored text gains a backslash and a comma, of which only the comma is left after
        // decoding. "d12" is stored as "d\,12" and shown as "d,12". A description of 65,534
        // characters is therefore shown with 65,535, right at the limit.
        if (!description.empty()) description.insert(description.size() / 2, "\\,");
        records.push_back(
            RecordBuilder().text("description", description).text("location", expected[i].second));
        // The comma goes in at the same place as the escape above, because both positions are
        // taken from the length before the insertion. This has to come after the record is built,
        // or the record would receive the altered text.
        if (!expected[i].first.empty()) expected[i].first.insert(expected[i].first.size() / 2, ",");
    }
    std::vector<EventRecord*> events;
    for (auto& r : records) events.push_back(&r);
    // Formatting is on, so descriptions are decoded while the lower-case locations pass through
    // unchanged.
    const GridRows source(events, {keys::description, keys::location}, true);
    ASSERT_EQ(source.rowCount(), kRows);
    for (size_t i = 0; i < kRows; ++i) {
        ASSERT_EQ(source.cellText(i, 0), expected[i].first) << i;
        ASSERT_EQ(source.cellText(i, 1), expected[i].second) << i;
    }
}

TEST(DataSource, DateTextFormMatchesTheRecordsTextForm) {
    // The two zones besides Berlin are offset from UTC by a number of hours and a half, so code
    // that assumes whole hours fails.
    for (const char* zoneId : {"Europe/Berlin", "Asia/Kolkata", "America/St_Johns"}) {
        LocalZone zone(zoneId);
        // Berlin's clocks change at 01:00 UTC on both 2024 dates, and the instants lie just
        // before, at or around those moments. 00:30 and 01:30 UTC in October are both 02:30 local
        // time. The remaining ones cover times before 1970, where the count is negative, distant
        // years and a year below zero.
        for (int64_t micros : {testing::utc(2024, 3, 31, 0, 59, 59, 999999), testing::utc(2024, 3, 31, 1, 0),
                               testing::utc(2024, 10, 27, 0, 30), testing::utc(2024, 10, 27, 1, 30),
                               testing::utc(1969, 12, 31, 23, 59, 59, 1), testing::utc(1800, 1, 1),
                               testing::utc(2300, 7, 1, 12, 0, 0, 5000), testing::utc(-44, 3, 15, 12)}) {
            const Value v = Value::dateTime(micros);
            TextArena arena;
            DisplayFormatter formatter(arena);
            EXPECT_EQ(formatter.textForm(v), textForm(v)) << zoneId << " " << micros;
            const std::string full = textForm(v);
            // Cutting at the last colon removes the seconds and their fraction: "2024-03-31
            // 03:00:00.000" becomes "2024-03-31 03:00". The formatted date must equal the plain
            // one shortened in this way.
            EXPECT_EQ(formatter.format(keys::dtstart, v), full.substr(0, full.rfind(':')))
                << zoneId << " " << micros;
        }
    }
    // Every few days over eight centuries, at varying times of day.
    LocalZone zone("Europe/Berlin");
    TextArena arena;
    DisplayFormatter formatter(arena);
    // The step is three days and one microsecond less than an hour. The time of day moves on by
    // almost an hour each time and the fraction changes too, so about 96,000 instants cover many
    // times of day in both summer and winter.
    for (int64_t micros = testing::utc(1600, 1, 1); micros < testing::utc(2400, 1, 1);
         micros += 3 * kMicrosPerDay + 3'599'999'999) {
        const Value v = Value::dateTime(micros);
        ASSERT_EQ(formatter.textForm(v), textForm(v)) << micros;
    }
}

TEST(DateTimeDisplay, LocalTimeAcrossZones) {
    // 01:30 UTC is 03:30 in Berlin, already at summer time's two hours, and 07:00 in Kolkata at
    // five and a half.
    const int64_t instant = testing::utc(2024, 3, 31, 1, 30);  // just after the clocks went forward in Berlin
    {
        LocalZone zone("Europe/Berlin");
        EXPECT_EQ(DisplayFormatter::formatDateTime(instant), "2024-03-31 03:30");
        // Berlin's local mean time was 53 minutes and 28 seconds ahead of UTC, and the seconds are
        // dropped, not rounded.
        EXPECT_EQ(DisplayFormatter::formatDateTime(testing::utc(1800, 1, 1)),
                  "1800-01-01 00:53");  // local mean time
    }
    {
        LocalZone zone("Asia/Kolkata");
        EXPECT_EQ(DisplayFormatter::formatDateTime(instant), "2024-03-31 07:00");
    }
}

struct RruleCase {
    const char* name;
    std::string rule;
    std::string sentence;
};

// No zone is pinned here because the sentences give end times in UTC.
class RruleTest : public ::testing::TestWithParam<RruleCase> {};

TEST_P(RruleTest, ReadsAsASentence) {
    EXPECT_EQ(recurrenceSentence(GetParam().rule), GetParam().sentence);
}

// The sentence names frequency, days, month and end date, while INTERVAL and COUNT leave no trace:
// a rule with INTERVAL=2 still reads "Every week". Positions of one weekday are gathered, so
// 1MO,3MO,-1MO becomes "the first, third and last Monday". One impossible entry rejects the whole
// rule: a month never has a sixth Monday, so "1MO,6MO" is reported as not applied. With BYMONTH
// set, a yearly rule is held to the month's limit as well, which is why 6SU is refused there
// although 22TH passes without a month.
INSTANTIATE_TEST_SUITE_P(
    Sentences, RruleTest,
    ::testing::Values(
        RruleCase{"daily", "FREQ=DAILY", "Every day"},
        RruleCase{"other_parts_ignored", "FREQ=WEEKLY;INTERVAL=2;COUNT=10", "Every week"},
        RruleCase{"weekday", "FREQ=WEEKLY;BYDAY=MO", "Every week on Monday"},
        RruleCase{"lower_case_rule", "freq=monthly;byday=2tu", "Every month on the second Tuesday"},
        RruleCase{"until", "FREQ=MONTHLY;BYDAY=3FR;UNTIL=20251231T230000Z",
                  "Every month on the third Friday until December 31, 2025 (23:00:00 UTC)"},
        RruleCase{"month_of_a_monthly_rule", "FREQ=MONTHLY;BYMONTH=6", "Every month, on June"},
        RruleCase{"yearly", "FREQ=YEARLY", "Every year"},
        RruleCase{"yearly_weekday", "FREQ=YEARLY;BYDAY=1SU", "Every year on the first Sunday"},
        RruleCase{"until_a_date", "FREQ=DAILY;UNTIL=20250301",
                  "Every day until March 1, 2025 (00:00:00 UTC)"},
        RruleCase{"unknown_frequency", "FREQ=HOURLY;INTERVAL=4", "FREQ=HOURLY;INTERVAL=4"},
        RruleCase{"no_frequency", "byday=MO", "Not applied: byday=MO"}, RruleCase{"empty", "", ""},
        RruleCase{"later_piece_wins", "FREQ=WEEKLY;FREQ=DAILY", "Every day"},
        // A day code is two characters, not two bytes (found by fuzzing: a cut character broke workbooks).
        RruleCase{"day_code_of_other_characters", "FREQ=WEEKLY;BYDAY=2\u20AC\u20AC",
                  "Every week on the second \u20AC\u20AC"},
        // Several days.
        RruleCase{"two_days", "FREQ=WEEKLY;BYDAY=TU,TH", "Every week on Tuesday and Thursday"},
        RruleCase{"three_days", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "Every week on Monday, Wednesday and Friday"},
        RruleCase{"days_with_positions", "FREQ=MONTHLY;BYDAY=1MO,-1FR",
                  "Every month on the first Monday and the last Friday"},
        RruleCase{"positions_of_one_day", "FREQ=MONTHLY;BYDAY=1MO,3MO,-1MO",
                  "Every month on the first, third and last Monday"},
        RruleCase{"empty_entries_skipped", "FREQ=WEEKLY;BYDAY=MO,,SA,", "Every week on Monday and Saturday"},
        // Positions.
        RruleCase{"last", "FREQ=MONTHLY;BYDAY=-1SU", "Every month on the last Sunday"},
        RruleCase{"second_to_last", "FREQ=MONTHLY;BYDAY=-2WE", "Every month on the second to last Wednesday"},
        RruleCase{"position_zero_is_no_position", "FREQ=MONTHLY;BYDAY=0MO", "Every month on Monday"},
        RruleCase{"position_above_twenty", "FREQ=YEARLY;BYDAY=22TH", "Every year on the 22nd Thursday"},
        RruleCase{"position_not_a_number", "FREQ=MONTHLY;BYDAY=XMO", "Every month on the first Monday"},
        RruleCase{"unknown_day_code", "FREQ=WEEKLY;BYDAY=XY", "Every week on XY"},
        RruleCase{"one_character_day_code", "FREQ=WEEKLY;BYDAY=M", "Every week on"},
        // Months.
        RruleCase{"yearly_weekday_in_month", "FREQ=YEARLY;BYMONTH=6;BYDAY=1SU",
                  "Every year on the first Sunday in June"},
        RruleCase{"yearly_in_month", "FREQ=YEARLY;BYMONTH=6", "Every year in June"},
        RruleCase{"yearly_all_parts", "FREQ=YEARLY;BYDAY=4TH;BYMONTH=11;UNTIL=20301128T000000Z",
                  "Every year on the fourth Thursday in November until November 28, 2030 (00:00:00 UTC)"},
        RruleCase{"weekly_with_day_and_month", "FREQ=WEEKLY;BYDAY=FR;BYMONTH=12",
                  "Every week on Friday, on December"},
        RruleCase{"month_out_of_range", "FREQ=MONTHLY;BYMONTH=13", "Every month"},
        RruleCase{"month_not_a_number", "FREQ=YEARLY;BYMONTH=6,7", "Every year"},
        // End dates that are not iCalendar's date or date-time: the rule is not applied, and its cell says
        // so rather than describing it.
        RruleCase{"until_with_offset", "FREQ=DAILY;UNTIL=20250301T120000+0100",
                  "Not applied: FREQ=DAILY;UNTIL=20250301T120000+0100"},
        RruleCase{"until_extended_form", "FREQ=DAILY;UNTIL=2024-03-05T10:00:00Z",
                  "Not applied: FREQ=DAILY;UNTIL=2024-03-05T10:00:00Z"},
        RruleCase{"until_unreadable", "FREQ=DAILY;UNTIL=soon", "Not applied: FREQ=DAILY;UNTIL=soon"},
        RruleCase{"until_out_of_range", "FREQ=DAILY;UNTIL=20251332T000000Z",
                  "Not applied: FREQ=DAILY;UNTIL=20251332T000000Z"},
        // Ordinals beyond a month or a year can never match.
        RruleCase{"sixth_weekday_of_a_month", "FREQ=MONTHLY;BYDAY=1MO,6MO",
                  "Not applied: FREQ=MONTHLY;BYDAY=1MO,6MO"},
        RruleCase{"fifty_fourth_weekday_of_a_year", "FREQ=YEARLY;BYDAY=-54FR",
                  "Not applied: FREQ=YEARLY;BYDAY=-54FR"},
        RruleCase{"sixth_weekday_of_a_years_month", "FREQ=YEARLY;BYMONTH=6;BYDAY=6SU",
                  "Not applied: FREQ=YEARLY;BYMONTH=6;BYDAY=6SU"},
        RruleCase{"month_day_beyond_any_month", "FREQ=MONTHLY;BYMONTHDAY=32",
                  "Not applied: FREQ=MONTHLY;BYMONTHDAY=32"},
        RruleCase{"week_beyond_any_year", "FREQ=YEARLY;BYWEEKNO=54", "Not applied: FREQ=YEARLY;BYWEEKNO=54"}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions 1 to 4 are words and larger ones are digits with a suffix. The suffix follows the last
// digit except after 11, 12 and 13, so 101 gives "101st" but 111 gives "111th". A negative
// position uses the same form with "to last" added, except for -1, which is plain "last". Text
// that is no number, or a number too large to read, counts as 1.
TEST(Ordinal, WordsThenNumbersWithEnglishSuffixes) {
    const std::pair<std::string, std::string> cases[] = {{"1", "first"},
                                                         {"2", "second"},
                                                         {"3", "third"},
                                                         {"4", "fourth"},
                                                         {"5", "5th"},
                                                         {"11", "11th"},
                                                         {"12", "12th"},
                                                         {"13", "13th"},
                                                         {"20", "20th"},
                                                         {"21", "21st"},
                                                         {"22", "22nd"},
                                                         {"23", "23rd"},
                                                         {"24", "24th"},
                                                         {"31", "31st"},
                                                         {"53", "53rd"},
                                                         {"111", "111th"},
                                                         {"112", "112th"},
                                                         {"101", "101st"},
                                                         {"+2", "second"},
                                                         {"-1", "last"},
                                                         {"-2", "second to last"},
                                                         {"-3", "third to last"},
                                                         {"-21", "21st to last"},
                                                         {"x", "first"},
                                                         {"", "first"},
                                                         {"99999999999999999999", "first"}};
    for (const auto& [position, ordinal] : cases) {
        EXPECT_EQ(ordinalWord(position), ordinal) << position;
    }
}

// The lookup matches upper-case codes only and returns anything else unchanged. The rule
// "byday=2tu" still reads "second Tuesday" above, so a rule's case has to be folded before its day
// codes are looked up.
TEST(DayCodes, NamesOrTheCodeItself) {
    EXPECT_EQ(weekdayName("MO"), "Monday");
    EXPECT_EQ(weekdayName("WE"), "Wednesday");
    EXPECT_EQ(weekdayName("SU"), "Sunday");
    EXPECT_EQ(weekdayName("mo"), "mo");
    EXPECT_EQ(weekdayName("XX"), "XX");
}

// The name comes from the part before the first "@". Dots turn into spaces, outer spaces are
// trimmed and each word gets a leading capital, while the address in brackets keeps its spelling.
// A leading "mailto:" is removed in any case and even when doubled. Each dot gives its own space,
// so "a..b" becomes "A  B", and a hyphen does not start a new word. Text without a name before the
// "@", or without an "@", is returned without brackets.
TEST(EmailDisplay, NameAndAddress) {
    const std::pair<std::string, std::string> cases[] = {
        {"mailto:jane.doe@example.com", "Jane Doe <jane.doe@example.com>"},
        {"MailTo:JOHN.SMITH@EXAMPLE.COM", "John Smith <JOHN.SMITH@EXAMPLE.COM>"},
        {"mailto:mailto:a@b", "A <a@b>"},
        {"jane doe@x", "Jane Doe <jane doe@x>"},
        {"a..b@x", "A  B <a..b@x>"},
        {".jane.@x", "Jane <.jane.@x>"},
        {"jean-luc.picard@x", "Jean-luc Picard <jean-luc.picard@x>"},
        {"\u00E9lodie.\u00C9VRARD@x", "\u00C9lodie \u00C9vrard <\u00E9lodie.\u00C9VRARD@x>"},
        {"a@b@c", "A <a@b@c>"},
        {"Jane Doe", "Jane Doe"},
        {"@example.com", "@example.com"},
        {"MAILTO:", ""}};
    for (const auto& [text, display] : cases) EXPECT_EQ(emailDisplay(text), display) << text;

    const EventRecord record =
        RecordBuilder().list("attendee", {"mailto:a.b@x", "C"}).flag("organizer", false);
    TextArena arena;
    DisplayFormatter formatter(arena);
    // Participant lists are joined with commas and without the brackets other lists get. "C" is a
    // name in capitals and is not toned down.
    EXPECT_EQ(formatter.format(keys::attendee, *record.find(keys::attendee)), "A B <a.b@x>, C");
    EXPECT_EQ(formatter.format(keys::organizer, *record.find(keys::organizer)), "false");
}

// Writers take the rows a block at a time, formatted on other threads while the last block is written:
// the bytes must not depend on where the blocks end, and each cell must be what a single look at it gives.
TEST(StreamedExport, BytesDoNotDependOnTheBlockSize) {
    LocalZone zone("Europe/Berlin");
    auto records = std::make_shared<std::vector<EventRecord>>();
    // The rows mix what the writers must treat with care: quotation marks, escaped line breaks,
    // commas, empty cells and a text starting with "=".
    for (int i = 0; i < 9000; ++i) {
        records->push_back(
            RecordBuilder()
                .text("summary", i % 3 ? "Sync \"" + std::to_string(i) + "\"" : "ALL HANDS")
                .text("description", "line one\\nline two, " + std::to_string(i % 11))
                .dateTime("dtstart", testing::utc(2024, 1, 1) + int64_t{i} * 3600 * kMicrosPerSecond)
                .text("rrule", i % 4 ? "" : "FREQ=WEEKLY;BYDAY=MO,TH")
                .text("location", i % 2 ? "Room " + std::to_string(i % 7) : "=1+2"));
    }
    auto rows = std::make_shared<std::vector<GridRow>>();
    for (const EventRecord& r : *records) rows->emplace_back(&r);
    const std::vector<FieldKey> columns{keys::summary, keys::description, keys::dtstart, keys::rrule,
                                        keys::location};
    const GridRows source(rows, columns, true, {records});

    std::string byCell;  // what single looks at the cells give, as the JSON writer would lay them out
    // Every 997th row is sampled, which makes ten rows from 0 to 8973 spread over many blocks.
    for (size_t r = 0; r < source.rowCount(); r += 997)
        byCell += source.cellText(r, 0) + source.cellText(r, 2);

    testing::TempDir dir;
    std::vector<std::string> csv, json, sheets;
    // Blocks of one row put a boundary after each row. Blocks of seven do not divide 9000 evenly,
    // so the last one holds only five. The third size is the writers' own constant.
    for (const size_t blockRows : {size_t{1}, size_t{7}, kExportBlockRows}) {
        SCOPED_TRACE(blockRows);
        CsvOptions csvOptions;
        csvOptions.stripLinebreaks = true;
        csv.push_back(CsvExporter::generate(source, csvOptions, blockRows));
        json.push_back(JsonExporter::generate(source, JsonOptions{}, blockRows));
        const std::string path = dir.file("out" + std::to_string(blockRows) + ".xlsx");
        ExcelExporter::writeFile(source, ExcelOptions{}, path, blockRows);
        // The workbook is compared by its unpacked sheet and shared strings, since those hold the
        // cells. Shared strings are included because a different numbering of the texts would
        // change both parts. The command needs unzip on the machine.
        sheets.push_back(
            testing::commandOutput("unzip -p '" + path + "' xl/worksheets/sheet1.xml xl/sharedStrings.xml"));
        std::string looked;
        // One block over the whole grid must give the same cells as cellText, which formed byCell
        // before any writer ran.
        const GridRows::Block whole = source.block(0, source.rowCount());
        for (size_t r = 0; r < source.rowCount(); r += 997)
            looked += std::string(whole.cell(r, 0)) + std::string(whole.cell(r, 2));
        EXPECT_EQ(looked, byCell);
    }
    // Each round added one entry to all three lists, so one index serves them all. Entry 0,
    // written row by row, is the reference.
    for (size_t i = 1; i < csv.size(); ++i) {
        EXPECT_EQ(csv[i], csv[0]);
        EXPECT_EQ(json[i], json[0]);
        EXPECT_EQ(sheets[i], sheets[0]);
    }
    // The description's "\\n" is first decoded to a real line break by formatting and then
    // replaced by a space through stripLinebreaks.
    EXPECT_NE(csv[0].find("line one line two"), std::string::npos);  // the line break was stripped
    // A NUL byte in the output would point to buffer space that was counted but never filled with
    // text.
    EXPECT_EQ(std::count(csv[0].begin(), csv[0].end(), '\0'), 0);
}

}  // namespace
}  // namespace zentrova
