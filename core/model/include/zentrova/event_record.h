#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "zentrova/field_key.h"
#include "zentrova/value.h"

namespace zentrova {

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

    size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }
    void reserve(size_t n) { _entries.reserve(n); }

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

private:
    std::vector<Entry> _entries;
    std::shared_ptr<const void> _storage;
    std::vector<std::shared_ptr<const void>> _moreStorage;
};

}  // namespace zentrova
