#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zentrova/export_options.h"
#include "zentrova/summary_options.h"

namespace zentrova {

// Options of zentrova-export, as read from the command line; each maps onto one workspace field or operation.
struct ExportOptions {
    std::vector<std::string> inputs;
    std::string output;                  // "-" for standard output
    std::optional<ExportFormat> format;  // else from the output's extension
    bool calendarStore = false;
    std::vector<std::string> caldav;  // CalDAV server or calendar addresses
    std::optional<std::string> user;
    std::optional<std::string> passwordEnv;  // the name of the variable that holds the password
    bool passwordStdin = false;
    std::optional<std::vector<std::string>> calendars;
    std::string fields = "common";  // "common", "all" or a comma-separated key list
    std::optional<std::string> timeframe;
    std::optional<std::string> start;  // YYYY-MM-DD
    std::optional<std::string> end;
    bool noAllDay = false;
    bool onlyWithParticipants = false;
    bool expandRecurrences = false;
    bool attendeeRows = false;
    // A --fields name that is neither catalogued nor in the input fails the run instead of giving an empty
    // column.
    bool strictFields = false;
    bool raw = false;
    bool mergeDuplicates = false;
    // --match, in the order given: each one must hold.
    std::vector<std::string> matches;
    // The writers' settings: the workspace's defaults with what the options changed (the format aside).
    ExportSettings settings;
    // A summary instead of the rows (--summary), or beside them in a workbook (--summary-sheet); the counting
    // rules of either come from the summary options.
    bool summary = false;
    bool summarySheet = false;
    SummaryOptions summaryOptions;
    bool listCalendars = false;
    bool listFields = false;
    std::optional<std::string> report;  // where the import report's JSON goes; "-" for standard output
    bool verbose = false;
    bool progress = false;
    bool help = false;
    bool version = false;
};

// Exit statuses of the tool.
enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 1,
    kExitUnreadableInput = 2,
    kExitNothingToExport = 3,
    kExitWriteFailed = 4,
};

// Runs the same pipeline as the desktop program without a screen: import the files as the file import does,
// rebuild, apply the options, rebuild again, and export the rows the grid would show.
class ExportCommand {
public:
    // Parses argv; on a usage error returns nullopt and sets `error`.
    static std::optional<ExportOptions> parseArguments(int argc, char** argv, std::string& error);
    static std::string usage();
    // The manual page (troff), made from the same option list as usage().
    static std::string manPage();
    static int run(const ExportOptions& options);
};

}  // namespace zentrova
