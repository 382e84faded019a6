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
#include "zentrova/record_list.h"

namespace zentrova {

class TextArena;

// The occurrences of the workspace's recurring events, kept per series for one range, so that a rebuild
// after the first expands nothing again. Derived data only: the imported records are never changed. Dropped
// when the range changes or records are imported or removed (a new file may bring changed instances).
class OccurrenceCache {
public:
    // The records in order, each series replaced by its occurrences in [from, to] (instants). Series that
    // `wanted` turns down are left out without being expanded. The occurrences stay valid until the next
    // call; owners() keeps them alive for longer.
    std::vector<EventRecord*> expand(const RecordList& records, int64_t from, int64_t to,
                                     const std::function<bool(const EventRecord&)>& wanted);
    // What keeps the occurrences of the last expand() alive.
    std::vector<std::shared_ptr<const void>> owners() const { return _lastOwners; }

private:
    using Occurrences = std::vector<EventRecord>;
    void _reset(const RecordList& records, int64_t from, int64_t to);
    const std::shared_ptr<Occurrences>& _occurrencesOf(const EventRecord& master);

    bool _valid = false;
    uint64_t _generation = 0;
    int64_t _from = 0;
    int64_t _to = 0;
    std::shared_ptr<TextArena> _arena;
    std::unordered_map<const EventRecord*, std::shared_ptr<Occurrences>> _series;
    // RECURRENCE-ID texts of the changed instances, by UID.
    std::unordered_map<std::string_view, std::vector<std::string_view>> _changedInstances;
    std::unordered_set<std::string> _reportedCaps;
    std::vector<std::shared_ptr<const void>> _lastOwners;
};

}  // namespace zentrova
