#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace zentrova {

// An interned field key: records hold small ids instead of key texts. Interning is thread-safe (parses run
// on workers) and ids are stable for the life of the process.
class FieldKey {
public:
    constexpr FieldKey() = default;
    constexpr explicit FieldKey(uint32_t id) : _id(id) {}
    static FieldKey intern(std::string_view text);
    // The key of this text if it was interned before; an invalid key otherwise.
    static FieldKey lookup(std::string_view text);

    std::string_view text() const;
    // The key of the lower-cased text (the same key when it is lower case already).
    FieldKey lowered() const;
    constexpr uint32_t id() const { return _id; }
    constexpr bool valid() const { return _id != kInvalid; }

    static constexpr uint32_t kInvalid = 0xFFFFFFu;
    static constexpr uint32_t kMaxKeys = 0xFFFFF0u;  // fits the 24 bits that records keep per entry

    friend constexpr bool operator==(FieldKey a, FieldKey b) { return a._id == b._id; }
    friend constexpr bool operator!=(FieldKey a, FieldKey b) { return a._id != b._id; }

private:
    uint32_t _id = kInvalid;
};

// Keys the system itself reads or writes, interned first so that they are compile-time constants.
namespace keys {
inline constexpr FieldKey xWrCalname{0};
inline constexpr FieldKey componentType{1};
inline constexpr FieldKey dtstart{2};
inline constexpr FieldKey dtend{3};
inline constexpr FieldKey dtstamp{4};
inline constexpr FieldKey created{5};
inline constexpr FieldKey lastModified{6};
inline constexpr FieldKey dtstartRaw{7};
inline constexpr FieldKey dtendRaw{8};
inline constexpr FieldKey dtstampRaw{9};
inline constexpr FieldKey createdRaw{10};
inline constexpr FieldKey lastmodifiedRaw{11};
inline constexpr FieldKey allday{12};
inline constexpr FieldKey hasReminder{13};
inline constexpr FieldKey attendee{14};
inline constexpr FieldKey duration{15};
inline constexpr FieldKey action{16};
inline constexpr FieldKey trigger{17};
inline constexpr FieldKey transp{18};
inline constexpr FieldKey rrule{19};
inline constexpr FieldKey description{20};
inline constexpr FieldKey organizer{21};
inline constexpr FieldKey summary{22};
inline constexpr FieldKey uid{23};
inline constexpr FieldKey calendarColor{24};
inline constexpr FieldKey location{25};
inline constexpr uint32_t kWellKnownCount = 26;
}  // namespace keys

}  // namespace zentrova

template <>
struct std::hash<zentrova::FieldKey> {
    size_t operator()(zentrova::FieldKey k) const noexcept { return k.id(); }
};
