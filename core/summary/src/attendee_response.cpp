/*
 * Splits an attendee item into address and declined flag in two passes: the first finds the colon
 * that ends the parameters, the second walks the parameters before it. The address is a view into
 * the caller's text, which must outlive the result.
 */
#include "zentrova/attendee_response.h"

#include "zentrova/text_util.h"

namespace zentrova {

AttendeeResponse readAttendee(std::string_view item) {
    // Parameters come before the first colon that is outside quotes; an address alone has its scheme's
    // colon before any "=".
    bool quoted = false;
    size_t colon = std::string_view::npos;
    size_t equals = std::string_view::npos;
    for (size_t i = 0; i < item.size(); ++i) {
        const char c = item[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '=' && equals == std::string_view::npos) equals = i;
        if (c == ':') {
            colon = i;
            break;
        }
    }
    // In "CN=Jane;PARTSTAT=DECLINED:mailto:jane@x" equals is 2 and colon 25; in "mailto:jane@x"
    // the scan stops at 6 without an equals.
    if (colon == std::string_view::npos || equals == std::string_view::npos || equals > colon)
        return {item, false};
    AttendeeResponse response{item.substr(colon + 1), false};
    const std::string_view parameters = item.substr(0, colon);
    size_t from = 0;
    quoted = false;
    // Goes one step past the end to handle the last parameter, which no semicolon closes.
    for (size_t i = 0; i <= parameters.size(); ++i) {
        if (i < parameters.size() && parameters[i] == '"') quoted = !quoted;
        if (i < parameters.size() && (quoted || parameters[i] != ';')) continue;
        const std::string_view parameter = parameters.substr(from, i - from);
        const size_t eq = parameter.find('=');
        if (eq != std::string_view::npos && asciiIEquals(trim(parameter.substr(0, eq)), "PARTSTAT"))
            response.declined = asciiIEquals(trim(parameter.substr(eq + 1)), "DECLINED");
        from = i + 1;
    }
    return response;
}

}  // namespace zentrova
