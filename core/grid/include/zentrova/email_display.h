#pragma once

#include <string>
#include <string_view>

namespace zentrova {

// An address as people read it: "mailto:" removed (any case); "jane.doe@x" -> "Jane Doe <jane.doe@x>"; a
// text without "@" (or starting with it) is returned as it is.
std::string emailDisplay(std::string_view text);

}  // namespace zentrova
