/*
 * Replaces each wanted recurring series in a record list by its occurrences in a date range, and
 * keeps them for later calls with the same records and range. expand() first lets _reset() drop
 * what no longer fits, then _occurrencesOf() expands a series when it is first needed. The result
 * holds plain pointers; _lastOwners holds the owners of the occurrences from the latest call.
 */
#include "zentrova/occurrence_cache.h"

#include "zentrova/field_key.h"
#include "zentrova/log.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_arena.h"

namespace zentrova {

namespace {

std::string_view textOf(const EventRecord& record, FieldKey key) {
    const Value* value = record.find(key);
    return value && value->isText() ? value->asText() : std::string_view{};
}

}  // namespace

void OccurrenceCache::_reset(const RecordList& records, int64_t from, int64_t to) {
    const bool sameRecords = _valid && _generation == records.generation();
    if (sameRecords && _from == from && _to == to) return;
    _series.clear();
    _arena = std::make_shared<TextArena>();
    _from = from;
    _to = to;
    // A new range alone invalidates the occurrences but not _changedInstances, which depends on
    // the records only.
    if (sameRecords) return;
    _valid = true;
    _generation = records.generation();
    // Maps a uid to the recurrence ids of its separately stored instances. The ids are views into
    // the records' text, not copies, so they must be collected again once the generation changes.
    _changedInstances.clear();
    const FieldKey recurrenceId = FieldKey::intern("recurrence-id");
    for (const EventRecord& record : records) {
        if (RecurrenceExpander::isSeries(record)) continue;
        const std::string_view id = textOf(record, recurrenceId);
        const std::string_view uid = textOf(record, keys::uid);
        if (!id.empty() && !uid.empty()) _changedInstances[uid].push_back(id);
    }
}

const std::shared_ptr<OccurrenceCache::Occurrences>& OccurrenceCache::_occurrencesOf(
    const EventRecord& master) {
    // The key is the record's address, which is why _reset() must run before this. A null slot
    // means "not expanded yet"; a series without occurrences gets an empty list and is not
    // expanded again.
    std::shared_ptr<Occurrences>& slot = _series[&master];
    if (slot) return slot;
    std::span<const std::string_view> changed;
    const std::string_view uid = textOf(master, keys::uid);
    if (auto it = _changedInstances.find(uid); !uid.empty() && it != _changedInstances.end())
        changed = it->second;
    RecurrenceExpander::Series series = RecurrenceExpander::expand(master, _from, _to, changed, _arena);
    if (series.capped) {
        const std::string name = std::string(uid) + "|" + std::string(textOf(master, keys::summary));
        // _reset() leaves _reportedCaps alone, so the same uid and summary are logged once, even
        // when the range changes.
        if (_reportedCaps.insert(name).second) {
            logLine("Recurring event \"" + std::string(textOf(master, keys::summary)) + "\" (uid " +
                    std::string(uid) + ") has more than " +
                    std::to_string(RecurrenceExpander::kMaxOccurrences) +
                    " occurrences in range; only the first " +
                    std::to_string(RecurrenceExpander::kMaxOccurrences) + " are shown.");
        }
    }
    slot = std::make_shared<Occurrences>(std::move(series.occurrences));
    return slot;
}

std::vector<EventRecord*> OccurrenceCache::expand(const RecordList& records, int64_t from, int64_t to,
                                                  const std::function<bool(const EventRecord&)>& wanted) {
    _reset(records, from, to);
    _lastOwners.clear();
    std::vector<EventRecord*> result;
    result.reserve(records.size());
    for (EventRecord& record : records) {
        if (!RecurrenceExpander::isSeries(record)) {
            result.push_back(&record);
            continue;
        }
        // Only series are put to this test, before the costly expansion; other records are passed
        // on unfiltered.
        if (!wanted(record)) continue;
        const std::shared_ptr<Occurrences>& occurrences = _occurrencesOf(record);
        if (occurrences->empty()) continue;
        _lastOwners.push_back(occurrences);
        for (EventRecord& occurrence : *occurrences) result.push_back(&occurrence);
    }
    return result;
}

}  // namespace zentrova
