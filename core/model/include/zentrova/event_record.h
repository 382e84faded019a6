#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zentrova/field_key.h"
#include "zentrova/value.h"

namespace zentrova {

class TextArena;

// What a reader knew about a record beyond its fields (how a recurring event's dates were written, in which
// zone), for the stages that need more than the values. Opaque here: its reader defines the contents.
class RecordDetail {
public:
    virtual ~RecordDetail() = default;
};

// One event: an insertion-ordered map from field key to value. Entries are 16 bytes (the key lives in the
// value's spare bits); texts point into storage that the record shares with the other records of its
// import (an arena), so records are cheap to copy and move between threads.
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

    EventRecord() = default;
    explicit EventRecord(std::shared_ptr<const void> storage) { keepAlive(std::move(storage)); }
    EventRecord(const EventRecord& other);
    EventRecord(EventRecord&& other) noexcept;
    EventRecord& operator=(const EventRecord& other);
    EventRecord& operator=(EventRecord&& other) noexcept;
    ~EventRecord() { _release(); }

    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    const Entry* begin() const { return _entries; }
    const Entry* end() const { return _entries + _size; }
    // Room for n entries without another allocation.
    void reserve(size_t n);
    // The same, taking the room from `arena` (which the record must keep alive): the entries of a big
    // import then sit in a few large blocks instead of one heap allocation per record.
    void reserveIn(TextArena& arena, size_t n);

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
        for (const auto& s : _moreStorage) f(s);
    }

    // The record's calendar name: the text form of "x-wr-calname", trimmed; empty for no calendar.
    std::string calendarName() const;

    // The reader's detail, shared by the record's copies; nullptr when it left none.
    const RecordDetail* detail() const { return _detail.get(); }
    void setDetail(std::shared_ptr<const RecordDetail> detail) { _detail = std::move(detail); }

private:
    void _grow(size_t capacity);
    void _release() noexcept;

    // Trivially copyable entries, in the heap (_ownsEntries) or in an arena the record keeps alive.
    Entry* _entries = nullptr;
    uint32_t _size = 0;
    uint32_t _capacity = 0;
    bool _ownsEntries = false;
    std::shared_ptr<const void> _storage;
    std::vector<std::shared_ptr<const void>> _moreStorage;
    std::shared_ptr<const RecordDetail> _detail;
};

}  // namespace zentrova
