#include "zentrova/workspace.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <unordered_set>

#include "zentrova/attendee_fields.h"
#include "zentrova/computed_columns.h"
#include "zentrova/date_time.h"
#include "zentrova/declared_end.h"
#include "zentrova/duplicate_merge.h"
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

namespace {

// Records of one import share the bytes of their calendar name, so remembering the last text seen avoids
// recomputing (and re-trimming) the name, and whatever the caller derived from it, for every record.
class CalendarNameCache {
public:
    const std::string& nameOf(const EventRecord& record) { return nameOf(record.find(keys::xWrCalname)); }
    const std::string& nameOf(const Value* v) {
        if (v && v->isText()) {
            const std::string_view raw = v->asText();
            _same = _valid && raw.data() == _lastData && raw.size() == _lastSize;
            if (_same) return _lastName;
            _valid = true;
            _lastData = raw.data();
            _lastSize = raw.size();
            _lastName = std::string(trim(raw));
            return _lastName;
        }
        _valid = _same = false;
        _other = calendarNameOf(v);
        return _other;
    }
    // Whether the last name asked for came from the same text as the one before it.
    bool sameAsBefore() const { return _same; }

private:
    bool _valid = false;
    bool _same = false;
    const char* _lastData = nullptr;
    size_t _lastSize = 0;
    std::string _lastName;
    std::string _other;
};

}  // namespace

// ---- Calendars ----------------------------------------------------------------------------------------

void Workspace::updateCalendarsFromEvents() {
    logLine("_updateCalendarsFromEvents() called. current importedEvents length: " +
            std::to_string(importedEvents.size()));
    OrderedSet<std::string> found;
    CalendarNameCache cache;
    for (const EventRecord& record : importedEvents) {
        const std::string& name = cache.nameOf(record);
        if (!name.empty()) found.insert(name);
    }
    for (const std::string& name : found) {
        if (allCalendars.insert(name)) selectedCalendars.insert(name);
    }
    logLine("Updated allCalendars=" + setText(allCalendars.items()) +
            ", selectedCalendars=" + setText(selectedCalendars.items()));
}

void Workspace::toggleCalendarSelection(std::string_view name, bool selected) {
    if (selected) {
        selectedCalendars.insert(std::string(name));
    } else {
        selectedCalendars.erase(std::string(name));
    }
}

void Workspace::deleteSelectedCalendars() {
    if (selectedCalendars.empty()) return;
    const OrderedSet<std::string> removed = selectedCalendars;
    CalendarNameCache cache;
    importedEvents.eraseIf([&](const EventRecord& r) { return removed.contains(cache.nameOf(r)); });
    for (const std::string& name : removed) {
        allCalendars.erase(name);
        selectedCalendars.erase(name);
    }
    if (allCalendars.empty()) {
        allFields.clear();
        selectedFields.clear();
    }
}

// ---- Fields -------------------------------------------------------------------------------------------

bool Workspace::isFieldSelected(FieldKey key) const {
    return std::find(selectedFields.begin(), selectedFields.end(), key) != selectedFields.end();
}

bool Workspace::offeredUnselected(FieldKey key) {
    const ComputedColumn* computed = computedColumn(key);
    return computed && !computed->inSelectAll;
}

void Workspace::updateAllFields(const std::vector<FieldKey>& keys) {
    std::unordered_set<FieldKey> known(allFields.begin(), allFields.end());
    std::unordered_set<FieldKey> selected(selectedFields.begin(), selectedFields.end());
    std::vector<FieldKey> merged = allFields;
    std::unordered_set<FieldKey> inMerged(known);
    for (FieldKey k : keys) {
        if (inMerged.insert(k).second) merged.push_back(k);
    }
    sortColumnOrder(merged);
    std::vector<FieldKey> newSelection;
    // New keys start ticked, but the program's own columns only when asked for.
    for (FieldKey k : merged) {
        if (selected.count(k) || (!known.count(k) && !offeredUnselected(k))) newSelection.push_back(k);
    }
    allFields = std::move(merged);
    selectedFields = std::move(newSelection);
}

std::vector<FieldKey> Workspace::getActiveFields(const std::vector<FieldKey>& keys) const {
    std::unordered_set<FieldKey> selected(selectedFields.begin(), selectedFields.end());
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
        if (!(oneRowPerAttendee && k == keys::attendee)) common.push_back(k);
    }
    // The computed columns of the common selection, where the rows offer them.
    const auto& computedKeys = computedColumnKeys();
    for (size_t i = 0; i < computedKeys.size(); ++i) {
        const ComputedColumn& c = computedColumns[i];
        if (c.common && (!c.offeredByAttendeeRows() || oneRowPerAttendee)) common.push_back(computedKeys[i]);
    }
    return common;
}

void Workspace::setOnlyCommonFields() {
    selectedFields.clear();
    const std::unordered_set<FieldKey> known(allFields.begin(), allFields.end());
    for (FieldKey k : _commonKeys()) {
        if (known.count(k)) selectedFields.push_back(k);
    }
    _commonSelection = true;
}

void Workspace::setOneRowPerAttendee(bool on) {
    if (on == oneRowPerAttendee) return;
    oneRowPerAttendee = on;
    if (!_commonSelection) return;  // the user's own choice stays
    // Participants only; the attendee fields, once known, stay selected (event rows have none of them).
    if (on) {
        std::erase(selectedFields, keys::attendee);
    } else if (!isFieldSelected(keys::attendee) &&
               std::find(allFields.begin(), allFields.end(), keys::attendee) != allFields.end()) {
        selectedFields.push_back(keys::attendee);
    }
}

void Workspace::toggleFieldSelection(FieldKey key, bool selected) {
    _commonSelection = false;
    if (selected) {
        selectedFields.push_back(key);
    } else {
        std::erase(selectedFields, key);
    }
}

void Workspace::selectAllFields() {
    // "All" means every field of the events; a second form of one of them is picked by name.
    _commonSelection = false;
    selectedFields.clear();
    for (FieldKey k : allFields) {
        if (!offeredUnselected(k)) selectedFields.push_back(k);
    }
}

void Workspace::deselectAllFields() {
    _commonSelection = false;
    selectedFields.clear();
}

void Workspace::toggleCommonFields() {
    _commonSelection = false;
    const std::vector<FieldKey> common = _commonKeys();
    const bool allSelected =
        std::all_of(common.begin(), common.end(), [&](FieldKey k) { return isFieldSelected(k); });
    if (allSelected) {
        std::erase_if(selectedFields,
                      [&](FieldKey k) { return std::find(common.begin(), common.end(), k) != common.end(); });
        return;
    }
    for (FieldKey k : common) {
        if (std::find(allFields.begin(), allFields.end(), k) != allFields.end() && !isFieldSelected(k)) {
            selectedFields.push_back(k);
        }
    }
}

template <class Match>
void Workspace::_toggleMatching(Match matches) {
    _commonSelection = false;
    // A set, not a search per field: a calendar may bring thousands of property names.
    const std::unordered_set<FieldKey> selected(selectedFields.begin(), selectedFields.end());
    bool someUnselected = false;
    for (FieldKey k : allFields) {
        if (matches(k) && !selected.count(k)) someUnselected = true;
    }
    if (someUnselected) {
        for (FieldKey k : allFields) {
            if (matches(k) && !selected.count(k)) selectedFields.push_back(k);
        }
    } else {
        std::erase_if(selectedFields, matches);
    }
}

void Workspace::toggleFieldsContaining(std::string_view word) {
    const std::string needle = unicodeLower(word);
    _toggleMatching([&](FieldKey k) { return unicodeLower(k.text()).find(needle) != std::string::npos; });
}

void Workspace::toggleFieldsId() {
    _toggleMatching([](FieldKey k) {
        const std::string lower = unicodeLower(k.text());
        return lower.find("id") != std::string::npos || lower.find("uid") != std::string::npos;
    });
}

// ---- Filter -------------------------------------------------------------------------------------------

std::string formatElapsed(int64_t micros) {
    char buf[32];
    return std::string(buf, writeElapsedBetween(0, micros, buf));
}

std::vector<GridRow> Workspace::getFilteredEvents() {
    logLine("getFilteredEvents() called. total events: " + std::to_string(importedEvents.size()) +
            ", allCalendars=" + setText(allCalendars.items()));
    _attendeeRows.reset();
    _mergedRows.reset();
    _mergedCount = 0;
    _beganBeforeFrame.clear();
    if (selectedCalendars.empty()) {
        logLine("No selectedCalendars => returning empty list.");
        return {};
    }
    std::vector<GridRow> events = _applyFilters(importedEvents);
    if (mergeDuplicates) {
        MergedRows merged = mergeDuplicateRows(events);
        _mergedCount = merged.merged;
        _mergedRows = std::move(merged.owner);
        events = std::move(merged.rows);
    }
    if (!oneRowPerAttendee) return events;
    return _attendeeRowsOf(events);
}

std::vector<GridRow> Workspace::_attendeeRowsOf(const std::vector<GridRow>& events) {
    // Counted first, so that the rows live in one block that never moves.
    size_t count = 0;
    std::vector<uint32_t> attendees(events.size());
    const EventRecord* last = nullptr;
    size_t lastCount = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        // The occurrences of a series come in runs: their record's attendees are counted once.
        const EventRecord* record = &events[i].record();
        if (record != last) {
            last = record;
            lastCount = std::min<size_t>(attendeeCount(record->find(keys::attendee)), AttendeeRow::kNone - 1);
        }
        attendees[i] = static_cast<uint32_t>(lastCount);
        count += std::max<size_t>(lastCount, 1);
    }
    auto rows = std::make_shared<std::vector<AttendeeRow>>();
    rows->reserve(count);
    std::vector<GridRow> result;
    result.reserve(count);
    for (size_t i = 0; i < events.size(); ++i) {
        if (attendees[i] == 0) {
            rows->push_back({events[i], AttendeeRow::kNone});
            result.emplace_back(&rows->back());
            continue;
        }
        for (uint32_t a = 0; a < attendees[i]; ++a) {
            rows->push_back({events[i], a});
            result.emplace_back(&rows->back());
        }
    }
    _attendeeRows = std::move(rows);
    return result;
}

std::vector<const EventRecord*> Workspace::seriesToExpand() {
    if (!expandRecurringEvents || selectedCalendars.empty()) return {};
    const auto [from, to] = expansionRange();
    CalendarNameCache names;
    return _occurrences.pending(importedEvents, from, to, [&](const EventRecord& r) {
        const std::string& name = names.nameOf(r);
        return !name.empty() && selectedCalendars.contains(name);
    });
}

std::pair<int64_t, int64_t> Workspace::expansionRange() const {
    // A window open on one side (the command line's) ends where dates can still be written.
    static const int64_t kFirst = utcMicrosFromCivil(CivilDateTime{1, 1, 1, 0, 0, 0, 0});
    static const int64_t kLast = utcMicrosFromCivil(CivilDateTime{9999, 12, 31, 23, 59, 59, 0});
    // A day more before the window: an occurrence that began the evening before (a party until 02:00) is
    // counted by a summary for its part inside the window; the grid still selects by start.
    if (startDate && endDate) {
        const int64_t from = *startDate < kFirst + kMicrosPerDay ? kFirst : *startDate - kMicrosPerDay;
        return {std::clamp(from, kFirst, kLast), std::clamp(*endDate, kFirst, kLast)};
    }
    CivilDateTime day = toLocalCivil(_clock->now());
    day.hour = day.minute = day.second = day.microsecond = 0;
    CivilDateTime from = day;
    CivilDateTime to = day;
    from.year -= 30;
    to.year += 1;
    // 29 February has no twin in most years.
    from.day = std::min(from.day, daysInMonth(from.year, from.month));
    to.day = std::min(to.day, daysInMonth(to.year, to.month));
    to.hour = 23;
    to.minute = 59;
    to.second = 59;
    return {fromLocalCivil(from), fromLocalCivil(to)};
}

std::pair<std::optional<int64_t>, std::optional<int64_t>> Workspace::summaryFrame() const {
    std::pair<std::optional<int64_t>, std::optional<int64_t>> frame;
    if (!startDate || !endDate) return frame;
    if (*startDate != std::numeric_limits<int64_t>::min()) frame.first = *startDate;
    if (*endDate != std::numeric_limits<int64_t>::max()) {
        // The last day counts to its midnight: the end is that day's 23:59:59.
        CivilDateTime last = toLocalCivil(*endDate);
        last.hour = last.minute = last.second = last.microsecond = 0;
        frame.second = fromLocalCivil(last) + int64_t{30} * 3600 * kMicrosPerSecond;
        CivilDateTime next = toLocalCivil(*frame.second);
        next.hour = next.minute = next.second = next.microsecond = 0;
        frame.second = fromLocalCivil(next);
    }
    return frame;
}

std::vector<GridRow> Workspace::_applyFilters(RecordList& events) {
    std::vector<GridRow> result;
    result.reserve(events.size());
    const bool window = startDate.has_value() && endDate.has_value();
    // Whether the last calendar text seen is selected, keyed by the bytes it points to.
    CalendarNameCache names;
    bool selected = false;
    // The values the checks read, found in one pass over the entries (the first entry of a key counts, as
    // with find).
    struct Found {
        const Value* cal = nullptr;
        const Value* start = nullptr;
        const Value* end = nullptr;
        const Value* allday = nullptr;
        const Value* att = nullptr;
        const Value* current = nullptr;
    };
    auto find = [](const EventRecord& record) {
        Found f;
        for (const auto& entry : record) {
            const Value** slot = nullptr;
            switch (entry.key().id()) {
                case keys::xWrCalname.id():
                    slot = &f.cal;
                    break;
                case keys::dtstart.id():
                    slot = &f.start;
                    break;
                case keys::dtend.id():
                    slot = &f.end;
                    break;
                case keys::allday.id():
                    slot = &f.allday;
                    break;
                case keys::attendee.id():
                    slot = &f.att;
                    break;
                case keys::duration.id():
                    slot = &f.current;
                    break;
                default:
                    continue;
            }
            if (!*slot) *slot = &entry.value();
        }
        return f;
    };
    // The checks that do not depend on the row's times: calendar, all-day, participants.
    auto passesTimeless = [&](const Found& f) {
        // 1. Calendar.
        const std::string& name = names.nameOf(f.cal);
        if (!names.sameAsBefore()) selected = !name.empty() && selectedCalendars.contains(name);
        if (!selected) return false;
        // 3. All-day.
        if (!includeAllDayEvents) {
            if (f.allday && f.allday->isFlag() && f.allday->flagValue()) return false;
        }
        // 4. Participants.
        if (onlyEventsWithParticipants) {
            if (!f.att || f.att->isNone()) return false;
            if (f.att->isList() && f.att->listSize() == 0) return false;
            if (f.att->isText() && trim(f.att->asText()).empty()) return false;
        }
        return true;
    };
    // 2. Window: only date-time starts count; a text or none start counts as having no date.
    auto inWindow = [&](const Value* start) {
        if (!window) return true;
        if (!start || !start->isDateTime()) return false;
        return start->micros() >= *startDate && start->micros() <= *endDate;
    };
    // Whether a row that starts before the window lasts into it: its end, its declared length, or a date's
    // day.
    auto lastsIntoWindow = [&](int64_t start, const Value* end, const EventRecord& record,
                               const Value* allday) {
        if (start >= *startDate) return false;
        if (end && end->isDateTime()) return end->micros() > *startDate;
        if (declaredDuration(record)) {
            const std::optional<int64_t> declared = declaredEnd(record, start);
            return declared && *declared > *startDate;
        }
        const bool date = allday && allday->isFlag() && allday->flagValue();
        return date && start > *startDate - kMicrosPerDay;
    };
    auto consider = [&](EventRecord& record) {
        const Found f = find(record);
        if (!passesTimeless(f)) return;
        if (!inWindow(f.start)) {
            if (window && f.start && f.start->isDateTime() &&
                lastsIntoWindow(f.start->micros(), f.end, record, f.allday))
                _beganBeforeFrame.emplace_back(&record);
            return;
        }
        // 5. Elapsed time, rewritten on every run (unchanged texts are left as they are).
        const std::string_view text = durationText(f.start, f.end);
        if (!f.current || !f.current->isText() || f.current->asText() != text) {
            record.setPooledText(keys::duration, text);
        }
        result.emplace_back(&record);
    };
    if (!expandRecurringEvents) {
        // Occurrences are kept for the next tick only while they are shown: a decade of them is memory
        // the unexpanded table should not hold.
        if (_occurrences.release()) _releasedOccurrences = true;
        for (EventRecord& record : events) consider(record);
        return result;
    }
    // Series are replaced by their occurrences before the other tests; those of calendars not shown are not
    // expanded at all, since none of their occurrences could pass. An occurrence shares everything but its
    // times with its source, so the source's checks are made once for its run of occurrences.
    const auto [from, to] = expansionRange();
    CalendarNameCache seriesNames;
    const auto wanted = [&](const EventRecord& r) {
        const std::string& name = seriesNames.nameOf(r);
        return !name.empty() && selectedCalendars.contains(name);
    };
    // Many series still to expand (the command line, or a screen without a worker): on two cores at once.
    const std::vector<const EventRecord*> pending = _occurrences.pending(events, from, to, wanted);
    if (pending.size() > 1)
        _occurrences.adopt(_occurrences.expandPending(pending, [](size_t, size_t) { return true; }));
    const std::vector<GridRow> expanded = _occurrences.expand(events, from, to, wanted);
    const EventRecord* lastSource = nullptr;
    bool sourcePasses = false;
    const Value* sourceStart = nullptr;
    for (const GridRow& row : expanded) {
        const Occurrence* occurrence = row.occurrence();
        if (!occurrence) {
            consider(const_cast<EventRecord&>(row.record()));
            lastSource = nullptr;
            continue;
        }
        if (occurrence->source != lastSource) {
            lastSource = occurrence->source;
            const Found f = find(*lastSource);
            sourcePasses = passesTimeless(f);
            sourceStart = f.start;
        }
        if (!sourcePasses) continue;
        if (window) {
            const std::optional<Value> start =
                GridRow::occurrenceValue(*occurrence, keys::dtstart, sourceStart);
            if (!inWindow(start ? &*start : nullptr)) {
                if (start && start->isDateTime() && start->micros() < *startDate) {
                    const EventRecord& source = *occurrence->source;
                    const std::optional<Value> end =
                        GridRow::occurrenceValue(*occurrence, keys::dtend, source.find(keys::dtend));
                    if (lastsIntoWindow(start->micros(), end ? &*end : nullptr, source,
                                        source.find(keys::allday)))
                        _beganBeforeFrame.push_back(row);
                }
                continue;
            }
        }
        result.push_back(row);
    }
    return result;
}

// ---- Export -------------------------------------------------------------------------------------------

void Workspace::exportToFile(ExportContext& context, Feedback& feedback, Worker& worker,
                             std::shared_ptr<const GridRows> dataSource, std::function<void()> onDone,
                             std::shared_ptr<const SummaryTable> summarySheet) const {
    if (const ExportSequence* sequence = ExportSequence::forFormat(_exportSettings.format)) {
        // The settings are taken now: the user may change them while the file is written.
        sequence->run(context, feedback, worker, _exportSettings, std::move(dataSource), std::move(onDone),
                      std::move(summarySheet));
        return;
    }
    feedback.showDialog(
        {FeedbackDialog::Kind::Error, "Not Implemented", "Unsupported export format.", {}, true, {}});
    if (onDone) onDone();
}

void Workspace::exportSummaryToFile(ExportContext& context, Feedback& feedback, Worker& worker,
                                    std::shared_ptr<const SummaryTable> summary,
                                    std::function<void()> onDone) const {
    if (const ExportSequence* sequence = ExportSequence::forFormat(_exportSettings.format)) {
        sequence->runSummary(context, feedback, worker, _exportSettings, std::move(summary),
                             std::move(onDone));
        return;
    }
    // Nothing is written, so the command line reports it as a failure.
    feedback.showDialog(
        {FeedbackDialog::Kind::Error, "Not Implemented", "Unsupported export format.", {}, true, {}});
    if (onDone) onDone();
}

void Workspace::showExportProgress(Feedback& feedback, std::string_view message) {
    if (!feedback.isScreenShown()) return;
    feedback.showProgress("Exporting...", message, ProgressBody::Short);
}

void Workspace::showExportSuccessDialog(Feedback& feedback, std::string_view path, std::string_view notice) {
    std::string content = "File exported to:\n" + std::string(path);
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
    if (base.size() > 4 && asciiIEquals(base.substr(base.size() - 4), ".ics")) base.remove_suffix(4);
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
        if (pooled.empty()) pooled = internText(calendarNameForFile(fileName));
        record.set(keys::xWrCalname, Value::text(pooled));
    }
}

// The text a failure is listed with.
std::string failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "Not enough memory to read this file";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace

ParsedFile Workspace::readAndParse(FileReader& reader, const std::string& path) {
    ParsedFile parsed;
    std::unique_ptr<ByteSource> file;
    try {
        file = reader.open(path, parsed.error);
    } catch (...) {
        parsed.error = failureText(std::current_exception());
    }
    if (!file) {
        if (parsed.error.empty()) parsed.error = "Unknown error";
        parsed.readFailed = true;
        return parsed;
    }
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
    parsed.notUtf8 = report.encoding == SourceEncoding::Windows1252 ||
                     (report.encoding == SourceEncoding::Utf8 && report.repaired);
    // A file read as Windows-1252 is repaired only where a pipe gave bytes it leaves undefined.
    return parsed;
}

// One file import in progress: the picked files and where the import stands. Shared by the continuations,
// so it lives until the last file is merged.
struct Workspace::IcsImportRun {
    Workspace* logic;
    FileReader* reader;
    Worker* worker;
    std::vector<PickedFile> files;
    std::function<void(const std::string& name, size_t events)> onFileParsed;
    std::function<void(const std::string& name, size_t index, size_t count)> onFileStarted;
    std::function<void(IcsImportResult)> onDone;
    IcsImportResult result;
    size_t next = 0;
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
    run->result.filesPicked = files.size();
    run->files = std::move(files);
    run->onFileParsed = std::move(onFileParsed);
    run->onFileStarted = std::move(onFileStarted);
    run->onDone = std::move(onDone);
    run->firstNew = importedEvents.size();
    lastImportReport = ImportReport();
    _importNextFile(std::move(run));
}

void Workspace::_importNextFile(std::shared_ptr<IcsImportRun> run) {
    if (run->next == run->files.size()) {
        _finishIcsImport(*run);
        return;
    }
    const size_t i = run->next;
    const PickedFile& file = run->files[i];
    const std::string index = std::to_string(i + 1);
    const std::string count = std::to_string(run->files.size());
    if (run->onFileStarted) run->onFileStarted(file.name, i + 1, run->files.size());
    importProgressMessage.set("Reading file " + index + "/" + count + ":\n" + file.name);
    logLine("Reading ICS file: " + file.name + ", path=" + maskedLink(file.path));

    // The worker reads and parses; the records come back by value and are merged here, on this thread.
    run->worker->compute(
        [reader = run->reader, path = file.path] { return readAndParse(*reader, path); },
        [this, run](ParsedFile parsed) {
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
    SourceReport& source = lastImportReport.sources.emplace_back();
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
    const size_t count = records.size();
    source.events = count;
    logLine("Parsed " + std::to_string(count) + " events from file: " + file.name);
    if (count == 0) run.result.emptyFiles.push_back(file.path);
    nameUnnamedCalendars(records, file.name);
    importedEvents.append(std::move(records));
    run.result.recordsImported += count;
    if (run.onFileParsed) run.onFileParsed(file.name, count);
}

void Workspace::_finishIcsImport(IcsImportRun& run) {
    updateCalendarsFromEvents();
    // The keys of this import's records, lower-cased, in first-seen order; distinct ids first, since records
    // repeat the same few keys many times.
    std::vector<FieldKey> distinct;
    std::vector<bool> seen;
    for (size_t r = run.firstNew; r < importedEvents.size(); ++r) {
        for (const auto& entry : importedEvents[r]) {
            const uint32_t id = entry.key().id();
            if (id >= seen.size()) seen.resize(std::max<size_t>(id + 1, seen.size() * 2), false);
            if (seen[id]) continue;
            seen[id] = true;
            distinct.push_back(entry.key());
        }
    }
    OrderedSet<FieldKey> lowered;
    for (FieldKey key : distinct) lowered.insert(key.lowered());
    // Known before the rebuild meets them, so that they start unticked.
    forEachOfferedColumn([&](FieldKey key) { return lowered.contains(key); },
                         [&](FieldKey key) { lowered.insert(key); });
    updateAllFields(lowered.items());
    setOnlyCommonFields();
    logLine("ICS import complete. importedEvents total length: " + std::to_string(importedEvents.size()));
    if (run.onDone) run.onDone(std::move(run.result));
}

// ---- Desktop calendar import -------------------------------------------------------------------------

void Workspace::importFromCalendarStore(
    CalendarSource& source,
    std::function<void(std::optional<std::string> failure, bool storeUnavailable)> onDone) {
    // The log line's wording is fixed; it keeps the name this call had.
    logLine("importFromCalendarApp() called... requesting desktop calendar events.");
    const InstantRange range = defaultCalendarRange(_clock->now());
    source.readEvents(range.start, range.end, [this, onDone](CalendarSourceResult result) {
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
    lastImportReport = ImportReport();
    for (const EventRecord& record : records) {
        const std::string name = record.calendarName();
        auto& sources = lastImportReport.sources;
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
    const size_t before = importedEvents.size();
    importedEvents.append(std::move(records));
    logLine("importedEvents length was " + std::to_string(before) + ", now " +
            std::to_string(importedEvents.size()) + " after adding new events.");
    updateCalendarsFromEvents();
    updateAllFields(newKeys.items());
    setOnlyCommonFields();
}

}  // namespace zentrova
