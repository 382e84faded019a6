#include "zentrova/attendee_response.h"

namespace zentrova {

AttendeeResponse readAttendee(std::string_view item) {
    return {item, false};
}

}  // namespace zentrova
