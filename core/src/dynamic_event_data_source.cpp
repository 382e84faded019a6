#include "zentrova/dynamic_event_data_source.h"

#include <string>

namespace zentrova {

DynamicEventDataSource::DynamicEventDataSource(const std::vector<EventRecord*>& events, std::vector<FieldKey> columns,
                                               bool formatOutput)
    : _columns(std::move(columns)), _formatOutput(formatOutput), _arena(std::make_shared<TextArena>()) {
    if (_columns.empty()) return;
    _cells.reserve(events.size() * _columns.size());
    std::string scratch;
    const void* lastStorage = nullptr;
    for (const EventRecord* record : events) {
        record->forEachStorage([&](const std::shared_ptr<const void>& s) {
            if (s.get() == lastStorage) return;
            lastStorage = s.get();
            for (const auto& known : _storage) {
                if (known == s) return;
            }
            _storage.push_back(s);
        });
        for (FieldKey key : _columns) {
            const Value* v = record->find(key);
            if (!v || v->isNone()) {
                _cells.emplace_back();
            } else if (v->isText()) {
                _cells.push_back(v->asText());
            } else {
                scratch.clear();
                appendTextForm(scratch, *v);
                _cells.push_back(_arena->store(scratch));
            }
        }
    }
}

int DynamicEventDataSource::columnIndex(FieldKey key) const {
    for (size_t i = 0; i < _columns.size(); ++i) {
        if (_columns[i] == key) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace zentrova
