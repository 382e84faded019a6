#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "zentrova/value.h"

namespace zentrova {

// The fields an attendee row adds to its event's: one per attendee property part people ask about. Their
// keys and names are in computedColumns.
enum class AttendeeField : uint8_t { Name, Email, Role, Response, Rsvp, Type };
inline constexpr size_t kAttendeeFieldCount = 6;

// The value of parameter `name` (any case) in parameters as written after a property's name
// ("CN=\"Doe, Jane\";ROLE=CHAIR"), without the quotes around it; nullopt when the parameter is absent.
std::optional<std::string_view> parameterValue(std::string_view parameters, std::string_view name);

// How many attendees a record's "attendee" value names: a list's items, one for a non-blank text, else 0.
size_t attendeeCount(const Value* attendees);

// What an attendee row shows under a field, as written: the name (CN), the address, or the parameter's
// text. An empty text when the attendee lacks the parameter (the reader of the value then knows it was
// left to its default), nullopt when there is no such attendee.
std::optional<Value> attendeeFieldValue(const Value& attendees, size_t index, AttendeeField field);

}  // namespace zentrova
