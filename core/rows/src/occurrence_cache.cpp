/*
 * Turns recurring events into their occurrences and keeps them per series record for as long as
 * the records' generation and the range stay the same. expand() builds the row list and expands
 * what is still lacking. The same work can be done ahead: pending() sets the range and lists the
 * series, expandPending() fills a batch without touching the kept results, and adopt() takes the
 * batch in if the state it was made for still stands. The occurrences live in shared arenas, which
 * the owners of the last run keep alive for the rows.
 */
#include "zentrova/occurrence_cache.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "zentrova/field_key.h"
#include "zentrova/log.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_arena.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// A missing value and one that is not text both read as empty.
std::string_view textOf(const EventRecord& record, FieldKey key) {
    const Value* value = record.find(key);
    return value && value->isText() ? value->asText() : std::string_view{};
}

}  // namespace

void OccurrenceCache::_reset(const RecordList& records, int64_t from, int64_t to) {
    const bool sameRecords = _valid && _generation == records.generation();
    if (sameRecords && _from == from && _to == to) return;
    _series.clear();
    // A new arena instead of emptying the old one: rows of an earlier run may still point into
    // that, and adopt() tells by the arena whether a batch belongs to the current state.
    _arena = std::make_shared<TextArena>();
    _moreArenas.clear();
    _from = from;
    _to = to;
    // The index of changed instances depends on the records alone, so a new range over the same
    // records keeps it and drops just the expansions.
    if (sameRecords) return;
    _valid = true;
    _generation = records.generation();
    _changedInstances.clear();
    const FieldKey recurrenceId = FieldKey::intern("recurrence-id");
    for (const EventRecord& record : records) {
        if (RecurrenceExpander::isSeries(record)) continue;
        const std::string_view id = textOf(record, recurrenceId);
        const std::string_view uid = textOf(record, keys::uid);
        if (!id.empty() && !uid.empty()) {
            // Grouped by UID, so that expanding a series finds its changes with one lookup. The
            // record is passed along only when its change also applies to later occurrences;
            // otherwise the id stands alone with a null pointer.
            _changedInstances[uid].push_back(
                {id, RecurrenceExpander::changesLaterOccurrences(record) ? &record : nullptr});
        }
    }
}

bool OccurrenceCache::release() {
    const bool had = !_series.empty();
    _series.clear();
    _changedInstances.clear();
    _arena.reset();
    _moreArenas.clear();
    _lastOwners.clear();
    _lastOwners.shrink_to_fit();
    // Makes the next run rebuild everything, and makes adopt() turn away a batch that was still
    // being expanded.
    _valid = false;
    return had;
}

std::string OccurrenceCache::capNotice(size_t cappedSeries) {
    if (cappedSeries == 0) return {};
    const std::string cap = withThousands(RecurrenceExpander::kMaxOccurrences);
    if (cappedSeries == 1) return "1 series was cut at " + cap + " occurrences";
    return std::to_string(cappedSeries) + " series were cut at " + cap + " occurrences each";
}

// Writes into the cache's own arena, so one thread at a time may use this form; the helper thread
// of expandPending() passes an arena of its own.
OccurrenceCache::Expanded OccurrenceCache::_expandOne(const EventRecord& master) const {
    return _expandOne(master, _arena);
}

// Reads the range and the changed instances and writes only to the arena it is given. Logging is
// left to _report(), so this can run on a worker.
OccurrenceCache::Expanded OccurrenceCache::_expandOne(const EventRecord& master,
                                                      const std::shared_ptr<TextArena>& arena) const {
    std::span<const RecurrenceExpander::ChangedInstance> changed;
    const std::string_view uid = textOf(master, keys::uid);
    if (auto it = _changedInstances.find(uid); !uid.empty() && it != _changedInstances.end())
        changed = it->second;
    RecurrenceExpander::Series series = RecurrenceExpander::expand(master, _from, _to, changed, arena);
    Expanded expanded;
    expanded.capped = series.capped;
    expanded.ignoredRules = std::move(series.ignoredRules);  // the rule texts; _report() says where
    // In the arena, not the heap: its blocks go back to the system as a whole when expansion is turned off.
    const size_t count = series.occurrences.size();
    if (count != 0) {
        auto* room =
            static_cast<Occurrence*>(arena->allocate(count * sizeof(Occurrence), alignof(Occurrence)));
        // The arena hands out raw memory with no objects in it yet, so the occurrences are
        // constructed there rather than assigned.
        std::uninitialized_copy(series.occurrences.begin(), series.occurrences.end(), room);
        expanded.first = room;
    }
    expanded.count = count;
    // Set for an empty result too, so that a series without occurrences in the range is not
    // expanded again on each run.
    expanded.done = true;
    return expanded;
}

// Must run once per expansion, since it replaces the bare rule texts with ones that name the
// event, and a second call would put the name in front again. Both callers check the slot's done
// flag first.
void OccurrenceCache::_report(const EventRecord& master, Expanded& expanded) {
    const std::string_view uid = textOf(master, keys::uid);
    const std::string summary(textOf(master, keys::summary));
    if (expanded.capped) {
        const std::string name = std::string(uid) + "|" + summary;
        if (_reportedCaps.insert(name).second) {
            logLine("Recurring event \"" + summary + "\" (uid " + std::string(uid) + ") has more than " +
                    std::to_string(RecurrenceExpander::kMaxOccurrences) +
                    " occurrences in range; only the first " +
                    std::to_string(RecurrenceExpander::kMaxOccurrences) + " are shown.");
        }
    }
    std::vector<std::string> ignored;
    for (const std::string& rule : expanded.ignoredRules) {
        const std::string where = "\"" + summary + "\" (uid " + std::string(uid) + ")";
        // Logged once: a change of the range expands the series again.
        if (_reportedCaps.insert("rule|" + where + "|" + rule).second) {
            logLine("Recurring event " + where + ": the rule \"" + rule +
                    "\" is not a valid recurrence rule and was ignored.");
        }
        // Kept even when the log line was skipped, so the list for the caller stays complete after
        // a repeated expansion.
        ignored.push_back(where + ": " + rule);
    }
    expanded.ignoredRules = std::move(ignored);
}

const OccurrenceCache::Expanded& OccurrenceCache::_occurrencesOf(const EventRecord& master) {
    Expanded& slot = _series[&master];
    if (slot.done) return slot;
    slot = _expandOne(master);
    _report(master, slot);
    return slot;
}

std::vector<const EventRecord*> OccurrenceCache::pending(
    const RecordList& records, int64_t from, int64_t to,
    const std::function<bool(const EventRecord&)>& wanted) {
    _reset(records, from, to);
    std::vector<const EventRecord*> series;
    for (const EventRecord& record : records) {
        if (!RecurrenceExpander::isSeries(record) || !wanted(record)) continue;
        // Looked up without inserting: an empty slot would make release() report occurrences that
        // were never expanded.
        const auto it = _series.find(&record);
        if (it == _series.end() || !it->second.done) series.push_back(&record);
    }
    return series;
}

std::shared_ptr<OccurrenceCache::Batch> OccurrenceCache::expandPending(
    const std::vector<const EventRecord*>& series,
    const std::function<bool(size_t, size_t)>& keepGoing) const {
    auto batch = std::make_shared<Batch>();
    // The state the batch is made for; adopt() compares all four values with the cache's own.
    batch->generation = _generation;
    batch->from = _from;
    batch->to = _to;
    batch->arena = _arena;
    // Series are independent: with a second core, the second half is expanded beside the first, its
    // recurrence ids in an arena of its own. Progress and Cancel go through the first half's thread.
    std::vector<std::pair<const EventRecord*, Expanded>> second;
    std::atomic<bool> stop{false};
    std::atomic<size_t> secondOccurrences{0};
    std::atomic<size_t> secondDone{0};
    size_t half = series.size();
    std::thread helper;
    constexpr size_t kSeriesWorthASecondThread = 1000;
    if (series.size() >= kSeriesWorthASecondThread && std::thread::hardware_concurrency() >= 2) {
        auto arena = std::make_shared<TextArena>();
        batch->moreArenas.push_back(arena);
        // 1001 series split into 500 for this thread and 501 for the helper.
        half = series.size() / 2;
        try {
            helper = std::thread([&, arena] {
                second.reserve(series.size() - half);
                for (size_t i = half; i < series.size() && !stop; ++i) {
                    Expanded expanded = _expandOne(*series[i], arena);
                    secondOccurrences += expanded.count;
                    second.emplace_back(series[i], std::move(expanded));
                    ++secondDone;
                }
            });
        } catch (const std::system_error&) {
            half = series.size();  // no thread to be had: this one expands them all
        }
    }
    batch->series.reserve(series.size());
    size_t occurrences = 0;
    bool cancelled = false;
    for (size_t i = 0; i < half; ++i) {
        // Asked before each series, with the finished series and occurrences of both halves added
        // up. A cancel therefore takes effect between series, not inside one.
        if (!keepGoing(batch->series.size() + secondDone, occurrences + secondOccurrences)) {
            cancelled = true;
            break;
        }
        Expanded expanded = _expandOne(*series[i]);
        occurrences += expanded.count;
        batch->series.emplace_back(series[i], std::move(expanded));
    }
    if (helper.joinable()) {
        // After a cancel the helper stops before its next series; otherwise it finishes its half,
        // and the join waits for it.
        stop = cancelled;
        helper.join();
        // Asked once more, because a cancel may have come while this thread waited for the helper.
        // The batch then counts as not complete, even with each series expanded.
        if (!cancelled)
            cancelled = !keepGoing(batch->series.size() + second.size(), occurrences + secondOccurrences);
        for (auto& entry : second) batch->series.push_back(std::move(entry));
    }
    batch->complete = !cancelled && batch->series.size() == series.size();
    return batch;
}

void OccurrenceCache::adopt(const std::shared_ptr<Batch>& batch) {
    // The arena is compared as well: after release() and a new run the generation and range can
    // match again, but the batch's occurrences would lie in the old arena, which the cache no
    // longer holds.
    if (!batch || !_valid || batch->generation != _generation || batch->from != _from || batch->to != _to ||
        batch->arena != _arena)
        return;
    // The adopted occurrences of the second half lie in these arenas, so they have to be held from
    // here on.
    _moreArenas.insert(_moreArenas.end(), batch->moreArenas.begin(), batch->moreArenas.end());
    for (auto& [master, expanded] : batch->series) {
        Expanded& slot = _series[master];
        // A series expanded here in the meantime keeps its result, as rows may already point at
        // it.
        if (slot.done) continue;
        slot = std::move(expanded);
        _report(*master, slot);
    }
}

std::vector<GridRow> OccurrenceCache::expand(const RecordList& records, int64_t from, int64_t to,
                                             const std::function<bool(const EventRecord&)>& wanted) {
    _reset(records, from, to);
    // Lets go of the arenas of the run before; its rows stay valid only if the caller took the
    // owners. Expanding in the loop below adds no further arena, so the list can be filled first.
    _lastOwners.clear();
    _lastOwners.push_back(_arena);  // the recurrence-id texts
    for (const auto& arena : _moreArenas) _lastOwners.push_back(arena);
    _lastCapped = 0;
    _lastIgnored.clear();
    std::vector<GridRow> result;
    result.reserve(records.size());
    for (EventRecord& record : records) {
        // Single events pass without being asked about; the caller's own filter has to drop the
        // unwanted ones.
        if (!RecurrenceExpander::isSeries(record)) {
            result.emplace_back(&record);
            continue;
        }
        if (!wanted(record)) continue;
        const Expanded& expanded = _occurrencesOf(record);
        // Counted from kept expansions too, so the notices describe the whole run and not just the
        // series expanded in it.
        _lastCapped += expanded.capped ? 1 : 0;
        _lastIgnored.insert(_lastIgnored.end(), expanded.ignoredRules.begin(), expanded.ignoredRules.end());
        // The occurrences live in the arenas, which owners() holds.
        for (size_t i = 0; i < expanded.count; ++i) result.push_back(expanded.first + i);
    }
    return result;
}

}  // namespace zentrova
