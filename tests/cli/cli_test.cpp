#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(ZENTROVA_FIXTURES) + "/cli/";

struct RunResult {
    // Stays -1 when the tool could not be started; otherwise its exit code, or 128 plus the signal
    // number if a signal killed it, so SIGPIPE (13) gives 141.
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path) {
    return zentrova::testing::readBytes(path.string());
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart. A parameterised
        // test's name contains a slash, as in WritesWhatTheGridWouldShow/defaults, so the path
        // gains a level and create_directories is needed to make both.
        _dir = fs::temp_directory_path() / ("zentrova-cli-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_dir);
        fs::create_directories(_dir);
    }
    void TearDown() override { fs::remove_all(_dir); }

    // Runs the built tool with the local zone pinned, capturing both streams.
    RunResult run(const std::vector<std::string>& args, const std::string& input = "/dev/null",
                  const std::vector<std::string>& moreEnv = {}) {
        std::vector<std::string> argv = {ZENTROVA_EXPORT_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env = {"TZ=Europe/Berlin", "LANG=C.UTF-8", "TMPDIR=" + _dir.string()};
        env.insert(env.end(), moreEnv.begin(), moreEnv.end());
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);

        const std::string outPath = (_dir / "stdout").string(), errPath = (_dir / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        RunResult r;
        if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = readFile(outPath);
        r.err = readFile(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        return r;
    }
    std::string path(const std::string& name) const { return (_dir / name).string(); }

    fs::path _dir;
};

}  // namespace

namespace {

const std::string kWork = kFixtures + "work.ics";
const std::string kHome = kFixtures + "home.ics";
const std::string kUnnamed = kFixtures + "unnamed.ics";
const std::string kFormulas = kFixtures + "formulas.ics";
// Holds work.ics's planning meeting again, changed later (SEQUENCE 1), in the calendar "Team".
const std::string kDuplicate = kFixtures + "duplicate_team.ics";

struct OutputCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;  // besides "-o -" and the files
    std::vector<std::string> files;
    std::string expected;
};

class CliOutputTest : public CliTest, public ::testing::WithParamInterface<OutputCase> {};

// Standard error must be empty too, so a stray notice fails the case even when the output is
// right.
TEST_P(CliOutputTest, WritesWhatTheGridWouldShow) {
    const auto& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "-"});
    args.insert(args.end(), c.files.begin(), c.files.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliOutputTest,
    ::testing::Values(
        OutputCase{"merge_duplicates_keeps_the_later_copy_in_both_calendars",
                   {"--merge-duplicates", "--fields", "x-wr-calname,summary"},
                   {kWork, kHome, kDuplicate},
                   "\"Calendar\",\"Event Name\"\n\"Work, Team\",\"Planning meeting (moved)\"\n"
                   "\"Work\",\"Company holiday\"\n\"Home\",\"Dentist\""},
        // Every --match must hold: text in any column in any case, and text in one column.
        OutputCase{"match_text_and_field_text",
                   {"--match", "MEETING", "--match", "calendar:team", "--fields", "x-wr-calname,summary"},
                   {kWork, kHome, kDuplicate},
                   "\"Calendar\",\"Event Name\"\n\"Team\",\"Planning meeting (moved)\""},
        // The expression sees the cells as written: the formatted start, the summary by its display name.
        OutputCase{
            "match_expressions",
            {"--match", "Start Date/Time=^2024-03-(15|20)", "--match", "Event Name=^[A-Z][a-z]+$", "--fields",
             "x-wr-calname,summary,dtstart"},
            {kWork, kHome, kDuplicate},
            "\"Calendar\",\"Event Name\",\"Start Date/Time\"\n\"Home\",\"Dentist\",\"2024-03-20 08:30\""},
        // What the app exports after importing the two files: the common fields, formatted, every field
        // quoted.
        OutputCase{
            "defaults",
            {},
            {kWork, kHome},
            "\"Calendar\",\"Event Name\",\"Description\",\"Start Date/Time\",\"End Date/Time\","
            "\"Duration (HH:MM)\",\"Participants\",\"Location\",\"Status\",\"Transparency\","
            "\"Has Reminder\",\"All-Day Event\",\"Recurrence Rule\",\"Timezone\"\n"
            "\"Work\",\"Planning meeting\",\"Agenda: 1. Budget 2. \"\"Roadmap\"\"\",\"2024-03-15 09:30\","
            "\"2024-03-15 11:00\",\"1:30\","
            "\"Jane Doe <jane.doe@example.org>, Max Mustermann <max.mustermann@example.org>\","
            "\"Room 4, second floor\",\"Confirmed\",\"Busy\",\"Yes\",\"No\","
            "\"Every month on the third Friday until December 31, 2025 (23:00:00 UTC)\",\"Europe/Berlin\"\n"
            "\"Work\",\"Company holiday\",\"\",\"2024-04-01 00:00\",\"2024-04-02 00:00\",\"24:00\",\"\",\"\","
            "\"\",\"Free\",\"\",\"Yes\",\"\",\"Europe/Berlin\"\n"
            "\"Home\",\"Dentist\",\"\",\"2024-03-20 08:30\",\"2024-03-20 09:00\",\"0:30\",\"\","
            "\"Caf\xC3\xA9 Street 5\",\"\",\"\",\"\",\"No\",\"\",\"\""},
        OutputCase{"raw_chosen_fields_in_column_order",
                   {"--raw", "--fields", "allday,summary,dtstart"},
                   {kWork, kHome},
                   "\"Event Name\",\"Start Date/Time\",\"All-Day Event\"\n"
                   "\"PLANNING MEETING\",\"2024-03-15 09:30:00.000\",\"false\"\n"
                   "\"Company holiday\",\"2024-04-01 00:00:00.000\",\"true\"\n"
                   "\"Dentist\",\"2024-03-20 08:30:00.000\",\"false\""},
        OutputCase{"one_calendar_unquoted",
                   {"--calendars", "Home", "--fields", "summary,location", "--no-quote"},
                   {kWork, kHome},
                   "Event Name,Location\nDentist,Caf\xC3\xA9 Street 5"},
        OutputCase{"window_from_start_and_end",
                   {"--raw", "--fields", "summary", "--start", "2024-03-16", "--end", "2024-04-01"},
                   {kWork, kHome},
                   "\"Event Name\"\n\"Company holiday\"\n\"Dentist\""},
        OutputCase{"window_open_at_its_end",
                   {"--raw", "--fields", "summary", "--start", "2024-03-16"},
                   {kWork, kHome},
                   "\"Event Name\"\n\"Company holiday\"\n\"Dentist\""},
        OutputCase{"window_open_at_its_start",
                   {"--raw", "--fields", "summary", "--end", "2024-03-19"},
                   {kWork, kHome},
                   "\"Event Name\"\n\"PLANNING MEETING\""},
        OutputCase{"no_all_day_and_participants_only",
                   {"--fields", "summary", "--no-all-day", "--only-with-participants", "--no-quote"},
                   {kWork, kHome},
                   "Event Name\nPlanning meeting"},
        OutputCase{"tab_crlf",
                   {"--raw", "--fields", "summary,location", "--delimiter", "tab", "--line-terminator",
                    "crlf", "--no-quote"},
                   {kHome},
                   "Event Name\tLocation\r\nDentist\tCaf\xC3\xA9 Street 5"},
        OutputCase{"latin1",
                   {"--fields", "location", "--encoding", "ISO-8859-1", "--line-terminator", "cr"},
                   {kHome},
                   "\"Location\"\r\"Caf\xE9 Street 5\""},
        OutputCase{"json_minify_omit",
                   {"--raw", "--fields", "summary,location", "--json", "minify", "--json-empty", "omit", "-f",
                    "json"},
                   {kWork, kHome},
                   "[{\"summary\":\"PLANNING MEETING\",\"location\":\"Room 4\\\\, second floor\"},"
                   "{\"summary\":\"Company holiday\"},"
                   "{\"summary\":\"Dentist\",\"location\":\"Caf\xC3\xA9 Street 5\"}]"},
        OutputCase{"expanded_series_in_a_window",
                   {"--expand-recurrences", "--fields", "summary,dtstart,recurrence-id", "--start",
                    "2024-03-01", "--end", "2024-05-31", "--no-quote"},
                   {kWork},
                   "Event Name,Start Date/Time,Recurrence ID\n"
                   "Planning meeting,2024-03-15 09:30,20240315t093000\n"
                   "Planning meeting,2024-04-19 09:30,20240419t093000\n"
                   "Planning meeting,2024-05-17 09:30,20240517t093000\n"
                   "Company holiday,2024-04-01 00:00,"},
        OutputCase{"encoding_by_its_common_name",
                   {"--fields", "location", "--encoding", "CP1252", "--line-terminator", "cr"},
                   {kHome},
                   "\"Location\"\r\"Caf\xE9 Street 5\""},
        // Invitations are written by outsiders: what would run as a formula is defused, a phone number is
        // not.
        OutputCase{"formulas_protected_by_default",
                   {"--fields", "summary,location", "--no-quote"},
                   {kFormulas},
                   "Event Name,Location\n\"'=HYPERLINK(\"\"http://example.org/x\"\",\"\"Join\"\")\",+1 (555) "
                   "010-9999"},
        OutputCase{"formulas_as_written_when_protection_is_off",
                   {"--fields", "summary", "--no-quote", "--formula-protection", "off"},
                   {kFormulas},
                   "Event Name\n\"=HYPERLINK(\"\"http://example.org/x\"\",\"\"Join\"\")\""},
        // A summary instead of the rows, in the chosen format: numbers as numbers.
        OutputCase{"summary_csv",
                   {"--calendars", "Home", "--summary", "calendar"},
                   {kWork, kHome},
                   "\"Calendar\",\"Hours\"\n\"Home\",0.50\n\"Total\",0.50"},
        OutputCase{"summary_pivot_json",
                   {"--summary", "month,calendar", "--measure", "events", "--expand-recurrences", "--start",
                    "2024-03-01", "--end", "2024-05-31", "-f", "json", "--json", "minify"},
                   {kWork, kHome},
                   "{\"groupBy\":\"Month\",\"thenBy\":\"Calendar\",\"measure\":\"Events\","
                   "\"columns\":[\"Home\",\"Work\"],\"rows\":[{\"label\":\"2024-03\",\"values\":[1,1],"
                   "\"total\":2},{\"label\":\"2024-04\",\"values\":[0,2],\"total\":2},{\"label\":\"2024-05\","
                   "\"values\":[0,1],\"total\":1}],\"totals\":{\"values\":[1,4],\"total\":5},\"notes\":[]}"},
        // Names as written in the file, not as the grid tones them down.
        OutputCase{"summary_all_day_hours",
                   {"--calendars", "Work", "--summary", "name", "--all-day-hours", "8",
                    "--expand-recurrences", "--start", "2024-03-01", "--end", "2024-04-30", "--no-quote"},
                   {kWork, kHome},
                   "Event Name,Hours\nCompany holiday,8.00\nPLANNING MEETING,3.00\nTotal,11.00"},
        // A fixed column set for many files: a known field that this input lacks is an empty column.
        OutputCase{"field_no_input_has_is_an_empty_column",
                   {"--fields", "summary,categories", "--no-quote"},
                   {kHome},
                   "Event Name,Categories\nDentist,"},
        OutputCase{
            "one_row_per_attendee",
            {"--rows", "attendees", "--fields", "summary,attendee_name,attendee_email,attendee_response",
             "--no-quote", "--start", "2024-03-01", "--end", "2024-03-31"},
            {kWork, kHome},
            "Event Name,Attendee Name,Attendee Email,Attendee Response\n"
            "Planning meeting,Jane Doe,jane.doe@example.org,Needs action\n"
            "Planning meeting,Max,max.mustermann@example.org,Needs action\n"
            "Dentist,,,"},
        OutputCase{"spreadsheet_preset_in_an_english_locale",
                   {"--csv-preset", "spreadsheet", "--fields", "summary,duration_hours"},
                   {kHome},
                   "\xEF\xBB\xBF\"Event Name\",\"Duration (hours)\"\r\n\"Dentist\",\"0.5\""},
        OutputCase{"preset_then_an_explicit_delimiter",
                   {"--csv-preset", "spreadsheet", "--delimiter", "tab", "--fields", "summary", "--no-quote"},
                   {kHome},
                   "\xEF\xBB\xBF"
                   "Event Name\r\nDentist"},
        OutputCase{"byte_order_mark",
                   {"--bom", "--fields", "summary", "--no-quote"},
                   {kHome},
                   "\xEF\xBB\xBF"
                   "Event Name\nDentist"},
        OutputCase{"unnamed_file_gets_its_file_name",
                   {"--fields", "x-wr-calname,summary", "--no-quote"},
                   {kUnnamed},
                   "Calendar,Event Name\nunnamed,Book club"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, OptionsMayFollowTheFiles) {
    const RunResult r = run({kHome, "--fields", "summary", "--no-quote", "-o", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Event Name\nDentist");
}

TEST_F(CliTest, FormatFollowsTheOutputsExtension) {
    // No -f is given: the format comes from the extension, and the upper-case .JSON shows that
    // case does not matter.
    const RunResult r = run({"--fields", "summary", "--json", "minify", "-o", path("OUT.JSON"), kHome});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");  // standard output carries only a document written to "-"
    EXPECT_EQ(readFile(path("OUT.JSON")), "[{\"summary\":\"Dentist\"}]");
}

TEST_F(CliTest, ExcelWorkbookHoldsRealDateCells) {
    const RunResult r = run({"--fields", "summary,dtstart", "-o", path("out.xlsx"), kHome});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sheet =
        zentrova::testing::commandOutput("unzip -p '" + path("out.xlsx") + "' xl/worksheets/sheet1.xml");

    // 2024-03-20 08:30 local is serial 45371.354166...; the cell carries a date style.
    EXPECT_NE(sheet.find("<v>45371.35416666"), std::string::npos) << sheet;
    // Row 1 is the header and row 2 the single event; a missing row 3 proves that no further row
    // was written.
    EXPECT_NE(sheet.find("<row r=\"2\""), std::string::npos);
    EXPECT_EQ(sheet.find("<row r=\"3\""), std::string::npos);
}

TEST_F(CliTest, ExcelWorkbookHoldsOneRowPerOccurrence) {
    // The series runs until the end of 2025, so --end is what limits it to three occurrences;
    // without --start the window is open on the left.
    const RunResult r = run({"--expand-recurrences", "--fields", "summary,dtstart", "--end", "2024-05-31",
                             "-o", path("out.xlsx"), kWork});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sheet =
        zentrova::testing::commandOutput("unzip -p '" + path("out.xlsx") + "' xl/worksheets/sheet1.xml");
    // Header, three third Fridays (15 March, 19 April, 17 May 2024 at 09:30) and the holiday.
    EXPECT_NE(sheet.find("<row r=\"5\""), std::string::npos);
    EXPECT_EQ(sheet.find("<row r=\"6\""), std::string::npos);
    // 09:30 is 9.5 / 24 = 0.3958333... of a day. The texts stop short of the last digits, so
    // rounding there does not matter.
    for (const char* serial : {"<v>45366.39583333", "<v>45401.39583333", "<v>45429.39583333"}) {
        EXPECT_NE(sheet.find(serial), std::string::npos) << serial;
    }
}

// October of a timesheet, hours worked out by hand (Berlin time): "Late September" 30 Sep 22:00-02:00 (2 h in
// October), "[ACME] Trip" 31 Oct 20:00 to 2 Nov 20:00 (4 h in October; CATEGORIES Alpha and Beta on two
// lines), "[ACME] Call" 15 Oct 10:00-11:00 (Alpha), "ACME: Review" 10:30-11:10 the same day (1 h 10 min
// with the call, counted once), "Zero" without an end (Gamma).
const std::string kTimesheet = kFixtures + "timesheet.ics";

TEST_F(CliTest, SummaryOfATimeFrameCountsWhatLiesInsideIt) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string notes;  // besides the one on the event that began before October
        std::vector<std::string> env = {};
    };
    const std::string beganBefore =
        "zentrova-export: 1 event that began before the time frame is counted for its part inside it\n";
    const std::string notSums =
        "zentrova-export: Totals count each event and each overlapping hour once, so they can be less than "
        "the sum of their cells.\n";
    for (const Case& c : std::initializer_list<Case>{
             // Neither a "2025-11" row nor September's hours lost.
             {{"--summary", "month"}, "Month,Hours\n2025-10,7.17\nTotal,7.17", ""},
             // Both CATEGORIES lines count; a group of no hours stays, with 0.00.
             {{"--summary", "category"},
              "Category,Hours\nAlpha,5.00\nBeta,4.00\nGamma,0.00\n(no category),2.67\nTotal,7.17",
              notSums},
             {{"--summary", "category,month"},
              "Category,2025-10,Total\nAlpha,5.00,5.00\nBeta,4.00,4.00\nGamma,0.00,0.00\n"
              "(no category),2.67,2.67\nTotal,7.17,7.17",
              notSums},
             {{"--summary", "pattern", "--group-pattern", "^\\[(\\w+)\\]"},
              "Pattern,Hours\nACME,5.00\n(no match),2.67\nTotal,7.17",
              notSums},
             // Each event rounded up once (the review's 40 minutes to 45), overlaps then added up.
             {{"--summary", "name", "--round", "15"},
              "Event Name,Hours\n[ACME] Call,1.00\n[ACME] Trip,4.00\nACME: Review,0.75\nLate September,2.00\n"
              "Zero,0.00\nTotal,7.75",
              "zentrova-export: Each event's time is rounded up to 15 minutes, so overlapping time is added "
              "up: "
              "every event counts its own time.\n"},
             // The C locale's weeks are ISO weeks; a Sunday week is labelled by its first day.
             {{"--summary", "week"},
              "Week,Hours\n2025-W40,2.00\n2025-W41,0.00\n2025-W42,1.17\n2025-W43,0.00\n2025-W44,4.00\n"
              "Total,7.17",
              "",
              {"LC_ALL=C"}},
             {{"--summary", "week"},
              "Week,Hours\nWeek of 2025-09-28,2.00\nWeek of 2025-10-05,0.00\nWeek of 2025-10-12,1.17\n"
              "Week of 2025-10-19,0.00\nWeek of 2025-10-26,4.00\nTotal,7.17",
              "",
              {"LC_TIME=en_US.UTF-8"}},
             {{"--summary", "week", "--week-start", "monday"},
              "Week,Hours\n2025-W40,2.00\n2025-W41,0.00\n2025-W42,1.17\n2025-W43,0.00\n2025-W44,4.00\n"
              "Total,7.17",
              "",
              {"LC_TIME=en_US.UTF-8"}},
             // The spreadsheet preset of a comma locale: mark, semicolons and decimal commas.
             {{"--summary", "month", "--csv-preset", "spreadsheet"},
              "\xEF\xBB\xBF\"Month\";\"Hours\"\r\n\"2025-10\";7,17\r\n\"Total\";7,17",
              "",
              {"LC_ALL=de_DE.UTF-8"}},
         }) {
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "--csv-preset") == args.end()) args.push_back("--no-quote");
        args.insert(args.end(), {"--start", "2025-10-01", "--end", "2025-10-31", "-o", "-", kTimesheet});
        const RunResult r = run(args, "/dev/null", c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, beganBefore + c.notes) << c.args[1];
    }
}

// A merged duplicate counts in each calendar it was found in, and once in the total.
TEST_F(CliTest, MergedDuplicateCountsInEachCalendar) {
    const RunResult r =
        run({"--merge-duplicates", "--summary", "calendar", "--no-quote", "-o", "-", kWork, kDuplicate});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Calendar,Hours\nTeam,1.50\nWork,1.50\nTotal,1.50");
}

TEST_F(CliTest, RowsWithASummarySheetAndItsNotes) {
    const RunResult r = run({"--summary-sheet", "week,calendar", "-o", path("out.xlsx"), kWork, kHome});
    EXPECT_EQ(r.status, 0) << r.err;
    // The series counts once without --expand-recurrences; the note says so where a script's user sees it.
    EXPECT_EQ(
        r.err,
        "zentrova-export: 1 recurring event is counted once each; use --expand-recurrences to count every "
        "occurrence.\nzentrova-export: 1 all-day event is not counted in hours.\n");
    const std::string book =
        zentrova::testing::commandOutput("unzip -p '" + path("out.xlsx") + "' xl/workbook.xml");
    EXPECT_NE(book.find("<sheet name=\"Sheet1\""), std::string::npos);
    EXPECT_NE(book.find("<sheet name=\"Summary\""), std::string::npos);
}

TEST_F(CliTest, ListsCalendarsAndFields) {
    // Neither listing needs an -o. kUnnamed is listed by its file name without the extension, the
    // same fallback as in the export.
    RunResult r = run({"--list-calendars", kWork, kHome, kUnnamed});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Work\nHome\nunnamed\n");
    r = run({"--list-fields", kHome});
    EXPECT_EQ(r.status, 0);
    // 22 characters for the first line and 19 for the second, newlines included, leave 6 of the
    // third: the order of the first keys is pinned without repeating the whole list.
    EXPECT_EQ(r.out.substr(0, 47), "x-wr-calname\tCalendar\nsummary\tEvent Name\ndtstar");
    EXPECT_NE(r.out.find("\nuid\tUnique Identifier\n"), std::string::npos);
}

struct StatusCase {
    const char* name;
    // The text @OUT stands for an output path in the test's folder, which is not known yet when
    // the table is built.
    std::vector<std::string> args;
    int status;
    std::string errorContains;
};

class CliStatusTest : public CliTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CliStatusTest, ExitsWithTheDocumentedStatus) {
    const auto& c = GetParam();
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a == "@OUT" ? path("out.csv") : a);
    const RunResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.errorContains), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CliStatusTest,
    ::testing::Values(
        StatusCase{"help", {"--help"}, 0, ""},
        StatusCase{"unknown_option", {"--frobnicate", "-o", "-", kWork}, 1, "unknown option --frobnicate"},
        StatusCase{"missing_output_value", {kWork, "--output"}, 1, "option --output needs a value"},
        StatusCase{"no_output", {kWork}, 1, "no output given"},
        StatusCase{"no_input", {"-o", "-"}, 1, "no calendar file given"},
        StatusCase{"bad_format", {"-f", "pdf", "-o", "-", kWork}, 1, "--format must be one of"},
        StatusCase{
            "bad_timeframe", {"--timeframe", "Last 8 Days", "-o", "-", kWork}, 1, "unknown time frame"},
        StatusCase{"bad_date", {"--start", "2024-02-30", "-o", "-", kWork}, 1, "must exist"},
        StatusCase{"missing_value", {kWork, "-o"}, 1, "option -o needs a value"},
        StatusCase{"missing_long_value", {"-o", "-", kWork, "--fields"}, 1, "option --fields needs a value"},
        StatusCase{"start_after_end",
                   {"--start", "2024-03-20", "--end", "2024-03-01", "-o", "-", kWork},
                   1,
                   "--start 2024-03-20 is after --end 2024-03-01"},
        StatusCase{"empty_fields", {"--fields", " , ", "-o", "-", kWork}, 1, "--fields needs"},
        StatusCase{"empty_calendars", {"--calendars", "", "-o", "-", kWork}, 1, "--calendars needs"},
        StatusCase{"bad_formula_protection",
                   {"--formula-protection", "maybe", "-o", "-", kWork},
                   1,
                   "--formula-protection must be one of: on off"},
        StatusCase{"unknown_calendar",
                   {"--calendars", "Nope", "-o", "-", kWork, kHome},
                   1,
                   "Known calendars:\n  Work\n  Home"},
        StatusCase{"unknown_field_when_strict",
                   {"--fields", "summary,nope", "--strict-fields", "-o", "-", kWork},
                   1,
                   "unknown field \"nope\" (--list-fields shows the known ones)\n"},
        StatusCase{"unknown_field_warned_and_written_empty",
                   {"--fields", "summary,nope", "-o", "-", kWork},
                   0,
                   "unknown field \"nope\" (--list-fields shows the known ones); its column stays empty\n"},
        StatusCase{"bom_without_a_utf_encoding",
                   {"--bom", "--encoding", "latin1", "-o", "-", kWork},
                   1,
                   "--bom needs a UTF encoding"},
        StatusCase{
            "bad_rows", {"--rows", "people", "-o", "-", kWork}, 1, "--rows must be one of: events attendees"},
        StatusCase{
            "bad_csv_preset", {"--csv-preset", "excel", "-o", "-", kWork}, 1, "--csv-preset must be one of"},
        // No session bus in the tool's environment: the store cannot be reached, which is said with what to
        // do and why, like an input that cannot be read.
        StatusCase{"calendar_store_unreachable",
                   {"--calendar-store", "-o", "-"},
                   2,
                   "zentrova-export: The desktop calendar is not running or not installed (Evolution Data "
                   "Server). Install or start GNOME Calendar or Evolution, then try again.\n"},
        StatusCase{"unreadable_input_others_exported",
                   {"-o", "@OUT", "/nonexistent/missing.ics", kHome},
                   2,
                   "cannot read /nonexistent/missing.ics: No such file or directory"},
        StatusCase{"only_unreadable_input", {"-o", "@OUT", "/nonexistent/missing.ics"}, 2, "cannot read"},
        // What the inputs hold is settled before names are checked against it.
        StatusCase{"unreadable_input_with_fields",
                   {"--fields", "summary", "-o", "@OUT", "/nonexistent/missing.ics"},
                   2,
                   "cannot read"},
        StatusCase{"empty_input_with_fields",
                   {"--fields", "summary", "-o", "@OUT", "/dev/null"},
                   3,
                   "no events in /dev/null\nNo events to export.\n"},
        StatusCase{"empty_input_with_calendars",
                   {"--calendars", "Work", "-o", "@OUT", "/dev/null"},
                   3,
                   "No events to export."},
        StatusCase{"nothing_to_export",
                   {"--start", "2030-01-01", "--end", "2030-01-02", "-o", "@OUT", kWork},
                   3,
                   "No events to export."},
        StatusCase{"write_failure", {"-o", "/nonexistent-dir/out.csv", kWork}, 4, "Failed to save:\n"},
        StatusCase{
            "match_invalid_expression",
            {"--match", "summary=(ab", "-o", "@OUT", kWork},
            1,
            "zentrova-export: --match \"summary=(ab\": invalid regular expression: missing or unmatched "
            "parenthesis at position 3\n"},
        StatusCase{"match_field_not_written",
                   {"--match", "location=Room", "--fields", "summary", "-o", "@OUT", kWork},
                   1,
                   "the field \"location\" is not among the columns written (--fields)"},
        StatusCase{
            "match_nothing", {"--match", "no such text", "-o", "@OUT", kWork}, 3, "No events to export."},
        // Backtracking without end gives up on its first row instead of running for hours.
        StatusCase{
            "match_takes_too_long",
            {"--match", "summary=((.+)+)+x$", "-o", "@OUT", kWork},
            1,
            "zentrova-export: --match \"summary=((.+)+)+x$\": the expression takes too long on row 1\n"},
        StatusCase{"encoding_failure",
                   {"--encoding", "ASCII", "-o", "@OUT", kHome},
                   4,
                   "Contains invalid characters."}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

class CliUsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// A usage error is the message and where to find help, not the whole help.
TEST_P(CliUsageTest, SaysWhatIsWrongAndWhereHelpIs) {
    const RunResult r = run(GetParam().args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zentrova-export: " + GetParam().message + "\nTry 'zentrova-export --help'.\n");
}

INSTANTIATE_TEST_SUITE_P(
    UsageErrors, CliUsageTest,
    ::testing::Values(
        UsageCase{"unknown_option", {"--frobnicate", "-o", "-", kWork}, "unknown option --frobnicate"},
        UsageCase{"missing_value", {kWork, "-o"}, "option -o needs a value"},
        UsageCase{"bad_choice",
                  {"--delimiter", "pipe", "-o", "-", kWork},
                  "--delimiter must be one of: comma semicolon tab"},
        UsageCase{"bad_excel_dates",
                  {"--excel-dates", "roman", "-o", "x.xlsx", kWork},
                  "--excel-dates must be one of: serial iso"},
        UsageCase{
            "unknown_encoding", {"--encoding", "KOI8-R", "-o", "-", kWork}, "unknown encoding \"KOI8-R\""},
        UsageCase{"unknown_summary_dimension",
                  {"--summary", "week,team", "-o", "-", kWork},
                  "--summary: unknown dimension \"team\"; one of: calendar, day, week, month, year, name, "
                  "category, organizer, attendee, location, status, pattern"},
        UsageCase{"pattern_needs_a_regex",
                  {"--summary", "pattern", "-o", "-", kWork},
                  "the pattern dimension needs --group-pattern REGEX"},
        UsageCase{"invalid_group_pattern",
                  {"--summary", "pattern", "--group-pattern", "^[(\\w+", "-o", "-", kWork},
                  "--group-pattern: missing closing bracket of a set at position 6"},
        UsageCase{"round_to_a_step",
                  {"--summary", "name", "--round", "7", "-o", "-", kWork},
                  "--round takes 6, 10, 15, 30 or 60 (minutes)"},
        UsageCase{"week_start_word",
                  {"--summary", "week", "--week-start", "tuesday", "-o", "-", kWork},
                  "--week-start must be one of: locale monday sunday saturday"},
        UsageCase{"summary_sheet_needs_a_workbook",
                  {"--summary-sheet", "week", "-o", "out.csv", kWork},
                  "--summary-sheet needs an Excel output (-f excel or a .xlsx file)"},
        UsageCase{"rules_need_a_summary",
                  {"--overlaps", "sum", "-o", "-", kWork},
                  "--measure, --all-day-hours, --overlaps and --leave-out need --summary or --summary-sheet"},
        UsageCase{"all_day_hours_out_of_range",
                  {"--summary", "week", "--all-day-hours", "25", "-o", "-", kWork},
                  "--all-day-hours takes a number of hours from 0 to 24"},
        UsageCase{"bad_leave_out",
                  {"--summary", "week", "--leave-out", "free,tentative", "-o", "-", kWork},
                  "--leave-out takes free, cancelled, declined or none, not \"tentative\""},
        // Two outputs would leave one of them unwritten.
        UsageCase{"output_twice",
                  {"-o", "a.csv", "--output", "b.csv", kWork},
                  "only one output may be given (-o a.csv, then -o b.csv)"},
        // A password on the command line would show in the process list; so would one inside a link.
        UsageCase{"password_in_link",
                  {"-o", "-", "https://alice:secret@example.org/basic.ics"},
                  "https://alice:***@example.org/basic.ics: The address holds a password; give it "
                  "separately instead."},
        UsageCase{"password_in_caldav",
                  {"--caldav", "https://alice:secret@example.org/", "-o", "-"},
                  "--caldav https://alice:***@example.org/: The address holds a password; give it "
                  "separately instead."},
        UsageCase{"unreadable_scheme",
                  {"--caldav", "ftp://example.org/", "-o", "-"},
                  "--caldav ftp://example.org/: Only https://, webcal:// and http:// addresses can be read."},
        UsageCase{"two_password_sources",
                  {"--user", "a", "--password-env", "P", "--password-stdin", "--caldav", "https://e.org/",
                   "-o", "-"},
                  "--password-env and --password-stdin cannot both be given"},
        UsageCase{"password_without_user",
                  {"--password-stdin", "--caldav", "https://e.org/", "-o", "-"},
                  "a password needs --user"},
        UsageCase{"stdin_twice",
                  {"--user", "a", "--password-stdin", "-o", "-", "-"},
                  "standard input cannot give both the password and a calendar"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, FailedWritesLeaveNoFileAndKeepAnExistingOne) {
    { std::ofstream(path("out.csv")) << "precious"; }
    // The conversion to ASCII fails while out.csv already exists, so truncating the target up
    // front would lose its content.
    const RunResult r = run({"--encoding", "ASCII", "-o", path("out.csv"), kHome});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(readFile(path("out.csv")), "precious");
    // run() has deleted its captures, so out.csv should be the only entry.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(_dir)) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left behind
}

// A device that fills up: a tiny file system mounted in a private mount namespace (root only), so that
// nothing outside the test sees it. Each format fails with the documented status, leaves no temporary file
// (the workbook's scratch files are made in the same folder) and keeps the file it was to replace.
TEST_F(CliTest, AFullDeviceFailsTheExportAndKeepsTheTarget) {
    const std::string mounted = path("full");
    fs::create_directory(mounted);
    const std::string probe = zentrova::testing::commandOutput(
        "unshare -m sh -c 'mount -t tmpfs -o size=64k zentrova-full \"$0\" && echo mounted' '" + mounted +
        "' 2>&1");
    if (probe != "mounted\n") GTEST_SKIP() << "cannot mount a file system in a private namespace: " << probe;

    // About 200 KB in every format, three times what the file system holds.
    {
        std::ofstream out(path("big.ics"));
        out << "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Big\r\n";
        for (int i = 0; i < 2000; ++i) {
            out << "BEGIN:VEVENT\r\nUID:" << i << "\r\nSUMMARY:Meeting " << i * 7919
                << "\r\nDTSTART:20240105T090000Z\r\nDESCRIPTION:agenda " << i * 104729
                << "\r\nEND:VEVENT\r\n";
        }
        out << "END:VCALENDAR\r\n";
    }
    for (const char* extension : {"csv", "xlsx", "json"}) {
        // Inside the namespace: the target to keep, the export, then what the folder holds afterwards.
        const std::string script =
            "mount -t tmpfs -o size=64k zentrova-full \"$0\" || exit 1; printf precious > \"$0/out.$1\"; "
            "TZ=Europe/Berlin \"$2\" --fields summary,description -o \"$0/out.$1\" \"$3\" 2>&1; "
            "echo \"status $?\"; ls -A \"$0\"; cat \"$0/out.$1\"";
        const std::string result = zentrova::testing::commandOutput(
            "unshare -m sh -c '" + script + "' '" + mounted + "' " + extension +
            " '" ZENTROVA_EXPORT_BINARY "' '" + path("big.ics") + "' 2>&1");
        EXPECT_EQ(result, "Failed to save:\nCannot write \"" + mounted + "/out." + extension +
                              "\": No space left on device\nstatus 4\nout." + extension + "\nprecious")
            << extension;
    }
}

TEST_F(CliTest, DashReadsStandardInput) {
    // The first dash is the value of -o, the second an input of its own; run() connects kHome to
    // descriptor 0.
    const RunResult r = run({"--fields", "summary", "--no-quote", "-o", "-", "-"}, kHome);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Event Name\nDentist");
}

TEST_F(CliTest, NamesAFileWithoutEvents) {
    { std::ofstream(path("empty.ics")) << "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"; }
    // An input without events is only a notice: the status stays 0, and the message names that
    // file and not kHome. Equality on the full text also rules out other messages.
    const RunResult r = run({"-o", path("out.csv"), kHome, path("empty.ics")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "zentrova-export: no events in " + path("empty.ics") + "\n");
}

// A file that is not UTF-8 is named with how it was read; the rows carry the letters it meant.
TEST_F(CliTest, SaysHowAFileThatIsNotUtf8WasRead) {
    const std::string event = "BEGIN:VEVENT\r\nDTSTART:20240315T093000Z\r\nSUMMARY:Caf\xE9";
    {
        std::ofstream(path("latin1.ics"), std::ios::binary)
            << "BEGIN:VCALENDAR\r\n"
            << event << " R\xE9union\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        std::ofstream(path("damaged.ics"), std::ios::binary)
            << "BEGIN:VCALENDAR\r\n"
            << event << "\x81\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    const RunResult r =
        run({"--fields", "summary", "--no-quote", "-o", "-", path("latin1.ics"), path("damaged.ics")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Event Name\nCaf\xC3\xA9 R\xC3\xA9union\nCaf\xEF\xBF\xBD");
    EXPECT_EQ(r.err, "zentrova-export: read " + path("latin1.ics") + " as Windows-1252 (not valid UTF-8)\n" +
                         "zentrova-export: read " + path("damaged.ics") +
                         " as UTF-8 with invalid bytes replaced (not valid UTF-8)\n" +
                         "zentrova-export: 2 files imported (2 events). 1 character was repaired; 1 file was "
                         "read as Windows-1252.\n");
}

// The import report as JSON, to a file or to standard output; the summary line goes to standard error
// only when there is something to tell.
TEST_F(CliTest, WritesTheImportReportAsJson) {
    {
        std::ofstream(path("latin1.ics"), std::ios::binary)
            << "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Old\r\nBEGIN:VEVENT\r\nDTSTART:20240315T093000Z\r\n"
               "SUMMARY:Caf\xE9\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
        std::ofstream(path("zone.ics"), std::ios::binary)
            << "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Mars/Olympus:20240315T093000\r\n"
               "END:VEVENT\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Europe/Berlin:20240315T093000\r\nEND:VEVENT\r\n"
               "END:VCALENDAR\r\n";
    }
    const auto file = [](const std::string& name, const std::string& filePath, const std::string& rest) {
        return "    {\n      \"kind\": \"file\",\n      \"name\": \"" + name + "\",\n      \"path\": \"" +
               filePath + "\",\n" + rest + "    }";
    };
    struct Case {
        const char* name;
        std::string input;
        std::string report;
        std::string err;
    };
    const Case cases[] = {
        {"a Windows-1252 file with a to-do", "latin1.ics",
         "{\n  \"summary\": \"1 file imported (1 event). 1 file was read as Windows-1252; 1 to-do not "
         "shown.\",\n"
         "  \"events\": 1,\n  \"sources\": [\n" +
             file("latin1.ics", path("latin1.ics"),
                  "      \"events\": 1,\n      \"encoding\": \"Windows-1252 (not valid UTF-8)\",\n"
                  "      \"repaired_characters\": 0,\n      \"repaired_lines\": [],\n"
                  "      \"set_aside\": {\n        \"VTODO\": 1\n      },\n      \"stray_end_lines\": 0,\n"
                  "      \"lines_without_name\": 0,\n      \"zones\": []\n") +
             "\n  ]\n}\n",
         "zentrova-export: read " + path("latin1.ics") + " as Windows-1252 (not valid UTF-8)\n" +
             "zentrova-export: 1 file imported (1 event). 1 file was read as Windows-1252; 1 to-do not "
             "shown.\n"},
        {"an unknown zone", "zone.ics",
         "{\n  \"summary\": \"1 file imported (2 events). 1 zone was unknown and read as local time.\",\n"
         "  \"events\": 2,\n  \"sources\": [\n" +
             file("zone.ics", path("zone.ics"),
                  "      \"events\": 2,\n      \"encoding\": \"UTF-8\",\n"
                  "      \"repaired_characters\": 0,\n      \"repaired_lines\": [],\n"
                  "      \"set_aside\": {},\n      \"stray_end_lines\": 0,\n"
                  "      \"lines_without_name\": 0,\n      \"zones\": [\n"
                  "        {\n          \"tzid\": \"Mars/Olympus\",\n          \"source\": \"unknown\",\n"
                  "          \"resolved\": \"Europe/Berlin\",\n          \"events\": 1\n        },\n"
                  "        {\n          \"tzid\": \"Europe/Berlin\",\n          \"source\": \"iana\",\n"
                  "          \"resolved\": \"Europe/Berlin\",\n          \"events\": 1\n        }\n"
                  "      ]\n") +
             "\n  ]\n}\n",
         "zentrova-export: 1 file imported (2 events). 1 zone was unknown and read as local time.\n"},
    };
    for (const Case& c : cases) {
        const RunResult toFile = run({"-o", path("out.csv"), "--report", path("report.json"), path(c.input)});
        EXPECT_EQ(toFile.status, 0) << c.name << toFile.err;
        EXPECT_EQ(readFile(path("report.json")), c.report) << c.name;
        EXPECT_EQ(toFile.err, c.err) << c.name;
        const RunResult toOut = run({"-o", path("out.csv"), "--report", "-", path(c.input)});
        EXPECT_EQ(toOut.out, c.report) << c.name;
    }
    // A clean file prints nothing; standard output cannot take both the rows and the report.
    EXPECT_EQ(run({"-o", path("out.csv"), kHome}).err, "");
    EXPECT_EQ(run({"-o", "-", "--report", "-", kHome}).status, 1);
}

// The report is written as every output is, after the table: it never overwrites an input or the table,
// a target it cannot write (a FIFO without a reader, a full disk) costs only the report, and names that are
// not UTF-8 are repaired so that the report stays valid JSON.
TEST_F(CliTest, WritesTheReportAfterTheTableAndNeverOverAnInput) {
    const std::string calendar =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nSUMMARY:Plan\r\nDTSTART:20240315T093000Z\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    std::ofstream(path("in.ics"), std::ios::binary) << calendar;
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::ofstream(path("out.csv")) << "old";
    ASSERT_EQ(::link(path("in.ics").c_str(), path("alias.ics").c_str()), 0);
    struct Case {
        const char* name;
        std::string report;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"the input", path("in.ics"), 1,
         "zentrova-export: the report \"" + path("in.ics") + "\" is the input file \"" + path("in.ics") +
             "\"; choose another report file\n"},
        {"another name of the input", path("alias.ics"), 1,
         "zentrova-export: the report \"" + path("alias.ics") + "\" is the input file \"" + path("in.ics") +
             "\"; choose another report file\n"},
        {"the table", path("out.csv"), 1,
         "zentrova-export: the report \"" + path("out.csv") + "\" is the output \"" + path("out.csv") +
             "\"; choose another report file\n"},
        {"a FIFO without a reader", path("fifo"), 4,
         "zentrova-export: cannot write the report to " + path("fifo") + ": no program is reading it\n"},
        {"a full disk", "/dev/full", 4,
         "zentrova-export: cannot write the report to /dev/full: Cannot write \"/dev/full\": No space left "
         "on "
         "device\n"},
    };
    for (const Case& c : cases) {
        std::ofstream(path("out.csv")) << "old";
        const RunResult r =
            run({"--fields", "summary", "-o", path("out.csv"), "--report", c.report, path("in.ics")});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(readFile(path("in.ics")), calendar) << c.name;
        // A refused run writes nothing; a report that fails leaves the table written.
        EXPECT_EQ(readFile(path("out.csv")), c.status == 1 ? "old" : "\"Event Name\"\n\"Plan\"") << c.name;
    }
    // A file name that is not UTF-8 reaches the report repaired.
    const std::string latin = path("caf\xE9.ics");
    std::ofstream(latin, std::ios::binary) << calendar;
    const RunResult r = run({"-o", path("out.csv"), "--report", path("report.json"), latin});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string report = readFile(path("report.json"));
    EXPECT_NE(report.find("\"name\": \"caf\xEF\xBF\xBD.ics\""), std::string::npos) << report;
    EXPECT_EQ(report.find('\xE9'), std::string::npos);
    // The old report is replaced whole, never left cut.
    const RunResult again = run({"-o", path("out.csv"), "--report", path("report.json"), latin});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(readFile(path("report.json")), report);
    for (const auto& entry : fs::directory_iterator(_dir))
        EXPECT_EQ(entry.path().filename().string().find(".zentrova-"), std::string::npos) << entry.path();
}

// A rule that is not applied is told on standard error and in the report, naming the rule, and its cell
// says so instead of describing it.
TEST_F(CliTest, SaysWhichRecurrenceRulesWereNotApplied) {
    std::ofstream(path("rules.ics"))
        << "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Daily\r\nDTSTART:20240301T100000Z\r\n"
           "RRULE:FREQ=DAILY;UNTIL=2024-03-05T10:00:00Z\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:b\r\n"
           "SUMMARY:Monthly\r\nDTSTART:20240101T100000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=6MO\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:c\r\nSUMMARY:Weekly\r\nDTSTART:20240101T100000Z\r\nRRULE:FREQ=WEEKLY;COUNT="
           "2\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const RunResult r = run({"--fields", "summary,rrule", "-o", path("out.csv"), "--report",
                             path("report.json"), path("rules.ics")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.err,
        "zentrova-export: 1 file imported (3 events). 2 recurrence rules were not valid and not applied.\n"
        "zentrova-export: rules.ics: rule not applied: \u201CDaily\u201D (uid a): "
        "FREQ=DAILY;UNTIL=2024-03-05T10:00:00Z \u2014 UNTIL=2024-03-05T10:00:00Z is not a date\n"
        "zentrova-export: rules.ics: rule not applied: \u201CMonthly\u201D (uid b): FREQ=MONTHLY;BYDAY=6MO "
        "\u2014 BYDAY=6MO names a weekday beyond the 5th of a month\n");
    EXPECT_EQ(readFile(path("out.csv")),
              "\"Event Name\",\"Recurrence Rule\"\n"
              "\"Daily\",\"Not applied: FREQ=DAILY;UNTIL=2024-03-05T10:00:00Z\"\n"
              "\"Monthly\",\"Not applied: FREQ=MONTHLY;BYDAY=6MO\"\n"
              "\"Weekly\",\"Every week\"");
    const std::string report = readFile(path("report.json"));
    EXPECT_NE(report.find("\"rules_not_applied\": 2,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"rule\": \"FREQ=MONTHLY;BYDAY=6MO\""), std::string::npos) << report;
}

// Series cut at the cap are still exported, and the run says how many were cut.
TEST_F(CliTest, SaysHowManySeriesWereCutAtTheCap) {
    {
        std::ofstream(path("endless.ics"))
            << "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Cal\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20240101T000000Z\r\n"
               "RRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:b\r\nDTSTART:20240101T000000Z\r\n"
               "RRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    const RunResult r =
        run({"--expand-recurrences", "--fields", "uid", "-o", path("out.csv"), path("endless.ics")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "zentrova-export: 2 series were cut at 10,000 occurrences each\n");
    const std::string csv = readFile(path("out.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 20000);
}

// A description longer than a workbook cell holds is cut (never inside a surrogate pair) and the run
// succeeds, naming the first cut cell on standard error; the workbook reads back well-formed.
TEST_F(CliTest, CutsOverlongWorkbookCellsWithANotice) {
    // Each takes four bytes in UTF-8 but two UTF-16 units, so 20000 of them make 40000 units,
    // beyond the 32767 a cell holds. Cutting after an odd number of units would split a pair.
    std::string emoji;
    for (int i = 0; i < 20000; ++i) emoji += "\xF0\x9F\x93\x85";
    {
        // The enclosing block closes the stream, which flushes the file before the tool reads it.
        std::ofstream out(path("long.ics"));
        out << "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nSUMMARY:Notes\r\nDTSTART:20260105T090000Z\r\n"
               "DESCRIPTION:"
            << std::string(40000, 'x')
            << "\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:2\r\nSUMMARY:Emoji\r\nDTSTART:20260106T090000Z\r\n"
               "DESCRIPTION:"
            << emoji << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    const RunResult r = run({"--fields", "summary,description", "-o", path("out.xlsx"), path("long.ics")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Row 2 is the first event, as row 1 is the header. Both long descriptions count, the plain
    // one and the emoji one.
    EXPECT_EQ(
        r.err,
        "zentrova-export: 2 cells were cut to the 32767 characters a workbook cell holds (the first in row "
        "2, column \"Description\"); CSV and JSON keep the full text.\n");
    const std::string sheet =
        zentrova::testing::commandOutput("unzip -p '" + path("out.xlsx") + "' xl/worksheets/sheet1.xml");
    std::string keptEmoji;
    // The ellipsis takes one of the 32767 units, leaving 32766: that many x, or 16383 two-unit
    // characters, which fit exactly with no half pair.
    for (int i = 0; i < 16383; ++i) keptEmoji += "\xF0\x9F\x93\x85";
    EXPECT_NE(sheet.find(">" + std::string(32766, 'x') + "\xE2\x80\xA6<"), std::string::npos);
    EXPECT_NE(sheet.find(">" + keptEmoji + "\xE2\x80\xA6<"), std::string::npos);
    // echo runs only if xmllint exits with 0, and 2>&1 brings its complaints into the compared
    // text, so a parse error or a warning changes the result.
    EXPECT_EQ(
        zentrova::testing::commandOutput("unzip -p '" + path("out.xlsx") +
                                         "' xl/worksheets/sheet1.xml | xmllint --noout - 2>&1 && echo ok"),
        "ok\n");
}

TEST_F(CliTest, RefusesToWriteOverAnInput) {
    fs::copy_file(kHome, path("cal.ics"));
    fs::create_symlink(path("cal.ics"), path("link.ics"));
    // The output's name differs from the input's; only following the link shows that both are the
    // same file. The message has to name the input as it was given.
    const RunResult r = run({"-o", path("link.ics"), kWork, path("cal.ics")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is the input file \"" + path("cal.ics") + "\""), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("cal.ics")), readFile(kHome));
}

// Standard output is written as it is produced (an XLSX by way of a scratch file); a reader that stops early
// ends the run quietly, as it would any other program in a pipe, and nothing is left in the temporary folder.
TEST_F(CliTest, StandardOutputLeavesNothingBehind) {
    RunResult r = run({"-f", "excel", "-o", "-", kHome});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 2), "PK");
    // TMPDIR points here and run() has removed its captures, so a remaining entry would be the
    // tool's scratch file.
    EXPECT_TRUE(fs::is_empty(_dir));

    for (const char* format : {"csv", "excel"}) {
        // run() cannot be used here: it sends standard output to a file, and this needs a pipe
        // without a reader. The read end is closed before the spawn, so the child does not inherit
        // it either and its first write raises SIGPIPE.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);  // nobody will read
        std::vector<std::string> argv = {ZENTROVA_EXPORT_BINARY, "-f", format, "-o", "-", kHome};
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::string tmp = "TMPDIR=" + _dir.string();
        char* env[] = {tmp.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), env), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by the signal is expected rather than an exit code, so a shell sees the usual
        // result of a broken pipe. A write error reported through an exit status would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << format << " " << status;
        EXPECT_TRUE(fs::is_empty(_dir)) << format;
    }
}

TEST_F(CliTest, VerboseAndProgressGoToStandardError) {
    // The plain run comes first to show that a successful export says nothing unless asked.
    RunResult r = run({"--fields", "summary", "-o", path("a.csv"), kHome});
    EXPECT_EQ(r.err, "");
    r = run({"-v", "--progress", "--fields", "summary", "-o", path("a.csv"), kHome});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("importIcsFile() called... picking ICS file(s).\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Reading file 1/1: home.ics\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 events imported from: home.ics\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
