/*
 * Keeps a record's entries in a flat array, each value carrying its key id in its upper bits, and
 * finds them by linear search. The record's own entries lie in a heap block it must free or in an
 * arena block it must not, which _ownsEntries tells apart; a further run of entries can be
 * borrowed from another record as a prefix. Reads go through the prefix first, and a change that
 * has to reach a prefix entry calls _unshare before it writes. Values are views, so keepAlive
 * holds the storage behind them.
 */
#include "zentrova/event_record.h"

#include "zentrova/text_arena.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace zentrova {

// Entries are moved between blocks with memcpy and memmove, which is valid only for trivially
// copyable types.
static_assert(std::is_trivially_copyable_v<EventRecord::Entry>);

// The copy gets its own heap block even when the source's entries lie in an arena. The prefix is
// still borrowed and the texts are not duplicated, so the storage owners are copied along with
// them.
EventRecord::EventRecord(const EventRecord& other)
    : _shared(other._shared),
      _sharedSize(other._sharedSize),
      _startZone(other._startZone),
      _storage(other._storage),
      _moreStorage(other._moreStorage
                       ? std::make_unique<std::vector<std::shared_ptr<const void>>>(*other._moreStorage)
                       : nullptr),
      _detail(other._detail) {
    if (other._size == 0) return;
    _grow(other._size);
    std::memcpy(static_cast<void*>(_entries), other._entries, other._size * sizeof(Entry));
    _size = other._size;
}

EventRecord::EventRecord(EventRecord&& other) noexcept
    : _entries(std::exchange(other._entries, nullptr)),
      _shared(std::exchange(other._shared, nullptr)),
      _size(std::exchange(other._size, 0)),
      _capacity(std::exchange(other._capacity, 0)),
      _sharedSize(std::exchange(other._sharedSize, 0)),
      _ownsEntries(std::exchange(other._ownsEntries, false)),
      _startZone(std::exchange(other._startZone, uint16_t{0})),
      _storage(std::move(other._storage)),
      _moreStorage(std::move(other._moreStorage)),
      _detail(std::move(other._detail)) {}

EventRecord& EventRecord::operator=(const EventRecord& other) {
    if (this != &other) *this = EventRecord(other);
    return *this;
}

EventRecord& EventRecord::operator=(EventRecord&& other) noexcept {
    if (this == &other) return *this;
    // Must run before _entries is overwritten, or the old heap block would leak.
    _release();
    _entries = std::exchange(other._entries, nullptr);
    _shared = std::exchange(other._shared, nullptr);
    _size = std::exchange(other._size, 0);
    _capacity = std::exchange(other._capacity, 0);
    _sharedSize = std::exchange(other._sharedSize, 0);
    _ownsEntries = std::exchange(other._ownsEntries, false);
    _startZone = std::exchange(other._startZone, uint16_t{0});
    _storage = std::move(other._storage);
    _moreStorage = std::move(other._moreStorage);
    _detail = std::move(other._detail);
    return *this;
}

void EventRecord::_release() noexcept {
    if (_ownsEntries) ::operator delete(_entries);
    _entries = nullptr;
    _shared = nullptr;
    _size = _capacity = _sharedSize = 0;
    _ownsEntries = false;
}

// Moves the record's own entries to a larger heap block; the capacity must be at least _size. An
// arena block left behind is not freed here, because it belongs to the arena.
void EventRecord::_grow(size_t capacity) {
    auto* fresh = static_cast<Entry*>(::operator new(capacity * sizeof(Entry)));
    if (_size != 0) std::memcpy(static_cast<void*>(fresh), _entries, _size * sizeof(Entry));
    if (_ownsEntries) ::operator delete(_entries);
    _entries = fresh;
    _capacity = static_cast<uint32_t>(capacity);
    _ownsEntries = true;
}

void EventRecord::reserve(size_t n) {
    if (n > _capacity) _grow(n);
}

// Makes room in the arena, whose memory must outlive its use by this record. After reserving 8, a
// ninth append finds the block full and _grow moves the entries to a heap block of 16.
void EventRecord::reserveIn(TextArena& arena, size_t n) {
    if (n <= _capacity) return;
    auto* fresh = static_cast<Entry*>(arena.allocate(n * sizeof(Entry), alignof(Entry)));
    if (_size != 0) std::memcpy(static_cast<void*>(fresh), _entries, _size * sizeof(Entry));
    if (_ownsEntries) ::operator delete(_entries);
    _entries = fresh;
    _capacity = static_cast<uint32_t>(n);
    _ownsEntries = false;
}

// Borrows the other record's own entries without copying, so they must neither move nor be freed
// while this record points to them.
void EventRecord::sharePrefix(const EventRecord& prefix) {
    _shared = prefix._entries;
    _sharedSize = prefix._size;
}

void EventRecord::_unshare() {
    if (_sharedSize == 0) return;
    const size_t total = size_t{_sharedSize} + _size;
    // Puts the prefix in front of the own entries, so the order seen by readers stays the same.
    // The extra slot lets one append follow without another allocation.
    auto* fresh = static_cast<Entry*>(::operator new((total + 1) * sizeof(Entry)));
    std::memcpy(static_cast<void*>(fresh), _shared, _sharedSize * sizeof(Entry));
    if (_size != 0) std::memcpy(static_cast<void*>(fresh + _sharedSize), _entries, _size * sizeof(Entry));
    if (_ownsEntries) ::operator delete(_entries);
    _entries = fresh;
    _size = static_cast<uint32_t>(total);
    _capacity = static_cast<uint32_t>(total + 1);
    _ownsEntries = true;
    _shared = nullptr;
    _sharedSize = 0;
}

EventRecord::Entry* EventRecord::_findOwn(uint32_t id) const {
    for (uint32_t i = 0; i < _size; ++i) {
        if (_entries[i]._value.aux() == id) return _entries + i;
    }
    return nullptr;
}

const Value* EventRecord::find(FieldKey key) const {
    for (uint32_t i = 0; i < _sharedSize; ++i) {
        if (_shared[i]._value.aux() == key.id()) return &_shared[i]._value;
    }
    const Entry* own = _findOwn(key.id());
    return own ? &own->_value : nullptr;
}

const Value* EventRecord::find(std::string_view key) const {
    // Uses lookup rather than intern, so asking for an unknown name does not add it to the key
    // table.
    const FieldKey k = FieldKey::lookup(key);
    return k.valid() ? find(k) : nullptr;
}

void EventRecord::set(FieldKey key, Value value) {
    if (!key.valid()) return;
    value.setAux(key.id());
    if (Entry* own = _findOwn(key.id())) {
        own->_value = value;
        return;
    }
    for (uint32_t i = 0; i < _sharedSize; ++i) {
        if (_shared[i]._value.aux() != key.id()) continue;
        _unshare();
        // The index found in the prefix still fits, because _unshare copies the prefix to the
        // front of _entries.
        _entries[i]._value = value;
        return;
    }
    append(key, value);
}

// Does not look for an existing entry, so the same key can occur twice, unlike with set. Capacity
// goes from 0 to 4, 8, 16 and so on, and growing invalidates pointers that find returned into the
// old block.
void EventRecord::append(FieldKey key, Value value) {
    if (!key.valid()) return;
    value.setAux(key.id());
    if (_size == _capacity) _grow(std::max<size_t>(4, size_t{_capacity} * 2));
    Entry e;
    e._value = value;
    _entries[_size++] = e;
}

// The value keeps only a view, so it is built from the text internText returns and not from the
// caller's.
void EventRecord::setPooledText(FieldKey key, std::string_view text) {
    set(key, Value::text(internText(text)));
}

bool EventRecord::remove(FieldKey key) {
    if (!_findOwn(key.id())) {
        if (!find(key)) return false;
        _unshare();
    }
    for (uint32_t i = 0; i < _size; ++i) {
        if (_entries[i]._value.aux() != key.id()) continue;
        // Closes the gap and keeps the order: removing entry 1 of 5 moves the 3 entries after it
        // down by one.
        std::memmove(static_cast<void*>(_entries + i), _entries + i + 1, (_size - i - 1) * sizeof(Entry));
        --_size;
        return true;
    }
    return false;
}

// Ignores null and owners already held. The first owner sits in the record itself, and the vector
// is allocated only once a second, different one arrives.
void EventRecord::keepAlive(std::shared_ptr<const void> storage) {
    if (!storage || storage == _storage) return;
    if (!_storage) {
        _storage = std::move(storage);
        return;
    }
    if (!_moreStorage) _moreStorage = std::make_unique<std::vector<std::shared_ptr<const void>>>();
    for (const auto& s : *_moreStorage) {
        if (s == storage) return;
    }
    _moreStorage->push_back(std::move(storage));
}

std::string EventRecord::calendarName() const {
    return calendarNameOf(find(keys::xWrCalname));
}

}  // namespace zentrova
