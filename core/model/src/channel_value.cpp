/*
 * Builds, edits, compares and prints values that carry a kind tag plus one member for each kind of
 * content. The factories set the tag together with its matching member and leave the rest at their
 * defaults, which is why an accessor for another kind reads as empty or zero. Editing keeps to the
 * same rule: a none value takes on a container kind at the first insertion, and other kinds never
 * change. Printing and comparison recurse through nested lists and maps, so their stack use grows
 * with nesting depth.
 */
#include "zentrova/channel_value.h"

#include <charconv>
#include <cmath>

namespace zentrova {

ChannelValue ChannelValue::text(std::string text) {
    ChannelValue v;
    v._kind = Kind::Text;
    v._text = std::move(text);
    return v;
}

ChannelValue ChannelValue::number(double number) {
    ChannelValue v;
    v._kind = Kind::Number;
    v._number = number;
    return v;
}

ChannelValue ChannelValue::flag(bool on) {
    ChannelValue v;
    v._kind = Kind::Flag;
    v._flag = on;
    return v;
}

ChannelValue ChannelValue::list(List items) {
    ChannelValue v;
    v._kind = Kind::List;
    v._list = std::move(items);
    return v;
}

// Entries are taken as given, without a check for repeated keys; find and set then act on the
// first match only.
ChannelValue ChannelValue::map(Map entries) {
    ChannelValue v;
    v._kind = Kind::Map;
    v._map = std::move(entries);
    return v;
}

ChannelValue ChannelValue::textList(const std::vector<std::string>& items) {
    List list;
    list.reserve(items.size());
    for (const std::string& item : items) list.push_back(text(item));
    return ChannelValue::list(std::move(list));
}

// Scans linearly in insertion order. The pointer leads into this value's own storage, so a later
// set that appends may invalidate it.
const ChannelValue* ChannelValue::find(std::string_view key) const {
    if (_kind != Kind::Map) return nullptr;
    for (const auto& [k, v] : _map) {
        if (k == key) return &v;
    }
    return nullptr;
}

void ChannelValue::set(std::string_view key, ChannelValue value) {
    if (_kind == Kind::None) _kind = Kind::Map;
    // Text, number, flag and list values stay as they are, and the new entry is dropped without an
    // error.
    if (_kind != Kind::Map) return;
    for (auto& [k, v] : _map) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    _map.emplace_back(std::string(key), std::move(value));
}

void ChannelValue::push(ChannelValue item) {
    if (_kind == Kind::None) _kind = Kind::List;
    if (_kind == Kind::List) _list.push_back(std::move(item));
}

std::string_view ChannelValue::kindName(Kind kind) {
    switch (kind) {
        case Kind::None:
            return "null";
        case Kind::Text:
            return "text";
        case Kind::Number:
            return "number";
        case Kind::Flag:
            return "flag";
        case Kind::List:
            return "list";
        case Kind::Map:
            return "map";
    }
    return "null";
}

std::string ChannelValue::debugText() const {
    switch (_kind) {
        case Kind::None:
            return "null";
        case Kind::Text:
            return "\"" + _text + "\"";
        case Kind::Number:
            return shortestDecimal(_number);
        case Kind::Flag:
            return _flag ? "true" : "false";
        case Kind::List: {
            std::string out = "[";
            for (size_t i = 0; i < _list.size(); ++i) out += (i ? ", " : "") + _list[i].debugText();
            return out + "]";
        }
        case Kind::Map: {
            std::string out = "{";
            for (size_t i = 0; i < _map.size(); ++i) {
                out += (i ? ", " : "") + _map[i].first + ": " + _map[i].second.debugText();
            }
            return out + "}";
        }
    }
    return {};
}

bool operator==(const ChannelValue& a, const ChannelValue& b) {
    if (a._kind != b._kind) return false;
    switch (a._kind) {
        case ChannelValue::Kind::None:
            return true;
        case ChannelValue::Kind::Text:
            return a._text == b._text;
        case ChannelValue::Kind::Number:
            // NaN differs from itself under ==, so it is matched explicitly; otherwise a copy of a
            // NaN value would not equal its source.
            return a._number == b._number || (std::isnan(a._number) && std::isnan(b._number));
        case ChannelValue::Kind::Flag:
            return a._flag == b._flag;
        case ChannelValue::Kind::List:
            return a._list == b._list;
        case ChannelValue::Kind::Map:
            // Compares entry by entry, so maps with equal entries in a different order are
            // unequal.
            return a._map == b._map;
    }
    return false;
}

std::string shortestDecimal(double number) {
    // Handled before the suffix step below, which would turn these words into "nan.0" and "inf.0".
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, number);
    std::string out(buf, result.ptr);
    // 2 is written as "2" and becomes "2.0"; 100000 is written as "1e+05", the shorter form, and
    // stays so.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

}  // namespace zentrova
