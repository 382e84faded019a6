#include "zentrova/email_display.h"

#include "zentrova/text_util.h"

namespace zentrova {

std::string emailDisplay(std::string_view text) {
    std::string address;
    address.reserve(text.size());
    constexpr std::string_view kMailto = "mailto:";
    size_t from = 0;
    for (size_t at; (at = asciiIFind(text, kMailto, from)) != std::string_view::npos;
         from = at + kMailto.size()) {
        address.append(text.substr(from, at - from));
    }
    address.append(text.substr(from));

    const size_t at = address.find('@');
    // With no name before an "@" to show, the text is returned with just its "mailto:" removed.
    if (at == std::string::npos || at == 0) return address;
    const std::string_view local = std::string_view(address).substr(0, at);

    std::string name;
    name.reserve(local.size());
    size_t start = 0;
    // Splits at dots and blanks. A leading dot leaves an empty first piece, so ".ann" gives "
    // Ann", which the trim below repairs.
    while (true) {
        size_t end = local.find_first_of(". ", start);
        if (end == std::string_view::npos) end = local.size();
        if (start > 0) name.push_back(' ');
        appendCapitalised(name, local.substr(start, end - start));
        if (end == local.size()) break;
        start = end + 1;
    }
    std::string out(trim(name));
    out += " <";
    out += address;
    out.push_back('>');
    return out;
}

}  // namespace zentrova
