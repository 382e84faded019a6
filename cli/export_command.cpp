#include "export_command.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <tuple>

#include "zentrova/atomic_file_writer.h"
#include "zentrova/caldav_client.h"
#include "zentrova/calendar_source.h"
#include "zentrova/curl_fetcher.h"
#include "zentrova/date_time.h"
#include "zentrova/desktop_calendar_store.h"
#include "zentrova/export_context.h"
#include "zentrova/export_error.h"
#include "zentrova/export_options.h"
#include "zentrova/feedback.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/guarded_regex.h"
#include "zentrova/import_ports.h"
#include "zentrova/link_address.h"
#include "zentrova/link_import.h"
#include "zentrova/log.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/quiet_feedback.h"
#include "zentrova/row_search.h"
#include "zentrova/store_calendar_source.h"
#include "zentrova/summary_builder.h"
#include "zentrova/summary_exporter.h"
#include "zentrova/temporary_files.h"
#include "zentrova/text_util.h"
#include "zentrova/work_session.h"

#ifndef ZENTROVA_VERSION
#define ZENTROVA_VERSION "0"
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZENTROVA_HAS_SANITIZER 1
#endif
#endif
#ifndef ZENTROVA_HAS_SANITIZER
#define ZENTROVA_HAS_SANITIZER 0
#endif

namespace zentrova {

namespace {

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        const std::string_view t = trim(item);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

std::string lowerExtension(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return asciiLower(ext);
}

// The sources named on the command line, as a file dialog would return them, in the order given; "-" is
// standard input.
std::vector<PickedFile> argumentSources(const std::vector<std::string>& paths) {
    std::vector<PickedFile> files;
    for (const auto& p : paths) {
        if (p == "-") {
            files.push_back({"stdin", "/dev/stdin"});
        } else if (looksLikeLink(p)) {
            std::string error;
            const std::string url = normalizeLink(p, error).value_or(p);
            files.push_back({linkName(url), url});
        } else {
            files.push_back({std::filesystem::path(p).filename().string(), p});
        }
    }
    return files;
}

// Files through the file reader, links (already checked) through the link reader.
class InputReader : public FileReader {
public:
    InputReader(FileReader& files, FileReader& links) : _files(files), _links(links) {}
    std::unique_ptr<ByteSource> open(const std::string& path, std::string& error) override {
        return (looksLikeLink(path) ? _links : _files).open(path, error);
    }

private:
    FileReader& _files;
    FileReader& _links;
};

// The export's dialogs, told on standard error where a user needs to know; the save dialog answers with -o.
class CommandLineContext : public ExportContext, public QuietFeedback {
public:
    CommandLineContext(std::string path, bool progress) : _path(std::move(path)), _progress(progress) {}
    std::optional<std::string> saveFilePath(std::string_view, std::string_view) override { return _path; }
    void showProgress(std::string_view, std::string_view body, ProgressBody) override {
        if (_progress) std::cerr << oneLine(std::string(body)) << std::endl;
    }
    void showDialog(const FeedbackDialog& dialog) override {
        switch (dialog.kind) {
            case FeedbackDialog::Kind::Success:
                succeeded = true;
                if (!dialog.notice.empty()) std::cerr << "zentrova-export: " << dialog.notice << std::endl;
                break;
            case FeedbackDialog::Kind::Error:
                error = dialog.content;
                break;
            case FeedbackDialog::Kind::Notice:  // the only one an export shows: no rows
                noData = true;
                break;
        }
    }

    static std::string oneLine(std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }

    bool succeeded = false;
    bool noData = false;
    std::optional<std::string> error;

private:
    std::string _path;
    bool _progress;
};

bool parseDay(const std::string& text, int64_t& y, int& m, int& d) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    y = std::stoll(text.substr(0, 4));
    m = std::stoi(text.substr(5, 2));
    d = std::stoi(text.substr(8, 2));
    return isValidCivil(y, m, d, 0, 0, 0);
}

// The calendar import's dialogs without a screen: only an error is worth telling.
class CommandLineImportFeedback : public QuietFeedback {
public:
    void showDialog(const FeedbackDialog& dialog) override {
        if (dialog.kind != FeedbackDialog::Kind::Error) return;
        std::cerr << "zentrova-export: " << dialog.content << "\n";
        failed = true;
    }
    bool failed = false;
};

// Identifiers of the options that have no one-letter form; getopt_long returns them.
enum LongOnly : int {
    kCalendarStore = 256,
    kCalendars,
    kFields,
    kTimeframe,
    kStart,
    kEnd,
    kNoAllDay,
    kOnlyWithParticipants,
    kExpandRecurrences,
    kRows,
    kStrictFields,
    kRaw,
    kMergeDuplicates,
    kMatch,
    kDelimiter,
    kLineTerminator,
    kEncoding,
    kNoQuote,
    kKeepLinebreaks,
    kFormulaProtection,
    kCsvPreset,
    kBom,
    kDecimalComma,
    kExcelDates,
    kJson,
    kJsonEmpty,
    kSummary,
    kMeasure,
    kAllDayHours,
    kOverlaps,
    kLeaveOut,
    kSummarySheet,
    kWeekStart,
    kRound,
    kGroupPattern,
    kListCalendars,
    kListFields,
    kReport,
    kProgress,
    kVersion,
    kCaldav,
    kUser,
    kPasswordEnv,
    kPasswordStdin
};

// --help's layout: descriptions start in this column; a longer option name puts its text on the next line.
constexpr size_t kHelpColumn = 29;
constexpr size_t kHelpWidth = 110;

// The command line's on/off words; a table like the export settings' own.
constexpr std::array<Choice<bool>, 2> kOnOff = {{{true, "On", "on"}, {false, "Off", "off"}}};

// A setting's rows in the order the command line lists them: the default first, then the table's order.
template <class Rows, class Value>
std::vector<const typename Rows::value_type*> inCommandLineOrder(const Rows& rows,
                                                                 std::optional<Value> defaultValue) {
    std::vector<const typename Rows::value_type*> out;
    for (const auto& row : rows) {
        if (defaultValue && row.value == *defaultValue) {
            out.insert(out.begin(), &row);
        } else {
            out.push_back(&row);
        }
    }
    return out;
}

// "comma (default), semicolon or tab", with a row's note in the brackets.
template <class Rows, class Value>
std::string choiceWords(const Rows& rows, std::optional<Value> defaultValue) {
    const auto ordered = inCommandLineOrder(rows, defaultValue);
    std::string out;
    for (size_t i = 0; i < ordered.size(); ++i) {
        const auto& row = *ordered[i];
        if (i > 0) out += i + 1 == ordered.size() ? " or " : ", ";
        out += row.cliName;
        std::string note;
        if constexpr (requires { row.cliNote; }) note = row.cliNote;
        if (defaultValue && row.value == *defaultValue) {
            out += note.empty() ? " (default)" : " (default: " + note + ")";
        } else if (!note.empty()) {
            out += " (" + note + ")";
        }
    }
    return out;
}

// Reads a setting's word; on an unknown one says which words there are.
template <class Rows, class Value>
bool readChoice(const Rows& rows, const std::optional<std::string>& given, std::optional<Value> defaultValue,
                const char* option, Value& into, std::string& error) {
    if (!given) return true;
    if (const auto value = choiceNamed(rows, *given)) {
        into = *value;
        return true;
    }
    error = std::string("--") + option + " must be one of:";
    for (const auto* row : inCommandLineOrder(rows, defaultValue)) error += " " + std::string(row->cliName);
    return false;
}

// The encodings as --help names them: quoted labels, a run of numbered ones shortened to its ends, wrapped
// to the help's width after `start`.
std::string encodingList(std::string start) {
    const auto numbered = [](std::string_view label) {
        const size_t stem = label.find_last_not_of("0123456789") + 1;
        return std::pair{label.substr(0, stem), label.substr(stem)};
    };
    const auto ordered = inCommandLineOrder(kEncodingChoices, std::optional(CsvOptions{}.encoding));
    std::vector<std::string> items;
    for (size_t i = 0; i < ordered.size(); ++i) {
        std::string item = "\"" + std::string(ordered[i]->label) + "\"";
        if (ordered[i]->value == CsvOptions{}.encoding) item += " (default)";
        // Three or more labels that count up ("Windows-1250", "Windows-1251", ...) read "first" ... "last".
        size_t last = i;
        const auto [stem, number] = numbered(ordered[i]->label);
        while (!number.empty() && last + 1 < ordered.size()) {
            const auto [nextStem, nextNumber] = numbered(ordered[last + 1]->label);
            if (nextStem != stem || nextNumber.empty() ||
                std::stol(std::string(nextNumber)) != std::stol(std::string(number)) + long(last + 1 - i))
                break;
            ++last;
        }
        if (last >= i + 2) {
            item += " ... \"" + std::string(ordered[last]->label) + "\"";
            i = last;
        }
        items.push_back(std::move(item));
    }
    std::string out;
    std::string line = std::move(start);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string item = items[i] + (i + 1 < items.size() ? "," : "");
        if (!line.empty() && line.back() != ' ' && line.size() + 1 + item.size() > kHelpWidth - kHelpColumn) {
            out += line + "\n";
            line.clear();
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
        line += item;
    }
    return out + line;
}

// "calendar, day, week, ..." for --help.
std::string dimensionWords() {
    std::string out;
    for (const auto& choice : kSummaryDimensionChoices)
        out += (out.empty() ? "" : ", ") + std::string(choice.cliName);
    return out;
}

// "week" or "week,calendar": one or two dimensions.
bool readDimensions(const std::string& text, const char* option, SummaryOptions& into, std::string& error) {
    const std::vector<std::string> names = splitList(text);
    if (names.empty() || names.size() > 2) {
        error = std::string("--") + option + " takes one or two of: " + dimensionWords();
        return false;
    }
    std::vector<SummaryDimension> dimensions;
    for (const auto& name : names) {
        const auto dimension = summaryDimensionFromName(name);
        if (!dimension) {
            error = std::string("--") + option + ": unknown dimension \"" + name +
                    "\"; one of: " + dimensionWords();
            return false;
        }
        dimensions.push_back(*dimension);
    }
    if (dimensions.size() == 2 && dimensions[0] == dimensions[1]) {
        error = std::string("--") + option + " takes two different dimensions";
        return false;
    }
    into.groupBy = dimensions[0];
    into.thenBy = dimensions.size() == 2 ? std::optional(dimensions[1]) : std::nullopt;
    return true;
}

// The format from the output's extension, as --help describes it.
ExportFormat formatForOutput(const std::string& output) {
    const std::string ext = output == "-" ? "" : lowerExtension(output);
    for (const FormatChoice& choice : kFormatChoices) {
        if (ext == choice.extension) return choice.value;
    }
    return ExportSettings{}.format;
}

// The summary's options; the rules apply to --summary and --summary-sheet alike.
bool readSummaryOptions(const std::optional<std::string>& summary, const std::optional<std::string>& sheet,
                        const std::optional<std::string>& measure,
                        const std::optional<std::string>& allDayHours,
                        const std::optional<std::string>& overlaps,
                        const std::optional<std::string>& leaveOut, ExportOptions& o, std::string& error) {
    SummaryOptions& s = o.summaryOptions;
    if (summary && sheet) {
        error =
            "--summary and --summary-sheet exclude each other (a summary file, or rows with a summary sheet)";
        return false;
    }
    if (summary && !readDimensions(*summary, "summary", s, error)) return false;
    if (sheet && !readDimensions(*sheet, "summary-sheet", s, error)) return false;
    o.summary = summary.has_value();
    o.summarySheet = sheet.has_value();
    if (!o.summary && !o.summarySheet && (measure || allDayHours || overlaps || leaveOut)) {
        error = "--measure, --all-day-hours, --overlaps and --leave-out need --summary or --summary-sheet";
        return false;
    }
    if (measure) {
        const auto* choice =
            std::find_if(kSummaryMeasureChoices.begin(), kSummaryMeasureChoices.end(),
                         [&](const auto& c) { return asciiIEquals(c.cliName, trim(*measure)); });
        if (choice == kSummaryMeasureChoices.end()) {
            error = "--measure must be one of: hours events";
            return false;
        }
        s.measure = choice->value;
    }
    if (overlaps) {
        const auto* choice =
            std::find_if(kOverlapRuleChoices.begin(), kOverlapRuleChoices.end(),
                         [&](const auto& c) { return asciiIEquals(c.cliName, trim(*overlaps)); });
        if (choice == kOverlapRuleChoices.end()) {
            error = "--overlaps must be one of: once sum";
            return false;
        }
        s.overlaps = choice->value;
    }
    if (allDayHours) {
        const std::string_view text = trim(*allDayHours);
        int n = -1;
        if (!text.empty() && text.size() <= 2 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            n = std::stoi(std::string(text));
        if (n < 0 || n > 24) {
            error = "--all-day-hours takes a number of hours from 0 to 24";
            return false;
        }
        s.allDayHours = n;
    }
    if (leaveOut) {
        s.leaveOutFree = s.leaveOutCancelled = s.leaveOutDeclined = false;
        const std::vector<std::string> items = splitList(*leaveOut);
        if (items.empty()) {
            error = "--leave-out takes free, cancelled, declined or none";
            return false;
        }
        for (const auto& item : items) {
            const std::string word = asciiLower(item);
            if (word == "free") {
                s.leaveOutFree = true;
            } else if (word == "cancelled" || word == "canceled") {
                s.leaveOutCancelled = true;
            } else if (word == "declined") {
                s.leaveOutDeclined = true;
            } else if (word != "none" || items.size() != 1) {
                error = "--leave-out takes free, cancelled, declined or none, not \"" + item + "\"";
                return false;
            }
        }
    }
    if (o.summarySheet && o.format.value_or(formatForOutput(o.output)) != ExportFormat::Excel) {
        error = "--summary-sheet needs an Excel output (-f excel or a .xlsx file)";
        return false;
    }
    return true;
}

// --week-start, --round and --group-pattern, once the dimensions are known.
bool readSummaryRules(const std::optional<std::string>& weekStart, const std::optional<std::string>& round,
                      const std::optional<std::string>& groupPattern, ExportOptions& o, std::string& error) {
    SummaryOptions& s = o.summaryOptions;
    if (!o.summary && !o.summarySheet && (weekStart || round || groupPattern)) {
        error = "--week-start, --round and --group-pattern need --summary or --summary-sheet";
        return false;
    }
    if (weekStart) {
        const auto* choice =
            std::find_if(kWeekStartChoices.begin(), kWeekStartChoices.end(),
                         [&](const auto& c) { return asciiIEquals(c.cliName, trim(*weekStart)); });
        if (choice == kWeekStartChoices.end()) {
            error = "--week-start must be one of: locale monday sunday saturday";
            return false;
        }
        s.firstDayOfWeek = choice->value;
    }
    if (round) {
        const std::string_view text = trim(*round);
        int minutes = 0;
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), minutes);
        if (failure != std::errc() || end != text.data() + text.size() ||
            std::find(kRoundingSteps.begin(), kRoundingSteps.end(), minutes) == kRoundingSteps.end()) {
            error = "--round takes 6, 10, 15, 30 or 60 (minutes)";
            return false;
        }
        s.roundMinutes = minutes;
    }
    const bool byPattern = s.groupBy == SummaryDimension::Pattern || s.thenBy == SummaryDimension::Pattern;
    if (byPattern && !groupPattern) {
        error = "the pattern dimension needs --group-pattern REGEX";
        return false;
    }
    if (groupPattern && !byPattern) {
        error = "--group-pattern needs the pattern dimension (--summary pattern or --summary DIM,pattern)";
        return false;
    }
    if (groupPattern) {
        std::string why;
        if (!GuardedRegex::compile(*groupPattern, why)) {
            error = "--group-pattern: " + why;
            return false;
        }
        s.groupPattern = *groupPattern;
    }
    return true;
}

std::string formatHelp() {
    std::string extensions;
    for (const FormatChoice& choice : kFormatChoices)
        extensions += (extensions.empty() ? "" : ", ") + std::string(choice.extension);
    return choiceWords(kFormatChoices, std::optional<ExportFormat>()) +
           "; default from the output's extension\n(" + extensions + "), else " +
           std::string(choiceFor(kFormatChoices, ExportSettings{}.format).cliName);
}

// The one list of options: the parser, --help and the manual page are all made from it, and the lists of
// values from the settings' tables, so they cannot disagree.
struct OptionRow {
    const char* group;     // starts a group under this heading; nullptr continues the current one
    char shortName;        // 0: long form only
    const char* longName;  // without the dashes
    const char* argument;  // the value's name; nullptr for a switch
    int id;                // what getopt_long returns for it
    std::string help;      // '\n' breaks the line in --help; the manual fills it as one paragraph
};

const std::vector<OptionRow>& optionRows() {
    static const std::vector<OptionRow> rows = {
        {"Output", 'o', "output", "PATH", 'o',
         "file to write (required); \"-\" writes to standard output. A regular file is\n"
         "replaced whole; a device, FIFO or /dev/stdout is written straight through"},
        {nullptr, 'f', "format", "FORMAT", 'f', formatHelp()},
        {"Sources", 0, "calendar-store", nullptr, kCalendarStore,
         "also import the desktop calendar store (after the files)"},
        {nullptr, 0, "caldav", "URL", kCaldav,
         "also import the calendars of a CalDAV server, a user's calendar home or one\n"
         "calendar (after the files); their events from 30 years before to 1 year after\n"
         "today, or from --start to --end. May be given more than once"},
        {nullptr, 0, "user", "NAME", kUser, "the user name for links and servers that ask for one"},
        {nullptr, 0, "password-env", "VAR", kPasswordEnv,
         "read the password from the environment variable VAR (a password is never\n"
         "taken from the command line, where other users could see it)"},
        {nullptr, 0, "password-stdin", nullptr, kPasswordStdin,
         "read the password from the first line of standard input"},
        {"Rows and columns", 0, "calendars", "NAMES", kCalendars,
         "show exactly these calendars (comma-separated); with --caldav, only these are\n"
         "fetched"},
        {nullptr, 0, "fields", "WHICH", kFields,
         "common (default: the selection an import makes), all, or KEY[,KEY...]; a listed\n"
         "field that no input has is an empty column, so many files give one column set\n"
         "(a name that is not a known field is warned about on standard error). all leaves\n"
         "out duration_hours and the zone columns (dtstart_utc, dtend_utc, start_zone,\n"
         "resolved_zone, zone_source, utc_offset), which are written only when named"},
        {nullptr, 0, "strict-fields", nullptr, kStrictFields,
         "with --fields, fail on a name that is neither a known field nor in the input"},
        {nullptr, 0, "timeframe", "LABEL", kTimeframe,
         "a time-frame preset: \"All Time\", \"Last 7 Days\", \"Last 30 Days\", \"Last 60 Days\",\n"
         "\"Last 90 Days\", \"Last 120 Days\", \"Last 180 Days\", \"Last 365 Days\""},
        {nullptr, 0, "start", "YYYY-MM-DD", kStart,
         "window start, that day 00:00:00 local time (applied after --timeframe)"},
        {nullptr, 0, "end", "YYYY-MM-DD", kEnd,
         "window end, that day 23:59:59 local time.\n"
         "Either one alone leaves the window open on the other side (unless --timeframe\n"
         "gave that side)."},
        {nullptr, 0, "no-all-day", nullptr, kNoAllDay, "leave out all-day events"},
        {nullptr, 0, "only-with-participants", nullptr, kOnlyWithParticipants,
         "keep only events that have participants"},
        {nullptr, 0, "expand-recurrences", nullptr, kExpandRecurrences,
         "one row per occurrence of a recurring event (in the window, or from 30 years\n"
         "before to 1 year after today)"},
        {nullptr, 0, "rows", "WHICH", kRows,
         choiceWords(kRowChoices, std::optional(false)) +
             ":\none row per event, or per attendee of each event with the fields attendee_name,\n"
             "attendee_email, attendee_role, attendee_response, attendee_rsvp and attendee_type"},
        {nullptr, 0, "raw", nullptr, kRaw, "raw values instead of formatted ones"},
        {nullptr, 0, "merge-duplicates", nullptr, kMergeDuplicates,
         "show an event that several files or calendars hold once (same UID and\n"
         "RECURRENCE-ID): the highest SEQUENCE, then the latest LAST-MODIFIED, then\n"
         "DTSTAMP; its calendar lists every calendar it was found in"},
        {nullptr, 0, "match", "TEXT", kMatch,
         "keep only rows with a written cell that contains TEXT, in any case;\n"
         "FIELD:TEXT looks in one column only, FIELD=REGEX keeps rows whose FIELD matches\n"
         "the ICU regular expression somewhere (FIELD: a column's key or display name).\n"
         "May be given more than once: every one must match. An expression that backtracks\n"
         "without end stops the run on the first row it cannot decide (status 1)"},
        {"CSV", 0, "csv-preset", "WHICH", kCsvPreset,
         "spreadsheet: UTF-8 with a byte-order mark, CRLF, and the delimiter of the\n"
         "locale (LC_ALL, LC_NUMERIC, LANG): \";\" and a decimal comma where numbers are\n"
         "written 1,5, else \",\". CSV options given as well take precedence"},
        {nullptr, 0, "delimiter", "WHICH", kDelimiter,
         choiceWords(kDelimiterChoices, std::optional(CsvOptions{}.delimiter))},
        {nullptr, 0, "line-terminator", "WHICH", kLineTerminator,
         choiceWords(kLineTerminatorChoices, std::optional(CsvOptions{}.lineTerminator))},
        {nullptr, 0, "encoding", "LABEL", kEncoding,
         encodingList("text encoding, e.g. ") +
             "\nor a common name of one of them (\"UTF-8\", \"Latin-1\", \"CP1252\", \"Shift_JIS\")"},
        {nullptr, 0, "bom", nullptr, kBom,
         "a byte-order mark before UTF-8 text (UTF-16 always has one; other encodings\n"
         "have none)"},
        {nullptr, 0, "decimal-comma", nullptr, kDecimalComma,
         "decimal numbers (duration_hours) with a comma: 1,5"},
        {nullptr, 0, "no-quote", nullptr, kNoQuote, "quote only the fields that need it"},
        {nullptr, 0, "keep-linebreaks", nullptr, kKeepLinebreaks, "keep line breaks inside fields"},
        {nullptr, 0, "formula-protection", "WHICH", kFormulaProtection,
         "on (default): a cell starting with = + - @, tab or CR that is not a number\n"
         "gets a leading ' so spreadsheets do not run it; off writes it as it is"},
        {"Excel", 0, "excel-dates", "WHICH", kExcelDates,
         choiceWords(kDateRepresentationChoices, std::optional(ExcelOptions{}.dateRepresentation))},
        {"JSON", 0, "json", "WHICH", kJson,
         choiceWords(kJsonStyleChoices, std::optional(JsonOptions{}.style))},
        {nullptr, 0, "json-empty", "WHICH", kJsonEmpty,
         choiceWords(kJsonEmptyValueChoices, std::optional(JsonOptions{}.emptyValues)) + " empty values"},
        {"Summary", 0, "summary", "DIM[,DIM2]", kSummary,
         "write hours or counts grouped by DIM (and DIM2 as columns) instead of the\n"
         "rows, in any format; each rule that left events out is told on standard\n"
         "error. DIM: calendar, day, week (see --week-start), month, year (local\n"
         "zone), name, category, organizer, attendee, location, status or pattern (see\n"
         "--group-pattern). Hours count what lies inside --start/--end, also of events\n"
         "that began before it"},
        {nullptr, 0, "measure", "WHICH", kMeasure,
         "hours (default: elapsed hours, two decimals) or events (how many)"},
        {nullptr, 0, "all-day-hours", "N", kAllDayHours,
         "hours an all-day event counts per day, 1 to 24; 0 (default) leaves all-day\n"
         "events out of the hours"},
        {nullptr, 0, "overlaps", "WHICH", kOverlaps,
         "once (default: overlapping time within a group counted once) or sum"},
        {nullptr, 0, "leave-out", "WHICH", kLeaveOut,
         "events left out, comma-separated: free, cancelled, declined (an attendee's\n"
         "declined events when grouping by attendee), or none; default cancelled,declined"},
        {nullptr, 0, "week-start", "WHICH", kWeekStart,
         "locale (default: the first day of LC_ALL, else LC_TIME, else LANG; Monday for\n"
         "C and POSIX), monday, sunday or saturday. A Monday week is labelled as its ISO\n"
         "week (2025-W02), another by its first day (Week of 2025-01-05)"},
        {nullptr, 0, "round", "MINUTES", kRound,
         "round each event's counted time up to 6, 10, 15, 30 or 60 minutes (billing);\n"
         "overlapping time is then added up"},
        {nullptr, 0, "group-pattern", "REGEX", kGroupPattern,
         "with the pattern dimension: the first capture group (or the whole match) of\n"
         "this ICU regular expression in the event's name is the group, e.g. ^\\[(\\w+)\\];\n"
         "names that do not match are in \"(no match)\""},
        {nullptr, 0, "summary-sheet", "DIM[,DIM2]", kSummarySheet,
         "with an Excel output of rows: add the summary as a second sheet \"Summary\""},
        {"Information", 0, "list-calendars", nullptr, kListCalendars,
         "print the calendar names, one a line, and exit"},
        {nullptr, 0, "list-fields", nullptr, kListFields,
         "print \"key<TAB>display name\" for every known field, and exit"},
        {nullptr, 0, "report", "FILE", kReport,
         "write the import report as JSON to FILE (\"-\": standard output): per source its\n"
         "events, encoding, repaired characters and their first lines, set-aside components,\n"
         "stray END lines, lines without a name, X- properties left out, recurrence rules not\n"
         "applied and every zone with how it was read. Written after the table, as the table is\n"
         "(never over an input or the table; a FIFO nobody reads fails at once). A one-line\n"
         "summary goes to standard error whenever something was repaired, set aside, left out\n"
         "or read as local time"},
        {nullptr, 'v', "verbose", nullptr, 'v', "the application's log lines on standard error"},
        {nullptr, 0, "progress", nullptr, kProgress, "a progress line per file on standard error"},
        {nullptr, 'h', "help", nullptr, 'h', "print this help and exit"},
        {nullptr, 0, "version", nullptr, kVersion, "print the version and exit"},
    };
    return rows;
}

constexpr const char* kSynopsis = "[options] FILE.ics|URL...";
constexpr const char* kDescription =
    "Imports the calendar files in the order given, exactly as \"Import from File(s)\" does in the desktop "
    "program,\nand writes the rows its grid would show. \"-\" as a file reads standard input. An https://, "
    "webcal://\nor http:// link where a file goes is downloaded and read the same way.";

struct ExitRow {
    int status;
    const char* meaning;
};
constexpr ExitRow kExitRows[] = {
    {kExitOk, "written"},
    {kExitUsage, "bad usage"},
    {kExitUnreadableInput, "an input file could not be read (the others are still imported)"},
    {kExitNothingToExport, "nothing to export"},
    {kExitWriteFailed,
     "writing or encoding failed, or the table is too large (no file left behind, an existing file "
     "untouched)"},
};
constexpr const char* kSignalNote =
    "Interrupted (Ctrl-C, SIGTERM) or cut off by a closed pipe, the tool removes its temporary files and "
    "ends by "
    "that signal (status 130, 143, 141 in a shell).";

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t space = text.find(' ', from);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        if (end > from) out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (true) {
        const size_t newline = text.find('\n');
        out.push_back(text.substr(0, newline));
        if (newline == std::string_view::npos) return out;
        text.remove_prefix(newline + 1);
    }
}

std::string joinedLines(std::string_view text) {
    std::string out;
    for (std::string_view line : lines(text)) out += (out.empty() ? "" : " ") + std::string(line);
    return out;
}

// Text for troff: every hyphen a minus (options stay copyable), backslashes shown as such, and no line that
// troff would take for a request.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '-') {
            out += "\\-";
        } else if (c == '\\') {
            out += "\\e";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// An interrupted or cut-off run removes its temporary files, then ends as the signal would have ended it,
// so the caller sees the conventional status (130 for Ctrl-C, 141 for a closed pipe, 143 for SIGTERM).
void endOnSignal(int signal) {
    TemporaryFiles::removeAllNow();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void removeTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

// The input that the output would overwrite, if any.
std::optional<std::string> inputThatIsOutput(const ExportOptions& o) {
    struct stat out {};
    if (o.output == "-" || ::stat(o.output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return std::nullopt;
    for (const auto& input : o.inputs) {
        struct stat in {};
        if (input == "-" || ::stat(input.c_str(), &in) != 0) continue;
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) return input;
    }
    return std::nullopt;
}

// What the report would overwrite: an input file or the table itself. Regular files are compared by device
// and inode, so another name for the same file is caught; a name that does not exist yet only by its text.
std::optional<std::string> fileThatIsReport(const ExportOptions& o) {
    if (!o.report || *o.report == "-") return std::nullopt;
    struct stat report {};
    const bool exists = ::stat(o.report->c_str(), &report) == 0;
    if (exists && !S_ISREG(report.st_mode)) return std::nullopt;
    const auto same = [&](const std::string& other) {
        if (other == "-") return false;
        if (!exists) return other == *o.report;
        struct stat st {};
        return ::stat(other.c_str(), &st) == 0 && st.st_dev == report.st_dev && st.st_ino == report.st_ino;
    };
    for (const auto& input : o.inputs)
        if (same(input)) return "the input file \"" + input + "\"";
    if (!o.output.empty() && same(o.output)) return "the output \"" + o.output + "\"";
    return std::nullopt;
}

// Writes the import report as every output is written (a temporary file renamed over a file). A FIFO is
// opened without waiting: one that no program reads fails at once instead of holding the run forever.
bool writeReportFile(const std::string& path, const std::string& json, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = errno == ENXIO ? "no program is reading it" : std::strerror(errno);
            return false;
        }
        // A reader is there: from now on the pipe is written as any other.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::string_view rest = json;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                ::close(fd);
                return false;
            }
            rest.remove_prefix(static_cast<size_t>(n));
        }
        ::close(fd);
        return true;
    }
    try {
        AtomicFileWriter::writeWhole(path, json);
    } catch (const ExportError& e) {
        error = e.what();
        return false;
    }
    return true;
}

// The --match conditions over the columns to be written. FIELD=REGEX when the part before "=" names a
// column; a field the inputs hold that is not written is an error rather than a silent plain-text search.
// `patterns` gets the conditions that are expressions, in the order the search holds them.
std::optional<RowSearch> searchOfMatches(const std::vector<std::string>& matches, const GridRows& rows,
                                         const Workspace& logic, std::vector<std::string>& patterns,
                                         std::string& error) {
    RowSearch search;
    const std::vector<FieldKey>& columns = rows.columns();
    for (const std::string& match : matches) {
        const size_t equals = match.find('=');
        if (equals != std::string::npos) {
            const std::string_view name = trim(std::string_view(match).substr(0, equals));
            if (const std::optional<size_t> column = columnNamed(columns, name)) {
                std::string why;
                if (!search.addPattern(std::string_view(match).substr(equals + 1), *column, why)) {
                    error = "--match \"" + match + "\": invalid regular expression: " + why;
                    return std::nullopt;
                }
                patterns.push_back(match);
                continue;
            }
            if (columnNamed(logic.allFields(), name)) {
                error = "--match \"" + match + "\": the field \"" + std::string(name) +
                        "\" is not among the columns written (--fields)";
                return std::nullopt;
            }
        }
        const size_t colon = match.find(':');
        if (colon != std::string::npos) {
            const std::string_view name = trim(std::string_view(match).substr(0, colon));
            if (!columnNamed(columns, name) && columnNamed(logic.allFields(), name)) {
                error = "--match \"" + match + "\": the field \"" + std::string(name) +
                        "\" is not among the columns written (--fields)";
                return std::nullopt;
            }
        }
        search.addQuery(match, columns);
    }
    return search;
}

}  // namespace

std::string ExportCommand::usage() {
    std::string out = std::string("Usage: zentrova-export ") + kSynopsis + "\n\n" + kDescription + "\n\n";
    for (const OptionRow& row : optionRows()) {
        if (row.group) out += std::string(row.group) + ":\n";
        std::string name = row.shortName ? std::string("  -") + row.shortName + ", " : std::string(6, ' ');
        name += std::string("--") + row.longName;
        if (row.argument) name += std::string(" ") + row.argument;
        if (name.size() >= kHelpColumn) {
            out += name + "\n";
            name.clear();
        }
        for (std::string_view line : lines(row.help)) {
            name.resize(kHelpColumn, ' ');
            out += name + std::string(line) + "\n";
            name.clear();
        }
    }
    // The statuses run on as one paragraph, broken only between two of them.
    std::string line = "Exit status:";
    out += "\n";
    for (const ExitRow& row : kExitRows) {
        const std::string item =
            std::to_string(row.status) + " " + row.meaning + (&row == std::end(kExitRows) - 1 ? "." : ";");
        if (line.size() + 1 + item.size() > kHelpWidth) {
            out += line + "\n";
            line = item;
        } else {
            line += " " + item;
        }
    }
    out += line + "\n";
    // The note on signals is its own paragraph, wrapped like the statuses.
    line.clear();
    for (std::string_view word : words(kSignalNote)) {
        if (!line.empty() && line.size() + 1 + word.size() > kHelpWidth) {
            out += line + "\n";
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    return out + line + "\n";
}

std::string ExportCommand::manPage() {
    std::string out =
        ".TH ZENTROVA\\-EXPORT 1 \"\" \"zentrova\\-export " ZENTROVA_VERSION "\" \"User Commands\"\n";
    out += ".SH NAME\nzentrova\\-export \\- write the events of calendar files as CSV, Excel or JSON\n";
    out += ".SH SYNOPSIS\n.B zentrova\\-export\n" + roff(kSynopsis) + "\n";
    out += ".SH DESCRIPTION\n" + roff(joinedLines(kDescription)) + "\n";
    out += ".SH OPTIONS\n";
    for (const OptionRow& row : optionRows()) {
        if (row.group) out += ".SS " + std::string(row.group) + "\n";
        out += ".TP\n";
        if (row.shortName) out += std::string("\\fB\\-") + row.shortName + "\\fR, ";
        out += "\\fB\\-\\-" + roff(row.longName) + "\\fR";
        if (row.argument) out += " \\fI" + roff(row.argument) + "\\fR";
        out += "\n" + roff(joinedLines(row.help)) + "\n";
    }
    out += ".SH \"EXIT STATUS\"\n";
    for (const ExitRow& row : kExitRows) {
        out += ".TP\n.B " + std::to_string(row.status) + "\n" + roff(row.meaning) + "\n";
    }
    out += ".PP\n" + roff(kSignalNote) + "\n";
    out +=
        ".SH EXAMPLES\n"
        "Every event of two calendars as CSV:\n.PP\n.RS\n.nf\n"
        "zentrova\\-export \\-o events.csv work.ics home.ics\n.fi\n.RE\n.PP\n"
        "One calendar, the last 30 days, all fields, raw values, as an Excel workbook:\n.PP\n.RS\n.nf\n"
        "zentrova\\-export \\-\\-calendars Work \\-\\-timeframe \"Last 30 Days\" \\-\\-fields all \\-\\-raw "
        "\\-o work.xlsx work.ics\n.fi\n.RE\n.PP\n"
        "A subscription link, and the calendars of a CalDAV server with the password from standard input:\n"
        ".PP\n.RS\n.nf\n"
        "zentrova\\-export \\-o team.csv webcal://example.org/team/basic.ics\n"
        "printf '%s\\en' \"$PASSWORD\" | zentrova\\-export \\-\\-caldav https://dav.example.org/ "
        "\\-\\-user alice \\-\\-password\\-stdin \\-o all.csv\n.fi\n.RE\n"
        ".SH \"SEE ALSO\"\n.BR zentrova (1),\nthe desktop program.\n";
    return out;
}

std::optional<ExportOptions> ExportCommand::parseArguments(int argc, char** argv, std::string& error) {
    static const std::vector<option> longOptions = [] {
        std::vector<option> table;
        for (const OptionRow& row : optionRows())
            table.push_back({row.longName, row.argument ? required_argument : no_argument, nullptr, row.id});
        table.push_back({nullptr, 0, nullptr, 0});
        return table;
    }();
    // The leading ':' makes a missing value its own answer instead of an unknown option.
    static const std::string shortOptions = [] {
        std::string letters = ":";
        for (const OptionRow& row : optionRows()) {
            if (!row.shortName) continue;
            letters += row.shortName;
            if (row.argument) letters += ':';
        }
        return letters;
    }();
    ExportOptions o;
    // The settings' words, read once every option is known (so the first bad one is the one reported).
    std::optional<std::string> format, delimiter, lineTerminator, encoding, formulaProtection, excelDates,
        json, jsonEmpty, summary, summarySheet, measure, allDayHours, overlaps, leaveOut, rows, csvPreset,
        weekStart, round, groupPattern;
    bool bom = false;
    bool decimalComma = false;
    bool outputGiven = false;
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
        const std::string arg = optarg ? optarg : "";
        switch (c) {
            case 'o':
                // Two outputs are a slip, not a choice: the run would write only one of them.
                if (outputGiven) {
                    error = "only one output may be given (-o " + o.output + ", then -o " + arg + ")";
                    return std::nullopt;
                }
                outputGiven = true;
                o.output = arg;
                break;
            case 'f':
                format = arg;
                break;
            case kCalendarStore:
                o.calendarStore = true;
                break;
            case kCalendars:
                o.calendars = splitList(arg);
                break;
            case kCaldav:
                o.caldav.push_back(arg);
                break;
            case kUser:
                o.user = arg;
                break;
            case kPasswordEnv:
                o.passwordEnv = arg;
                break;
            case kPasswordStdin:
                o.passwordStdin = true;
                break;
            case kFields:
                o.fields = arg;
                break;
            case kTimeframe:
                o.timeframe = arg;
                break;
            case kStart:
                o.start = arg;
                break;
            case kEnd:
                o.end = arg;
                break;
            case kNoAllDay:
                o.noAllDay = true;
                break;
            case kOnlyWithParticipants:
                o.onlyWithParticipants = true;
                break;
            case kExpandRecurrences:
                o.expandRecurrences = true;
                break;
            case kRows:
                rows = arg;
                break;
            case kStrictFields:
                o.strictFields = true;
                break;
            case kRaw:
                o.raw = true;
                break;
            case kMergeDuplicates:
                o.mergeDuplicates = true;
                break;
            case kMatch:
                o.matches.push_back(arg);
                break;
            case kCsvPreset:
                csvPreset = arg;
                break;
            case kBom:
                bom = true;
                break;
            case kDecimalComma:
                decimalComma = true;
                break;
            case kDelimiter:
                delimiter = arg;
                break;
            case kLineTerminator:
                lineTerminator = arg;
                break;
            case kEncoding:
                encoding = arg;
                break;
            case kNoQuote:
                o.settings.csv.alwaysQuote = false;
                break;
            case kKeepLinebreaks:
                o.settings.csv.stripLinebreaks = false;
                break;
            case kFormulaProtection:
                formulaProtection = arg;
                break;
            case kExcelDates:
                excelDates = arg;
                break;
            case kJson:
                json = arg;
                break;
            case kJsonEmpty:
                jsonEmpty = arg;
                break;
            case kSummary:
                summary = arg;
                break;
            case kSummarySheet:
                summarySheet = arg;
                break;
            case kMeasure:
                measure = arg;
                break;
            case kAllDayHours:
                allDayHours = arg;
                break;
            case kOverlaps:
                overlaps = arg;
                break;
            case kLeaveOut:
                leaveOut = arg;
                break;
            case kWeekStart:
                weekStart = arg;
                break;
            case kRound:
                round = arg;
                break;
            case kGroupPattern:
                groupPattern = arg;
                break;
            case kListCalendars:
                o.listCalendars = true;
                break;
            case kListFields:
                o.listFields = true;
                break;
            case kReport:
                o.report = arg;
                break;
            case 'v':
                o.verbose = true;
                break;
            case kProgress:
                o.progress = true;
                break;
            case 'h':
                o.help = true;
                break;
            case kVersion:
                o.version = true;
                break;
            case ':':
                error = std::string("option ") + argv[optind - 1] + " needs a value";
                return std::nullopt;
            default:
                error = std::string("unknown option ") + argv[optind - 1];
                return std::nullopt;
        }
    }
    for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);
    if (o.help || o.version) return o;

    ExportFormat chosenFormat{};
    CsvOptions& csv = o.settings.csv;
    const CsvOptions csvDefaults;
    // The preset first, so that the CSV options given beside it take precedence.
    if (csvPreset) {
        if (!asciiIEquals(*csvPreset, "spreadsheet")) {
            error = "--csv-preset must be one of: spreadsheet";
            return std::nullopt;
        }
        csv = spreadsheetCsvOptions(numericLocaleFromEnvironment(), csv);
    }
    if (bom) csv.byteOrderMark = true;
    if (decimalComma) csv.decimalComma = true;
    if (!readChoice(kFormatChoices, format, std::optional<ExportFormat>(), "format", chosenFormat, error) ||
        !readChoice(kRowChoices, rows, std::optional(false), "rows", o.attendeeRows, error) ||
        !readChoice(kDelimiterChoices, delimiter, std::optional(csvDefaults.delimiter), "delimiter",
                    csv.delimiter, error) ||
        !readChoice(kLineTerminatorChoices, lineTerminator, std::optional(csvDefaults.lineTerminator),
                    "line-terminator", csv.lineTerminator, error) ||
        !readChoice(kOnOff, formulaProtection, std::optional(csvDefaults.protectFormulas),
                    "formula-protection", csv.protectFormulas, error) ||
        !readChoice(kDateRepresentationChoices, excelDates, std::optional(ExcelOptions{}.dateRepresentation),
                    "excel-dates", o.settings.excel.dateRepresentation, error) ||
        !readChoice(kJsonStyleChoices, json, std::optional(JsonOptions{}.style), "json",
                    o.settings.json.style, error) ||
        !readChoice(kJsonEmptyValueChoices, jsonEmpty, std::optional(JsonOptions{}.emptyValues), "json-empty",
                    o.settings.json.emptyValues, error)) {
        return std::nullopt;
    }
    if (format) o.format = chosenFormat;
    if (encoding) {
        const auto named = encodingNamed(*encoding);
        if (!named) {
            error = "unknown encoding \"" + *encoding + "\"";
            return std::nullopt;
        }
        csv.encoding = *named;
    }
    if (!readSummaryOptions(summary, summarySheet, measure, allDayHours, overlaps, leaveOut, o, error) ||
        !readSummaryRules(weekStart, round, groupPattern, o, error))
        return std::nullopt;
    // A mark asked for by name that the encoding cannot carry would be silently left out.
    if (bom && !takesByteOrderMark(csv.encoding)) {
        error = "--bom needs a UTF encoding (\"Unicode UTF-8\" or \"Unicode UTF-16\")";
        return std::nullopt;
    }
    if (o.calendars && o.calendars->empty()) {
        error = "--calendars needs at least one calendar name";
        return std::nullopt;
    }
    if (o.fields != "common" && o.fields != "all" && splitList(o.fields).empty()) {
        error = "--fields needs common, all or at least one field key";
        return std::nullopt;
    }
    if (o.timeframe) {
        const auto& frames = WorkSession::kTimeframes;
        if (std::find(frames.begin(), frames.end(), *o.timeframe) == frames.end()) {
            error = "unknown time frame \"" + *o.timeframe + "\"";
            return std::nullopt;
        }
    }
    int64_t y;
    int m, d;
    if ((o.start && !parseDay(*o.start, y, m, d)) || (o.end && !parseDay(*o.end, y, m, d))) {
        error = "dates are written YYYY-MM-DD and must exist";
        return std::nullopt;
    }
    // Both are YYYY-MM-DD, so the texts compare as the days do.
    if (o.start && o.end && *o.start > *o.end) {
        error = "--start " + *o.start + " is after --end " + *o.end;
        return std::nullopt;
    }
    for (const std::string& link : o.caldav) {
        if (!normalizeLink(link, error)) {
            error = "--caldav " + maskedLink(link) + ": " + error;
            return std::nullopt;
        }
    }
    for (const std::string& input : o.inputs) {
        if (looksLikeLink(input) && !normalizeLink(input, error)) {
            error = maskedLink(input) + ": " + error;
            return std::nullopt;
        }
    }
    if (o.passwordEnv && o.passwordStdin) {
        error = "--password-env and --password-stdin cannot both be given";
        return std::nullopt;
    }
    if ((o.passwordEnv || o.passwordStdin) && !o.user) {
        error = "a password needs --user";
        return std::nullopt;
    }
    if (o.passwordStdin && std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end()) {
        error = "standard input cannot give both the password and a calendar";
        return std::nullopt;
    }
    if (o.report && *o.report == "-" && o.output == "-") {
        error = "--report - and -o - cannot both write to standard output";
        return std::nullopt;
    }
    if (o.inputs.empty() && !o.calendarStore && o.caldav.empty()) {
        error = "no calendar file given";
        return std::nullopt;
    }
    if (o.output.empty() && !o.listCalendars && !o.listFields) {
        error = "no output given (-o PATH, or -o - for standard output)";
        return std::nullopt;
    }
    return o;
}

int ExportCommand::run(const ExportOptions& o) {
    if (o.help) {
        std::cout << usage();
        return kExitOk;
    }
    if (o.version) {
        std::cout << "zentrova-export " << ZENTROVA_VERSION << "\n";
        return kExitOk;
    }
    if (o.verbose) {
        setLogSink([](std::string_view line) {
            std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
            std::cerr << std::endl;
        });
    } else {
        setLogSink([](std::string_view) {});
    }
    if (const auto input = inputThatIsOutput(o)) {
        std::cerr << "zentrova-export: the output \"" << o.output << "\" is the input file \"" << *input
                  << "\"; choose another output\n";
        return kExitUsage;
    }
    if (const auto other = fileThatIsReport(o)) {
        std::cerr << "zentrova-export: the report \"" << *o.report << "\" is " << *other
                  << "; choose another report file\n";
        return kExitUsage;
    }
    removeTemporaryFilesOnSignals();

    // 1. The workspace and its view at their initial values.
    WorkSession session;
    Workspace& logic = session.workspace();
    // Only the last rebuild's rows are written; the ones in between would be built for nobody.
    session.buildsGridRows = false;

    // 2. Import the files in the order given; the import ends with a rebuild.
    if (o.progress) {
        logic.observeImportProgress(
            [](const std::string& text) { std::cerr << CommandLineContext::oneLine(text) << std::endl; });
    }
    Credentials credentials;
    if (o.user) credentials.user = *o.user;
    if (o.passwordEnv) {
        const char* value = std::getenv(o.passwordEnv->c_str());
        if (!value) {
            std::cerr << "zentrova-export: the environment variable " << *o.passwordEnv << " is not set\n";
            return kExitUsage;
        }
        credentials.password = value;
    } else if (o.passwordStdin) {
        std::getline(std::cin, credentials.password);
        if (!credentials.password.empty() && credentials.password.back() == '\r')
            credentials.password.pop_back();
    }
    // As the window's card does, say when a link travels without encryption: the calendar can be read and
    // changed on the way, with or without a password.
    {
        std::vector<std::string> addresses = o.caldav;
        for (const std::string& input : o.inputs)
            if (looksLikeLink(input)) addresses.push_back(input);
        for (const std::string& address : addresses) {
            if (isPlainHttp(address))
                std::cerr << "zentrova-export: warning: " << maskedLink(address)
                          << " is not encrypted (http://): the connection is not private\n";
        }
    }
    CurlFetcher fetcher;
    // The window's link import: the same look at each server, the same texts, the same reader.
    LinkImport links(fetcher, credentials);
    std::vector<PickedFile> sources = argumentSources(o.inputs);
    bool calendarsRefused = false;
    std::vector<std::string> discoveredNames;
    // The calendars of each server follow the files, one source per calendar, in the server's order.
    if (!o.caldav.empty()) {
        InstantRange range = defaultCalendarRange(logic.clock().now());
        int64_t y;
        int m, d;
        if (o.start && parseDay(*o.start, y, m, d)) range.start = fromLocalCivil({y, m, d, 0, 0, 0, 0});
        if (o.end && parseDay(*o.end, y, m, d)) range.end = fromLocalCivil({y, m, d, 23, 59, 59, 999999});
        std::vector<CalDavCalendar> found;
        for (const std::string& typed : o.caldav) {
            std::string error;
            const std::string url = normalizeLink(typed, error).value_or(typed);
            // --caldav names a server: it is not asked first whether it is one.
            LinkProbe probe = LinkImport::probe(fetcher, url, credentials, false);
            if (probe.kind == LinkProbe::Kind::Failed) {
                std::cerr << "zentrova-export: " << CommandLineContext::oneLine(probe.error) << "\n";
                return kExitUnreadableInput;
            }
            if (probe.kind == LinkProbe::Kind::Link) {
                // --caldav asks for a server's calendars: one event's address is refused, not read, so that
                // a script is told it named the wrong thing (the window reads it as the link it is).
                std::cerr << "zentrova-export: " << probe.error << "\n";
                return kExitUnreadableInput;
            }
            // A calendar the server puts on another server is not read: the password stays here.
            if (probe.calendars.empty()) {
                std::istringstream lines(LinkImport::noCalendarsText(url, probe.refused));
                for (std::string line; std::getline(lines, line);)
                    std::cerr << "zentrova-export: " << line << "\n";
            } else {
                for (const std::string& text : probe.refused)
                    std::cerr << "zentrova-export: " << text << "\n";
            }
            calendarsRefused = calendarsRefused || !probe.refused.empty();
            found.insert(found.end(), probe.calendars.begin(), probe.calendars.end());
        }
        if (o.calendars) {
            for (const auto& name : *o.calendars) {
                const bool known = std::any_of(found.begin(), found.end(), [&name](const CalDavCalendar& c) {
                    return c.displayName == name;
                });
                // A name may also be one of the files' calendars; it is checked with them after the import.
                if (!known && sources.empty()) {
                    std::cerr << "zentrova-export: unknown calendar \"" << name
                              << "\". Calendars on the server:";
                    for (const CalDavCalendar& c : found) std::cerr << "\n  " << c.displayName;
                    std::cerr << "\n";
                    return kExitUsage;
                }
            }
        }
        for (const CalDavCalendar& calendar : found) {
            if (o.calendars && std::find(o.calendars->begin(), o.calendars->end(), calendar.displayName) ==
                                   o.calendars->end())
                continue;
            // Listing names needs discovery alone, not every calendar's events.
            if (o.listCalendars) {
                discoveredNames.push_back(calendar.displayName);
                continue;
            }
            links.addCalendar(calendar, range.start, range.end);
        }
        sources.insert(sources.end(), links.sources().begin(), links.sources().end());
    }
    const size_t inputCount = sources.size();
    PosixFileReader files;
    InputReader reader(files, links.reader());
    InlineWorker worker;
    QuietFeedback quiet;
    IcsImportResult imported;
    session.importFromIcsFiles(std::move(sources), reader, worker, quiet,
                               [&imported](IcsImportResult r) { imported = std::move(r); });
    for (const auto& failure : imported.failures) {
        std::cerr << "zentrova-export: cannot read " << maskedLink(failure.path) << ": " << failure.reason
                  << "\n";
    }
    for (const auto& file : imported.notUtf8Files) {
        std::cerr << "zentrova-export: read "
                  << (file.path == "/dev/stdin" ? "standard input" : maskedLink(file.path)) << " as "
                  << file.reason << "\n";
    }
    for (const auto& path : imported.emptyFiles) {
        std::cerr << "zentrova-export: no events in "
                  << (path == "/dev/stdin" ? "standard input" : maskedLink(path)) << "\n";
    }
    ImportReport filesReport = logic.lastImportReport();
    const bool someUnreadable = !imported.failures.empty() || calendarsRefused;
    if (someUnreadable && imported.failures.size() == inputCount && discoveredNames.empty() &&
        !o.calendarStore)
        return kExitUnreadableInput;

    // 3. The desktop calendar store, after the files, through the same source and workspace path as the
    // app's "Import from Calendar App" (read on this thread: there is no screen to keep responsive).
    if (o.calendarStore) {
        StoreCalendarSource source(DesktopCalendarStore::opener(), worker);
        CommandLineImportFeedback feedback;
        session.importFromCalendarStore(source, feedback);
        if (feedback.failed) return kExitUnreadableInput;
    }

    // What the imports repaired, set aside or guessed: a line whenever there is any, the whole on request.
    ImportReport report = std::move(filesReport);
    if (o.calendarStore) {
        for (const SourceReport& source : logic.lastImportReport().sources) report.sources.push_back(source);
    }
    if (report.worthTelling()) std::cerr << "zentrova-export: " << report.summary() << "\n";
    for (const SourceReport& source : report.sources) {
        for (const auto& rule : source.file.ignoredRules)
            std::cerr << "zentrova-export: " << source.name << ": rule not applied: " << ignoredRuleText(rule)
                      << "\n";
    }
    // The report comes after the table, so that a report that cannot be written never costs the table.
    const auto withReport = [&o, &report](int status) {
        if (!o.report) return status;
        const std::string json = report.json();
        if (*o.report == "-") {
            std::cout << json << std::flush;
            return status;
        }
        std::string why;
        if (!writeReportFile(*o.report, json, why)) {
            std::cerr << "zentrova-export: cannot write the report to " << *o.report << ": " << why << "\n";
            if (status == kExitOk || status == kExitUnreadableInput) status = kExitWriteFailed;
        }
        return status;
    };

    // Attendee rows bring their fields, which the field list may name and --list-fields shows; switched on
    // after the imports, as in the window, so that those fields start selected.
    WorkspaceChoices choices = logic.choices();
    if (o.attendeeRows) {
        choices.rows.oneRowPerAttendee = true;
        session.apply(choices);
        choices = logic.choices();
    }

    if (o.listCalendars) {
        OrderedSet<std::string> names = logic.allCalendars();
        for (const std::string& name : discoveredNames) names.insert(name);
        for (const auto& name : names) std::cout << name << "\n";
        return withReport(someUnreadable ? kExitUnreadableInput : kExitOk);
    }
    if (o.listFields) {
        for (FieldKey key : logic.allFields()) std::cout << key.text() << "\t" << displayName(key) << "\n";
        return withReport(someUnreadable ? kExitUnreadableInput : kExitOk);
    }

    // 4. Options, in order: calendars, fields, time frame, filter and format options, writer settings,
    // gathered into one set of choices and applied with one rebuild (expansion rebuilds once before the
    // fields, for the fields it brings). Calendar and field names are checked against
    // what the inputs hold; inputs that hold nothing end with their own status (nothing to export), not
    // with an unknown name.
    const bool anythingImported = !logic.importedEvents().empty();
    if (o.calendars && anythingImported) {
        for (const auto& name : *o.calendars) {
            if (!logic.allCalendars().contains(name)) {
                std::cerr << "zentrova-export: unknown calendar \"" << name << "\". Known calendars:";
                for (const auto& known : logic.allCalendars()) std::cerr << "\n  " << known;
                std::cerr << "\n";
                return withReport(kExitUsage);
            }
        }
        choices.calendars.clear();
        for (const auto& name : *o.calendars) choices.calendars.insert(name);
    }
    // Occurrences bring fields of their own ("recurrence-id"), which the field list may name: the chosen
    // calendars' series are expanded before the fields are chosen.
    if (o.expandRecurrences) {
        choices.rows.expandRecurringEvents = true;
        session.apply(choices);
        choices = logic.choices();
    }
    if (o.fields == "all") {
        logic.selectAllFields();
        choices.fields = logic.selectedFields();
    } else if (o.fields != "common" && anythingImported) {
        // Every named field is a column, also where no input has it, so that a batch of files gives one
        // column set; only a name that is no field at all is worth a word.
        std::vector<FieldKey> columns;
        for (const auto& key : splitList(o.fields)) {
            const FieldKey k = FieldKey::lookup(key);
            const bool present = k.valid() && std::find(logic.allFields().begin(), logic.allFields().end(),
                                                        k) != logic.allFields().end();
            if (!present && !isCatalogued(key)) {
                if (o.strictFields) {
                    std::cerr << "zentrova-export: unknown field \"" << key
                              << "\" (--list-fields shows the known ones)\n";
                    return withReport(kExitUsage);
                }
                std::cerr << "zentrova-export: unknown field \"" << key
                          << "\" (--list-fields shows the known ones); its column stays empty\n";
            }
            columns.push_back(FieldKey::intern(key));
        }
        choices.fixedColumns = columns;
        choices.fields.clear();
        for (FieldKey k : columns) choices.fields.push_back(k);
    }
    if (o.timeframe)
        std::tie(choices.rows.startDate, choices.rows.endDate) = session.quickRange(*o.timeframe);
    int64_t y;
    int m, d;
    if (o.start && parseDay(*o.start, y, m, d)) choices.rows.startDate = WorkSession::dayStart(y, m, d);
    if (o.end && parseDay(*o.end, y, m, d)) choices.rows.endDate = WorkSession::dayEnd(y, m, d);
    // The window filters only with both sides set; a side the user left out is open.
    if (o.start || o.end) {
        if (!choices.rows.startDate) choices.rows.startDate = std::numeric_limits<int64_t>::min();
        if (!choices.rows.endDate) choices.rows.endDate = std::numeric_limits<int64_t>::max();
    }
    if (o.noAllDay) choices.rows.includeAllDayEvents = false;
    if (o.onlyWithParticipants) choices.rows.onlyEventsWithParticipants = true;
    if (o.raw) choices.formatOutput = false;
    if (o.mergeDuplicates) choices.rows.mergeDuplicates = true;
    choices.exportSettings = o.settings;
    choices.exportSettings.format = o.format.value_or(formatForOutput(o.output));

    // 5. Rebuild once and export what the grid would show.
    session.buildsGridRows = true;
    session.apply(std::move(choices));
    if (!session.tableRefusal.empty()) {
        std::cerr << "zentrova-export: " << session.tableRefusal << "\n";
        return withReport(kExitWriteFailed);
    }
    if (!o.matches.empty()) {
        std::string error;
        std::vector<std::string> patterns;
        std::optional<RowSearch> search =
            searchOfMatches(o.matches, *session.snapshot()->rows, logic, patterns, error);
        if (!search) {
            std::cerr << "zentrova-export: " << error << "\n";
            return withReport(kExitUsage);
        }
        try {
            session.setExtraSearch(std::move(*search));
        } catch (const SearchTooLongError& e) {
            std::cerr << "zentrova-export: --match \"" << patterns.at(e.pattern) << "\": " << e.what()
                      << "\n";
            return withReport(kExitUsage);
        }
    }
    // Standard output is an open descriptor, written straight through (an XLSX by way of a scratch file).
    CommandLineContext context(o.output == "-" ? "/dev/stdout" : o.output, o.progress);
    if (o.summary || o.summarySheet) {
        const std::shared_ptr<const GridRows> rows = session.snapshot()->rows;
        // The summary counts what lies inside the time frame: also the events that began before it.
        SummaryOptions summaryOptions = o.summaryOptions;
        std::tie(summaryOptions.clipFrom, summaryOptions.clipUntil) = logic.summaryFrame();
        std::shared_ptr<const SummaryTable> table;
        try {
            table = std::make_shared<const SummaryTable>(
                SummaryBuilder::build(*session.snapshot()->summaryRows(), summaryOptions));
        } catch (const std::bad_alloc&) {
            std::cerr << "zentrova-export: not enough memory to compute the summary; choose a longer period, "
                         "fewer groups or a shorter time frame\n";
            return kExitWriteFailed;
        }
        for (std::string note : table->notes) {
            // The window's words name its check box; here the option does that.
            const std::string_view windowWords = "turn on \"Expand recurring events\"";
            if (const size_t at = note.find(windowWords); at != std::string::npos)
                note.replace(at, windowWords.size(), "use --expand-recurrences");
            std::cerr << "zentrova-export: " << note << "\n";
        }
        if (o.summary) {
            logic.exportSummaryToFile(context, context, worker, table);
        } else {
            logic.exportToFile(context, context, worker, rows, {}, table);
        }
    } else {
        logic.exportToFile(context, context, worker, session.snapshot()->rows);
    }
    // Cut series are still exported; say so, as the window does.
    if (const std::string notice = logic.occurrenceCapNotice(); !notice.empty())
        std::cerr << "zentrova-export: " << notice << "\n";

    int status = someUnreadable ? kExitUnreadableInput : kExitOk;
    if (context.noData) {
        std::cerr << "No events to export.\n";
        status = kExitNothingToExport;
    } else if (context.error) {
        std::cerr << *context.error << "\n";
        status = kExitWriteFailed;
    }
    status = withReport(status);
    // The file is written and closed: handing the records back one by one would only delay the exit (a big
    // calendar's records take tens of milliseconds to free). Sanitizer builds go the long way, so that they
    // still see every leak.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !ZENTROVA_HAS_SANITIZER
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}

}  // namespace zentrova
