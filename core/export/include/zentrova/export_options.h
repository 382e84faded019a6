#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "zentrova/choice.h"
#include "zentrova/text_util.h"

namespace zentrova {

// The export settings as values, each with one table: the order of its drop-down, the text the user reads
// there, the word the command line takes (in any case) and whatever the writer needs for it. The options
// panel, the command line's parser, its --help and its manual page are all made from these tables.

enum class ExportFormat { Csv, Excel, Json };
enum class CsvDelimiter { Semicolon, Comma, Tab };
enum class LineTerminator { Lf, CrLf, Cr };
enum class TextEncoding {
    Utf8,
    Utf16,
    Latin1,
    MacRoman,
    Latin2,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    EucJp,
    Iso2022Jp,
    ShiftJis,
    Ascii,
    NonLossyAscii,
};
enum class DateRepresentation { SerialNumeric, Iso8601 };
enum class JsonStyle { PrettyPrint, Minify };
enum class JsonEmptyValues { Include, Omit };

// How the rows become delimited text.
struct CsvOptions {
    CsvDelimiter delimiter = CsvDelimiter::Comma;
    LineTerminator lineTerminator = LineTerminator::Lf;
    TextEncoding encoding = TextEncoding::Utf8;
    bool alwaysQuote = true;
    bool stripLinebreaks = true;
    // Event texts come from outsiders: a cell a spreadsheet would run as a formula gets a leading "'".
    bool protectFormulas = true;
    // A byte-order mark before UTF-8 text, which tells spreadsheet programs the encoding. UTF-16 always has
    // one (without it the byte order is a guess); the other encodings have none.
    bool byteOrderMark = false;
    // Decimal numbers (the hours of an elapsed time) with a comma, as spreadsheets read them in locales
    // that write 1,5.
    bool decimalComma = false;
};

// Whether an encoding can carry the byte-order mark of CsvOptions::byteOrderMark, and whether it always
// does.
inline constexpr bool takesByteOrderMark(TextEncoding e) {
    return e == TextEncoding::Utf8 || e == TextEncoding::Utf16;
}
inline constexpr bool alwaysHasByteOrderMark(TextEncoding e) {
    return e == TextEncoding::Utf16;
}

// The decimal separator of a locale ("de_DE.UTF-8", "en_US", "C"), as ICU knows it: ',' or '.'.
char decimalSeparatorOf(std::string_view locale);
// The locale numbers are written in here: LC_ALL, else LC_NUMERIC, else LANG, as the C library reads them.
std::string numericLocaleFromEnvironment();
// "For spreadsheets": CSV that a spreadsheet opens right on a double click in `locale`: UTF-8 with a
// byte-order mark, CRLF, and a semicolon between fields where the decimal separator is a comma (whose
// numbers then have one), else a comma. The other settings stay as `base` has them.
CsvOptions spreadsheetCsvOptions(std::string_view locale, CsvOptions base = {});

// How a workbook writes dates: date-time cells, or "yyyy-MM-dd HH:mm" texts.
struct ExcelOptions {
    DateRepresentation dateRepresentation = DateRepresentation::SerialNumeric;
};

// How the rows become JSON.
struct JsonOptions {
    JsonStyle style = JsonStyle::PrettyPrint;
    JsonEmptyValues emptyValues = JsonEmptyValues::Include;
};

// Everything the user chooses for an export: the writer and the settings of each writer (kept when the
// format changes).
struct ExportSettings {
    ExportFormat format = ExportFormat::Csv;
    CsvOptions csv;
    ExcelOptions excel;
    JsonOptions json;
};

// ---- Tables ----

struct FormatChoice {
    ExportFormat value;
    std::string_view label;
    std::string_view cliName;
    std::string_view extension;  // of the file it writes; the command line picks the format by it
};

struct DelimiterChoice {
    CsvDelimiter value;
    std::string_view label;
    std::string_view cliName;
    std::string_view text;  // written between two fields
};

struct LineTerminatorChoice {
    LineTerminator value;
    std::string_view label;
    std::string_view cliName;
    std::string_view bytes;  // written between two lines
};

// The command line takes the label or the full name in any case, or any name ICU knows for the converter.
struct EncodingChoice {
    TextEncoding value;
    std::string_view label;
    std::string_view name;                 // in messages ("cannot be written as ...")
    const char* converter;                 // ICU's converter; nullptr when no converter is that encoding
    const char* otherConverter = nullptr;  // a second ICU name for the same bytes
};

inline constexpr std::array<FormatChoice, 3> kFormatChoices = {{
    {ExportFormat::Csv, "CSV", "csv", ".csv"},
    {ExportFormat::Excel, "Excel", "excel", ".xlsx"},
    {ExportFormat::Json, "JSON", "json", ".json"},
}};

inline constexpr std::array<DelimiterChoice, 3> kDelimiterChoices = {{
    {CsvDelimiter::Semicolon, "Semicolon (;)", "semicolon", ";"},
    {CsvDelimiter::Comma, "Comma (,)", "comma", ","},
    {CsvDelimiter::Tab, "Tab", "tab", "\t"},
}};

inline constexpr std::array<LineTerminatorChoice, 3> kLineTerminatorChoices = {{
    {LineTerminator::Lf, "Unix (LF)", "lf", "\n"},
    {LineTerminator::CrLf, "Windows (CRLF)", "crlf", "\r\n"},
    {LineTerminator::Cr, "Legacy Mac (CR)", "cr", "\r"},
}};

// UTF-16 is written little-endian after a byte-order mark and "ASCII (non-lossy)" as \u escapes, both by
// our own code; the others through the converter.
inline constexpr std::array<EncodingChoice, 15> kEncodingChoices = {{
    {TextEncoding::Utf8, "Unicode UTF-8", "Unicode UTF-8", "UTF-8"},
    {TextEncoding::Utf16, "Unicode UTF-16", "Unicode UTF-16", "UTF-16", "UTF-16LE"},
    {TextEncoding::Latin1, "ISO-8859-1", "ISO-8859-1 (Latin-1)", "ISO-8859-1"},
    {TextEncoding::MacRoman, "MacOS Roman", "MacOS Roman", "macintosh"},
    {TextEncoding::Latin2, "ISO-8859-2", "ISO-8859-2 (Latin-2)", "ISO-8859-2"},
    {TextEncoding::Windows1250, "Windows-1250", "Windows-1250 (East-European)", "windows-1250"},
    {TextEncoding::Windows1251, "Windows-1251", "Windows-1251 (Cyrillic)", "windows-1251"},
    {TextEncoding::Windows1252, "Windows-1252", "Windows-1252 (Western)", "windows-1252"},
    {TextEncoding::Windows1253, "Windows-1253", "Windows-1253 (Greek)", "windows-1253"},
    {TextEncoding::Windows1254, "Windows-1254", "Windows-1254 (Turkish)", "windows-1254"},
    {TextEncoding::EucJp, "Japanese EUC", "Japanese EUC", "EUC-JP"},
    {TextEncoding::Iso2022Jp, "ISO-2022-JP", "ISO-2022-JP", "ISO-2022-JP"},
    {TextEncoding::ShiftJis, "Shift JIS", "Shift JIS", "Shift_JIS"},
    {TextEncoding::Ascii, "ASCII", "ASCII", "US-ASCII"},
    {TextEncoding::NonLossyAscii, "ASCII (non-lossy)", "ASCII (non-lossy)", nullptr},
}};

inline constexpr std::array<Choice<DateRepresentation>, 2> kDateRepresentationChoices = {{
    {DateRepresentation::SerialNumeric, "Serial Numeric", "serial", "real date cells"},
    {DateRepresentation::Iso8601, "ISO 8601", "iso", "text \"yyyy-MM-dd HH:mm\""},
}};

inline constexpr std::array<Choice<JsonStyle>, 2> kJsonStyleChoices = {{
    {JsonStyle::PrettyPrint, "Pretty-print", "pretty"},
    {JsonStyle::Minify, "Minify", "minify"},
}};

inline constexpr std::array<Choice<JsonEmptyValues>, 2> kJsonEmptyValueChoices = {{
    {JsonEmptyValues::Include, "Include", "include"},
    {JsonEmptyValues::Omit, "Omit", "omit"},
}};

// The on/off settings of the CSV writer, as the panel's check boxes read.
struct CsvFlag {
    bool CsvOptions::*member;
    std::string_view label;
};
inline constexpr std::array<CsvFlag, 4> kCsvFlags = {{
    {&CsvOptions::alwaysQuote, "Always enclose fields with quotes (\")"},
    {&CsvOptions::stripLinebreaks, "Strip Linebreaks inside fields"},
    {&CsvOptions::protectFormulas, "Protect against formulas"},
    {&CsvOptions::decimalComma, "Decimal comma in numbers"},
}};

// ---- Look-ups ----

// The row of a value; the first row for a value no row has (only a cast can make one).
template <class Rows, class Value>
constexpr const auto& choiceFor(const Rows& rows, Value value) {
    for (const auto& row : rows) {
        if (row.value == value) return row;
    }
    return rows.front();
}

// Where a value stands in its table (its drop-down's index); 0 for a value no row has.
template <class Rows, class Value>
constexpr int choiceIndex(const Rows& rows, Value value) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].value == value) return static_cast<int>(i);
    }
    return 0;
}

// The value whose command-line word this is, in any case.
template <class Rows>
std::optional<decltype(Rows::value_type::value)> choiceNamed(const Rows& rows, std::string_view word) {
    for (const auto& row : rows) {
        if (asciiIEquals(word, row.cliName)) return row.value;
    }
    return std::nullopt;
}

// The encoding a user names: its label or full name in any case ("iso-8859-1 (latin-1)"), or a name the
// text-encoding world uses for it ("UTF-8", "Latin-1", "CP1252", "Shift_JIS", ...).
std::optional<TextEncoding> encodingNamed(std::string_view name);

}  // namespace zentrova
