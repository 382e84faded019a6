#include "zentrova/event_record.h"

#include "zentrova/text_arena.h"

namespace zentrova {

const Value* EventRecord::find(FieldKey key) const {
    for (const Entry& e : _entries) {
        if (e._value.aux() == key.id()) return &e._value;
    }
    return nullptr;
}

const Value* EventRecord::find(std::string_view key) const {
    const FieldKey k = FieldKey::lookup(key);
    return k.valid() ? find(k) : nullptr;
}

void EventRecord::set(FieldKey key, Value value) {
    if (!key.valid()) return;
    value.setAux(key.id());
    for (Entry& e : _entries) {
        if (e._value.aux() == key.id()) {
            e._value = value;
            return;
        }
    }
    Entry e;
    e._value = value;
    _entries.push_back(e);
}

void EventRecord::append(FieldKey key, Value value) {
    if (!key.valid()) return;
    value.setAux(key.id());
    Entry e;
    e._value = value;
    _entries.push_back(e);
}

void EventRecord::setPooledText(FieldKey key, std::string_view text) { set(key, Value::text(internText(text))); }

bool EventRecord::remove(FieldKey key) {
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (it->_value.aux() == key.id()) {
            _entries.erase(it);
            return true;
        }
    }
    return false;
}

void EventRecord::keepAlive(std::shared_ptr<const void> storage) {
    if (!storage || storage == _storage) return;
    if (!_storage) {
        _storage = std::move(storage);
        return;
    }
    for (const auto& s : _moreStorage) {
        if (s == storage) return;
    }
    _moreStorage.push_back(std::move(storage));
}

std::string EventRecord::calendarName() const { return calendarNameOf(find(keys::xWrCalname)); }

}  // namespace zentrova
