/*
 * Tests the row search from single conditions up to a whole work session, together with the status
 * line text that reports it. Most cases are tables: each entry feeds a parameterised test that
 * builds a small row source, adds queries or patterns to a RowSearch and compares the row numbers
 * that come back. Larger sources of 20,000 rows check order and the give-up on endless
 * backtracking. The session tests at the end drive a WorkSession through its query, rebuild and
 * snapshot, with a hand-operated worker where the order of completion matters.
 */
#include "zentrova/row_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "export_test_support.h"
#include "test_support.h"
#include "workspace_test_support.h"
#include "zentrova/status_line.h"
#include "zentrova/work_session.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::makeDataSource;
using testing::RecordBuilder;

// Four rows with texts in two columns; "dtstart" is a column of its own so that the formatted and the raw
// look of one value can be searched.
std::shared_ptr<const GridRows> searchRows() {
    // The expected row numbers in the query and pattern tables count these rows from 0, so
    // reordering them breaks both tables. Row 3 has an empty location, and row 1 holds accented
    // letters as UTF-8 bytes.
    return makeDataSource({"summary", "location"}, {{"Weekly Standup", "Room 4"},
                                                    {"Budget review", "Caf\xC3\xA9 \xC3\x84rger"},
                                                    {"Lunch", "Room 12"},
                                                    {"ROOM booking", ""}});
}

// A search without an answer becomes {99}, which none of the expected lists equals. It therefore
// fails the comparison instead of passing for a search that found no rows.
std::vector<uint32_t> matching(const RowSearch& search, const GridRows& rows) {
    return search.matchingRows(rows).value_or(std::vector<uint32_t>{99});
}

struct QueryCase {
    const char* name;
    std::vector<std::string> queries;  // all must match
    // Numbers from 0, in ascending order, because the matcher compares element by element.
    std::vector<uint32_t> rows;
};

class SearchQueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(SearchQueryTest, KeepsTheRowsWhoseShownCellsMatch) {
    const auto rows = searchRows();
    RowSearch search;
    // The queries go into one search and narrow each other: "room" alone keeps rows 0, 2 and 3,
    // and adding "location:12" leaves row 2.
    for (const std::string& q : GetParam().queries) search.addQuery(q, rows->columns());
    EXPECT_THAT(matching(search, *rows), ElementsAreArray(GetParam().rows));
    // The index of the screen's searches gives the same rows.
    const auto index = SearchIndex::build(*rows);
    EXPECT_THAT(search.matchingRows(*rows, nullptr, index.get()).value_or(std::vector<uint32_t>{99}),
                ElementsAreArray(GetParam().rows));
}

// Near misses carry much of the meaning here. "LOCATION:room 1" finds "Room 12" but not "Room 4",
// and "room:4" finds nothing although row 0 contains "Room 4", because the colon stays part of the
// text. "location:" keeps even row 3, whose location is empty. The names become test names, so
// they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Queries, SearchQueryTest,
    ::testing::Values(QueryCase{"plain_any_column_any_case", {"room"}, {0, 2, 3}},
                      QueryCase{"plain_inside_a_word", {"udge"}, {1}},
                      QueryCase{"non_ascii_letters_fold", {"caf\xC3\x89 \xC3\xA4rg"}, {1}},
                      QueryCase{"ends_are_trimmed", {"  lunch  "}, {2}},
                      QueryCase{"field_by_key", {"summary:room"}, {3}},
                      QueryCase{"field_by_display_name_any_case", {"LOCATION:room 1"}, {2}},
                      QueryCase{"field_by_display_name_with_spaces", {"Event Name: week"}, {0}},
                      QueryCase{"field_with_nothing_after_the_colon", {"location:"}, {0, 1, 2, 3}},
                      QueryCase{"a_colon_that_names_no_column_is_text", {"room:4"}, {}},
                      QueryCase{"no_match", {"dentist"}, {}},
                      QueryCase{"empty_query_keeps_everything", {""}, {0, 1, 2, 3}},
                      QueryCase{"every_condition_must_hold", {"room", "location:12"}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchQuery, LooksAtTheTextsAsShownFormattedOrRaw) {
    // Declared before the record is built and kept until the test ends, since the expected texts
    // contain a local time of day.
    testing::LocalZone zone("Europe/Berlin");
    auto records = std::make_shared<std::vector<EventRecord>>();
    records->push_back(
        RecordBuilder().text("summary", "x").dateTime("dtstart", testing::local(2024, 3, 15, 9, 30)));
    // These plain pointers own nothing: the vector behind records must outlive the rows and must
    // not grow after this line, or the address would dangle.
    std::vector<EventRecord*> pointers{&records->front()};
    const std::vector<FieldKey> columns{FieldKey::intern("summary"), keys::dtstart};
    // One record is searched twice, with formatting on and then off. "09:30:00.000" is the miss of
    // the first round and the hit of the second, so a search that ignored how the cells are shown
    // would fail one of them.
    for (const auto& [format, hit, miss] :
         {std::tuple{true, "2024-03-15 09:30", "09:30:00.000"}, std::tuple{false, "09:30:00.000", "x09"}}) {
        const GridRows rows(pointers, columns, format);
        // Two separate searches, because conditions added to one search must all hold together.
        RowSearch found, notFound;
        found.addQuery(hit, columns);
        notFound.addQuery(miss, columns);
        EXPECT_THAT(matching(found, rows), ElementsAre(0u)) << hit;
        EXPECT_THAT(matching(notFound, rows), ElementsAre()) << miss;
    }
}

struct PatternCase {
    const char* name;
    const char* column;
    const char* pattern;
    std::vector<uint32_t> rows;  // when valid
    // A null pointer marks a valid pattern and selects the branch that compares rows. With a text
    // here, the rows entry is not read.
    const char* error;           // else
};

class SearchPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(SearchPatternTest, MatchesOneColumnOrSaysWhereTheExpressionIsWrong) {
    const PatternCase& c = GetParam();
    const auto rows = searchRows();
    RowSearch search;
    std::string error;
    // The cast to an unsigned index relies on the column being present, so a case may only name
    // "summary" or "location".
    const bool valid = search.addPattern(
        c.pattern, static_cast<size_t>(rows->columnIndex(FieldKey::intern(c.column))), error);
    if (c.error) {
        EXPECT_FALSE(valid);
        EXPECT_EQ(error, c.error);
        // A rejected pattern must leave no condition behind in the search.
        EXPECT_TRUE(search.empty());
        return;
    }
    ASSERT_TRUE(valid) << error;
    EXPECT_THAT(matching(search, *rows), ElementsAreArray(c.rows));
}

// Error positions count characters, not bytes: the pattern with two accented letters followed by
// *?+ has 5 characters in 7 bytes, and the error is at 5. Among the valid cases, "^Room \\d{2}$"
// takes "Room 12" and leaves "Room 4", and \\p{Lu} has to see the two bytes of the capital letter
// in row 1 as one character.
INSTANTIATE_TEST_SUITE_P(
    Patterns, SearchPatternTest,
    ::testing::Values(
        PatternCase{"anchored", "summary", "^B", {1}, nullptr},
        PatternCase{"case_sensitive_by_default", "summary", "room", {}, nullptr},
        PatternCase{"flags_inside", "summary", "(?i)^room", {3}, nullptr},
        PatternCase{"non_ascii_class", "location", "\\p{Lu}rger$", {1}, nullptr},
        PatternCase{"only_its_column", "location", "Lunch", {}, nullptr},
        PatternCase{"digits", "location", "^Room \\d{2}$", {2}, nullptr},
        PatternCase{"unclosed_group", "summary", "(ab", {}, "missing or unmatched parenthesis at position 3"},
        PatternCase{"unclosed_set", "summary", "a[bc", {}, "missing closing bracket of a set at position 4"},
        PatternCase{
            "position_counts_characters", "summary", "\xC3\xA4\xC3\xA4*?+", {}, "syntax error at position 5"},
        PatternCase{"bad_repetition", "summary", "a{3,1}", {}, "invalid {min,max} repetition at position 6"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchRows, AStoppedSearchGivesNothingAndAFilterKeepsReferences) {
    const auto rows = searchRows();
    RowSearch search;
    search.addQuery("room", rows->columns());
    // Set before the search starts, so the result must be an empty optional, which differs from a
    // row set with no rows.
    std::atomic<bool> cancelled{true};
    EXPECT_FALSE(search.filter(*rows, &cancelled).has_value());
    const auto kept = *search.filter(*rows);
    ASSERT_EQ(kept->rowCount(), 3u);
    // "room" keeps source rows 0, 2 and 3, so kept row 1 is source row 2. Comparing addresses
    // shows that the filtered rows refer to the same record and not to a copy.
    EXPECT_EQ(&kept->row(1).record(), &rows->row(2).record());
    EXPECT_EQ(kept->cellText(1, 1), "Room 12");
}

// More rows than a block, so that the blocks are searched beside each other and put back in order.
TEST(SearchRows, ManyBlocksComeBackInOrder) {
    std::vector<std::vector<std::string>> texts;
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 20000; ++i) {
        texts.push_back({i % 7 == 3 ? "Needle " + std::to_string(i) : "hay " + std::to_string(i)});
        // The hits are rows 3, 10, 17 and so on, 2,857 in all, spread evenly over the whole range.
        // Pushing them in loop order makes the expected list ascending.
        if (i % 7 == 3) expected.push_back(i);
    }
    const auto rows = makeDataSource({"summary"}, texts);
    RowSearch search;
    search.addQuery("NEEDLE", rows->columns());
    // Compares the whole vectors, so a right set of rows in the wrong order fails too.
    EXPECT_EQ(matching(search, *rows), expected);
}

// An expression that backtracks without end gives up on its row: the search names the first such row (of
// 20,000, in blocks searched beside each other) and the expression, instead of running for hours.
TEST(SearchRows, AnExpressionThatBacktracksWithoutEndNamesItsFirstRow) {
    // The closing "!" is neither a word character nor a space, so "^(\\w+\\s?)*$" can never reach
    // the end and tries a huge number of ways to split the words.
    const std::string sixteenWords =
        "one two three four five six seven eight nine ten eleven twelve "
        "thirteen fourteen fifteen sixteen!";
    std::vector<std::vector<std::string>> texts(20000, {"a short title"});
    // Slow only for "(a+)+$", where the final "b" keeps 40 letters from ending the text. The other
    // pattern matches this row at once, as it is all word characters, which is why that case names
    // row 9001 and not 4101.
    texts[4100] = {std::string(40, 'a') + "b"};
    texts[9000] = {sixteenWords};
    // A second slow row with the same text: the error must still name the earlier one, whichever
    // is reached first.
    texts[12000] = {sixteenWords};
    const auto rows = makeDataSource({"summary"}, texts);
    struct Case {
        const char* pattern;
        size_t row;  // from 1
    };
    for (const Case& c : {Case{"^(\\w+\\s?)*$", 9001}, Case{"(a+)+$", 4101}}) {
        RowSearch search;
        std::string error;
        // Matches in each of the rows, so the costly pattern still gets its turn everywhere. It
        // also makes that pattern number 1, counted from 0, which the check on e.pattern relies
        // on.
        ASSERT_TRUE(search.addPattern("\\w", 0, error));
        ASSERT_TRUE(search.addPattern(c.pattern, 0, error));
        try {
            search.matchingRows(*rows);
            // Reached only when no exception was thrown; without it, a search that returned
            // normally would pass unnoticed.
            ADD_FAILURE() << c.pattern << " gave an answer";
        } catch (const SearchTooLongError& e) {
            EXPECT_EQ(e.row, c.row) << c.pattern;
            EXPECT_EQ(e.pattern, 1u) << c.pattern;
            EXPECT_EQ(std::string(e.what()), "the expression takes too long on row " + std::to_string(c.row));
        }
    }
}

// The first group of a match, else the whole match, as pattern groups label events.
TEST(GuardedRegexMatcher, GivesTheFirstGroupOrTheWholeMatch) {
    struct Case {
        const char* pattern;
        const char* text;
        GuardedRegex::Outcome outcome;
        // Read only when the outcome is Match; the other cases leave it empty.
        const char* label;
    };
    // In the second case the group stops before the colon while the whole match includes it, so
    // the label shows which of the two was returned. "Call$" has no group and falls back to the
    // whole match.
    const Case cases[] = {
        {"^\\[(\\w+)\\]", "[ACME] Call", GuardedRegex::Outcome::Match, "ACME"},
        {"^([^:]+):", "Caf\xC3\xA9: Call", GuardedRegex::Outcome::Match, "Caf\xC3\xA9"},
        {"Call$", "[ACME] Call", GuardedRegex::Outcome::Match, "Call"},
        {"(x)?Call", "Call", GuardedRegex::Outcome::Match, "Call"},  // the group took no part
        {"^\\[", "ACME: Call", GuardedRegex::Outcome::NoMatch, ""},
        {"(a+)+$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", GuardedRegex::Outcome::TooLong, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto regex = GuardedRegex::compile(c.pattern, error);
        ASSERT_TRUE(regex) << error;
        GuardedRegex::Matcher matcher = regex->matcher();
        EXPECT_EQ(matcher.find(c.text), c.outcome) << c.pattern;
        if (c.outcome == GuardedRegex::Outcome::Match) {
            EXPECT_EQ(matcher.firstGroupOrMatch(), c.label) << c.pattern;
        }
    }
}

// ---- The status line ----

struct StatusCase {
    const char* name;
    StatusCounts counts;
    const char* line;
};

class StatusLineTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineTest, SaysWhatIsShown) {
    EXPECT_EQ(statusLineText(GetParam().counts), GetParam().line);
}

// Sets only the three numbers that each case needs; the other fields stay as StatusCounts
// initialises them.
StatusCounts counts(size_t shown, size_t total, size_t calendars) {
    StatusCounts c;
    c.shown = shown;
    c.total = total;
    c.calendars = calendars;
    return c;
}

// Takes the counts by value and returns the changed copy, so a case can adjust further fields
// inside the table's initialiser.
StatusCounts with(StatusCounts c, auto change) {
    change(c);
    return c;
}

// With a finished search the noun follows the total, not the number shown: "0 of 1 event", "4 of
// 12 events". While a search is still running, the line gives the plain count and leaves out the
// query. Merged duplicates come after the calendars and before the query.
INSTANTIATE_TEST_SUITE_P(
    Lines, StatusLineTest,
    ::testing::Values(
        StatusCase{"no_search", counts(12, 12, 2), "12 events shown \u00B7 2 calendars"},
        StatusCase{"one_of_each", counts(1, 1, 1), "1 event shown \u00B7 1 calendar"},
        StatusCase{"search",
                   with(counts(4, 12, 2),
                        [](StatusCounts& c) {
                            c.searchActive = true;
                            c.query = "standup";
                        }),
                   "4 of 12 events shown \u00B7 2 calendars \u00B7 matching \"standup\""},
        StatusCase{"search_without_match",
                   with(counts(0, 1, 1),
                        [](StatusCounts& c) {
                            c.searchActive = true;
                            c.query = "x";
                        }),
                   "0 of 1 event shown \u00B7 1 calendar \u00B7 nothing matches \"x\""},
        StatusCase{"still_searching",
                   with(counts(12, 12, 2),
                        [](StatusCounts& c) {
                            c.searchActive = c.searching = true;
                            c.query = "st";
                        }),
                   "12 events shown \u00B7 2 calendars \u00B7 searching\u2026"},
        StatusCase{"occurrences_merged",
                   with(counts(1234567, 1234567, 3),
                        [](StatusCounts& c) {
                            c.unit = RowUnit::Occurrences;
                            c.merged = 1;
                        }),
                   "1,234,567 occurrences shown \u00B7 3 calendars \u00B7 1 duplicate merged"},
        StatusCase{"attendee_rows",
                   with(counts(2, 5, 0),
                        [](StatusCounts& c) {
                            c.unit = RowUnit::AttendeeRows;
                            c.searchActive = true;
                            c.query = "jane";
                            c.merged = 3;
                        }),
                   "2 of 5 attendee rows shown \u00B7 0 calendars \u00B7 3 duplicates merged \u00B7 matching "
                   "\"jane\""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The search on the screen's worker ----

// Holds jobs until the test runs them, in the order it chooses; completions run on the test's thread.
class HeldWorker : public Worker {
public:
    struct Held {
        std::function<void()> job, done;
    };
    // Entries stay in the list after they are finished, so an index keeps meaning the same job for
    // the whole test.
    std::vector<Held> held;
    void run(std::function<void()> job, std::function<void()> done) override {
        held.push_back({std::move(job), std::move(done)});
    }
    // Runs the task at once on the calling thread; only jobs given to run() are held back.
    void post(std::function<void()> task) override { task(); }
    // Runs the job and then its completion, the order the caller of run() depends on. The index
    // must be below held.size().
    void finish(size_t i) {
        held[i].job();
        held[i].done();
    }
};

// Fills the session's workspace with two "Work" events and one "Team" event, then derives the
// calendars from them and chooses the two columns. It does not rebuild; the tests do that before
// they read a snapshot.
WorkSession& viewOfTwoCalendars(WorkSession& view) {
    Workspace& w = view.workspace();
    w.addRecord(RecordBuilder().text("x-wr-calname", "Work").text("summary", "Weekly Standup"));
    w.addRecord(RecordBuilder().text("x-wr-calname", "Work").text("summary", "Budget"));
    w.addRecord(RecordBuilder().text("x-wr-calname", "Team").text("summary", "Standup notes"));
    w.updateCalendarsFromEvents();
    w.updateAllFields({keys::xWrCalname, keys::summary});
    testing::change(w, [](WorkspaceChoices& c) { c.fields = {keys::xWrCalname, keys::summary}; });
    return view;
}

// Reads the rows from the current snapshot, so it sees what the session shows, after any search.
// The summary must be among the chosen columns, or the index would not be valid.
std::vector<std::string> summaries(const WorkSession& view) {
    const GridRows& rows = *view.snapshot()->rows;
    std::vector<std::string> out;
    const int column = rows.columnIndex(keys::summary);
    for (size_t r = 0; r < rows.rowCount(); ++r) out.push_back(rows.cellText(r, size_t(column)));
    return out;
}

TEST(ScreenSearch, TheLatestQueryWinsAndAStaleResultIsDropped) {
    WorkSession view;
    viewOfTwoCalendars(view);
    view.rebuild();
    HeldWorker worker;
    view.useWorkerForSearch(&worker);
    int shown = 0;
    // Attached after the first rebuild, so the counter covers only what the searches cause.
    view.onRebuilt = [&] { ++shown; };

    view.setSearchQuery("bud");
    view.setSearchQuery("standup");
    // Stops the test if a job is missing, because finish(1) below would otherwise index past the
    // end.
    ASSERT_EQ(worker.held.size(), 2u);
    EXPECT_TRUE(view.isSearching());
    // Until a result arrives, all three rows stay visible and the line reports a running search.
    EXPECT_EQ(view.statusLine(), "3 events shown \u00B7 2 calendars \u00B7 searching\u2026");

    // The newer search finishes first. Its two rows differ from what "bud" would find, so a late
    // overwrite by the older search would show in the checks that follow.
    worker.finish(1);
    EXPECT_THAT(summaries(view), ElementsAre("Weekly Standup", "Standup notes"));
    EXPECT_EQ(shown, 1);
    // The first search was told to stop; whatever it gives is not shown.
    worker.finish(0);
    EXPECT_THAT(summaries(view), ElementsAre("Weekly Standup", "Standup notes"));
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(view.isSearching());
    EXPECT_EQ(view.statusLine(), "2 of 3 events shown \u00B7 2 calendars \u00B7 matching \"standup\"");
}

TEST(ScreenSearch, ARebuildSearchesItsRowsAndExportsWriteWhatIsShown) {
    WorkSession view;
    viewOfTwoCalendars(view);
    view.rebuild();
    // No worker was set in this test, so the result is already in place when the call returns. The
    // text before the colon is the display name of the summary column.
    view.setSearchQuery("Event Name:standup");
    EXPECT_THAT(summaries(view), ElementsAre("Weekly Standup", "Standup notes"));

    // Leaves the two "Work" events, so the total on the status line drops to 2 and the query,
    // which is still active, keeps one of them.
    view.workspace().toggleCalendarSelection("Team", false);
    view.rebuild();
    EXPECT_THAT(summaries(view), ElementsAre("Weekly Standup"));
    EXPECT_EQ(view.statusLine(),
              "1 of 2 events shown \u00B7 1 calendar \u00B7 matching \"Event Name:standup\"");

    testing::FakeExportContext context;
    const testing::TempDir dir;
    context.savePath = dir.file("out.csv");
    // The rows come from the snapshot, so the file holds the single matching event and not
    // "Budget". The one context object fills three parameters of the export.
    view.workspace().exportToFile(context, context, context, view.snapshot()->rows);
    EXPECT_EQ(testing::readBytes(*context.savePath),
              "\"Calendar\",\"Event Name\",\"Duration (HH:MM)\"\n\"Work\",\"Weekly Standup\",\"\"");

    // Clearing the query brings back both "Work" events, but "Team" stays out because its calendar
    // is still deselected.
    view.setSearchQuery("");
    EXPECT_THAT(summaries(view), ElementsAre("Weekly Standup", "Budget"));
    EXPECT_EQ(view.statusLine(), "2 events shown \u00B7 1 calendar");
}

TEST(ScreenSearch, MergeDuplicatesIsCountedOnTheStatusLine) {
    WorkSession view;
    Workspace& w = view.workspace();
    // The two records differ only in their calendar, which makes them duplicates that merge into
    // one row.
    for (const char* calendar : {"Work", "Team"})
        w.addRecord(
            RecordBuilder().text("x-wr-calname", calendar).text("uid", "same").text("summary", "Standup"));
    w.updateCalendarsFromEvents();
    testing::change(w, [&](WorkspaceChoices& c) { c.rows.mergeDuplicates = true; });
    view.rebuild();
    w.selectAllFields();
    view.rebuild();
    ASSERT_EQ(view.snapshot()->rows->rowCount(), 1u);
    // The merged row joins both calendar names in its first cell, and the status line accordingly
    // still counts two calendars for one event.
    EXPECT_EQ(view.snapshot()->rows->cellText(0, 0), "Work, Team");
    EXPECT_EQ(view.statusLine(), "1 event shown \u00B7 2 calendars \u00B7 1 duplicate merged");
}

}  // namespace
}  // namespace zentrova
