#include "zentrova/export_options.h"

#include <unicode/ucnv.h>

#include <string>

namespace zentrova {

std::optional<TextEncoding> encodingNamed(std::string_view name) {
    for (const EncodingChoice& choice : kEncodingChoices) {
        if (asciiIEquals(name, choice.label) || asciiIEquals(name, choice.name)) return choice.value;
    }
    // ICU knows every alias of a converter; two names mean the same encoding when they lead to the same
    // converter.
    const auto canonical = [](const char* alias) -> std::string_view {
        if (!alias) return {};
        UErrorCode status = U_ZERO_ERROR;
        const char* found = ucnv_getAlias(alias, 0, &status);
        return U_SUCCESS(status) && found ? std::string_view(found) : std::string_view();
    };
    const std::string given(name);
    const std::string_view wanted = canonical(given.c_str());
    if (wanted.empty()) return std::nullopt;
    for (const EncodingChoice& choice : kEncodingChoices) {
        if (canonical(choice.converter) == wanted || canonical(choice.otherConverter) == wanted)
            return choice.value;
    }
    return std::nullopt;
}

}  // namespace zentrova
