#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/date_time.h"
#include "zentrova/field_key.h"
#include "zentrova/value.h"

namespace zentrova {

class TextArena;

// What a reader knew about a record beyond its fields (how a recurring event's dates were written, in which
// zone), for the stages that need more than the values. Opaque here: its reader defines the contents.
class RecordDetail {
public:
    virtual ~RecordDetail() = default;
    // The length the event gave with DURATION instead of an end, when the reader kept it: the record's own
    // "duration" entry is rewritten with the elapsed time once the record is shown.
    virtual std::optional<NominalDuration> declaredDuration() const { return std::nullopt; }
    // The calendars a merged duplicate was found in (its record names them joined, "Work, Team"); null
    // for any other record.
    virtual const std::vector<std::string>* calendarsFoundIn() const { return nullptr; }
};

// One event: an insertion-ordered map from field key to value. Entries are 16 bytes (the key lives in the
// value's spare bits); texts point into storage that the record shares with the other records of its
// import (an arena), so records are cheap to copy and move between threads.
//
// The first entries may be shared with other records (the calendar's own properties, which every event of
// the calendar carries): they are stored once, and a record copies them only when one of them changes.
class EventRecord {
public:
    class Entry {
    public:
        FieldKey key() const { return FieldKey(_value.aux()); }
        const Value& value() const { return _value; }

    private:
        friend class EventRecord;
        Value _value;
    };

    // Walks the shared entries, then the record's own.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        Iterator() = default;
        const Entry& operator*() const {
            return _index < _record->_sharedSize ? _record->_shared[_index]
                                                 : _record->_entries[_index - _record->_sharedSize];
        }
        const Entry* operator->() const { return &**this; }
        Iterator& operator++() {
            ++_index;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++_index;
            return old;
        }
        bool operator==(const Iterator& other) const { return _index == other._index; }

    private:
        friend class EventRecord;
        Iterator(const EventRecord* record, uint32_t index) : _record(record), _index(index) {}
        const EventRecord* _record = nullptr;
        uint32_t _index = 0;
    };

    EventRecord() = default;
    explicit EventRecord(std::shared_ptr<const void> storage) { keepAlive(std::move(storage)); }
    EventRecord(const EventRecord& other);
    EventRecord(EventRecord&& other) noexcept;
    EventRecord& operator=(const EventRecord& other);
    EventRecord& operator=(EventRecord&& other) noexcept;
    ~EventRecord() { _release(); }

    size_t size() const { return size_t{_sharedSize} + _size; }
    bool empty() const { return size() == 0; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, _sharedSize + _size}; }
    // Room for n entries without another allocation.
    void reserve(size_t n);
    // The same, taking the room from `arena` (which the record must keep alive): the entries of a big
    // import then sit in a few large blocks instead of one heap allocation per record.
    void reserveIn(TextArena& arena, size_t n);

    // Makes `prefix`'s entries this record's first entries without copying them. This record must be empty,
    // `prefix` must share nothing itself, and its entries must live in storage this record keeps alive
    // (reserveIn).
    void sharePrefix(const EventRecord& prefix);
    // The entries this record shares with others (none when it holds its own copies).
    size_t sharedSize() const { return _sharedSize; }

    // nullptr when the key is absent.
    const Value* find(FieldKey key) const;
    const Value* find(std::string_view key) const;
    bool contains(FieldKey key) const { return find(key) != nullptr; }

    // Replaces the value in place (the key keeps its position) or appends the key. Texts must be owned by
    // storage this record keeps alive (see keepAlive) or be static/interned.
    void set(FieldKey key, Value value);
    // Appends without looking for an existing entry (the caller knows the key is new).
    void append(FieldKey key, Value value);
    // Sets a text copied into the process-wide text pool (for texts made after import).
    void setPooledText(FieldKey key, std::string_view text);
    bool remove(FieldKey key);

    // Keeps a storage owner alive as long as the record (and its copies).
    void keepAlive(std::shared_ptr<const void> storage);
    // Calls f(const std::shared_ptr<const void>&) for each storage owner the record keeps alive.
    template <class F>
    void forEachStorage(F&& f) const {
        if (_storage) f(_storage);
        if (_moreStorage) {
            for (const auto& s : *_moreStorage) f(s);
        }
    }

    // The record's calendar name: the text form of "x-wr-calname", trimmed; empty for no calendar.
    std::string calendarName() const;

    // The reader's detail, shared by the record's copies; nullptr when it left none.
    const RecordDetail* detail() const { return _detail.get(); }
    const std::shared_ptr<const RecordDetail>& sharedDetail() const { return _detail; }
    void setDetail(std::shared_ptr<const RecordDetail> detail) { _detail = std::move(detail); }

    // The zone its start was written in (a ZoneRegistry number; 0 when the start names none).
    uint16_t startZone() const { return _startZone; }
    void setStartZone(uint16_t zone) { _startZone = zone; }

private:
    void _grow(size_t capacity);
    void _release() noexcept;
    // Copies the shared entries in front of the own ones, so that they can change.
    void _unshare();
    Entry* _findOwn(uint32_t id) const;

    // Trivially copyable entries, in the heap (_ownsEntries) or in an arena the record keeps alive; after the
    // shared ones, which live in storage the record keeps alive.
    Entry* _entries = nullptr;
    const Entry* _shared = nullptr;
    uint32_t _size = 0;
    uint32_t _capacity = 0;
    uint32_t _sharedSize = 0;
    bool _ownsEntries = false;
    uint16_t _startZone = 0;  // in the padding after the flag: no record grows for it
    std::shared_ptr<const void> _storage;
    std::unique_ptr<std::vector<std::shared_ptr<const void>>> _moreStorage;  // rarely more than one owner
    std::shared_ptr<const RecordDetail> _detail;
};

}  // namespace zentrova
