#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "zentrova/event_record.h"

namespace zentrova {

// The workspace's records in import order. Each record is shared, so that what a rebuild showed (and an
// export or a grid still holds) stays valid while the user imports more files or removes a calendar.
// Reads like a vector of records.
class RecordList {
public:
    using Shared = std::shared_ptr<EventRecord>;

    template <class Base>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = EventRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = EventRecord*;
        using reference = EventRecord&;

        Iterator() = default;
        explicit Iterator(Base it) : _it(it) {}
        EventRecord& operator*() const { return **_it; }
        EventRecord* operator->() const { return _it->get(); }
        Iterator& operator++() {
            ++_it;
            return *this;
        }
        Iterator operator++(int) { return Iterator(_it++); }
        difference_type operator-(const Iterator& other) const { return _it - other._it; }
        bool operator==(const Iterator& other) const = default;

    private:
        Base _it{};
    };
    using iterator = Iterator<std::vector<Shared>::const_iterator>;
    using const_iterator = iterator;

    RecordList() = default;
    RecordList(std::initializer_list<EventRecord> records) { *this = records; }
    RecordList& operator=(std::initializer_list<EventRecord> records) {
        _records.clear();
        for (const EventRecord& r : records) push_back(r);
        return *this;
    }

    size_t size() const { return _records.size(); }
    bool empty() const { return _records.empty(); }
    EventRecord& operator[](size_t i) const { return *_records[i]; }
    iterator begin() const { return iterator(_records.begin()); }
    iterator end() const { return iterator(_records.end()); }

    void push_back(EventRecord record) {
        _records.push_back(std::make_shared<EventRecord>(std::move(record)));
        ++_generation;
    }
    // Takes a whole import at once: the records stay where the parser put them and share one owner, which
    // lives until the last of them is gone.
    void append(std::vector<EventRecord>&& records) {
        auto chunk = std::make_shared<std::vector<EventRecord>>(std::move(records));
        records.clear();
        _records.reserve(_records.size() + chunk->size());
        for (EventRecord& r : *chunk) _records.emplace_back(chunk, &r);
        ++_generation;
    }
    void clear() {
        _records.clear();
        ++_generation;
    }
    template <class Pred>
    size_t eraseIf(Pred pred) {
        ++_generation;
        return std::erase_if(_records,
                             [&](const Shared& r) { return pred(static_cast<const EventRecord&>(*r)); });
    }
    // Changes whenever records are added or removed, so that what was derived from the list can tell that
    // it is stale.
    uint64_t generation() const { return _generation; }

    // The shared records themselves: copying them keeps every record alive.
    const std::vector<Shared>& shared() const { return _records; }

private:
    std::vector<Shared> _records;
    uint64_t _generation = 0;
};

}  // namespace zentrova
