/*
 * Constant tables for the settings; the CSV code uses the delimiter value as it stands but matches
 * terminator and encoding by text, so a reworded value can fall back to a default instead of
 * failing.
 */
#pragma once

#include <array>
#include <string_view>

namespace zentrova {

// The entries of the export settings' drop-downs: what the user reads and what the workspace stores.
struct OptionEntry {
    std::string_view label;
    std::string_view value;
};

// The value is the separator itself, so Tab stores one tab character. The first entry is not the
// default: CsvOptions starts with a comma.
inline constexpr std::array<OptionEntry, 3> kDelimiterOptions = {{
    {"Semicolon (;)", ";"},
    {"Comma (,)", ","},
    {"Tab", "\t"},
}};

// Compared exactly, case included; an unmatched value ends lines with LF.
inline constexpr std::array<OptionEntry, 3> kLineTerminatorOptions = {{
    {"Unix (LF)", "Unix (LF)"},
    {"Windows (CRLF)", "Windows (CRLF)"},
    {"Legacy Mac (CR)", "Legacy Mac (CR)"},
}};

inline constexpr std::array<OptionEntry, 15> kEncodingOptions = {{
    {"Unicode UTF-8", "Unicode UTF-8"},
    {"Unicode UTF-16", "Unicode UTF-16"},
    {"ISO-8859-1", "ISO-8859-1 (Latin-1)"},
    {"MacOS Roman", "MacOS Roman"},
    {"ISO-8859-2", "ISO-8859-2 (Latin-2)"},
    {"Windows-1250", "Windows-1250 (East-European)"},
    {"Windows-1251", "Windows-1251 (Cyrillic)"},
    {"Windows-1252", "Windows-1252 (Western)"},
    {"Windows-1253", "Windows-1253 (Greek)"},
    {"Windows-1254", "Windows-1254 (Turkish)"},
    {"Japanese EUC", "Japanese EUC"},
    {"ISO-2022-JP", "ISO-2022-JP"},
    {"Shift JIS", "Shift JIS"},
    {"ASCII", "ASCII"},
    {"ASCII (non-lossy)", "ASCII (non-lossy)"},
}};

inline constexpr std::array<OptionEntry, 2> kDateRepresentationOptions = {{
    {"Serial Numeric", "Serial Numeric"},
    {"ISO 8601", "ISO 8601"},
}};

inline constexpr std::array<OptionEntry, 2> kJsonStyleOptions = {{
    {"Pretty-print", "Pretty-print"},
    {"Minify", "Minify"},
}};

// With "Omit", objects of one array can differ in their members.
inline constexpr std::array<OptionEntry, 2> kJsonEmptyValueOptions = {{
    {"Include", "Include"},
    {"Omit", "Omit"},
}};

}  // namespace zentrova
