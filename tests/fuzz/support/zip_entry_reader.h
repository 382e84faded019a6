#pragma once

#include <string>
#include <string_view>

namespace zentrova::fuzzing {

// The bytes of one member of a zip archive, found through the central directory and inflated; traps when the
// archive is not well-formed, since the fuzz targets read only archives this program wrote.
std::string zipEntry(std::string_view archive, std::string_view name);

}  // namespace zentrova::fuzzing
