/*
 * Expands recurring records into their occurrences within a time range and keeps the result until
 * the range or the records change. expand() does everything in one call; for work in the
 * background, pending() sets the range and lists what is missing, expandPending() fills a separate
 * batch, and adopt() takes the batch in if the cache still has the same state. Entries are keyed
 * by the address of the master record, so they hold for one generation of the record list. Texts
 * and occurrences are shared with the rows handed out, which lets a table outlive a reset.
 */
#include "zentrova/occurrence_cache.h"

#include "zentrova/field_key.h"
#include "zentrova/log.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_arena.h"

namespace zentrova {

namespace {

// A missing field and one that is not text both read as empty, so callers need a single test.
std::string_view textOf(const EventRecord& record, FieldKey key) {
    const Value* value = record.find(key);
    return value && value->isText() ? value->asText() : std::string_view{};
}

}  // namespace

// Works at two levels: a new range drops the expanded series, while new records also rebuild the
// index of changed instances, which does not depend on the range.
void OccurrenceCache::_reset(const RecordList& records, int64_t from, int64_t to) {
    const bool sameRecords = _valid && _generation == records.generation();
    if (sameRecords && _from == from && _to == to) return;
    _series.clear();
    // A new arena and not a cleared one: earlier rows may still share the old texts, and adopt()
    // recognises an outdated batch by its arena.
    _arena = std::make_shared<TextArena>();
    _from = from;
    _to = to;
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
            // The record goes along only when it changes later occurrences as well; otherwise its
            // id is enough and the pointer is null.
            _changedInstances[uid].push_back(
                {id, RecurrenceExpander::changesLaterOccurrences(record) ? &record : nullptr});
        }
    }
}

// Tells whether expanded series were held. Clearing _valid makes the next call rebuild everything,
// even for the same range and records.
bool OccurrenceCache::release() {
    const bool had = !_series.empty();
    _series.clear();
    _changedInstances.clear();
    _arena.reset();
    _lastOwners.clear();
    _lastOwners.shrink_to_fit();
    _valid = false;
    return had;
}

std::string OccurrenceCache::capNotice(size_t cappedSeries) {
    if (cappedSeries == 0) return {};
    std::string cap = std::to_string(RecurrenceExpander::kMaxOccurrences);
    // Works from the right, so the positions still to come do not shift: 1234567 gets a comma at
    // 4, then at 1, and becomes 1,234,567.
    for (size_t at = cap.size(); at > 3; at -= 3) cap.insert(at - 3, ",");
    if (cappedSeries == 1) return "1 series was cut at " + cap + " occurrences";
    return std::to_string(cappedSeries) + " series were cut at " + cap + " occurrences each";
}

// Leaves _series and the log alone, so that expandPending() can use it and reporting waits for
// adopt(). A master without a uid gets no changed instances, since nothing could tie them to it.
OccurrenceCache::Expanded OccurrenceCache::_expandOne(const EventRecord& master) const {
    std::span<const RecurrenceExpander::ChangedInstance> changed;
    const std::string_view uid = textOf(master, keys::uid);
    if (auto it = _changedInstances.find(uid); !uid.empty() && it != _changedInstances.end())
        changed = it->second;
    RecurrenceExpander::Series series = RecurrenceExpander::expand(master, _from, _to, changed, _arena);
    Expanded expanded;
    expanded.capped = series.capped;
    expanded.ignoredRules = std::move(series.ignoredRules);  // the rule texts; _report() says where
    expanded.occurrences = std::make_shared<Occurrences>(std::move(series.occurrences));
    return expanded;
}

// Must run once per expansion: it replaces the bare rule texts with worded ones, and a second run
// would put the event's name in front again.
void OccurrenceCache::_report(const EventRecord& master, Expanded& expanded) {
    const std::string_view uid = textOf(master, keys::uid);
    const std::string summary(textOf(master, keys::summary));
    if (expanded.capped) {
        const std::string name = std::string(uid) + "|" + summary;
        // The insertion succeeds for a new name only, and neither a reset nor release() clears
        // this set, so the line is logged once.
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
        ignored.push_back(where + ": " + rule);
    }
    expanded.ignoredRules = std::move(ignored);
}

const OccurrenceCache::Expanded& OccurrenceCache::_occurrencesOf(const EventRecord& master) {
    Expanded& slot = _series[&master];
    // The pointer marks a slot as done, even when the series has no occurrence in range. If
    // expanding throws, the slot stays empty and is tried again next time.
    if (slot.occurrences) return slot;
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
        const auto it = _series.find(&record);
        if (it == _series.end() || !it->second.occurrences) series.push_back(&record);
    }
    return series;
}

std::shared_ptr<OccurrenceCache::Batch> OccurrenceCache::expandPending(
    const std::vector<const EventRecord*>& series,
    const std::function<bool(size_t, size_t)>& keepGoing) const {
    auto batch = std::make_shared<Batch>();
    batch->generation = _generation;
    batch->from = _from;
    batch->to = _to;
    batch->arena = _arena;
    batch->series.reserve(series.size());
    size_t occurrences = 0;
    for (const EventRecord* master : series) {
        // Asked before each series; stopping returns the batch with complete still false. The
        // cache must not be reset while this runs, as the range and the changed instances are read
        // from it.
        if (!keepGoing(batch->series.size(), occurrences)) return batch;
        Expanded expanded = _expandOne(*master);
        occurrences += expanded.occurrences->size();
        batch->series.emplace_back(master, std::move(expanded));
    }
    batch->complete = true;
    return batch;
}

void OccurrenceCache::adopt(std::shared_ptr<Batch> batch) {
    // A batch points at records of its own generation, so after a change it is dropped unread. The
    // arena also catches a range that was changed and then set back.
    if (!batch || !_valid || batch->generation != _generation || batch->from != _from || batch->to != _to ||
        batch->arena != _arena)
        return;
    for (auto& [master, expanded] : batch->series) {
        Expanded& slot = _series[master];
        // A slot filled in the meantime stays, as rows may already point into it.
        if (slot.occurrences) continue;
        slot = std::move(expanded);
        _report(*master, slot);
    }
}

std::vector<GridRow> OccurrenceCache::expand(const RecordList& records, int64_t from, int64_t to,
                                             const std::function<bool(const EventRecord&)>& wanted) {
    _reset(records, from, to);
    _lastOwners.clear();
    _lastOwners.push_back(_arena);  // the recurrence-id texts
    _lastCapped = 0;
    _lastIgnored.clear();
    std::vector<GridRow> result;
    result.reserve(records.size());
    for (EventRecord& record : records) {
        if (!RecurrenceExpander::isSeries(record)) {
            result.emplace_back(&record);
            continue;
        }
        if (!wanted(record)) continue;
        const Expanded& expanded = _occurrencesOf(record);
        // Gathered from cached series too, so a repeated call gives the same notices.
        _lastCapped += expanded.capped ? 1 : 0;
        _lastIgnored.insert(_lastIgnored.end(), expanded.ignoredRules.begin(), expanded.ignoredRules.end());
        const std::shared_ptr<Occurrences>& occurrences = expanded.occurrences;
        if (occurrences->empty()) continue;
        // The rows hold plain pointers into this vector; whoever keeps the rows must keep these
        // owners.
        _lastOwners.push_back(occurrences);
        for (const Occurrence& occurrence : *occurrences) result.push_back(&occurrence);
    }
    return result;
}

}  // namespace zentrova
