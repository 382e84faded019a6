#include "zentrova/raw_columns.h"

#include <algorithm>
#include <cstdint>

#include "zentrova/computed_columns.h"
#include "zentrova/field_catalogue.h"

namespace zentrova {

std::vector<FieldKey> rawColumnsOf(const std::vector<GridRow>& rows) {
    // Records are many and their keys few: mark raw ids in a bitmap, then lower-case the distinct ones. The
    // occurrences of a series, and the attendee rows of an event, have its keys: their run of rows is looked
    // at once.
    std::vector<uint8_t> seen;
    std::vector<FieldKey> distinct;
    const EventRecord* lastSource = nullptr;
    for (const GridRow& row : rows) {
        if (row.isOccurrence() || row.isAttendeeRow()) {
            if (&row.record() == lastSource) continue;
            lastSource = &row.record();
        }
        const auto mark = [&](FieldKey key) {
            const uint32_t id = key.id();
            if (id >= seen.size()) seen.resize(std::max<size_t>(id + 1, seen.size() * 2), 0);
            if (!seen[id]) {
                seen[id] = 1;
                distinct.push_back(key);
            }
        };
        // Nearly every key was seen before: that test stays in the loop over millions of entries.
        for (const auto& entry : row.record()) {
            const uint32_t id = entry.key().id();
            if (id < seen.size() && seen[id]) continue;
            mark(entry.key());
        }
        row.forEachOwnKey(mark);
    }
    std::vector<FieldKey> lowered;
    std::vector<uint8_t> inLowered;
    for (FieldKey k : distinct) {
        const FieldKey low = k.lowered();
        if (low.id() >= inLowered.size()) inLowered.resize(low.id() + 1, 0);
        if (!inLowered[low.id()]) {
            inLowered[low.id()] = 1;
            lowered.push_back(low);
        }
    }
    // The computed columns such rows offer (the hours of an elapsed time, the zone of a start).
    forEachOfferedColumn([&](FieldKey key) { return key.id() < inLowered.size() && inLowered[key.id()]; },
                         [&](FieldKey key) {
                             if (key.id() >= inLowered.size()) inLowered.resize(key.id() + 1, 0);
                             if (!inLowered[key.id()]) {
                                 inLowered[key.id()] = 1;
                                 lowered.push_back(key);
                             }
                         });
    sortColumnOrder(lowered);
    return lowered;
}

}  // namespace zentrova
