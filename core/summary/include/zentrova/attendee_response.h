#pragma once

#include <string_view>

namespace zentrova {

// An attendee as the summary counts it: the address that names the group, and whether the attendee
// declined. Read from one item of a record's "attendee" value.
struct AttendeeResponse {
    std::string_view address;  // "mailto:jane@x" as the file gives it
    bool declined = false;
};

// Reads one attendee item. An item that holds the property's parameters before its value
// ("CN=Jane;PARTSTAT=DECLINED:mailto:jane@x") gives its PARTSTAT; an item that holds only the address
// (what records keep today) is taken as not declined.
AttendeeResponse readAttendee(std::string_view item);

}  // namespace zentrova
