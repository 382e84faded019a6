#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova {

// One value of an event record: text, date-time (instant in microseconds), flag, list of texts, or none.
// 16 bytes and trivially copyable; texts are views into storage that the owning record keeps alive.
class Value {
public:
    enum class Kind : uint8_t { None, Text, DateTime, Flag, List };

    constexpr Value() = default;
    static constexpr Value none() { return Value(); }
    static Value text(std::string_view text) {
        Value v(Kind::Text);
        v._payload = reinterpret_cast<uintptr_t>(text.data());
        v._size = static_cast<uint32_t>(text.size());
        return v;
    }
    static constexpr Value dateTime(int64_t micros) {
        Value v(Kind::DateTime);
        v._payload = static_cast<uint64_t>(micros);
        return v;
    }
    static constexpr Value flag(bool on) {
        Value v(Kind::Flag);
        v._payload = on ? 1 : 0;
        return v;
    }
    // `items` must stay alive as long as the value (an arena's views).
    static Value list(const std::string_view* items, size_t count) {
        Value v(Kind::List);
        v._payload = reinterpret_cast<uintptr_t>(items);
        v._size = static_cast<uint32_t>(count);
        return v;
    }
    // A list of attendees that says more about each than its item: `items` holds the `count` items, then
    // each attendee's parameters as written ("CN=Jane;ROLE=CHAIR") and, with `withAddresses` (items that
    // are names, as the calendar store gives them), each attendee's address. Reads like list() otherwise.
    static Value attendeeList(const std::string_view* items, size_t count, bool withAddresses) {
        Value v = list(items, count);
        v._kindAndAux |= withAddresses ? kWithParameters | kWithAddresses : kWithParameters;
        return v;
    }

    Kind kind() const { return static_cast<Kind>(_kindAndAux & kKindMask); }
    bool isNone() const { return kind() == Kind::None; }
    bool isText() const { return kind() == Kind::Text; }
    bool isDateTime() const { return kind() == Kind::DateTime; }
    bool isFlag() const { return kind() == Kind::Flag; }
    bool isList() const { return kind() == Kind::List; }

    std::string_view asText() const {
        return isText() ? std::string_view(reinterpret_cast<const char*>(_payload), _size)
                        : std::string_view{};
    }
    int64_t micros() const { return static_cast<int64_t>(_payload); }
    bool flagValue() const { return _payload != 0; }
    size_t listSize() const { return isList() ? _size : 0; }
    std::string_view listItem(size_t i) const {
        return reinterpret_cast<const std::string_view*>(_payload)[i];
    }
    // Whether the list carries its attendees' parameters (attendeeList).
    bool hasAttendeeParameters() const { return isList() && (_kindAndAux & kWithParameters); }
    // The parameters of item i as written, without the leading ';' (empty when there are none); only for
    // a list that has them.
    std::string_view attendeeParameters(size_t i) const { return listItem(_size + i); }
    // The address of item i: the item itself, or the address stored beside a name.
    std::string_view attendeeAddress(size_t i) const {
        return _kindAndAux & kWithAddresses ? listItem(2 * size_t{_size} + i) : listItem(i);
    }

    bool operator==(const Value& other) const;

private:
    friend class EventRecord;
    static constexpr uint32_t kKindMask = 0x3F;
    static constexpr uint32_t kWithParameters = 0x40;
    static constexpr uint32_t kWithAddresses = 0x80;
    constexpr explicit Value(Kind kind) : _kindAndAux(static_cast<uint32_t>(kind)) {}
    uint32_t aux() const { return _kindAndAux >> 8; }
    void setAux(uint32_t aux) { _kindAndAux = (_kindAndAux & 0xFF) | (aux << 8); }

    uint64_t _payload = 0;
    uint32_t _size = 0;
    // Low byte: kind (low six bits) and what an attendee list carries; upper 24 bits: used by EventRecord
    // for the key.
    uint32_t _kindAndAux = 0;
};
static_assert(sizeof(Value) == 16);

// The text form of a value: a text is itself; a date-time "yyyy-MM-dd HH:mm:ss.mmm" in local time (three
// more digits when it has microseconds); a list "[a, b]"; a flag "true"/"false"; none the empty text.
std::string textForm(const Value& value);
void appendTextForm(std::string& out, const Value& value);
// The calendar name of a record value: its text form, trimmed.
std::string calendarNameOf(const Value* value);

}  // namespace zentrova
