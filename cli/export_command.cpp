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

#include "cli_options.h"
#include "console_ports.h"
#include "match_search.h"
#include "option_parsing.h"
#include "output_files.h"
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

using namespace cli;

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
