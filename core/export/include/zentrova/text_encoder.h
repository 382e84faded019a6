#pragma once

#include <string>
#include <string_view>

#include "zentrova/export_options.h"

namespace zentrova {

// The bytes of UTF-8 text in one of the CSV file's encodings (UTF-16 with its byte-order mark, "ASCII
// (non-lossy)" with \u escapes, the others through ICU); throws ExportError, naming the character, when one
// cannot be written in the encoding. Defined beside the CSV writer, which encodes its file piece by piece
// the same way.
std::string encodeText(std::string_view text, TextEncoding encoding);

}  // namespace zentrova
