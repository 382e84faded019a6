#pragma once

// The option table of zentrova-export: getopt's tables, --help and the manual page are made from it.

#include <optional>
#include <string>
#include <vector>

namespace zentrova::cli {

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

const std::vector<OptionRow>& optionRows();

}  // namespace zentrova::cli
