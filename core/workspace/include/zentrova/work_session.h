#pragma once

#include <array>
#include <atomic>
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
#include "zentrova/feedback.h"
#include "zentrova/grid_rows.h"
#include "zentrova/import_ports.h"
#include "zentrova/memory_advice.h"
#include "zentrova/row_search.h"
#include "zentrova/status_line.h"
#include "zentrova/workspace.h"

namespace zentrova {

// What one rebuild shows: the shown records, their column keys and the grid's rows. Immutable once
// published; it keeps alive every record it names and every text its cells point to, so a grid model or a
// running export that holds it stays valid while the user imports, removes calendars or rebuilds.
struct ViewSnapshot {
    // The filtered rows (records, and occurrences of series with expansion on), in workspace order.
    std::shared_ptr<const std::vector<GridRow>> shownEvents = std::make_shared<const std::vector<GridRow>>();
    std::vector<FieldKey> rawColumns;
    std::shared_ptr<const GridRows> rows = std::make_shared<GridRows>();
    // Owners of the shown records, each once: records imported together share one owner, so holding it
    // instead of a pointer per record spares an atomic count per record on every rebuild.
    std::vector<std::shared_ptr<const void>> recordOwners;
    std::vector<std::shared_ptr<const void>> occurrenceOwners;  // of the shown occurrences of series
    // The rows before the search (`rows` is a subset of them while one is active): a new search starts
    // from here without a rebuild.
    std::shared_ptr<const GridRows> unsearchedRows = rows;
    // Whether `rows` answer a search, and the search field's text it had.
    bool searched = false;
    std::string searchQuery;
    size_t mergedDuplicates = 0;  // rows that "Merge duplicates" left out
    // The rows that passed the filters but began before the time frame and last into it, before and after
    // the search; the grid leaves them out, a summary counts their part inside the frame.
    std::shared_ptr<const GridRows> unsearchedBeganBeforeFrame = std::make_shared<GridRows>();
    std::shared_ptr<const GridRows> beganBeforeFrame = unsearchedBeganBeforeFrame;

    // What a summary of the shown rows counts: the rows that began before the frame, then the shown rows.
    std::shared_ptr<const GridRows> summaryRows() const;
};

// One working session over the workspace, the logic half of the main screen: it owns the workspace, applies
// what the user chose and runs the rebuild that the Qt screen and the command-line tool share.
// Widgets read everything they show from here after each rebuild.
class WorkSession {
public:
    static constexpr std::array<std::string_view, 8> kTimeframes = {
        "All Time",     "Last 7 Days",   "Last 30 Days",  "Last 60 Days",
        "Last 90 Days", "Last 120 Days", "Last 180 Days", "Last 365 Days"};

    // `clock` says what "today" is, for the workspace too; it must outlive the session.
    explicit WorkSession(const Clock& clock = SystemClock::instance());
    WorkSession(const WorkSession&) = delete;
    WorkSession& operator=(const WorkSession&) = delete;

    Workspace& workspace() { return _workspace; }
    const Workspace& workspace() const { return _workspace; }

    // Filter, column keys, field merge and the grid's rows. Calls onRebuilt afterwards. Never throws
    // for want of memory: the grid is then empty and tableRefusal says why.
    void rebuild();
    // The same, for the screen: a long first expansion of recurring events runs on `worker`, with a progress
    // card ("Expanding recurring events… N so far") once it takes more than a moment and a Cancel button that
    // turns expansion off again and shows the unexpanded table; `onCancelled` then runs. The screen keeps the
    // workspace alone until the rebuild is done (the card is modal).
    void rebuildInBackground(Worker& worker, Feedback& feedback, std::function<void()> onCancelled = {});
    bool isExpanding() const { return _expanding; }
    // Where the session's own rebuilds (a time frame picked, an import done) go: with a worker given, through
    // rebuildInBackground(); without (the command line, tests), rebuild().
    void useWorkerForExpansion(Worker* worker, Feedback* feedback, std::function<void()> onCancelled);
    void requestRebuild();
    // Why the last rebuild shows no rows although events are shown (the table is larger than
    // workspace().maxTableRows(), the expanded series would need more memory than is free, or memory ran
    // out); empty otherwise.
    std::string tableRefusal;
    // What an expanded occurrence costs the table (measured: the occurrence, its recurrence-id text and its
    // references in the row lists), for the estimate made before series are expanded.
    static constexpr uint64_t kBytesPerOccurrence = 96;
    // The memory that expansion may take, asked before each expansion (availableMemory(); tests give
    // their own). nullopt: no limit known.
    std::function<std::optional<uint64_t>()> freeMemory = availableMemory;
    // Without a grid on screen (the command-line tool between its steps) the rows need not be built on every
    // rebuild: the other steps still run, so the workspace ends up exactly as the screen would leave it.
    bool buildsGridRows = true;
    std::function<void()> onRebuilt;

    // "Import from File(s)" in two steps, so that the progress dialog is up before the file dialog: opens
    // the progress dialog; the caller then asks for the files and passes them to importFromIcsFiles().
    void openFileImport(Feedback& feedback);
    // The file import of `files` (none: the dialog was cancelled): opens the progress dialog unless
    // openFileImport() did, runs the workspace import with the progress texts the dialog shows ("Importing
    // file i of n:", "N events imported from:"), rebuilds, then (if the screen is still shown) closes the
    // dialog and names the files that could not be imported. Returns when the import waits for its first
    // parse; `onDone` runs last, also when the screen has gone.
    void importFromIcsFiles(std::vector<PickedFile> files, FileReader& reader, Worker& worker,
                            Feedback& feedback, std::function<void(IcsImportResult)> onDone);

    // "Import from Link…": the same import over links read by `reader` (a LinkReader), with a progress
    // card whose Cancel sets `cancel`, which the reader watches. A cancelled import shows no error.
    void importFromLinks(std::vector<PickedFile> links, FileReader& reader, Worker& worker,
                         Feedback& feedback, const std::shared_ptr<std::atomic<bool>>& cancel,
                         std::function<void(IcsImportResult)> onDone);
    // The progress card's text while a link downloads ("Downloading:\nname\n1.5 MB of 3.0 MB received").
    static std::string downloadProgressText(const std::string& name, uint64_t received, uint64_t total);

    // "Import from Calendar App": opens the progress dialog, runs the workspace import from `source`, then
    // (if the screen is still shown) closes the dialog, explains a failure in an error dialog and rebuilds.
    // Returns once the read has started; `onDone` runs last, also when the screen has gone.
    void importFromCalendarStore(CalendarSource& source, Feedback& feedback,
                                 std::function<void()> onDone = {});

    // Takes in what the user chose (Workspace::choose) and rebuilds once.
    void apply(WorkspaceChoices choices);

    // The window of a preset label, counted back from today by the clock; none for "All Time".
    std::pair<std::optional<int64_t>, std::optional<int64_t>> quickRange(std::string_view label) const;
    // A date picker's day: from 00:00:00 local, to 23:59:59 local.
    static int64_t dayStart(int64_t year, int month, int day);
    static int64_t dayEnd(int64_t year, int month, int day);
    // Sets or clears the window from a preset label (quickRange), then rebuilds.
    void applyQuickRange(std::string_view label);
    // The time-frame drop-down: remembers the label, then applies it.
    void selectTimeframe(std::string_view label);
    // The label the drop-down shows; date pickers leave it alone.
    const std::string& selectedTimeframe() const { return _selectedTimeframe; }

    // The date pickers: start = that day 00:00:00 local, end = that day 23:59:59 local; then rebuild.
    void pickStartDate(int64_t year, int month, int day);
    void pickEndDate(int64_t year, int month, int day);

    // "Start Date" / "End Date" when unset, else "MMM dd, yyyy" (English).
    std::string startDateLabel() const;
    std::string endDateLabel() const;

    // The last rebuild's published state: its rows are what the grid shows and an export writes.
    std::shared_ptr<const ViewSnapshot> snapshot() const { return _snapshot; }

    // The search field: only the rows whose shown cells match stay (RowSearch::addQuery). With a worker
    // given (useWorkerForSearch) the search runs there and the latest query wins: a search still running is
    // told to stop and its result is dropped; onRebuilt runs once the rows are shown. Without, at once.
    // A rebuild searches its new rows again.
    void setSearchQuery(std::string query);
    const std::string& searchQuery() const { return _searchQuery; }
    bool isSearching() const { return _searchRun != nullptr; }
    void useWorkerForSearch(Worker* worker) { _searchWorker = worker; }
    // The search field has the focus: the worker starts the index of the shown cells that searches for text
    // read, so that the first keystroke does not wait for it.
    void prepareSearch();
    // Conditions on top of the search field's (the command line's --match), for the rows from here on.
    void setExtraSearch(RowSearch search);
    // "4 of 12 events shown · 2 calendars", with the merge and search notes.
    StatusCounts statusCounts() const;
    std::string statusLine() const { return statusLineText(statusCounts()); }

private:
    bool _expanding = false;
    Worker* _expansionWorker = nullptr;
    Feedback* _expansionFeedback = nullptr;
    std::function<void()> _onExpansionCancelled;
    Workspace _workspace;
    // The feedback of the file import that is running: its progress card follows the progress message.
    Feedback* _importFeedback = nullptr;
    void _finishSourceImport(Feedback& feedback, const IcsImportResult& result, bool links, bool cancelled);
    std::string _selectedTimeframe = "All Time";
    void _rebuild();
    // The refusal of an expansion whose series would need more than freeMemory(), or empty.
    std::string _expansionRefusal();
    void _addOfferedColumns(std::vector<FieldKey>& columns) const;
    std::shared_ptr<const GridRows> _rowsWithinBudget(std::shared_ptr<const std::vector<GridRow>> shown,
                                                      const std::vector<FieldKey>& columns,
                                                      std::vector<std::shared_ptr<const void>> owners);
    std::shared_ptr<const ViewSnapshot> _snapshot = std::make_shared<ViewSnapshot>();

    struct SearchRun;
    struct IndexSlot;
    std::shared_ptr<IndexSlot> _indexSlot;  // the index of the rows searched on the worker
    std::string _searchQuery;
    RowSearch _extraSearch;
    Worker* _searchWorker = nullptr;
    std::shared_ptr<SearchRun> _searchRun;  // the search running on the worker, if any
    bool _inRebuild = false;
    void _search();
    void _publishSearched(std::shared_ptr<const GridRows> rows, const std::string& query, bool searched);
};

// Days of a time-frame preset, or -1 for "All Time" and unknown labels.
int timeframeDays(std::string_view label);

}  // namespace zentrova
