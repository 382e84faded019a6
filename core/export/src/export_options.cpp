#include "zentrova/export_options.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/ucnv.h>

#include <cstdlib>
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

char decimalSeparatorOf(std::string_view locale) {
    // "de_DE.UTF-8@euro" names the locale de_DE; "C" and "POSIX" write numbers as English does.
    std::string name(locale.substr(0, locale.find_first_of(".@")));
    if (name.empty() || name == "C" || name == "POSIX") name = "en_US_POSIX";
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icu::Locale::createCanonical(name.c_str()), status);
    if (U_FAILURE(status)) return '.';
    const icu::UnicodeString& separator =
        symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    // Some locales use a character of their own (U+066B); a CSV cell of such a locale is read with '.'.
    return separator == icu::UnicodeString(u",") ? ',' : '.';
}

std::string numericLocaleFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "C";
}

CsvOptions spreadsheetCsvOptions(std::string_view locale, CsvOptions base) {
    const bool comma = decimalSeparatorOf(locale) == ',';
    base.encoding = TextEncoding::Utf8;
    base.byteOrderMark = true;
    base.lineTerminator = LineTerminator::CrLf;
    base.delimiter = comma ? CsvDelimiter::Semicolon : CsvDelimiter::Comma;
    base.decimalComma = comma;
    return base;
}

}  // namespace zentrova
