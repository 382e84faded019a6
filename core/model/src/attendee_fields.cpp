/*
 * Reads one attendee's parts out of an event's attendee value. attendeeFieldValue checks the
 * position against attendeeCount, picks that attendee's address and parameter text, and has
 * parameterValue scan the text for one name. The results are views, so they last only as long as
 * the storage behind the attendee value.
 */
#include "zentrova/attendee_fields.h"

#include "zentrova/text_util.h"

namespace zentrova {

// Scans from left to right and returns the first parameter whose name matches. In "X;CN=Jane" the
// ';' at 1 comes before any '=', so "X" has no value and the scan resumes at 2.
std::optional<std::string_view> parameterValue(std::string_view parameters, std::string_view name) {
    size_t at = 0;
    while (at < parameters.size()) {
        // One parameter: NAME=value, the value quoted or running to the next ';'.
        const size_t equals = parameters.find_first_of("=;", at);
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view paramName = trim(parameters.substr(at, equals - at));
        if (parameters[equals] == ';') {
            at = equals + 1;
            continue;
        }
        // A quoted part may hold ';', ':' and ','; the value may be a list of quoted parts.
        const size_t valueStart = equals + 1;
        bool quoted = false;
        size_t valueEnd = valueStart;
        for (; valueEnd < parameters.size(); ++valueEnd) {
            if (parameters[valueEnd] == '"') {
                quoted = !quoted;
            } else if (parameters[valueEnd] == ';' && !quoted) {
                break;
            }
        }
        if (asciiIEquals(paramName, name)) {
            std::string_view value = parameters.substr(valueStart, valueEnd - valueStart);
            // Strips the quotes only when they are a single pair around the whole value; a list
            // like "a","b" keeps its quotes, because its second quote is not the last character.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
                value.find('"', 1) == value.size() - 1)
                value = value.substr(1, value.size() - 2);
            return value;
        }
        at = valueEnd + 1;
    }
    return std::nullopt;
}

size_t attendeeCount(const Value* attendees) {
    if (!attendees) return 0;
    if (attendees->isList()) return attendees->listSize();
    if (attendees->isText() && !trim(attendees->asText()).empty()) return 1;
    return 0;
}

std::optional<Value> attendeeFieldValue(const Value& attendees, size_t index, AttendeeField field) {
    if (index >= attendeeCount(&attendees)) return std::nullopt;
    // A single text (a calendar-level ATTENDEE) or a list read without parameters has only its addresses.
    const bool list = attendees.isList();
    const std::string_view address = list ? attendees.attendeeAddress(index) : attendees.asText();
    const std::string_view parameters =
        list && attendees.hasAttendeeParameters() ? attendees.attendeeParameters(index) : std::string_view{};
    if (field == AttendeeField::Email) return Value::text(address);
    // Indexed by AttendeeField, so the order must follow the enum. The slot for Email is a filler,
    // as that field has already returned.
    static constexpr std::array<std::string_view, kAttendeeFieldCount> kParameters = {
        "CN", "", "ROLE", "PARTSTAT", "RSVP", "CUTYPE"};
    return Value::text(parameterValue(parameters, kParameters[size_t(field)]).value_or(std::string_view{}));
}

}  // namespace zentrova
