/*
 * Renders one table of command-line options as two texts, the --help output and a troff manual
 * page. optionRows() builds the table on its first call, taking lists of values and their defaults
 * from the settings' own tables and from default-constructed settings. usage() and manPage() then
 * walk the same rows, exit statuses and description: usage() keeps the line breaks in the texts
 * and lines descriptions up in a column, while manPage() joins the lines and escapes them for
 * troff to fill. The text helpers in between hold no state, and neither renderer has to run before
 * the other.
 */
#include "cli_options.h"

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_command.h"
#include "zentrova/export_options.h"
#include "zentrova/workspace.h"

#ifndef ZENTROVA_VERSION
// Fallback when the build defines no version. It must be a string literal, because manPage() joins
// it to its neighbours by literal concatenation.
#define ZENTROVA_VERSION "0"
#endif

namespace zentrova {

namespace cli {

namespace {

// --help's layout: descriptions start in this column; a longer option name puts its text on the next line.
constexpr size_t kHelpColumn = 29;
// Width of a whole line, which leaves 110 - 29 = 81 characters for a description. Only
// encodingList() and the closing paragraphs of usage() wrap by it; other descriptions print with
// the breaks written in them, so a longer text must bring its own '\n'.
constexpr size_t kHelpWidth = 110;

// "comma (default), semicolon or tab", with a row's note in the brackets.
template <class Rows, class Value>
std::string choiceWords(const Rows& rows, std::optional<Value> defaultValue) {
    // An empty defaultValue keeps the table's order and marks nothing; otherwise the default moves
    // to the front, so the text starts with it.
    const auto ordered = inCommandLineOrder(rows, defaultValue);
    std::string out;
    for (size_t i = 0; i < ordered.size(); ++i) {
        const auto& row = *ordered[i];
        // The last of several choices is joined with "or": three give "a, b or c", two give "a or
        // b".
        if (i > 0) out += i + 1 == ordered.size() ? " or " : ", ";
        out += row.cliName;
        std::string note;
        // Rows whose type has no cliNote skip this at compile time and keep an empty note, so one
        // template serves both kinds of table.
        if constexpr (requires { row.cliNote; }) note = row.cliNote;
        if (defaultValue && row.value == *defaultValue) {
            out += note.empty() ? " (default)" : " (default: " + note + ")";
        } else if (!note.empty()) {
            out += " (" + note + ")";
        }
    }
    return out;
}

// The encodings as --help names them: quoted labels, a run of numbered ones shortened to its ends, wrapped
// to the help's width after `start`.
std::string encodingList(std::string start) {
    // Splits off the trailing digits: "Windows-1250" gives "Windows-" and "1250". A label that
    // does not end in a digit gives an empty number. For a label of digits alone find_last_not_of
    // returns npos, and npos + 1 wraps to 0, which makes the stem empty.
    const auto numbered = [](std::string_view label) {
        const size_t stem = label.find_last_not_of("0123456789") + 1;
        return std::pair{label.substr(0, stem), label.substr(stem)};
    };
    // With the default in front, it may open a shortened run but is not lost inside one.
    const auto ordered = inCommandLineOrder(kEncodingChoices, std::optional(CsvOptions{}.encoding));
    std::vector<std::string> items;
    for (size_t i = 0; i < ordered.size(); ++i) {
        std::string item = "\"" + std::string(ordered[i]->label) + "\"";
        if (ordered[i]->value == CsvOptions{}.encoding) item += " (default)";
        // Three or more labels that count up ("Windows-1250", "Windows-1251", ...) read "first" ... "last".
        size_t last = i;
        const auto [stem, number] = numbered(ordered[i]->label);
        // Extends the run while the next label has the same stem and the next number, counted from
        // the first label: with 1250 at i, the label at i + 2 must end in 1252. A gap, another
        // stem, a missing number or the end of the list stops it.
        while (!number.empty() && last + 1 < ordered.size()) {
            const auto [nextStem, nextNumber] = numbered(ordered[last + 1]->label);
            if (nextStem != stem || nextNumber.empty() ||
                std::stol(std::string(nextNumber)) != std::stol(std::string(number)) + long(last + 1 - i))
                break;
            ++last;
        }
        // A run of two is not shortened: i stays where it is, and the second label becomes an item
        // of its own in the next round.
        if (last >= i + 2) {
            item += " ... \"" + std::string(ordered[last]->label) + "\"";
            // The loop's ++i then goes on to the first label after the run.
            i = last;
        }
        items.push_back(std::move(item));
    }
    std::string out;
    std::string line = std::move(start);
    for (size_t i = 0; i < items.size(); ++i) {
        // The comma is part of the item, so it counts towards the width and cannot wrap onto the
        // next line alone.
        const std::string item = items[i] + (i + 1 < items.size() ? "," : "");
        // A line that ends in a space, like the opening "text encoding, e.g. ", takes the next
        // item at once, with no width check and no second space. Otherwise the item starts a new
        // line when the line, one space and the item come to more than 81 characters; exactly 81
        // still fits.
        if (!line.empty() && line.back() != ' ' && line.size() + 1 + item.size() > kHelpWidth - kHelpColumn) {
            out += line + "\n";
            line.clear();
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
        line += item;
    }
    // The last line carries no '\n', so the caller decides what follows it.
    return out + line;
}

// No choice is marked as the default here, because without --format the output's extension
// decides. The closing "else" names the format of a default-constructed ExportSettings.
std::string formatHelp() {
    std::string extensions;
    for (const FormatChoice& choice : kFormatChoices)
        extensions += (extensions.empty() ? "" : ", ") + std::string(choice.extension);
    return choiceWords(kFormatChoices, std::optional<ExportFormat>()) +
           "; default from the output's extension\n(" + extensions + "), else " +
           std::string(choiceFor(kFormatChoices, ExportSettings{}.format).cliName);
}

}  // namespace

// Built once, and the reference stays valid until the program exits. Row order is the order in
// both texts. A heading sits on the first row of its group, so a row inserted above it lands in
// the group before, and removing that row means moving the heading to the next. Options with a
// letter use it as their id; the others take LongOnly values from 256 up, which cannot collide
// with a letter.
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

namespace {

// Kept free of troff escapes, since usage() prints it as it stands and manPage() passes it through
// roff().
constexpr const char* kSynopsis = "[options] FILE.ics|URL...";
// The '\n' breaks shape --help, where this text is not wrapped; manPage() joins the lines again.
constexpr const char* kDescription =
    "Imports the calendar files in the order given, exactly as \"Import from File(s)\" does in the desktop "
    "program,\nand writes the rows its grid would show. \"-\" as a file reads standard input. An https://, "
    "webcal://\nor http:// link where a file goes is downloaded and read the same way.";

// A meaning has no final punctuation: usage() adds ";" or "." itself, and manPage() gives each
// status its own entry.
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
// Must stay free of '\n': words() splits at spaces only, and manPage() hands the text to roff()
// without joining lines first. The shell statuses are 128 plus the signal's number: 2 gives 130,
// 15 gives 143 and 13 gives 141.
constexpr const char* kSignalNote =
    "Interrupted (Ctrl-C, SIGTERM) or cut off by a closed pipe, the tool removes its temporary files and "
    "ends by "
    "that signal (status 130, 143, 141 in a shell).";

// The views point into text, which must outlive them. Repeated spaces give no empty words: in "a
// b" the second space is found at from itself, so nothing is pushed and the search moves on.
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

// Gives at least one view, an empty one for empty text, and usage() relies on that: an option with
// an empty description still gets its name printed. A trailing '\n' adds an empty last line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (true) {
        const size_t newline = text.find('\n');
        out.push_back(text.substr(0, newline));
        if (newline == std::string_view::npos) return out;
        text.remove_prefix(newline + 1);
    }
}

// Makes one line of a text broken for --help. roff() looks at the first character only, so text
// with line breaks has to pass through here before it.
std::string joinedLines(std::string_view text) {
    std::string out;
    for (std::string_view line : lines(text)) out += (out.empty() ? "" : " ") + std::string(line);
    return out;
}

// Text for troff: every hyphen a minus (options stay copyable), backslashes shown as such, and no line that
// troff would take for a request.
std::string roff(std::string_view text) {
    std::string out;
    // Copies into a new string in one pass, so that the backslashes added here are not escaped
    // again. The help's \w+ becomes \ew+, which troff shows as \w+ again.
    for (char c : text) {
        if (c == '-') {
            out += "\\-";
        } else if (c == '\\') {
            out += "\\e";
        } else {
            out += c;
        }
    }
    // troff takes a line that starts with a dot or an apostrophe as a request. The zero-width \&
    // in front prevents that and prints nothing: ".ics" becomes "\&.ics". It goes in after the
    // loop, which would have escaped its backslash.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

}  // namespace cli

using namespace cli;

// The description is printed as it stands, the options in two columns, and the exit statuses and
// the signal note as paragraphs over the full width.
std::string ExportCommand::usage() {
    std::string out = std::string("Usage: zentrova-export ") + kSynopsis + "\n\n" + kDescription + "\n\n";
    for (const OptionRow& row : optionRows()) {
        if (row.group) out += std::string(row.group) + ":\n";
        // Both forms are six characters long, so the long names line up whether or not there is a
        // letter.
        std::string name = row.shortName ? std::string("  -") + row.shortName + ", " : std::string(6, ' ');
        name += std::string("--") + row.longName;
        if (row.argument) name += std::string(" ") + row.argument;
        // At 29 characters no space would be left before the description, so the name gets its own
        // line: "--only-with-participants" with its indent is 30 long. A name of 28 still shares
        // the line, with one space between.
        if (name.size() >= kHelpColumn) {
            out += name + "\n";
            name.clear();
        }
        for (std::string_view line : lines(row.help)) {
            // Pads the name on the first round and, once it is cleared, makes a blank margin of 29
            // for the lines below. It cannot cut a name short, since longer ones were printed and
            // cleared above.
            name.resize(kHelpColumn, ' ');
            out += name + std::string(line) + "\n";
            name.clear();
        }
    }
    // The statuses run on as one paragraph, broken only between two of them.
    std::string line = "Exit status:";
    out += "\n";
    for (const ExitRow& row : kExitRows) {
        // The last row is recognised by its address, so the loop must bind row by reference; a
        // copy would never match and the list would end in ";".
        const std::string item =
            std::to_string(row.status) + " " + row.meaning + (&row == std::end(kExitRows) - 1 ? "." : ";");
        // An item is not split, so one longer than 110 characters would run over on a line of its
        // own.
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
    // Unlike the statuses, this paragraph may break at any space. The empty-line test keeps the
    // first word from printing a blank line and from getting a leading space.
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

// The literals here already hold troff escapes and must not go through roff(); text shared with
// --help is plain and does.
std::string ExportCommand::manPage() {
    std::string out =
        ".TH ZENTROVA\\-EXPORT 1 \"\" \"zentrova\\-export " ZENTROVA_VERSION "\" \"User Commands\"\n";
    out += ".SH NAME\nzentrova\\-export \\- write the events of calendar files as CSV, Excel or JSON\n";
    out += ".SH SYNOPSIS\n.B zentrova\\-export\n" + roff(kSynopsis) + "\n";
    // Joining comes before escaping, so that roff() sees the only line start there is.
    out += ".SH DESCRIPTION\n" + roff(joinedLines(kDescription)) + "\n";
    out += ".SH OPTIONS\n";
    for (const OptionRow& row : optionRows()) {
        if (row.group) out += ".SS " + std::string(row.group) + "\n";
        // .TP takes the next output line as the entry's label and what follows as its indented
        // text, so the option's forms and its argument must stay on one line.
        out += ".TP\n";
        if (row.shortName) out += std::string("\\fB\\-") + row.shortName + "\\fR, ";
        // For the first row the label reads \fB\-o\fR, \fB\-\-output\fR \fIPATH\fR: names in bold,
        // the argument in italics.
        out += "\\fB\\-\\-" + roff(row.longName) + "\\fR";
        if (row.argument) out += " \\fI" + roff(row.argument) + "\\fR";
        out += "\n" + roff(joinedLines(row.help)) + "\n";
    }
    out += ".SH \"EXIT STATUS\"\n";
    for (const ExitRow& row : kExitRows) {
        out += ".TP\n.B " + std::to_string(row.status) + "\n" + roff(row.meaning) + "\n";
    }
    out += ".PP\n" + roff(kSignalNote) + "\n";
    // .nf and .fi keep the commands' own line breaks, which troff would otherwise fill into a
    // paragraph. The \en in the printf line prints as \n.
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

}  // namespace zentrova
