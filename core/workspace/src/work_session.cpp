/*
 * Connects the workspace with the screen: imports, choices and searches come in, and a
 * ViewSnapshot with the rows to show comes out. A change of choices passes through
 * requestRebuild(), which expands recurring events on a worker if one was set and then rebuilds
 * the table. A snapshot is built aside and swapped in whole, and a search derives its own from the
 * unsearched rows of the current one. Results of background searches are checked on return,
 * because a newer query or table may have replaced what they were made for. onRebuilt tells the
 * screen to read the snapshot again.
 */
#include "zentrova/work_session.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <tuple>

#include "zentrova/date_time.h"
#include "zentrova/duplicate_merge.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/log.h"
#include "zentrova/memory_advice.h"
#include "zentrova/occurrence_bound.h"
#include "zentrova/raw_columns.h"
#include "zentrova/text_util.h"

namespace zentrova {

// The label has to match exactly. An unknown one gives -1, which quickRange() turns into a range
// without bounds.
int timeframeDays(std::string_view label) {
    static constexpr std::pair<std::string_view, int> kPresets[] = {
        {"Last 7 Days", 7},     {"Last 30 Days", 30},   {"Last 60 Days", 60},  {"Last 90 Days", 90},
        {"Last 120 Days", 120}, {"Last 180 Days", 180}, {"Last 365 Days", 365}};
    for (const auto& [name, days] : kPresets) {
        if (name == label) return days;
    }
    return -1;
}

WorkSession::WorkSession(const Clock& clock) : _workspace(clock) {
    // The texts reach a dialog only while _importFeedback is set, that is, from the opening of an
    // import until _finishSourceImport().
    _workspace.observeImportProgress([this](const std::string& text) {
        if (_importFeedback) _importFeedback->setProgressBody(text);
    });
}

// Makes the table and applies the current search to it, then announces both together: _inRebuild
// keeps _publishSearched() from calling onRebuilt halfway. The refusal is cleared first because
// _rebuild() may set a new one.
void WorkSession::rebuild() {
    tableRefusal.clear();
    _inRebuild = true;
    try {
        _rebuild();
        _search();
    } catch (const std::bad_alloc&) {
        // The workspace keeps its records; only what the screen would show is given up.
        _snapshot = std::make_shared<ViewSnapshot>();
        tableRefusal = "Not enough memory to show the table of " +
                       std::to_string(_workspace.importedEvents().size()) +
                       " events; choose fewer fields or calendars.";
        logLine(tableRefusal);
    }
    _inRebuild = false;
    if (onRebuilt) onRebuilt();
    // The screen has let go of the last expanded table by now (an export may still hold it).
    if (_workspace.takeReleasedOccurrences()) returnFreeMemory();
}

namespace {

std::string expansionProgress(size_t occurrences) {
    return "Expanding recurring events\u2026 " + withThousands(occurrences) + " so far";
}

}  // namespace

// Both pointers are kept without ownership, so the worker and the feedback must live as long as
// rebuilds can be requested. If either is null, requestRebuild() works on the calling thread.
void WorkSession::useWorkerForExpansion(Worker* worker, Feedback* feedback,
                                        std::function<void()> onCancelled) {
    _expansionWorker = worker;
    _expansionFeedback = feedback;
    _onExpansionCancelled = std::move(onCancelled);
}

void WorkSession::requestRebuild() {
    if (_expansionWorker && _expansionFeedback) {
        rebuildInBackground(*_expansionWorker, *_expansionFeedback, _onExpansionCancelled);
    } else {
        rebuild();
    }
}

// Expands the series on the worker and builds the table in the callback. With nothing to expand it
// rebuilds at once. A request during a running expansion returns without effect of its own, since
// the rebuild at the end reads the choices as they are then.
void WorkSession::rebuildInBackground(Worker& worker, Feedback& feedback, std::function<void()> onCancelled) {
    if (_expanding) return;  // the running one rebuilds when it is done
    std::vector<const EventRecord*> series = _workspace.seriesToExpand();
    // A table that cannot fit is refused before anything is expanded (the rebuild says why).
    if (series.empty() || !_expansionRefusal().empty()) {
        rebuild();
        return;
    }
    _expanding = true;
    // Taken now because the list is moved into the worker's task, while the error text further
    // down still needs the number.
    const size_t seriesCount = series.size();
    auto progress = CancellableProgress::start(feedback, "Recurring Events", expansionProgress(0));
    Workspace* workspace = &_workspace;
    worker.compute(
        [workspace, series = std::move(series), progress,
         &worker]() -> std::shared_ptr<OccurrenceCache::Batch> {
            // A few updates a second are enough for the eye and cost the event loop nothing.
            auto lastProgress = std::chrono::steady_clock::time_point{};
            try {
                return workspace->expandSeries(series, [&](size_t, size_t occurrences) {
                    // Returning false ends the expansion before the next series, and the batch
                    // comes back incomplete.
                    if (progress->cancelled()) return false;
                    const auto now = std::chrono::steady_clock::now();
                    if (now - lastProgress > std::chrono::milliseconds(100)) {
                        lastProgress = now;
                        worker.post(
                            [progress, occurrences] { progress->setBody(expansionProgress(occurrences)); });
                    }
                    return true;
                });
            } catch (const std::bad_alloc&) {
                return nullptr;  // said on the window's thread
            }
        },
        [this, progress, &feedback, onCancelled = std::move(onCancelled),
         seriesCount](std::shared_ptr<OccurrenceCache::Batch> batch) {
            progress->finish();
            _expanding = false;
            // Three endings meet here: no batch because memory ran out, a cancel pressed even
            // after the last series was done, and a batch that stopped early.
            if (!batch || progress->cancelled() || !batch->complete) {
                // Back to the table as it was: what was expanded so far goes with the batch.
                batch.reset();
                // Expansion has to be switched off before the rebuild, which would otherwise start
                // expanding the same series again, this time without a way to cancel.
                WorkspaceChoices unexpanded = _workspace.choices();
                unexpanded.rows.expandRecurringEvents = false;
                _workspace.choose(std::move(unexpanded));
                rebuild();
                // Without a cancel, the reason was memory. The dialog comes after the rebuild, so
                // the plain table is already there behind it.
                if (!progress->cancelled()) {
                    feedback.showDialog(
                        {FeedbackDialog::Kind::Error,
                         "Error",
                         "Not enough memory to show every occurrence of the " + withThousands(seriesCount) +
                             " recurring events; choose fewer calendars or a shorter time frame.",
                         {"OK"},
                         true,
                         {}});
                }
                if (onCancelled) onCancelled();
                return;
            }
            // Handed over before the rebuild, so that the table can be made from the occurrences
            // already worked out.
            _workspace.adoptOccurrences(batch);
            rebuild();
        });
}

// An empty text means go ahead. That is also the answer when no memory query is set or the query
// has no result, since a guess should not block a table.
std::string WorkSession::_expansionRefusal() {
    const std::vector<const EventRecord*> series = _workspace.seriesToExpand();
    if (series.empty() || !freeMemory) return {};
    const auto [from, to] = _workspace.expansionRange();
    uint64_t occurrences = 0;
    // Uses a bound for each series and does not expand it, because the check has to come before
    // the memory is spent.
    for (const EventRecord* master : series) occurrences += occurrenceBound(*master, from, to);
    const uint64_t bytes = occurrences * kBytesPerOccurrence;
    const std::optional<uint64_t> free = freeMemory();
    // For 1,250,000,000 bytes this gives 13 tenths, shown as "1.3 GB", with a gigabyte of
    // 1,000,000,000 bytes.
    if (!free || bytes <= *free) return {};
    // Tenths of a gigabyte, rounded up: never less than what is missing.
    const uint64_t tenths = (bytes + 99'999'999) / 100'000'000;
    return "The table would need " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
           " GB of memory, more than this computer has free; choose fewer calendars or a shorter time frame.";
}

void WorkSession::_rebuild() {
    // Expanding past the memory there is would end in the kernel's out-of-memory killer, not an error.
    if (std::string refusal = _expansionRefusal(); !refusal.empty()) {
        _snapshot = std::make_shared<ViewSnapshot>();
        tableRefusal = std::move(refusal);
        logLine(tableRefusal);
        return;
    }
    // Filled completely before it becomes the snapshot, so an exception on the way leaves no
    // half-made table behind.
    auto next = std::make_shared<ViewSnapshot>();
    auto shown = std::make_shared<const std::vector<GridRow>>(_workspace.getFilteredEvents());
    next->mergedDuplicates = _workspace.mergedDuplicateCount();
    next->rawColumns = rawColumnsOf(*shown);
    // The fixed columns join before the workspace is told of the fields, so it learns of those
    // that no row holds as well.
    _addOfferedColumns(next->rawColumns);
    _workspace.updateAllFields(next->rawColumns);
    for (const RecordList::Shared& record : _workspace.importedEvents().shared()) {
        // The records of one import lie together: comparing with the last owner finds its repeats.
        const auto& last = next->recordOwners;
        // Two owners are the same when neither sorts before the other, which compares the shared
        // ownership and not the record's address. Only neighbours are compared: owners A, A, B, A
        // leave three entries, and the extra one costs a reference but changes nothing.
        if (!last.empty() && !last.back().owner_before(record) && !record.owner_before(last.back())) continue;
        next->recordOwners.push_back(record);
    }
    next->occurrenceOwners = _workspace.occurrenceOwners();
    next->shownEvents = shown;
    if (buildsGridRows) {
        // The rows point to records, occurrences, merged rows and attendee rows that live
        // elsewhere. This list keeps them alive for as long as the grid rows exist, even after the
        // workspace has moved on.
        std::vector<std::shared_ptr<const void>> owners(next->recordOwners.begin(), next->recordOwners.end());
        owners.insert(owners.end(), next->occurrenceOwners.begin(), next->occurrenceOwners.end());
        if (auto merged = _workspace.mergedRowOwner()) owners.push_back(std::move(merged));
        if (auto attendeeRows = _workspace.attendeeRowOwner()) owners.push_back(std::move(attendeeRows));
        const std::vector<GridRow>& before = _workspace.rowsBeganBeforeFrame();
        std::vector<std::shared_ptr<const void>> beforeOwners;
        // Copied before the next call, which moves the list away, and only when there are earlier
        // rows that need it.
        if (!before.empty()) beforeOwners = owners;
        next->rows = _rowsWithinBudget(shown, next->rawColumns, std::move(owners));
        if (!before.empty()) {
            // The grid's columns, so that a search reads the same cells; with none, the rows' own keys.
            std::vector<FieldKey> columns = next->rows->columns();
            if (columns.empty()) columns = rawColumnsOf(before);
            next->unsearchedBeganBeforeFrame = std::make_shared<const GridRows>(
                std::make_shared<const std::vector<GridRow>>(before), std::move(columns),
                _workspace.choices().formatOutput, std::move(beforeOwners));
            next->beganBeforeFrame = next->unsearchedBeganBeforeFrame;
        }
    }
    // Searches start from this table. The other pointer is replaced by the hits, so without this
    // one a longer query could not be taken back.
    next->unsearchedRows = next->rows;
    _snapshot = std::move(next);
}

// ---- Search ----

struct WorkSession::SearchRun {
    // Set on the session's side and read by the worker while it filters. The address of the run
    // serves as its identity: the callback compares it to see whether it is still the latest.
    std::atomic<bool> cancelled{false};
};

// One index per table, made by the first search that needs it; searches of later keystrokes wait for it
// rather than start another. A rebuild abandons it.
struct WorkSession::IndexSlot {
    // The table the index belongs to; a slot is reused only while the snapshot still has this very
    // table.
    std::shared_ptr<const GridRows> rows;
    std::mutex mutex;
    // Tells a finished attempt from none at all, so that a build which ran out of memory is not
    // started again with the next keystroke.
    bool tried = false;
    std::shared_ptr<const SearchIndex> index;
    // Atomic and outside the mutex, because the thread that builds holds the mutex all the while
    // and could not be told to stop through it.
    std::atomic<bool> abandoned{false};

    // The lock is held during the whole build, so a second caller waits and then gets the same
    // index. The result may be null, and callers must cope with that.
    std::shared_ptr<const SearchIndex> get() {
        std::lock_guard lock(mutex);
        if (!tried) {
            try {
                index = SearchIndex::build(*rows, &abandoned);
            } catch (const std::bad_alloc&) {
                index.reset();  // searches then format the cells as they go
            }
            // A build that was broken off does not count as an attempt.
            tried = !abandoned;
        }
        return index;
    }
};

void WorkSession::setSearchQuery(std::string query) {
    if (query == _searchQuery) return;
    _searchQuery = std::move(query);
    _search();
}

// Starts the index before a query needs it, so that the first search finds it made or under way.
// Nothing happens without a worker, without rows, or with more rows than an index may have.
void WorkSession::prepareSearch() {
    const std::shared_ptr<const GridRows> base = _snapshot->unsearchedRows;
    if (!_searchWorker || base->empty() || base->rowCount() > SearchIndex::kMaxRows) return;
    if (_indexSlot && _indexSlot->rows == base) return;
    // Stops the build for the previous table, which no later search will ask for. Its task holds
    // the old slot itself, so replacing the pointer here does not pull it away.
    if (_indexSlot) _indexSlot->abandoned = true;
    _indexSlot = std::make_shared<IndexSlot>();
    _indexSlot->rows = base;
    _searchWorker->run([slot = _indexSlot] { slot->get(); }, [] {});
}

void WorkSession::setExtraSearch(RowSearch search) {
    _extraSearch = std::move(search);
    _search();
}

// Filters the unsearched rows by the extra search and the typed query together. Without a worker
// the result is there on return; with one, it is published from the callback, and until then the
// previous snapshot stays.
void WorkSession::_search() {
    // The latest query wins: one still running stops at its next block, and its result is dropped.
    if (_searchRun) {
        _searchRun->cancelled = true;
        _searchRun.reset();
    }
    const std::shared_ptr<const GridRows> base = _snapshot->unsearchedRows;
    // The index of rows no longer shown goes with them.
    if (_indexSlot && _indexSlot->rows != base) {
        _indexSlot->abandoned = true;
        _indexSlot.reset();
    }
    RowSearch search = _extraSearch;
    search.addQuery(_searchQuery, base->columns());
    // Nothing to search for: the full table comes back. It is published only if something else is
    // shown now, which spares the screen a needless redraw after each rebuild.
    if (search.empty()) {
        if (_snapshot->rows != base || _snapshot->searched) _publishSearched(base, {}, false);
        return;
    }
    // Copied, since the text may change while the worker runs and the snapshot must name the query
    // it was filtered by.
    const std::string query = _searchQuery;
    if (!_searchWorker) {
        // No cancel flag is passed, so the filter runs to its end and the result can be taken
        // without a test.
        _publishSearched(*search.filter(*base), query, true);
        return;
    }
    if (!_indexSlot) {
        _indexSlot = std::make_shared<IndexSlot>();
        _indexSlot->rows = base;
    }
    auto run = std::make_shared<SearchRun>();
    _searchRun = run;
    _searchWorker->compute(
        [run, base, slot = _indexSlot,
         search = std::move(search)]() -> std::optional<std::shared_ptr<const GridRows>> {
            try {
                std::shared_ptr<const SearchIndex> index;
                // Fetched on the worker, where waiting for another build does not hold up the
                // screen; a search that does not use the index does not wait for it.
                if (search.usesIndex()) index = slot->get();
                return search.filter(*base, &run->cancelled, index.get());
            } catch (const std::bad_alloc&) {
                return std::nullopt;
            }
        },
        [this, run, base, query](std::optional<std::shared_ptr<const GridRows>> rows) {
            if (_searchRun != run) return;  // superseded
            _searchRun.reset();
            // A rebuild meanwhile searches its own rows.
            if (_snapshot->unsearchedRows != base) return;
            // A cancelled run was turned away above, so an empty result means that memory ran out.
            // The full table is shown as not searched, which is better than hits of an older
            // query.
            if (!rows) {
                logLine("Not enough memory to search the " + withThousands(base->rowCount()) + " rows.");
                _publishSearched(base, {}, false);
                return;
            }
            _publishSearched(std::move(*rows), query, true);
        });
}

// Puts the rows that began before the frame ahead of the shown ones. If one side is empty, the
// other is returned as it is, without a copy.
std::shared_ptr<const GridRows> ViewSnapshot::summaryRows() const {
    if (beganBeforeFrame->empty()) return rows;
    if (rows->empty()) return beganBeforeFrame;
    auto all = std::make_shared<std::vector<GridRow>>();
    all->reserve(beganBeforeFrame->rowCount() + rows->rowCount());
    for (size_t i = 0; i < beganBeforeFrame->rowCount(); ++i) all->push_back(beganBeforeFrame->row(i));
    for (size_t i = 0; i < rows->rowCount(); ++i) all->push_back(rows->row(i));
    // The rows' columns may be none (a table refused, or no shown row): the summary reads records only.
    return (rows->columns().empty() ? beganBeforeFrame : rows)->withRows(std::move(all));
}

void WorkSession::_publishSearched(std::shared_ptr<const GridRows> rows, const std::string& query,
                                   bool searched) {
    // A copy that shares its contents with the current snapshot; whoever still holds the old one
    // sees no change.
    auto next = std::make_shared<ViewSnapshot>(*_snapshot);
    next->rows = std::move(rows);
    next->searchQuery = query;
    next->searched = searched;
    // The rows that began before the frame answer the same search; they are few (those that reach over
    // the frame's start), so they are searched here.
    next->beganBeforeFrame = next->unsearchedBeganBeforeFrame;
    if (searched && !next->unsearchedBeganBeforeFrame->empty()) {
        RowSearch search = _extraSearch;
        // The query is resolved against the columns of these rows, which can differ from those of
        // the main table when that has none.
        search.addQuery(query, next->unsearchedBeganBeforeFrame->columns());
        if (!search.empty()) {
            try {
                next->beganBeforeFrame = *search.filter(*next->unsearchedBeganBeforeFrame);
            } catch (const std::bad_alloc&) {
                // No such rows at all rather than unfiltered ones, which would put records into
                // the summary that do not match the search.
                next->beganBeforeFrame = std::make_shared<GridRows>();
            }
        }
    }
    _snapshot = std::move(next);
    // During a rebuild the call is left to rebuild(), which makes it once at the end.
    if (!_inRebuild && onRebuilt) onRebuilt();
}

// The total counts the rows before the search, so that the status line can say how many of them
// match.
StatusCounts WorkSession::statusCounts() const {
    StatusCounts counts;
    counts.total = _snapshot->shownEvents->size();
    // Attendee rows are tested first: with both choices on, the rows are counted as attendee rows
    // and not as occurrences.
    counts.unit = _workspace.choices().rows.oneRowPerAttendee       ? RowUnit::AttendeeRows
                  : _workspace.choices().rows.expandRecurringEvents ? RowUnit::Occurrences
                                                                    : RowUnit::Events;
    // A selected name that no longer belongs to a known calendar adds 0, so leftovers of an
    // earlier selection do not inflate the number.
    for (const std::string& name : _workspace.selectedCalendars())
        counts.calendars += _workspace.allCalendars().contains(name);
    counts.merged = _snapshot->mergedDuplicates;
    counts.searching = isSearching();
    counts.searchActive = _snapshot->searched || counts.searching;
    counts.query = std::string(trim(_searchQuery));
    // While a search runs, the rows still belong to the previous state, so the total is used in
    // place of their number.
    counts.shown = counts.searchActive && !counts.searching ? _snapshot->rows->rowCount() : counts.total;
    return counts;
}

void WorkSession::_addOfferedColumns(std::vector<FieldKey>& columns) const {
    // Fixed columns are there whatever the rows hold (the computed ones the rows offer came with them).
    bool added = false;
    for (FieldKey key : _workspace.choices().fixedColumns) {
        if (std::find(columns.begin(), columns.end(), key) != columns.end()) continue;
        columns.push_back(key);
        added = true;
    }
    // The columns arrive sorted, so sorting is needed only after something was appended.
    if (added) sortColumnOrder(columns);
}

std::shared_ptr<const GridRows> WorkSession::_rowsWithinBudget(
    std::shared_ptr<const std::vector<GridRow>> shown, const std::vector<FieldKey>& columns,
    std::vector<std::shared_ptr<const void>> owners) {
    // Cells are made when asked; what must fit is a row reference per row.
    const uint64_t rows = shown->size();
    // Checked before the grid is made. The refusal is kept for the screen and an empty grid is
    // returned, so the rest of the rebuild goes on as usual.
    if (rows > _workspace.maxTableRows()) {
        tableRefusal = "The table would have " + std::to_string(rows) + " rows, more than the " +
                       std::to_string(_workspace.maxTableRows()) +
                       " rows it can hold; choose fewer calendars or a shorter time frame.";
        logLine(tableRefusal);
        return std::make_shared<const GridRows>();
    }
    // The active fields, formatted or not; without any the grid has neither columns nor rows.
    std::vector<FieldKey> active = _workspace.getActiveFields(columns);
    if (active.empty())
        return std::make_shared<const GridRows>(nullptr, std::vector<FieldKey>{},
                                                _workspace.choices().formatOutput,
                                                std::vector<std::shared_ptr<const void>>{});
    return std::make_shared<const GridRows>(std::move(shown), std::move(active),
                                            _workspace.choices().formatOutput, std::move(owners));
}

// Opens the progress dialog before the files are known. From here on, progress texts of the
// workspace go to this dialog; importFromIcsFiles() recognises it and does not open a second one.
void WorkSession::openFileImport(Feedback& feedback) {
    logLine("importIcsFile() called... picking ICS file(s).");
    feedback.showProgress("Importing Calendar...", _workspace.importProgressMessage().value(),
                          ProgressBody::FileNames);
    _importFeedback = &feedback;
}

void WorkSession::importFromIcsFiles(std::vector<PickedFile> files, FileReader& reader, Worker& worker,
                                     Feedback& feedback, std::function<void(IcsImportResult)> onDone) {
    if (_importFeedback != &feedback) openFileImport(feedback);
    auto finish = [this, &feedback, onDone = std::move(onDone)](IcsImportResult result) {
        // The result is read here first and moved to the caller afterwards; the other order would
        // leave nothing to report.
        _finishSourceImport(feedback, result, false, false);
        if (onDone) onDone(std::move(result));
    };
    if (files.empty()) {
        logLine("User canceled or picked no files for ICS import.");
        // An empty choice takes the same way out as a finished import, as the dialog may be open
        // already and has to be closed.
        finish({});
        return;
    }
    logLine("User selected " + std::to_string(files.size()) + " ICS file(s).");
    _workspace.importSources(
        std::move(files), reader, worker,
        [this](const std::string& name, size_t events) {
            _workspace.setImportProgressMessage(std::to_string(events) + " events imported from:\n" + name);
        },
        [this](const std::string& name, size_t index, size_t count) {
            _workspace.setImportProgressMessage("Importing file " + std::to_string(index) + " of " +
                                                std::to_string(count) + ":\n" + name);
        },
        std::move(finish));
}

void WorkSession::importFromLinks(std::vector<PickedFile> links, FileReader& reader, Worker& worker,
                                  Feedback& feedback, const std::shared_ptr<std::atomic<bool>>& cancel,
                                  std::function<void(IcsImportResult)> onDone) {
    if (links.empty()) {
        // Nothing was opened yet in this case, so the caller is told at once, without a dialog or
        // a rebuild.
        if (onDone) onDone({});
        return;
    }
    // Set before the dialog is shown, which takes its first text from this message.
    _workspace.setImportProgressMessage("Downloading " + links.front().name + "...");
    feedback.showCancellableProgress("Importing Calendar...", _workspace.importProgressMessage().value(),
                                     [cancel] { *cancel = true; });
    _importFeedback = &feedback;
    _workspace.importSources(
        std::move(links), reader, worker,
        [this](const std::string& name, size_t events) {
            _workspace.setImportProgressMessage(std::to_string(events) + " events imported from:\n" + name);
        },
        [this](const std::string& name, size_t index, size_t count) {
            _workspace.setImportProgressMessage("Downloading " + std::to_string(index) + " of " +
                                                std::to_string(count) + ":\n" + name);
        },
        [this, &feedback, cancel, onDone = std::move(onDone)](IcsImportResult result) {
            // The flag is read when the import ends and not when it starts; the dialog's button
            // sets it in between.
            _finishSourceImport(feedback, result, true, cancel->load());
            if (onDone) onDone(std::move(result));
        });
}

// With 1,500,000 of 12,340,000 bytes the last line reads "1.5 MB of 12.3 MB received". A total of
// 0 stands for an unknown size and leaves out the "of" part.
std::string WorkSession::downloadProgressText(const std::string& name, uint64_t received, uint64_t total) {
    auto megabytes = [](uint64_t bytes) {
        char text[32];
        // to_chars writes a point whatever the locale and adds no null character, so the text is
        // cut at the returned end.
        const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / 1e6,
                                       std::chars_format::fixed, 1)
                             .ptr;
        return std::string(text, end) + " MB";
    };
    std::string text = "Downloading:\n" + name + "\n" + megabytes(received);
    if (total > 0) text += " of " + megabytes(total);
    return text + " received";
}

void WorkSession::_finishSourceImport(Feedback& feedback, const IcsImportResult& result, bool links,
                                      bool cancelled) {
    // Cleared first, so that a late progress text does not reach a dialog that is about to close.
    _importFeedback = nullptr;
    // Comes before the early returns: sources read before a cancel or a failure may have brought
    // events, and the table has to show them even if no dialog is wanted.
    requestRebuild();
    if (!feedback.isScreenShown()) return;
    feedback.closeProgress();
    // Whoever pressed Cancel knows why the download stopped.
    if (cancelled) return;
    // Files read in another encoding are named too, so that odd letters have a reason.
    std::string encodings;
    // Collected in advance but shown only along with failures; on their own these notes do not
    // open a dialog.
    for (const FileImportFailure& file : result.notUtf8Files)
        encodings += "\n" + file.name + ": read as " + file.reason;
    if (!result.failures.empty()) {
        const bool one = result.failures.size() == 1;
        std::string text =
            links ? (one ? "This link could not be imported:" : "These links could not be imported:")
                  : (one ? "This file could not be imported:" : "These files could not be imported:");
        for (const FileImportFailure& failure : result.failures)
            text += "\n" + failure.name + " (" + failure.reason + ")";
        if (!encodings.empty()) text += "\n" + encodings;
        feedback.showDialog({FeedbackDialog::Kind::Error, "Error", std::move(text), {"OK"}, true, {}});
    }
    // Otherwise the import report (Workspace::lastImportReport) says how each file was read, without a
    // card to close first.
}

void WorkSession::importFromCalendarStore(CalendarSource& source, Feedback& feedback,
                                          std::function<void()> onDone) {
    feedback.showProgress("Importing from Calendar App...", "Fetching events from the desktop calendar...",
                          ProgressBody::Short);
    // No failure text means success. The flag beside it separates a store that cannot be reached,
    // which gets a fixed explanation with the reason as detail, from other errors, which show
    // their reason directly.
    _workspace.importFromCalendarStore(
        source, [this, &feedback, onDone = std::move(onDone)](std::optional<std::string> failure,
                                                              bool storeUnavailable) {
            if (feedback.isScreenShown()) {
                // The dialog closes whatever happened; a failure gets a dialog of its own, not silence.
                feedback.closeProgress();
                if (failure && storeUnavailable) {
                    // What to do first; the technical reason in smaller type for whoever helps.
                    feedback.showDialogWithDetail({FeedbackDialog::Kind::Error,
                                                   "Error",
                                                   std::string(kCalendarStoreUnavailableText),
                                                   {"OK"},
                                                   true,
                                                   {}},
                                                  *failure);
                } else if (failure) {
                    feedback.showDialog({FeedbackDialog::Kind::Error,
                                         "Error",
                                         "Could not import from the desktop calendar:\n" + *failure,
                                         {"OK"},
                                         true,
                                         {}});
                }
                requestRebuild();
            }
            // Runs whether or not the screen is still shown, so the caller can rely on it to end
            // its own waiting.
            if (onDone) onDone();
        });
}

void WorkSession::apply(WorkspaceChoices choices) {
    _workspace.choose(std::move(choices));
    requestRebuild();
}

// "Last 7 Days" asked on 10 May at 15:20 gives 3 May 00:00 to 10 May 23:59:59, if no clock change
// lies between: the 7 days before today, and today in full.
std::pair<std::optional<int64_t>, std::optional<int64_t>> WorkSession::quickRange(
    std::string_view label) const {
    const int days = timeframeDays(label);
    // Both bounds stay empty, so applyQuickRange() with an unknown label removes a range set
    // earlier.
    if (days < 0) return {};
    CivilDateTime today = toLocalCivil(_workspace.clock().now());
    today.hour = today.minute = today.second = today.microsecond = 0;
    // Exactly N x 86,400 s of elapsed time before local midnight: across a daylight-saving change the start
    // is therefore not a midnight (23:00 or 01:00).
    const int64_t start = fromLocalCivil(today) - int64_t{days} * kMicrosPerDay;
    // Built from the calendar date and not by adding 24 hours, so it stays on today's date when
    // the clocks change.
    CivilDateTime end = today;
    end.hour = 23;
    end.minute = 59;
    end.second = 59;
    return {start, fromLocalCivil(end)};
}

int64_t WorkSession::dayStart(int64_t year, int month, int day) {
    return fromLocalCivil(CivilDateTime{year, month, day, 0, 0, 0, 0});
}

// The last whole second of the day in local time, with no fraction, the same end that quickRange()
// uses.
int64_t WorkSession::dayEnd(int64_t year, int month, int day) {
    return fromLocalCivil(CivilDateTime{year, month, day, 23, 59, 59, 0});
}

void WorkSession::applyQuickRange(std::string_view label) {
    // Works on a copy, so the other choices are kept, and replaces both dates in one step so that
    // the table is rebuilt once.
    WorkspaceChoices choices = _workspace.choices();
    std::tie(choices.rows.startDate, choices.rows.endDate) = quickRange(label);
    apply(std::move(choices));
}

// The label is remembered before the rebuild, which may call onRebuilt straight away; the screen
// then already reads the new one.
void WorkSession::selectTimeframe(std::string_view label) {
    _selectedTimeframe = std::string(label);
    applyQuickRange(label);
}

// Changes the start alone. An end chosen earlier stays, and the two are not compared here.
void WorkSession::pickStartDate(int64_t year, int month, int day) {
    WorkspaceChoices choices = _workspace.choices();
    choices.rows.startDate = dayStart(year, month, day);
    apply(std::move(choices));
}

void WorkSession::pickEndDate(int64_t year, int month, int day) {
    WorkspaceChoices choices = _workspace.choices();
    choices.rows.endDate = dayEnd(year, month, day);
    apply(std::move(choices));
}

namespace {
// Gives the fallback text when there is no date; otherwise the local date with a two-digit day, as
// in "Mar 05, 2024".
std::string pickerLabel(const std::optional<int64_t>& date, std::string_view unset) {
    if (!date) return std::string(unset);
    const CivilDateTime c = toLocalCivil(*date);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %02d, %04lld", std::string(englishMonthAbbreviation(c.month)).c_str(),
                  c.day, static_cast<long long>(c.year));
    return buf;
}
}  // namespace

std::string WorkSession::startDateLabel() const {
    return pickerLabel(_workspace.choices().rows.startDate, "Start Date");
}
std::string WorkSession::endDateLabel() const {
    return pickerLabel(_workspace.choices().rows.endDate, "End Date");
}

}  // namespace zentrova
