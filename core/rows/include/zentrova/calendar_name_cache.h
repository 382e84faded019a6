#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zentrova/event_record.h"
#include "zentrova/field_key.h"
#include "zentrova/text_util.h"

namespace zentrova {

// Records of one import share the bytes of their calendar name, so remembering the last text seen avoids
// recomputing (and re-trimming) the name, and whatever the caller derived from it, for every record.
class CalendarNameCache {
public:
    const std::string& nameOf(const EventRecord& record) { return nameOf(record.find(keys::xWrCalname)); }
    const std::string& nameOf(const Value* v) {
        if (v && v->isText()) {
            const std::string_view raw = v->asText();
            _same = _valid && raw.data() == _lastData && raw.size() == _lastSize;
            if (_same) return _lastName;
            _valid = true;
            _lastData = raw.data();
            _lastSize = raw.size();
            _lastName = std::string(trim(raw));
            return _lastName;
        }
        _valid = _same = false;
        _other = calendarNameOf(v);
        return _other;
    }
    // Whether the last name asked for came from the same text as the one before it.
    bool sameAsBefore() const { return _same; }

private:
    bool _valid = false;
    bool _same = false;
    const char* _lastData = nullptr;
    size_t _lastSize = 0;
    std::string _lastName;
    std::string _other;
};

}  // namespace zentrova
