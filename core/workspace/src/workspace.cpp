/*
 * Holds the working state behind an event list: the imported records, the calendars and fields
 * known from them, and the user's choices among these. Imports from files, links or the desktop
 * calendar append records, then refresh the known calendars, then the known fields, and last reset
 * the field selection to the common set, an order that matters because each step reads what the
 * one before it left. Row queries and exports read the same choices, so a changed tick shows up in
 * the next call. A flag remembers whether the field selection is still the common one, and only
 * then does switching the row shape adjust it.
 */
#include "zentrova/workspace.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <unordered_set>
#include <utility>

#include "zentrova/attendee_fields.h"
#include "zentrova/calendar_name_cache.h"
#include "zentrova/computed_columns.h"
#include "zentrova/date_time.h"
#include "zentrova/export_context.h"
#include "zentrova/export_sequence.h"
#include "zentrova/feedback.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/grid_rows.h"
#include "zentrova/ics_parser.h"
#include "zentrova/link_address.h"
#include "zentrova/log.h"
#include "zentrova/text_arena.h"
#include "zentrova/text_util.h"
#include "zentrova/zone_fields.h"

namespace zentrova {

// ---- Calendars ----------------------------------------------------------------------------------------

void Workspace::updateCalendarsFromEvents() {
    logLine("_updateCalendarsFromEvents() called. current importedEvents length: " +
            std::to_string(_importedEvents.size()));
    // Names are collected once per pass, so a calendar with many events is tried against the known
    // ones a single time. Records without a calendar name add nothing here.
    OrderedSet<std::string> found;
    CalendarNameCache cache;
    for (const EventRecord& record : _importedEvents) {
        const std::string& name = cache.nameOf(record);
        if (!name.empty()) found.insert(name);
    }
    for (const std::string& name : found) {
        // Only a calendar not known before is ticked. One the user has unticked is already in
        // _allCalendars, so a second import does not tick it again.
        if (_allCalendars.insert(name)) _choices.calendars.insert(name);
    }
    logLine("Updated allCalendars=" + setText(_allCalendars.items()) +
            ", selectedCalendars=" + setText(_choices.calendars.items()));
}

void Workspace::toggleCalendarSelection(std::string_view name, bool selected) {
    if (selected) {
        _choices.calendars.insert(std::string(name));
    } else {
        _choices.calendars.erase(std::string(name));
    }
}

void Workspace::deleteSelectedCalendars() {
    if (_choices.calendars.empty()) return;
    // A copy is needed: the loop below erases from _choices.calendars, and the record filter must
    // still see the full set.
    const OrderedSet<std::string> removed = _choices.calendars;
    CalendarNameCache cache;
    // Records are matched by calendar name, so events from several imports go together when they
    // share one.
    _importedEvents.eraseIf([&](const EventRecord& r) { return removed.contains(cache.nameOf(r)); });
    for (const std::string& name : removed) {
        _allCalendars.erase(name);
        _choices.calendars.erase(name);
    }
    // Fields are forgotten only with the last calendar. While one remains, the list may still
    // offer fields that occurred just in deleted records.
    if (_allCalendars.empty()) {
        _allFields.clear();
        _choices.fields.clear();
    }
}

// ---- Fields -------------------------------------------------------------------------------------------

bool Workspace::isFieldSelected(FieldKey key) const {
    return std::find(_choices.fields.begin(), _choices.fields.end(), key) != _choices.fields.end();
}

// True only for a computed column that is not part of "select all". An ordinary event field has no
// computed column, so the answer for it is false.
bool Workspace::offeredUnselected(FieldKey key) {
    const ComputedColumn* computed = computedColumn(key);
    return computed && !computed->inSelectAll;
}

// Merges new keys into the known fields without losing the user's ticks. With a and b known, only
// a ticked, and keys b and c coming in, the merged list holds a, b and c: a stays ticked, b stays
// unticked, and c starts ticked unless offeredUnselected holds it back.
void Workspace::updateAllFields(const std::vector<FieldKey>& keys) {
    std::unordered_set<FieldKey> known(_allFields.begin(), _allFields.end());
    std::unordered_set<FieldKey> selected(_choices.fields.begin(), _choices.fields.end());
    std::vector<FieldKey> merged = _allFields;
    // Separate from known, which has to keep the state before the merge: the selection step below
    // uses it to tell new keys from old unticked ones.
    std::unordered_set<FieldKey> inMerged(known);
    for (FieldKey k : keys) {
        if (inMerged.insert(k).second) merged.push_back(k);
    }
    sortColumnOrder(merged);
    // Rebuilt from the merged list, so the selection takes its column order, and a ticked key that
    // is not in that list drops out.
    std::vector<FieldKey> newSelection;
    // New keys start ticked, but the program's own columns only when asked for.
    for (FieldKey k : merged) {
        if (selected.count(k) || (!known.count(k) && !offeredUnselected(k))) newSelection.push_back(k);
    }
    _allFields = std::move(merged);
    _choices.fields = std::move(newSelection);
}

// The result follows the order of the keys passed in, not the order in which fields were ticked.
std::vector<FieldKey> Workspace::getActiveFields(const std::vector<FieldKey>& keys) const {
    std::unordered_set<FieldKey> selected(_choices.fields.begin(), _choices.fields.end());
    std::vector<FieldKey> active;
    for (FieldKey k : keys) {
        if (selected.count(k)) active.push_back(k);
    }
    return active;
}

std::vector<FieldKey> Workspace::_commonKeys() const {
    std::vector<FieldKey> common;
    for (std::string_view key : commonFields) {
        const FieldKey k = FieldKey::intern(key);
        // With one row per attendee the combined attendee field is left out, as
        // setOneRowPerAttendee also does with an existing common selection.
        if (!(_choices.rows.oneRowPerAttendee && k == keys::attendee)) common.push_back(k);
    }
    // The computed columns of the common selection, where the rows offer them.
    const auto& computedKeys = computedColumnKeys();
    // computedColumnKeys and computedColumns are read with the same index, so both must list the
    // columns in the same order.
    for (size_t i = 0; i < computedKeys.size(); ++i) {
        const ComputedColumn& c = computedColumns[i];
        // A common column that belongs to attendee rows counts only while that row shape is on;
        // other common columns count in both shapes.
        if (c.common && (!c.offeredByAttendeeRows() || _choices.rows.oneRowPerAttendee))
            common.push_back(computedKeys[i]);
    }
    return common;
}

// Ticks the common keys that _allFields already contains, so newly imported keys must go through
// updateAllFields first. The flag is set even if none of them is known.
void Workspace::setOnlyCommonFields() {
    _choices.fields.clear();
    const std::unordered_set<FieldKey> known(_allFields.begin(), _allFields.end());
    for (FieldKey k : _commonKeys()) {
        if (known.count(k)) _choices.fields.push_back(k);
    }
    _commonSelection = true;
}

void Workspace::choose(WorkspaceChoices choices) {
    // The shape of the rows last, so that it adjusts a common selection the new fields still are.
    const bool attendeeRows = choices.rows.oneRowPerAttendee;
    // Keeps the old row shape for the moment. With the new value already stored,
    // setOneRowPerAttendee would see no change and return before adjusting the fields.
    choices.rows.oneRowPerAttendee = _choices.rows.oneRowPerAttendee;
    // Has to be compared before the move below replaces the old fields. Order counts: the same
    // fields in another sequence also end the common selection.
    if (choices.fields != _choices.fields) _commonSelection = false;
    _choices = std::move(choices);
    setOneRowPerAttendee(attendeeRows);
}

void Workspace::setOneRowPerAttendee(bool on) {
    if (on == _choices.rows.oneRowPerAttendee) return;
    _choices.rows.oneRowPerAttendee = on;
    if (!_commonSelection) return;  // the user's own choice stays
    // Participants only; the attendee fields, once known, stay selected (event rows have none of them).
    if (on) {
        // Takes out just the combined attendee field; the rest of the selection keeps its order.
        std::erase(_choices.fields, keys::attendee);
    } else if (!isFieldSelected(keys::attendee) &&
               std::find(_allFields.begin(), _allFields.end(), keys::attendee) != _allFields.end()) {
        // Put back at the end of the selection, and only if an import has made the field known.
        // Where columns come from getActiveFields, this position does not matter.
        _choices.fields.push_back(keys::attendee);
    }
}

void Workspace::toggleFieldSelection(FieldKey key, bool selected) {
    // A field picked by hand makes the selection the user's own, so a later change of the row
    // shape leaves it alone.
    _commonSelection = false;
    if (selected) {
        _choices.fields.push_back(key);
    } else {
        std::erase(_choices.fields, key);
    }
}

void Workspace::selectAllFields() {
    // "All" means every field of the events; a second form of one of them is picked by name.
    _commonSelection = false;
    _choices.fields.clear();
    for (FieldKey k : _allFields) {
        if (!offeredUnselected(k)) _choices.fields.push_back(k);
    }
}

void Workspace::deselectAllFields() {
    _commonSelection = false;
    _choices.fields.clear();
}

// Unticks the common fields when all of them are ticked, and otherwise adds the missing ones that
// are known. Fields outside the common set keep their state, which is why the selection no longer
// counts as the common one.
void Workspace::toggleCommonFields() {
    _commonSelection = false;
    const std::vector<FieldKey> common = _commonKeys();
    const bool allSelected =
        std::all_of(common.begin(), common.end(), [&](FieldKey k) { return isFieldSelected(k); });
    if (allSelected) {
        std::erase_if(_choices.fields,
                      [&](FieldKey k) { return std::find(common.begin(), common.end(), k) != common.end(); });
        return;
    }
    for (FieldKey k : common) {
        if (std::find(_allFields.begin(), _allFields.end(), k) != _allFields.end() && !isFieldSelected(k)) {
            _choices.fields.push_back(k);
        }
    }
}

// Shared by the toggles that pick fields by name. A single unticked match is enough to tick all
// matches; only when every match is ticked are they removed. With three matches of which two are
// ticked, the first call adds the third and the next call removes all three.
template <class Match>
void Workspace::_toggleMatching(Match matches) {
    _commonSelection = false;
    // A set, not a search per field: a calendar may bring thousands of property names.
    const std::unordered_set<FieldKey> selected(_choices.fields.begin(), _choices.fields.end());
    bool someUnselected = false;
    for (FieldKey k : _allFields) {
        if (matches(k) && !selected.count(k)) someUnselected = true;
    }
    if (someUnselected) {
        for (FieldKey k : _allFields) {
            // The set is the state before this loop, so it does not notice keys pushed here. No
            // key is added twice because updateAllFields keeps _allFields free of duplicates.
            if (matches(k) && !selected.count(k)) _choices.fields.push_back(k);
        }
    } else {
        std::erase_if(_choices.fields, matches);
    }
}

void Workspace::toggleFieldsContaining(std::string_view word) {
    // Both sides are lower-cased, so case does not matter. An empty word is found in every name
    // and thus toggles all fields.
    const std::string needle = unicodeLower(word);
    _toggleMatching([&](FieldKey k) { return unicodeLower(k.text()).find(needle) != std::string::npos; });
}

void Workspace::toggleFieldsId() {
    _toggleMatching([](FieldKey k) {
        // A plain substring test: a name like "residence" matches as well, since it contains "id".
        const std::string lower = unicodeLower(k.text());
        return lower.find("id") != std::string::npos || lower.find("uid") != std::string::npos;
    });
}

// ---- Filter -------------------------------------------------------------------------------------------

std::vector<GridRow> Workspace::getFilteredEvents() {
    logLine("getFilteredEvents() called. total events: " + std::to_string(_importedEvents.size()) +
            ", allCalendars=" + setText(_allCalendars.items()));
    // Takes the same records, calendars and criteria as seriesToExpand, so both answer for the
    // same choices if nothing changes between the calls.
    return _rows.select(_importedEvents, _choices.calendars, rowCriteria());
}

std::vector<const EventRecord*> Workspace::seriesToExpand() {
    return _rows.seriesToExpand(_importedEvents, _choices.calendars, rowCriteria());
}

// ---- Export -------------------------------------------------------------------------------------------

void Workspace::exportToFile(ExportContext& context, Feedback& feedback, Worker& worker,
                             std::shared_ptr<const GridRows> dataSource, std::function<void()> onDone,
                             std::shared_ptr<const SummaryTable> summarySheet) const {
    // A null sequence means that the chosen format has no exporter. Otherwise the sequence takes
    // over onDone, and this function does not call it.
    if (const ExportSequence* sequence = ExportSequence::forFormat(_choices.exportSettings.format)) {
        // The settings are taken now: the user may change them while the file is written.
        sequence->run(context, feedback, worker, _choices.exportSettings, std::move(dataSource),
                      std::move(onDone), std::move(summarySheet));
        return;
    }
    feedback.showDialog(
        {FeedbackDialog::Kind::Error, "Not Implemented", "Unsupported export format.", {}, true, {}});
    // No sequence received the callback on this path, so it is called here; a caller waiting for
    // the end of the export would otherwise wait forever.
    if (onDone) onDone();
}

void Workspace::exportSummaryToFile(ExportContext& context, Feedback& feedback, Worker& worker,
                                    std::shared_ptr<const SummaryTable> summary,
                                    std::function<void()> onDone) const {
    if (const ExportSequence* sequence = ExportSequence::forFormat(_choices.exportSettings.format)) {
        sequence->runSummary(context, feedback, worker, _choices.exportSettings, std::move(summary),
                             std::move(onDone));
        return;
    }
    // Nothing is written, so the command line reports it as a failure.
    feedback.showDialog(
        {FeedbackDialog::Kind::Error, "Not Implemented", "Unsupported export format.", {}, true, {}});
    if (onDone) onDone();
}

void Workspace::showExportProgress(Feedback& feedback, std::string_view message) {
    // Without a screen the progress message is dropped. The result dialogs below have no such test
    // and go to feedback in either case.
    if (!feedback.isScreenShown()) return;
    feedback.showProgress("Exporting...", message, ProgressBody::Short);
}

void Workspace::showExportSuccessDialog(Feedback& feedback, std::string_view path, std::string_view notice) {
    std::string content = "File exported to:\n" + std::string(path);
    // The notice is part of the visible text and is also passed as a field of its own below, so
    // feedback can use it without taking the text apart.
    if (!notice.empty()) content += "\n" + std::string(notice);
    feedback.showDialog({FeedbackDialog::Kind::Success,
                         "Export Successful",
                         std::move(content),
                         {"OK"},
                         true,
                         std::string(notice)});
}

void Workspace::showExportErrorDialog(Feedback& feedback, std::string_view error) {
    feedback.showDialog(
        {FeedbackDialog::Kind::Error, "Error", "Failed to save:\n" + std::string(error), {"OK"}, true, {}});
}

void Workspace::showNoDataDialog(Feedback& feedback) {
    feedback.showDialog({FeedbackDialog::Kind::Notice, "No Data", "No events to export.", {}, true, {}});
}

// ---- ICS file import ----------------------------------------------------------------------------------

namespace {

// The calendar name given to events of a file that names none: the file's name without ".ics".
std::string calendarNameForFile(const std::string& fileName) {
    std::string_view base = fileName;
    // The length test keeps size() - 4 from wrapping around on short names, and it leaves a file
    // called just ".ics" with its full name. "Team.ics" becomes "Team", in any letter case of the
    // ending.
    if (base.size() > 4 && asciiIEquals(base.substr(base.size() - 4), ".ics")) base.remove_suffix(4);
    // A name of blanks before the ending, such as "  .ics", would give a blank calendar name, so
    // the whole file name is used instead.
    if (trim(base).empty()) base = fileName;
    return std::string(base);
}

// Gives records without a calendar name the file's, so that they can be shown and exported.
void nameUnnamedCalendars(std::vector<EventRecord>& records, const std::string& fileName) {
    std::string_view pooled;
    CalendarNameCache names;
    for (EventRecord& record : records) {
        const bool empty = names.nameOf(record).empty();
        if (!empty) continue;
        // Interned when the first unnamed record turns up; later ones reuse the same text. A file
        // whose records all have names adds nothing to the pool.
        if (pooled.empty()) pooled = internText(calendarNameForFile(fileName));
        record.set(keys::xWrCalname, Value::text(pooled));
    }
}

// The text a failure is listed with.
std::string failureText(std::exception_ptr failure) {
    // An exception_ptr can only be examined by throwing it again. std::bad_alloc derives from
    // std::exception, so its handler has to come first to give the plainer message.
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::bad_alloc&) {
        return "Not enough memory to read this file";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace

// Runs on the worker and uses no workspace state; everything it finds goes back in the returned
// ParsedFile. A file that could not be read has readFailed and an error, one that could not be
// parsed has only the error, and an empty error means the records are good to merge.
ParsedFile Workspace::readAndParse(FileReader& reader, const std::string& path) {
    ParsedFile parsed;
    std::unique_ptr<ByteSource> file;
    try {
        file = reader.open(path, parsed.error);
    } catch (...) {
        parsed.error = failureText(std::current_exception());
    }
    if (!file) {
        // The reader may return no file without giving a reason; the failure list still needs a
        // text.
        if (parsed.error.empty()) parsed.error = "Unknown error";
        parsed.readFailed = true;
        return parsed;
    }
    // From here on a non-empty error means failure, so any text left by a successful open must go.
    parsed.error.clear();
    IcsParser::FileReport report;
    try {
        parsed.records = IcsParser().parseFile(*file, report);
    } catch (const FileReadError& e) {
        parsed.records.clear();
        parsed.error = e.what();
        parsed.readFailed = true;
    } catch (...) {
        parsed.records.clear();
        parsed.error = failureText(std::current_exception());
    }
    // A download that stops inside the calendar or one of its events was cut off on the way: what came
    // before it would pass for the whole calendar.
    if (!parsed.readFailed && parsed.error.empty() && looksLikeLink(path) &&
        (report.endsInsideEvent || report.endsInsideCalendar)) {
        // This applies to links alone. A local file that ends the same way keeps the records
        // parsed so far, and its report still carries the two flags.
        parsed.records.clear();
        parsed.error = report.endsInsideEvent
                           ? "The download was cut off inside an event; nothing of it was imported."
                           : "The download was cut off before the end of the calendar; nothing of it was "
                             "imported.";
        parsed.readFailed = true;
    }
    parsed.repaired = report.repaired;
    parsed.report = report;
    parsed.encoding = encodingText(report.encoding, report.repaired);
    // Covers two cases: the file was read as Windows-1252, or it was read as UTF-8 and invalid
    // bytes had to be replaced. Valid UTF-8 gives false.
    parsed.notUtf8 = report.encoding == SourceEncoding::Windows1252 ||
                     (report.encoding == SourceEncoding::Utf8 && report.repaired);
    // A file read as Windows-1252 is repaired only where a pipe gave bytes it leaves undefined.
    return parsed;
}

// One file import in progress: the picked files and where the import stands. Shared by the continuations,
// so it lives until the last file is merged.
struct Workspace::IcsImportRun {
    Workspace* logic;
    // The reader and the worker are borrowed, so the caller must keep both alive until the last
    // file is done.
    FileReader* reader;
    Worker* worker;
    std::vector<PickedFile> files;
    std::function<void(const std::string& name, size_t events)> onFileParsed;
    std::function<void(const std::string& name, size_t index, size_t count)> onFileStarted;
    std::function<void(IcsImportResult)> onDone;
    IcsImportResult result;
    // Index of the file being read. It moves on only after that file is merged or listed as
    // failed, since _mergeParsedFile looks the file up by it.
    size_t next = 0;
    // Number of records before this import; those from this index on are the ones it added.
    size_t firstNew = 0;
};

void Workspace::importSources(
    std::vector<PickedFile> files, FileReader& reader, Worker& worker,
    std::function<void(const std::string& name, size_t events)> onFileParsed,
    std::function<void(const std::string& name, size_t index, size_t count)> onFileStarted,
    std::function<void(IcsImportResult)> onDone) {
    // Nothing chosen (a cancelled dialog) changes nothing, not even the last import's report.
    if (files.empty()) {
        if (onDone) onDone({});
        return;
    }
    auto run = std::make_shared<IcsImportRun>();
    run->logic = this;
    run->reader = &reader;
    run->worker = &worker;
    // Taken before the move on the next line empties the list.
    run->result.filesPicked = files.size();
    run->files = std::move(files);
    run->onFileParsed = std::move(onFileParsed);
    run->onFileStarted = std::move(onFileStarted);
    run->onDone = std::move(onDone);
    run->firstNew = _importedEvents.size();
    // Reset once per import, because each merged file appends its own entry to the report.
    _lastImportReport = ImportReport();
    _importNextFile(run);
}

// Handles one file and lets the worker's answer start the next, so files are merged in the order
// they were picked and at most one is being read.
void Workspace::_importNextFile(const std::shared_ptr<IcsImportRun>& run) {
    if (run->next == run->files.size()) {
        _finishIcsImport(*run);
        return;
    }
    const size_t i = run->next;
    const PickedFile& file = run->files[i];
    const std::string index = std::to_string(i + 1);
    const std::string count = std::to_string(run->files.size());
    if (run->onFileStarted) run->onFileStarted(file.name, i + 1, run->files.size());
    _importProgressMessage.set("Reading file " + index + "/" + count + ":\n" + file.name);
    // The path may be a link, so it is masked before it reaches the log.
    logLine("Reading ICS file: " + file.name + ", path=" + maskedLink(file.path));

    // The worker reads and parses; the records come back by value and are merged here, on this thread.
    run->worker->compute(
        [reader = run->reader, path = file.path] { return readAndParse(*reader, path); },
        [this, run](ParsedFile parsed) {
            // Running out of memory while merging costs this one file; the step to the next file
            // below is still reached, so the import goes on and onDone is still called.
            try {
                _mergeParsedFile(*run, std::move(parsed));
            } catch (const std::bad_alloc&) {
                // The file is listed as failed like one that could not be parsed.
                const PickedFile& file = run->files[run->next];
                run->result.failures.push_back({file.name, file.path, failureText(std::current_exception())});
            }
            ++run->next;
            _importNextFile(run);
        });
}

void Workspace::_mergeParsedFile(IcsImportRun& run, ParsedFile parsed) {
    const PickedFile& file = run.files[run.next];
    // Added before the failure checks, so that a file that failed also appears in the report, with
    // its reason.
    SourceReport& source = _lastImportReport.sources.emplace_back();
    source.name = file.name;
    source.path = file.path;
    source.file = std::move(parsed.report);
    if (parsed.readFailed) {
        logLine("Could not read ICS file: " + file.name + " (" + parsed.error + "), skipping it.");
        run.result.failures.push_back({file.name, file.path, parsed.error});
        source.failure = parsed.error;
        return;
    }
    if (parsed.notUtf8) {
        logLine(parsed.repaired ? "File is not valid UTF-8, invalid bytes were replaced: " + file.name
                                : "File is not valid UTF-8, read as Windows-1252: " + file.name);
        // Comes before the parse error check: a file with an unusual encoding that also fails to
        // parse is listed under both.
        run.result.notUtf8Files.push_back({file.name, file.path, parsed.encoding});
    }
    if (parsed.repaired) run.result.repairedFiles.push_back(file.name);
    if (!parsed.error.empty()) {
        logLine("Could not parse ICS file: " + file.name + " (" + parsed.error + "), skipping it.");
        run.result.failures.push_back({file.name, file.path, parsed.error});
        source.failure = parsed.error;
        return;
    }
    std::vector<EventRecord>& records = parsed.records;
    // Counted now because the records are moved away below.
    const size_t count = records.size();
    source.events = count;
    logLine("Parsed " + std::to_string(count) + " events from file: " + file.name);
    // A file without events is not a failure: it is noted here and still reported through
    // onFileParsed with a count of 0.
    if (count == 0) run.result.emptyFiles.push_back(file.path);
    // Must happen before the append, since updateCalendarsFromEvents skips records without a name
    // and they would belong to no calendar the user can tick.
    nameUnnamedCalendars(records, file.name);
    _importedEvents.append(std::move(records));
    run.result.recordsImported += count;
    if (run.onFileParsed) run.onFileParsed(file.name, count);
}

void Workspace::_finishIcsImport(IcsImportRun& run) {
    // Runs once after the last file, even if every file failed; in that case too the field
    // selection is reset to the common one below.
    updateCalendarsFromEvents();
    // The keys of this import's records, lower-cased, in first-seen order; distinct ids first, since records
    // repeat the same few keys many times.
    std::vector<FieldKey> distinct;
    // One flag per key id, which spares a set lookup for each entry of each record.
    std::vector<bool> seen;
    for (size_t r = run.firstNew; r < _importedEvents.size(); ++r) {
        for (const auto& entry : _importedEvents[r]) {
            const uint32_t id = entry.key().id();
            // Grows to at least id + 1 and otherwise doubles, so rising ids do not cause a resize
            // each time. With 100 flags and id 100 the new size is 200; with none and id 5 it is
            // 6.
            if (id >= seen.size()) seen.resize(std::max<size_t>(id + 1, seen.size() * 2), false);
            if (seen[id]) continue;
            seen[id] = true;
            distinct.push_back(entry.key());
        }
    }
    OrderedSet<FieldKey> lowered;
    // Keys that differ only in case have distinct ids and become one field here.
    for (FieldKey key : distinct) lowered.insert(key.lowered());
    // Known before the rebuild meets them, so that they start unticked.
    forEachOfferedColumn([&](FieldKey key) { return lowered.contains(key); },
                         [&](FieldKey key) { lowered.insert(key); });
    updateAllFields(lowered.items());
    setOnlyCommonFields();
    logLine("ICS import complete. importedEvents total length: " + std::to_string(_importedEvents.size()));
    if (run.onDone) run.onDone(std::move(run.result));
}

// ---- Desktop calendar import -------------------------------------------------------------------------

void Workspace::importFromCalendarStore(
    CalendarSource& source,
    const std::function<void(std::optional<std::string> failure, bool storeUnavailable)>& onDone) {
    // The log line's wording is fixed; it keeps the name this call had.
    logLine("importFromCalendarApp() called... requesting desktop calendar events.");
    const InstantRange range = defaultCalendarRange(_clock->now());
    // onDone is copied into the callback because the reference may no longer be valid when the
    // events arrive. The workspace itself is captured by pointer and must still exist then.
    source.readEvents(range.start, range.end, [this, onDone](CalendarSourceResult result) {
        // After a failure nothing is merged, and the records, choices and last import's report
        // stay as they were.
        if (result.failure) {
            if (onDone) onDone(std::move(result.failure), result.storeUnavailable);
            return;
        }
        _mergeStoreRecords(std::move(result.records));
        if (onDone) onDone(std::nullopt, false);
    });
}

void Workspace::_mergeStoreRecords(std::vector<EventRecord> records) {
    logLine("The desktop calendar returned " + std::to_string(records.size()) + " events.");
    // Events per calendar, in the order the calendars first appear.
    _lastImportReport = ImportReport();
    for (const EventRecord& record : records) {
        const std::string name = record.calendarName();
        auto& sources = _lastImportReport.sources;
        // Searched from the back, so that records grouped by calendar find their entry at the
        // first step. Records from calendars A, A, B, A give two entries: A with 3 events and B
        // with 1.
        auto it = std::find_if(sources.rbegin(), sources.rend(),
                               [&name](const SourceReport& s) { return s.name == name; });
        if (it == sources.rend()) {
            SourceReport& source = sources.emplace_back();
            source.kind = SourceReport::Kind::Calendar;
            source.name = name;
            source.events = 1;
        } else {
            ++it->events;
        }
    }
    // The report has been replaced by an empty one at this point, but calendars, fields and
    // selection are left alone.
    if (records.empty()) {
        logLine("No events returned from the desktop calendar. Nothing to import.");
        return;
    }
    // The new records' keys, lower-cased, in first-seen order.
    OrderedSet<FieldKey> newKeys;
    for (const EventRecord& record : records) {
        for (const auto& entry : record) newKeys.insert(entry.key().lowered());
    }
    forEachOfferedColumn([&](FieldKey key) { return newKeys.contains(key); },
                         [&](FieldKey key) { newKeys.insert(key); });
    const size_t before = _importedEvents.size();
    _importedEvents.append(std::move(records));
    logLine("importedEvents length was " + std::to_string(before) + ", now " +
            std::to_string(_importedEvents.size()) + " after adding new events.");
    // Same order as after a file import: setOnlyCommonFields can tick only what updateAllFields
    // has made known.
    updateCalendarsFromEvents();
    updateAllFields(newKeys.items());
    setOnlyCommonFields();
}

}  // namespace zentrova
