#include "export_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "console_ports.h"
#include "link_sources.h"
#include "match_search.h"
#include "option_parsing.h"
#include "output_files.h"
#include "zentrova/curl_fetcher.h"
#include "zentrova/desktop_calendar_store.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/link_address.h"
#include "zentrova/link_import.h"
#include "zentrova/log.h"
#include "zentrova/posix_file_reader.h"
#include "zentrova/quiet_feedback.h"
#include "zentrova/row_search.h"
#include "zentrova/store_calendar_source.h"
#include "zentrova/summary_builder.h"
#include "zentrova/work_session.h"
#include "zentrova/worker.h"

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

using namespace cli;

// The application's log lines go to standard error with -v, else nowhere.
void routeLogLines(bool verbose) {
    if (verbose) {
        setLogSink([](std::string_view line) {
            std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
            std::cerr << std::endl;
        });
    } else {
        setLogSink([](std::string_view) {});
    }
}

// An output or report that would overwrite an input (or the report the table) ends the run before it reads.
std::optional<int> refusedOverwrite(const ExportOptions& o) {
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
    return std::nullopt;
}

// One run, step by step: the sources, the imports, the choices the options make, one rebuild, the export.
// A step that ends the run returns the exit status.
class ExportRun {
public:
    explicit ExportRun(const ExportOptions& o) : _o(o), _logic(_session.workspace()) {
        // Only the last rebuild's rows are written; the ones in between would be built for nobody.
        _session.buildsGridRows = false;
    }

    int run();

private:
    std::optional<int> gatherSources();
    std::optional<int> importFiles();
    std::optional<int> importCalendarStore();
    void tellImportReport();
    int withReport(int status);
    void showAttendeeRows(WorkspaceChoices& choices);
    std::optional<int> listNames();
    std::optional<int> chooseCalendars(WorkspaceChoices& choices);
    void expandRecurrences(WorkspaceChoices& choices);
    std::optional<int> chooseFields(WorkspaceChoices& choices);
    void chooseRowsAndSettings(WorkspaceChoices& choices);
    std::optional<int> rebuild(WorkspaceChoices choices);
    std::optional<int> exportTable(CommandLineContext& context);
    int finish(const CommandLineContext& context);

    const ExportOptions& _o;
    // The workspace and its session at their initial values.
    WorkSession _session;
    Workspace& _logic;
    Credentials _credentials;
    CurlFetcher _fetcher;
    // Made once the credentials are read; the window's link import: the same look at each server, the same
    // texts, the same reader.
    std::optional<LinkImport> _links;
    std::vector<PickedFile> _sources;
    bool _calendarsRefused = false;
    std::vector<std::string> _discoveredNames;
    PosixFileReader _files;
    std::optional<InputReader> _reader;
    InlineWorker _worker;
    QuietFeedback _quiet;
    ImportReport _report;
    bool _someUnreadable = false;
    bool _anythingImported = false;
};

int ExportRun::run() {
    if (const auto status = gatherSources()) return *status;
    if (const auto status = importFiles()) return *status;
    if (const auto status = importCalendarStore()) return *status;
    tellImportReport();
    WorkspaceChoices choices = _logic.choices();
    showAttendeeRows(choices);
    if (const auto status = listNames()) return *status;
    if (const auto status = chooseCalendars(choices)) return *status;
    expandRecurrences(choices);
    if (const auto status = chooseFields(choices)) return *status;
    chooseRowsAndSettings(choices);
    if (const auto status = rebuild(std::move(choices))) return *status;
    // Standard output is an open descriptor, written straight through (an XLSX by way of a scratch file).
    CommandLineContext context(_o.output == "-" ? "/dev/stdout" : _o.output, _o.progress);
    if (const auto status = exportTable(context)) return *status;
    return finish(context);
}

// The files in the order given, then the calendars of each server, one source per calendar, in the server's
// order.
std::optional<int> ExportRun::gatherSources() {
    if (_o.progress) {
        _logic.observeImportProgress(
            [](const std::string& text) { std::cerr << CommandLineContext::oneLine(text) << std::endl; });
    }
    if (const auto status = readCredentials(_o, _credentials)) return status;
    warnOfPlainLinks(_o);
    _links.emplace(_fetcher, _credentials);
    _sources = argumentSources(_o.inputs);
    if (!_o.caldav.empty()) {
        if (const auto status = addCalDavCalendars(_o, _fetcher, _credentials, _logic.clock().now(), *_links,
                                                   _discoveredNames, _calendarsRefused))
            return status;
        _sources.insert(_sources.end(), _links->sources().begin(), _links->sources().end());
    }
    return std::nullopt;
}

// The import ends with a rebuild; what could not be read, or only in another encoding, is told.
std::optional<int> ExportRun::importFiles() {
    const size_t inputCount = _sources.size();
    _reader.emplace(_files, _links->reader());
    IcsImportResult imported;
    _session.importFromIcsFiles(std::move(_sources), *_reader, _worker, _quiet,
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
    _report = _logic.lastImportReport();
    _someUnreadable = !imported.failures.empty() || _calendarsRefused;
    if (_someUnreadable && imported.failures.size() == inputCount && _discoveredNames.empty() &&
        !_o.calendarStore)
        return kExitUnreadableInput;
    return std::nullopt;
}

// The desktop calendar store, after the files, through the same source and workspace path as the app's
// "Import from Calendar App" (read on this thread: there is no screen to keep responsive).
std::optional<int> ExportRun::importCalendarStore() {
    if (!_o.calendarStore) return std::nullopt;
    StoreCalendarSource source(DesktopCalendarStore::opener(), _worker);
    CommandLineImportFeedback feedback;
    _session.importFromCalendarStore(source, feedback);
    if (feedback.failed) return kExitUnreadableInput;
    return std::nullopt;
}

// What the imports repaired, set aside or guessed: a line whenever there is any, the whole on request.
void ExportRun::tellImportReport() {
    if (_o.calendarStore) {
        for (const SourceReport& source : _logic.lastImportReport().sources)
            _report.sources.push_back(source);
    }
    if (_report.worthTelling()) std::cerr << "zentrova-export: " << _report.summary() << "\n";
    for (const SourceReport& source : _report.sources) {
        for (const auto& rule : source.file.ignoredRules)
            std::cerr << "zentrova-export: " << source.name << ": rule not applied: " << ignoredRuleText(rule)
                      << "\n";
    }
}

// The report comes after the table, so that a report that cannot be written never costs the table.
int ExportRun::withReport(int status) {
    if (!_o.report) return status;
    const std::string json = _report.json();
    if (*_o.report == "-") {
        std::cout << json << std::flush;
        return status;
    }
    std::string why;
    if (!writeReportFile(*_o.report, json, why)) {
        std::cerr << "zentrova-export: cannot write the report to " << *_o.report << ": " << why << "\n";
        if (status == kExitOk || status == kExitUnreadableInput) status = kExitWriteFailed;
    }
    return status;
}

// Attendee rows bring their fields, which the field list may name and --list-fields shows; switched on after
// the imports, as in the window, so that those fields start selected.
void ExportRun::showAttendeeRows(WorkspaceChoices& choices) {
    if (!_o.attendeeRows) return;
    choices.rows.oneRowPerAttendee = true;
    _session.apply(choices);
    choices = _logic.choices();
}

// --list-calendars and --list-fields end the run here.
std::optional<int> ExportRun::listNames() {
    if (_o.listCalendars) {
        OrderedSet<std::string> names = _logic.allCalendars();
        for (const std::string& name : _discoveredNames) names.insert(name);
        for (const auto& name : names) std::cout << name << "\n";
        return withReport(_someUnreadable ? kExitUnreadableInput : kExitOk);
    }
    if (_o.listFields) {
        for (FieldKey key : _logic.allFields()) std::cout << key.text() << "\t" << displayName(key) << "\n";
        return withReport(_someUnreadable ? kExitUnreadableInput : kExitOk);
    }
    return std::nullopt;
}

// The options, in order: calendars, fields, time frame, filter and format options, writer settings, gathered
// into one set of choices and applied with one rebuild (expansion rebuilds once before the fields, for the
// fields it brings). Calendar and field names are checked against what the inputs hold; inputs that hold
// nothing end with their own status (nothing to export), not with an unknown name.
std::optional<int> ExportRun::chooseCalendars(WorkspaceChoices& choices) {
    _anythingImported = !_logic.importedEvents().empty();
    if (!_o.calendars || !_anythingImported) return std::nullopt;
    for (const auto& name : *_o.calendars) {
        if (!_logic.allCalendars().contains(name)) {
            std::cerr << "zentrova-export: unknown calendar \"" << name << "\". Known calendars:";
            for (const auto& known : _logic.allCalendars()) std::cerr << "\n  " << known;
            std::cerr << "\n";
            return withReport(kExitUsage);
        }
    }
    choices.calendars.clear();
    for (const auto& name : *_o.calendars) choices.calendars.insert(name);
    return std::nullopt;
}

// Occurrences bring fields of their own ("recurrence-id"), which the field list may name: the chosen
// calendars' series are expanded before the fields are chosen.
void ExportRun::expandRecurrences(WorkspaceChoices& choices) {
    if (!_o.expandRecurrences) return;
    choices.rows.expandRecurringEvents = true;
    _session.apply(choices);
    choices = _logic.choices();
}

std::optional<int> ExportRun::chooseFields(WorkspaceChoices& choices) {
    if (_o.fields == "all") {
        _logic.selectAllFields();
        choices.fields = _logic.selectedFields();
        return std::nullopt;
    }
    if (_o.fields == "common" || !_anythingImported) return std::nullopt;
    // Every named field is a column, also where no input has it, so that a batch of files gives one column
    // set; only a name that is no field at all is worth a word.
    std::vector<FieldKey> columns;
    for (const auto& key : splitList(_o.fields)) {
        const FieldKey k = FieldKey::lookup(key);
        const bool present = k.valid() && std::find(_logic.allFields().begin(), _logic.allFields().end(),
                                                    k) != _logic.allFields().end();
        if (!present && !isCatalogued(key)) {
            if (_o.strictFields) {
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
    return std::nullopt;
}

// The time frame, the filters and the writers' settings.
void ExportRun::chooseRowsAndSettings(WorkspaceChoices& choices) {
    if (_o.timeframe)
        std::tie(choices.rows.startDate, choices.rows.endDate) = _session.quickRange(*_o.timeframe);
    int64_t y;
    int m, d;
    if (_o.start && parseDay(*_o.start, y, m, d)) choices.rows.startDate = WorkSession::dayStart(y, m, d);
    if (_o.end && parseDay(*_o.end, y, m, d)) choices.rows.endDate = WorkSession::dayEnd(y, m, d);
    // The window filters only with both sides set; a side the user left out is open.
    if (_o.start || _o.end) {
        if (!choices.rows.startDate) choices.rows.startDate = std::numeric_limits<int64_t>::min();
        if (!choices.rows.endDate) choices.rows.endDate = std::numeric_limits<int64_t>::max();
    }
    if (_o.noAllDay) choices.rows.includeAllDayEvents = false;
    if (_o.onlyWithParticipants) choices.rows.onlyEventsWithParticipants = true;
    if (_o.raw) choices.formatOutput = false;
    if (_o.mergeDuplicates) choices.rows.mergeDuplicates = true;
    choices.exportSettings = _o.settings;
    choices.exportSettings.format = _o.format.value_or(formatForOutput(_o.output));
}

// Rebuilds once with every choice, then narrows the rows by --match.
std::optional<int> ExportRun::rebuild(WorkspaceChoices choices) {
    _session.buildsGridRows = true;
    _session.apply(std::move(choices));
    if (!_session.tableRefusal.empty()) {
        std::cerr << "zentrova-export: " << _session.tableRefusal << "\n";
        return withReport(kExitWriteFailed);
    }
    if (_o.matches.empty()) return std::nullopt;
    std::string error;
    std::vector<std::string> patterns;
    std::optional<RowSearch> search =
        searchOfMatches(_o.matches, *_session.snapshot()->rows, _logic, patterns, error);
    if (!search) {
        std::cerr << "zentrova-export: " << error << "\n";
        return withReport(kExitUsage);
    }
    try {
        _session.setExtraSearch(std::move(*search));
    } catch (const SearchTooLongError& e) {
        std::cerr << "zentrova-export: --match \"" << patterns.at(e.pattern) << "\": " << e.what() << "\n";
        return withReport(kExitUsage);
    }
    return std::nullopt;
}

// Exports what the grid would show: the rows, a summary, or the rows with a summary sheet.
std::optional<int> ExportRun::exportTable(CommandLineContext& context) {
    if (_o.summary || _o.summarySheet) {
        const std::shared_ptr<const GridRows> rows = _session.snapshot()->rows;
        // The summary counts what lies inside the time frame: also the events that began before it.
        SummaryOptions summaryOptions = _o.summaryOptions;
        std::tie(summaryOptions.clipFrom, summaryOptions.clipUntil) = _logic.summaryFrame();
        std::shared_ptr<const SummaryTable> table;
        try {
            table = std::make_shared<const SummaryTable>(
                SummaryBuilder::build(*_session.snapshot()->summaryRows(), summaryOptions));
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
        if (_o.summary) {
            _logic.exportSummaryToFile(context, context, _worker, table);
        } else {
            _logic.exportToFile(context, context, _worker, rows, {}, table);
        }
    } else {
        _logic.exportToFile(context, context, _worker, _session.snapshot()->rows);
    }
    return std::nullopt;
}

// Tells how the export ended, writes the report and ends the process.
int ExportRun::finish(const CommandLineContext& context) {
    // Cut series are still exported; say so, as the window does.
    if (const std::string notice = _logic.occurrenceCapNotice(); !notice.empty())
        std::cerr << "zentrova-export: " << notice << "\n";

    int status = _someUnreadable ? kExitUnreadableInput : kExitOk;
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

}  // namespace

int ExportCommand::run(const ExportOptions& o) {
    if (o.help) {
        std::cout << usage();
        return kExitOk;
    }
    if (o.version) {
        std::cout << "zentrova-export " << ZENTROVA_VERSION << "\n";
        return kExitOk;
    }
    routeLogLines(o.verbose);
    if (const auto status = refusedOverwrite(o)) return *status;
    removeTemporaryFilesOnSignals();
    ExportRun run(o);
    return run.run();
}

}  // namespace zentrova
