#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zentrova/calendar_source.h"
#include "zentrova/clock.h"
#include "zentrova/event_record.h"
#include "zentrova/export_options.h"
#include "zentrova/field_key.h"
#include "zentrova/grid_row.h"
#include "zentrova/import_ports.h"
#include "zentrova/import_report.h"
#include "zentrova/observable_text.h"
#include "zentrova/ordered_set.h"
#include "zentrova/record_list.h"
#include "zentrova/row_selector.h"
#include "zentrova/worker.h"

namespace zentrova {

class GridRows;
struct SummaryTable;
class ExportContext;
class Feedback;

// The "Rows:" choice: one row per event (today's table) or one per attendee (RowCriteria::oneRowPerAttendee).
inline constexpr std::array<Choice<bool>, 2> kRowChoices = {{
    {false, "One per event", "events"},
    {true, "One per attendee", "attendees", "an event without attendees keeps one row"},
}};

// What the user chose, as one value: the time frame, the filter options and the shape of the rows, the
// calendars and fields ticked, the columns asked for by name, the cells' form and the export settings.
// WorkSession::apply() takes it in and rebuilds once.
struct WorkspaceChoices {
    RowCriteria rows;
    OrderedSet<std::string> calendars;  // the ticked calendars
    std::vector<FieldKey> fields;       // the ticked fields; only membership matters to readers
    // Keys that are columns even when no shown row holds them (then an empty column), for a column set
    // that does not depend on the input.
    std::vector<FieldKey> fixedColumns;
    bool formatOutput = true;
    ExportSettings exportSettings;
};

// The workspace: everything one run knows about the user's work. The screen (or the command-line tool)
// changes it through choose() and the named operations below, and rebuilds after every operation.
class Workspace {
public:
    // `clock` says what "today" is; it must outlive the workspace.
    explicit Workspace(const Clock& clock = SystemClock::instance()) : _clock(&clock) {}
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    const Clock& clock() const { return *_clock; }

    // ---- What the user chose ----
    const WorkspaceChoices& choices() const { return _choices; }
    // Takes the choices in at once. Fields that differ from the ticked ones are the user's own choice; a
    // change of the rows' shape adjusts a common selection as setOneRowPerAttendee() does.
    void choose(WorkspaceChoices choices);

    // ---- What the imports brought ----
    const RecordList& importedEvents() const { return _importedEvents; }
    // Adds records as an import would before it registers calendars and fields (updateCalendarsFromEvents,
    // updateAllFields).
    void addRecord(EventRecord record) { _importedEvents.push_back(std::move(record)); }
    void addRecords(std::vector<EventRecord> records) { _importedEvents.append(std::move(records)); }
    const OrderedSet<std::string>& allCalendars() const { return _allCalendars; }
    const OrderedSet<std::string>& selectedCalendars() const { return _choices.calendars; }
    const std::vector<FieldKey>& allFields() const { return _allFields; }  // column order, no repeats
    const std::vector<FieldKey>& selectedFields() const { return _choices.fields; }
    // What the last import (of files, or from the desktop calendar) read, source by source.
    const ImportReport& lastImportReport() const { return _lastImportReport; }
    // The import's progress text ("Reading file 1/2: …"), for a progress card and the command line.
    const ObservableText& importProgressMessage() const { return _importProgressMessage; }
    void setImportProgressMessage(std::string_view text) { _importProgressMessage.set(text); }
    void observeImportProgress(std::function<void(const std::string&)> observer) {
        _importProgressMessage.observe(std::move(observer));
    }

    // The most rows the grid holds; a larger table is refused rather than exhausting memory. A row costs a
    // reference and, for an occurrence, a few more bytes (cells are made only when shown or written), so
    // the default stays within a few gigabytes.
    static constexpr uint64_t kDefaultMaxTableRows = 100'000'000;
    uint64_t maxTableRows() const { return _maxTableRows; }
    void setMaxTableRows(uint64_t rows) { _maxTableRows = rows; }

    // Switches the rows to one per attendee of each shown event (an event without attendees keeps one row)
    // or back; a selection that is still the common one becomes the common one of the new rows (attendee
    // rows leave out "Participants": the attendee columns say it, one per row, where repeating the whole
    // list in each row would grow the table with the square of the attendees).
    void setOneRowPerAttendee(bool on);

    // ---- Calendars ----
    // Registers the calendars the imported events name (trimmed, blank names left out): a new one becomes
    // known and ticked, a known one keeps its tick. The imports call it; so may whoever adds records.
    void updateCalendarsFromEvents();
    void toggleCalendarSelection(std::string_view name, bool selected);
    void deleteSelectedCalendars();

    // ---- Fields ----
    // Fields that the rows offer but that neither a first sight nor "select all" selects (a second form of
    // a value already shown): the user picks them.
    static bool offeredUnselected(FieldKey key);
    void updateAllFields(const std::vector<FieldKey>& keys);
    std::vector<FieldKey> getActiveFields(const std::vector<FieldKey>& keys) const;
    // The common fields that are known; with attendee rows without "attendee" and with the attendee fields.
    void setOnlyCommonFields();
    void toggleFieldSelection(FieldKey key, bool selected);
    void toggleFieldSelection(std::string_view key, bool selected) {
        toggleFieldSelection(FieldKey::intern(key), selected);
    }
    void selectAllFields();
    void deselectAllFields();
    void toggleCommonFields();
    void toggleFieldsContaining(std::string_view word);
    void toggleFieldsId();
    bool isFieldSelected(FieldKey key) const;

    // ---- Rows ----
    // The shown rows, chosen by the rows stage (RowSelector::select) from importedEvents with the ticked
    // calendars and rowCriteria().
    std::vector<GridRow> getFilteredEvents();
    const RowCriteria& rowCriteria() const { return _choices.rows; }
    std::pair<int64_t, int64_t> expansionRange() const {
        return zentrova::expansionRange(rowCriteria(), *_clock);
    }
    std::pair<std::optional<int64_t>, std::optional<int64_t>> summaryFrame() const {
        return zentrova::summaryFrame(rowCriteria());
    }
    // Of the last filter run: see RowSelector.
    const std::vector<GridRow>& rowsBeganBeforeFrame() const { return _rows.rowsBeganBeforeFrame(); }
    std::vector<std::shared_ptr<const void>> occurrenceOwners() const {
        return _choices.rows.expandRecurringEvents ? _rows.occurrenceOwners()
                                                   : std::vector<std::shared_ptr<const void>>{};
    }
    std::shared_ptr<const void> attendeeRowOwner() const { return _rows.attendeeRowOwner(); }
    std::shared_ptr<const void> mergedRowOwner() const { return _rows.mergedRowOwner(); }
    size_t mergedDuplicateCount() const { return _rows.mergedDuplicateCount(); }
    std::string occurrenceCapNotice() const {
        return _choices.rows.expandRecurringEvents ? _rows.occurrenceCapNotice() : std::string();
    }
    bool takeReleasedOccurrences() { return _rows.takeReleasedOccurrences(); }
    // Expansion on a worker (OccurrenceCache): the series the next filter run would have to expand, expanding
    // them (on any thread, while nothing else touches the workspace), and taking the result in.
    std::vector<const EventRecord*> seriesToExpand();
    std::shared_ptr<OccurrenceCache::Batch> expandSeries(
        const std::vector<const EventRecord*>& series,
        const std::function<bool(size_t, size_t)>& keepGoing) const {
        return _rows.expandSeries(series, keepGoing);
    }
    void adoptOccurrences(const std::shared_ptr<OccurrenceCache::Batch>& batch) {
        _rows.adoptOccurrences(batch);
    }
    std::vector<std::string> ignoredRecurrenceRules() const {
        return _choices.rows.expandRecurringEvents ? _rows.ignoredRecurrenceRules()
                                                   : std::vector<std::string>{};
    }

    // ---- Export ----
    // The format and the writers' settings as the user has set them.
    const ExportSettings& exportSettings() const { return _choices.exportSettings; }
    void setExportSettings(const ExportSettings& settings) { _choices.exportSettings = settings; }
    // Writes the rows with the writer of the chosen format, with the dialogs around it; the file is written
    // through `worker`. Returns as soon as the export waits (save dialog aside); `onDone` runs on the
    // caller's thread when the writer has finished, whatever the outcome. The rows are the ones current when
    // the export starts and stay alive until it ends; the ports must outlive it.
    // With `summarySheet` and the Excel format, the workbook gets the summary as a second sheet "Summary".
    void exportToFile(ExportContext& context, Feedback& feedback, Worker& worker,
                      std::shared_ptr<const GridRows> dataSource, std::function<void()> onDone = {},
                      std::shared_ptr<const SummaryTable> summarySheet = nullptr) const;
    // Writes a summary instead of the rows, in the chosen format, with the same dialogs ("No Data" for a
    // summary without groups).
    void exportSummaryToFile(ExportContext& context, Feedback& feedback, Worker& worker,
                             std::shared_ptr<const SummaryTable> summary,
                             std::function<void()> onDone = {}) const;
    // The dialogs around an export (they depend on nothing but their arguments).
    static void showExportProgress(Feedback& feedback, std::string_view message);
    // A notice (cells cut to a format's limit) adds a line of its own.
    static void showExportSuccessDialog(Feedback& feedback, std::string_view path,
                                        std::string_view notice = {});
    static void showExportErrorDialog(Feedback& feedback, std::string_view error);
    static void showNoDataDialog(Feedback& feedback);

    // ---- ICS file import ----
    // Imports the chosen sources one after another: files, or links read through a LinkReader (a source's
    // "path" is then its address and its name the link's last segment or the calendar's name). Each is read
    // and parsed on `worker` (one parse at a time), its records are appended to importedEvents, then
    // calendars and fields are registered once and `onDone` receives the result. Returns as soon as the
    // first parse is running (with the inline worker: when everything is done). A source that cannot be
    // read or parsed is skipped and listed in the result; the others are imported.
    void importSources(std::vector<PickedFile> files, FileReader& reader, Worker& worker,
                       std::function<void(const std::string& name, size_t events)> onFileParsed,
                       std::function<void(const std::string& name, size_t index, size_t count)> onFileStarted,
                       std::function<void(IcsImportResult)> onDone);
    // The job that runs on the worker: reads the file as it parses it, repairing invalid UTF-8; never throws.
    static ParsedFile readAndParse(FileReader& reader, const std::string& path);

    // ---- Desktop calendar import ----
    // Reads the desktop calendar's events from 30 years before to 1 year after now (by the workspace's clock)
    // and adds them like a file import: the records are appended, then calendars and fields are registered.
    // Returns once the read has started (with an inline source: when all is done); `onDone` runs on the
    // caller's thread when the records have been merged. It receives the source's failure (the workspace is
    // then unchanged), or nullopt, and whether the failure is that the store cannot be reached.
    void importFromCalendarStore(
        CalendarSource& source,
        const std::function<void(std::optional<std::string> failure, bool storeUnavailable)>& onDone);

private:
    struct IcsImportRun;
    const Clock* _clock;
    RowSelector _rows{*_clock};
    WorkspaceChoices _choices;
    OrderedSet<std::string> _allCalendars;
    std::vector<FieldKey> _allFields;
    uint64_t _maxTableRows = kDefaultMaxTableRows;
    ObservableText _importProgressMessage{"Preparing to import..."};
    RecordList _importedEvents;
    ImportReport _lastImportReport;
    void _mergeStoreRecords(std::vector<EventRecord> records);
    void _importNextFile(const std::shared_ptr<IcsImportRun>& run);
    void _mergeParsedFile(IcsImportRun& run, ParsedFile parsed);
    void _finishIcsImport(IcsImportRun& run);

    template <class Match>
    void _toggleMatching(Match matches);
    std::vector<FieldKey> _commonKeys() const;
    // Whether the ticked fields are what setOnlyCommonFields() made (fields seen first later added to it).
    bool _commonSelection = false;
};

}  // namespace zentrova
