#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zentrova/event_record.h"
#include "zentrova/grid_row.h"
#include "zentrova/record_list.h"
#include "zentrova/recurrence_expander.h"

namespace zentrova {

class TextArena;

// The occurrences of the workspace's recurring events, kept per series for one range, so that a rebuild
// after the first expands nothing again. Derived data only: the imported records are never changed. Dropped
// when the range changes or records are imported or removed (a new file may bring changed instances).
class OccurrenceCache {
public:
    // The records in order, each series replaced by its occurrences in [from, to] (instants). Series that
    // `wanted` turns down are left out without being expanded. The occurrences stay valid until the next
    // call; owners() keeps them alive for longer (the records they point to are the caller's).
    std::vector<GridRow> expand(const RecordList& records, int64_t from, int64_t to,
                                const std::function<bool(const EventRecord&)>& wanted);
    // Forgets every occurrence (they stay alive while owners() copies hold them); true when there were any.
    bool release();

    // Expanding on a worker, in three steps. pending(): on the owner's thread, the series that expand() would
    // have to expand for this range (those `wanted` keeps and not cached yet). expandPending(): on any
    // thread, while the owner neither calls this cache nor changes the records; it reads the records only and
    // stops early when keepGoing(series done, occurrences so far) returns false. adopt(): on the owner's
    // thread, takes a batch into the cache, so that the next expand() finds the series done. A batch made for
    // another range or other records is dropped.
    struct Batch;
    std::vector<const EventRecord*> pending(const RecordList& records, int64_t from, int64_t to,
                                            const std::function<bool(const EventRecord&)>& wanted);
    std::shared_ptr<Batch> expandPending(const std::vector<const EventRecord*>& series,
                                         const std::function<bool(size_t, size_t)>& keepGoing) const;
    void adopt(const std::shared_ptr<Batch>& batch);
    // What keeps the occurrences of the last expand() alive.
    std::vector<std::shared_ptr<const void>> owners() const { return _lastOwners; }
    // Of the last expand(): how many series were cut at RecurrenceExpander::kMaxOccurrences, and the rules
    // that were not valid and left out ("summary (uid …): rule").
    size_t cappedSeries() const { return _lastCapped; }
    const std::vector<std::string>& ignoredRules() const { return _lastIgnored; }
    // "1 series was cut at 10,000 occurrences" or "N series were cut at 10,000 occurrences each"; empty when
    // none was.
    static std::string capNotice(size_t cappedSeries);

private:
    struct Expanded {
        const Occurrence* first = nullptr;  // `count` of them, in an arena of the cache
        size_t count = 0;
        bool done = false;
        bool capped = false;
        std::vector<std::string> ignoredRules;
    };
    void _reset(const RecordList& records, int64_t from, int64_t to);
    const Expanded& _occurrencesOf(const EventRecord& master);
    Expanded _expandOne(const EventRecord& master) const;
    Expanded _expandOne(const EventRecord& master, const std::shared_ptr<TextArena>& arena) const;
    // The log lines and the list of ignored rules of a series newly in the cache.
    void _report(const EventRecord& master, Expanded& expanded);

    bool _valid = false;
    uint64_t _generation = 0;
    int64_t _from = 0;
    int64_t _to = 0;
    std::shared_ptr<TextArena> _arena;
    std::vector<std::shared_ptr<TextArena>> _moreArenas;  // of batches expanded on two threads
    std::unordered_map<const EventRecord*, Expanded> _series;
    // The changed instances, by UID.
    std::unordered_map<std::string_view, std::vector<RecurrenceExpander::ChangedInstance>> _changedInstances;
    std::unordered_set<std::string> _reportedCaps;
    std::vector<std::shared_ptr<const void>> _lastOwners;
    size_t _lastCapped = 0;
    std::vector<std::string> _lastIgnored;
};

struct OccurrenceCache::Batch {
    uint64_t generation = 0;
    int64_t from = 0;
    int64_t to = 0;
    std::shared_ptr<TextArena> arena;
    std::vector<std::shared_ptr<TextArena>> moreArenas;
    std::vector<std::pair<const EventRecord*, Expanded>> series;
    bool complete = false;  // every pending series is in it
};

}  // namespace zentrova
