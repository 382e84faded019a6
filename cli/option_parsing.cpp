/*
 * Turns the command line into one checked ExportOptions, or into an error text and no options. The
 * getopt_long loop stores plain options straight into the result and keeps the words of settings
 * aside in SettingWords, so one setting may depend on another wherever the two stand on the line.
 * Three passes follow: settings with the summary, then the rows' options, then the sources; the
 * first failure ends the parse. Later passes read what earlier ones stored, so their order
 * matters.
 */
#include "option_parsing.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <sstream>

#include "cli_options.h"
#include "export_command.h"
#include "zentrova/date_time.h"
#include "zentrova/export_options.h"
#include "zentrova/guarded_regex.h"
#include "zentrova/link_address.h"
#include "zentrova/summary_options.h"
#include "zentrova/text_util.h"
#include "zentrova/work_session.h"

namespace zentrova {

namespace cli {

// Items are trimmed and blank ones dropped, so " week, ,calendar" gives week and calendar, while
// "" and "," give an empty list. Callers test for that empty list to refuse a value without
// content. Order and duplicates are kept.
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

namespace {

// The result keeps its dot: "Plan.XLSX" gives ".xlsx", and a name without a dot gives an empty
// text.
std::string lowerExtension(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return asciiLower(ext);
}

}  // namespace

// The shape is checked before any conversion, because stoi and stoll would accept a sign or
// leading blanks and throw on letters. "2024-02-30" has the right shape, so only isValidCivil can
// judge it. The three results are already written when that last check runs; use them only if the
// function returns true.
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

// The format from the output's extension, as --help describes it.
ExportFormat formatForOutput(const std::string& output) {
    // The comparison is exact, with the dot and in lower case, so the table's extensions must be
    // written that way. If two choices shared an extension, the first in the table would win.
    const std::string ext = output == "-" ? "" : lowerExtension(output);
    for (const FormatChoice& choice : kFormatChoices) {
        if (ext == choice.extension) return choice.value;
    }
    // An extension the table does not list is no error here; the export settings' default format
    // is taken.
    return ExportSettings{}.format;
}

namespace {

// The command line's on/off words; a table like the export settings' own.
constexpr std::array<Choice<bool>, 2> kOnOff = {{{true, "On", "on"}, {false, "Off", "off"}}};

// Reads a setting's word; on an unknown one says which words there are.
template <class Rows, class Value>
bool readChoice(const Rows& rows, const std::optional<std::string>& given, std::optional<Value> defaultValue,
                const char* option, Value& into, std::string& error) {
    // An absent option succeeds and leaves `into` untouched, so a default or a preset's value
    // stays in force.
    if (!given) return true;
    if (const auto value = choiceNamed(rows, *given)) {
        into = *value;
        return true;
    }
    // The default value serves only this message, where it is passed on for the order of the
    // words; it is never stored in `into`.
    error = std::string("--") + option + " must be one of:";
    for (const auto* row : inCommandLineOrder(rows, defaultValue)) error += " " + std::string(row->cliName);
    return false;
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
    // Blank items are already gone, so "week,,calendar" counts as two names and "," as none.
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
    // The parsed values are compared, not the texts, so two spellings that parse to one dimension
    // are caught as well.
    if (dimensions.size() == 2 && dimensions[0] == dimensions[1]) {
        error = std::string("--") + option + " takes two different dimensions";
        return false;
    }
    // Nothing is stored until every name has passed. "week,calendar" groups by week and then by
    // calendar; "week" alone clears thenBy instead of leaving an earlier value there.
    into.groupBy = dimensions[0];
    into.thenBy = dimensions.size() == 2 ? std::optional(dimensions[1]) : std::nullopt;
    return true;
}

// The summary's options; the rules apply to --summary and --summary-sheet alike.
bool readSummaryOptions(const std::optional<std::string>& summary, const std::optional<std::string>& sheet,
                        const std::optional<std::string>& measure,
                        const std::optional<std::string>& allDayHours,
                        const std::optional<std::string>& overlaps,
                        const std::optional<std::string>& leaveOut, ExportOptions& o, std::string& error) {
    SummaryOptions& s = o.summaryOptions;
    // Both forms fill the same SummaryOptions, so with both given the second would overwrite the
    // dimensions of the first.
    if (summary && sheet) {
        error =
            "--summary and --summary-sheet exclude each other (a summary file, or rows with a summary sheet)";
        return false;
    }
    if (summary && !readDimensions(*summary, "summary", s, error)) return false;
    if (sheet && !readDimensions(*sheet, "summary-sheet", s, error)) return false;
    // readSummaryRules reads these two flags as well, so they must be set before it is called.
    o.summary = summary.has_value();
    o.summarySheet = sheet.has_value();
    // Without a summary these options would change nothing in the result, so they are refused
    // rather than ignored.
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
        // The -1 stays for any text that is not one or two digits, so the single range test below
        // refuses bad text and bad numbers alike. "7" and "07" give 7 and "24" passes; "25" is
        // converted and refused, while "-1" and "100" are never converted.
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
        // A given list replaces the defaults instead of adding to them: with "free", only
        // leaveOutFree ends up true, and with "none" all three stay false.
        s.leaveOutFree = s.leaveOutCancelled = s.leaveOutDeclined = false;
        const std::vector<std::string> items = splitList(*leaveOut);
        if (items.empty()) {
            error = "--leave-out takes free, cancelled, declined or none";
            return false;
        }
        // "none" is accepted only as the single item, so "none,free" fails whichever way round it
        // is written. The flags may be partly set when a later word fails; the parse then returns
        // no options.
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
    // A format given with -f outranks the extension: "-f excel -o plan.csv" passes, and "-f csv -o
    // plan.xlsx" fails. This needs o.format to be stored already, which readSettingWords does
    // before it calls this function.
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
        // from_chars must consume the whole text: "15min" stops at the "m" and is refused, and an
        // empty text fails to parse. A number that parses must still be one of kRoundingSteps.
        int minutes = 0;
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), minutes);
        if (failure != std::errc() || end != text.data() + text.size() ||
            std::find(kRoundingSteps.begin(), kRoundingSteps.end(), minutes) == kRoundingSteps.end()) {
            error = "--round takes 6, 10, 15, 30 or 60 (minutes)";
            return false;
        }
        s.roundMinutes = minutes;
    }
    // The pattern may be either dimension, so "week,pattern" counts too. The dimension and the
    // expression are accepted only together: without the expression there is nothing to group by,
    // and without the dimension it would go unused.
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
        // Compiling here reports a bad expression before the run begins. The compiled result is
        // dropped; the options carry the text.
        if (!GuardedRegex::compile(*groupPattern, why)) {
            error = "--group-pattern: " + why;
            return false;
        }
        s.groupPattern = *groupPattern;
    }
    return true;
}

// The settings' words, read once every option is known (so the first bad one is the one reported).
struct SettingWords {
    // An empty optional means the option was not given. A repeated option overwrites its word, so
    // the last one counts.
    std::optional<std::string> format, delimiter, lineTerminator, encoding, formulaProtection, excelDates,
        json, jsonEmpty, summary, summarySheet, measure, allDayHours, overlaps, leaveOut, rows, csvPreset,
        weekStart, round, groupPattern;
    // These two take no value and can only switch a setting on; false means not given, which
    // leaves the preset's choice alone.
    bool bom = false;
    bool decimalComma = false;
};

// With Failed the error text is already set; with Unknown the caller has to write it.
enum class Read { Stored, Failed, Unknown };

// getopt_long's tables, made from the option list.
const std::vector<option>& longOptionTable() {
    // Built on the first call and kept until the program ends, so the pointer handed to
    // getopt_long stays valid through the whole loop.
    static const std::vector<option> longOptions = [] {
        std::vector<option> table;
        // The flag pointer is null, so getopt_long returns the row's id for a long option. Each id
        // must therefore have a case in storeSettingWord or storeOption.
        for (const OptionRow& row : optionRows())
            table.push_back({row.longName, row.argument ? required_argument : no_argument, nullptr, row.id});
        // getopt_long is given no length; this entry of zeros is how it finds the end of the
        // table.
        table.push_back({nullptr, 0, nullptr, 0});
        return table;
    }();
    return longOptions;
}

const std::string& shortOptionLetters() {
    // The leading ':' makes a missing value its own answer instead of an unknown option.
    static const std::string shortOptions = [] {
        std::string letters = ":";
        for (const OptionRow& row : optionRows()) {
            // A row without a letter can be given by its long name only.
            if (!row.shortName) continue;
            letters += row.shortName;
            // The colon tells getopt that the letter takes a value: a row with the letter o and an
            // argument adds "o:".
            if (row.argument) letters += ':';
        }
        return letters;
    }();
    return shortOptions;
}

// What an option that is not a setting's word sets.
Read storeOption(int c, const std::string& arg, ExportOptions& o, bool& outputGiven, std::string& error) {
    // getopt_long returns the letter for a short option and the row's id for a long one, so both
    // forms reach the same case only if the id is that letter.
    switch (c) {
        case 'o':
            // Two outputs are a slip, not a choice: the run would write only one of them.
            if (outputGiven) {
                error = "only one output may be given (-o " + o.output + ", then -o " + arg + ")";
                return Read::Failed;
            }
            outputGiven = true;
            o.output = arg;
            return Read::Stored;
        case kCalendarStore:
            o.calendarStore = true;
            return Read::Stored;
        case kCalendars:
            // A repeated --calendars replaces the earlier list, whereas --caldav and --match add
            // up. A value such as "," leaves a list that is present but empty, which
            // checkRowOptions refuses.
            o.calendars = splitList(arg);
            return Read::Stored;
        case kCaldav:
            o.caldav.push_back(arg);
            return Read::Stored;
        case kUser:
            o.user = arg;
            return Read::Stored;
        case kPasswordEnv:
            o.passwordEnv = arg;
            return Read::Stored;
        case kPasswordStdin:
            o.passwordStdin = true;
            return Read::Stored;
        case kFields:
            o.fields = arg;
            return Read::Stored;
        case kTimeframe:
            o.timeframe = arg;
            return Read::Stored;
        case kStart:
            o.start = arg;
            return Read::Stored;
        case kEnd:
            o.end = arg;
            return Read::Stored;
        case kNoAllDay:
            o.noAllDay = true;
            return Read::Stored;
        case kOnlyWithParticipants:
            o.onlyWithParticipants = true;
            return Read::Stored;
        case kExpandRecurrences:
            o.expandRecurrences = true;
            return Read::Stored;
        case kStrictFields:
            o.strictFields = true;
            return Read::Stored;
        case kRaw:
            o.raw = true;
            return Read::Stored;
        case kMergeDuplicates:
            o.mergeDuplicates = true;
            return Read::Stored;
        case kMatch:
            o.matches.push_back(arg);
            return Read::Stored;
        case kNoQuote:
            // Written at once, not kept as a word, so this and the line break setting are already
            // in the CSV settings when readSettingWords hands them to the preset.
            o.settings.csv.alwaysQuote = false;
            return Read::Stored;
        case kKeepLinebreaks:
            o.settings.csv.stripLinebreaks = false;
            return Read::Stored;
        case kListCalendars:
            o.listCalendars = true;
            return Read::Stored;
        case kListFields:
            o.listFields = true;
            return Read::Stored;
        case kReport:
            o.report = arg;
            return Read::Stored;
        case 'v':
            o.verbose = true;
            return Read::Stored;
        case kProgress:
            o.progress = true;
            return Read::Stored;
        case 'h':
            o.help = true;
            return Read::Stored;
        case kVersion:
            o.version = true;
            return Read::Stored;
        // This also takes the '?' that getopt_long returns for an option it does not know or an
        // abbreviation that fits several.
        default:
            return Read::Unknown;
    }
}

// Keeps a setting's word for later; false if `c` is no such option.
bool storeSettingWord(int c, const std::string& arg, SettingWords& w) {
    // The words are stored unread, so a bad value does not fail here but in readSettingWords.
    switch (c) {
        case 'f':
            w.format = arg;
            return true;
        case kRows:
            w.rows = arg;
            return true;
        case kCsvPreset:
            w.csvPreset = arg;
            return true;
        case kBom:
            w.bom = true;
            return true;
        case kDecimalComma:
            w.decimalComma = true;
            return true;
        case kDelimiter:
            w.delimiter = arg;
            return true;
        case kLineTerminator:
            w.lineTerminator = arg;
            return true;
        case kEncoding:
            w.encoding = arg;
            return true;
        case kFormulaProtection:
            w.formulaProtection = arg;
            return true;
        case kExcelDates:
            w.excelDates = arg;
            return true;
        case kJson:
            w.json = arg;
            return true;
        case kJsonEmpty:
            w.jsonEmpty = arg;
            return true;
        case kSummary:
            w.summary = arg;
            return true;
        case kSummarySheet:
            w.summarySheet = arg;
            return true;
        case kMeasure:
            w.measure = arg;
            return true;
        case kAllDayHours:
            w.allDayHours = arg;
            return true;
        case kOverlaps:
            w.overlaps = arg;
            return true;
        case kLeaveOut:
            w.leaveOut = arg;
            return true;
        case kWeekStart:
            w.weekStart = arg;
            return true;
        case kRound:
            w.round = arg;
            return true;
        case kGroupPattern:
            w.groupPattern = arg;
            return true;
        // Not an error yet: parseArguments offers the option to storeOption next.
        default:
            return false;
    }
}

// The settings' words into the writers' and the summary's settings, in the order their errors are told.
bool readSettingWords(const SettingWords& w, ExportOptions& o, std::string& error) {
    // readChoice needs a plain value to write to, while o.format must stay empty without -f so
    // that the output's extension can decide.
    ExportFormat chosenFormat{};
    CsvOptions& csv = o.settings.csv;
    // A fresh copy, because `csv` may hold the preset's values by the time the error messages ask
    // for the defaults.
    const CsvOptions csvDefaults;
    // The preset first, so that the CSV options given beside it take precedence.
    if (w.csvPreset) {
        if (!asciiIEquals(*w.csvPreset, "spreadsheet")) {
            error = "--csv-preset must be one of: spreadsheet";
            return false;
        }
        // The result replaces the CSV settings as a whole; the current ones go in as the second
        // argument.
        csv = spreadsheetCsvOptions(numericLocaleFromEnvironment(), csv);
    }
    if (w.bom) csv.byteOrderMark = true;
    if (w.decimalComma) csv.decimalComma = true;
    // The chain stops at the first bad word, so `error` holds one message. Settings read before it
    // are already changed, but parseArguments then returns no options at all.
    if (!readChoice(kFormatChoices, w.format, std::optional<ExportFormat>(), "format", chosenFormat, error) ||
        !readChoice(kRowChoices, w.rows, std::optional(false), "rows", o.attendeeRows, error) ||
        !readChoice(kDelimiterChoices, w.delimiter, std::optional(csvDefaults.delimiter), "delimiter",
                    csv.delimiter, error) ||
        !readChoice(kLineTerminatorChoices, w.lineTerminator, std::optional(csvDefaults.lineTerminator),
                    "line-terminator", csv.lineTerminator, error) ||
        !readChoice(kOnOff, w.formulaProtection, std::optional(csvDefaults.protectFormulas),
                    "formula-protection", csv.protectFormulas, error) ||
        !readChoice(kDateRepresentationChoices, w.excelDates,
                    std::optional(ExcelOptions{}.dateRepresentation), "excel-dates",
                    o.settings.excel.dateRepresentation, error) ||
        !readChoice(kJsonStyleChoices, w.json, std::optional(JsonOptions{}.style), "json",
                    o.settings.json.style, error) ||
        !readChoice(kJsonEmptyValueChoices, w.jsonEmpty, std::optional(JsonOptions{}.emptyValues),
                    "json-empty", o.settings.json.emptyValues, error)) {
        return false;
    }
    if (w.format) o.format = chosenFormat;
    if (w.encoding) {
        const auto named = encodingNamed(*w.encoding);
        if (!named) {
            error = "unknown encoding \"" + *w.encoding + "\"";
            return false;
        }
        csv.encoding = *named;
    }
    // The dimensions must be read first, since readSummaryRules looks at groupBy, thenBy and the
    // two summary flags.
    if (!readSummaryOptions(w.summary, w.summarySheet, w.measure, w.allDayHours, w.overlaps, w.leaveOut, o,
                            error) ||
        !readSummaryRules(w.weekStart, w.round, w.groupPattern, o, error))
        return false;
    // A mark asked for by name that the encoding cannot carry would be silently left out.
    if (w.bom && !takesByteOrderMark(csv.encoding)) {
        // This can be judged only once --encoding has been read. It concerns --bom alone: a mark
        // that comes from the preset is not refused here.
        error = "--bom needs a UTF encoding (\"Unicode UTF-8\" or \"Unicode UTF-16\")";
        return false;
    }
    return true;
}

// The rows' options: calendars, fields, time frame and days.
bool checkRowOptions(const ExportOptions& o, std::string& error) {
    // Without the option the optional is empty and passes; only a list that was given and has no
    // names fails.
    if (o.calendars && o.calendars->empty()) {
        error = "--calendars needs at least one calendar name";
        return false;
    }
    // The two keywords must match exactly, so "All" is taken as a field key. Whether the keys
    // exist is not asked here, as no input has been read yet.
    if (o.fields != "common" && o.fields != "all" && splitList(o.fields).empty()) {
        error = "--fields needs common, all or at least one field key";
        return false;
    }
    if (o.timeframe) {
        const auto& frames = WorkSession::kTimeframes;
        if (std::find(frames.begin(), frames.end(), *o.timeframe) == frames.end()) {
            error = "unknown time frame \"" + *o.timeframe + "\"";
            return false;
        }
    }
    // The parsed parts are thrown away, since only validity matters here; the options keep the
    // dates as text, and addCalDavCalendars parses them again.
    int64_t y;
    int m, d;
    if ((o.start && !parseDay(*o.start, y, m, d)) || (o.end && !parseDay(*o.end, y, m, d))) {
        error = "dates are written YYYY-MM-DD and must exist";
        return false;
    }
    // Both are YYYY-MM-DD, so the texts compare as the days do.
    if (o.start && o.end && *o.start > *o.end) {
        // Equal dates pass and mean one day: addCalDavCalendars runs from its first moment to its
        // last microsecond.
        error = "--start " + *o.start + " is after --end " + *o.end;
        return false;
    }
    return true;
}

// The sources' options: links, the password and what standard input and output are for.
bool checkSourceOptions(const ExportOptions& o, std::string& error) {
    for (const std::string& link : o.caldav) {
        // normalizeLink puts its reason into `error`, which the next line wraps with the option's
        // name. The address is shown through maskedLink, not as typed. The normalized form is not
        // kept, so probeServers makes it again.
        if (!normalizeLink(link, error)) {
            error = "--caldav " + maskedLink(link) + ": " + error;
            return false;
        }
    }
    for (const std::string& input : o.inputs) {
        // Only inputs that look like links are checked; other names are left for the import, and
        // no file is opened here.
        if (looksLikeLink(input) && !normalizeLink(input, error)) {
            error = maskedLink(input) + ": " + error;
            return false;
        }
    }
    // readCredentials looks at the variable first and would then never read standard input.
    if (o.passwordEnv && o.passwordStdin) {
        error = "--password-env and --password-stdin cannot both be given";
        return false;
    }
    // The reverse is allowed: a user without a password passes.
    if ((o.passwordEnv || o.passwordStdin) && !o.user) {
        error = "a password needs --user";
        return false;
    }
    // readCredentials takes a line from the same stream that the input "-" stands for.
    if (o.passwordStdin && std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end()) {
        error = "standard input cannot give both the password and a calendar";
        return false;
    }
    // The report's JSON and the exported rows would be mixed in one stream.
    if (o.report && *o.report == "-" && o.output == "-") {
        error = "--report - and -o - cannot both write to standard output";
        return false;
    }
    // The listing options get no exemption here: they need a source too, though the next check
    // lets them go without an output.
    if (o.inputs.empty() && !o.calendarStore && o.caldav.empty()) {
        error = "no calendar file given";
        return false;
    }
    if (o.output.empty() && !o.listCalendars && !o.listFields) {
        error = "no output given (-o PATH, or -o - for standard output)";
        return false;
    }
    return true;
}

}  // namespace

}  // namespace cli

using namespace cli;

std::optional<ExportOptions> ExportCommand::parseArguments(int argc, char** argv, std::string& error) {
    ExportOptions o;
    SettingWords words;
    bool outputGiven = false;
    // Keeps getopt_long from printing messages of its own; the caller prints `error` instead.
    opterr = 0;
    // getopt keeps its position in a global, so it is reset in case arguments were parsed before
    // in the same process.
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, shortOptionLetters().c_str(), longOptionTable().data(), nullptr)) !=
           -1) {
        // optarg is null for an option without a value, and a std::string must not be built from a
        // null pointer.
        const std::string arg = optarg ? optarg : "";
        if (c == ':') {
            error = std::string("option ") + argv[optind - 1] + " needs a value";
            return std::nullopt;
        }
        // Settings are tried first; an option that neither function takes is reported as unknown
        // even if the option list has it.
        if (storeSettingWord(c, arg, words)) continue;
        const Read read = storeOption(c, arg, o, outputGiven, error);
        if (read == Read::Failed) return std::nullopt;
        if (read == Read::Unknown) {
            error = std::string("unknown option ") + argv[optind - 1];
            return std::nullopt;
        }
    }
    // GNU getopt_long moves operands behind the options as it scans, so "a.ics -o b.xlsx c.ics"
    // leaves a.ics and c.ics here.
    for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);
    // Returning before the checks lets --help and --version work without an input or output.
    // Errors found in the loop still come first.
    if (o.help || o.version) return o;
    if (!readSettingWords(words, o, error) || !checkRowOptions(o, error) || !checkSourceOptions(o, error))
        return std::nullopt;
    return o;
}

}  // namespace zentrova
