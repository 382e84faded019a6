/*
 * Turns the rows and columns of a data source into CSV text, encodes it and writes it to a file.
 * The text is built entirely as UTF-8, header first, with each cell going through one quoting
 * rule. The chosen encoding is applied afterwards to the whole text, by ICU for the code pages and
 * by small local encoders for UTF-16 and escaped ASCII. Only when that has succeeded is the file
 * written, and failures in the ICU conversion surface as ExportError.
 */
#include "zentrova/csv_exporter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "zentrova/atomic_file_writer.h"
#include "zentrova/dynamic_event_data_source.h"
#include "zentrova/export_error.h"
#include "zentrova/export_sequence.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/home_logic.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// ---- Encoders ------------------------------------------------------------------------------------------

enum class EncoderKind { Utf8, Utf16Le, NonLossyAscii, Converter };

// The converter name stays null for the kinds that do not use ICU. Where it is set it points to a
// string literal, so copying an Encoder is harmless.
struct Encoder {
    EncoderKind kind = EncoderKind::Utf8;
    const char* converter = nullptr;  // ICU converter name for EncoderKind::Converter
};

// The code pages of the encoding list, by label and by stored value (compared upper-cased).
struct CodePage {
    std::string_view label;
    std::string_view value;
    const char* converter;
};
constexpr std::array<CodePage, 10> kCodePages = {{
    {"MACOS ROMAN", "MACOS ROMAN", "macintosh"},
    {"ISO-8859-2", "ISO-8859-2 (LATIN-2)", "ISO-8859-2"},
    {"WINDOWS-1250", "WINDOWS-1250 (EAST-EUROPEAN)", "windows-1250"},
    {"WINDOWS-1251", "WINDOWS-1251 (CYRILLIC)", "windows-1251"},
    {"WINDOWS-1252", "WINDOWS-1252 (WESTERN)", "windows-1252"},
    {"WINDOWS-1253", "WINDOWS-1253 (GREEK)", "windows-1253"},
    {"WINDOWS-1254", "WINDOWS-1254 (TURKISH)", "windows-1254"},
    {"JAPANESE EUC", "JAPANESE EUC", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP", "ISO-2022-JP"},
    {"SHIFT JIS", "SHIFT JIS", "Shift_JIS"},
}};

// Matches without regard to ASCII case, so "Windows-1252 (Western)" is found through its
// upper-cased stored value. Code pages need a full match, unlike the substring tests before them.
// An unknown name falls back to UTF-8 without an error.
Encoder encoderFor(std::string_view encodingName) {
    const std::string upper = asciiUpper(encodingName);
    // The order of these tests matters: "ASCII (non-lossy)" is an ASCII name, "ISO-8859-1" is tested
    // before the code pages.
    if (contains(upper, "ASCII")) {
        return contains(upper, "NON-LOSSY") ? Encoder{EncoderKind::NonLossyAscii}
                                            : Encoder{EncoderKind::Converter, "US-ASCII"};
    }
    if (contains(upper, "UTF-8")) return {EncoderKind::Utf8};
    if (contains(upper, "UTF-16")) return {EncoderKind::Utf16Le};
    if (contains(upper, "ISO-8859-1") || contains(upper, "LATIN-1"))
        return {EncoderKind::Converter, "ISO-8859-1"};
    for (const CodePage& page : kCodePages) {
        if (upper == page.label || upper == page.value) return {EncoderKind::Converter, page.converter};
    }
    return {EncoderKind::Utf8};
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr openConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status) || !converter) {
        throw ExportError(std::string("The text encoding ") + name +
                          " is not available: " + u_errorName(status));
    }
    return converter;
}

// Names the character that stopped the conversion. It must be called before the converter is used
// again, as ICU keeps only the units from the latest failure. If ICU reports none, the general
// sentence is returned alone.
std::string invalidCharacterMessage(UConverter* target, std::string_view encodingName) {
    UChar units[8];
    int8_t length = sizeof units / sizeof units[0];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getInvalidUChars(target, units, &length, &status);
    std::string message = "Contains invalid characters.";
    if (U_FAILURE(status) || length <= 0) return message;
    int32_t i = 0;
    UChar32 c;
    // Joins a surrogate pair into one code point, so the message shows U+1F600 rather than half of
    // it.
    U16_NEXT(units, i, length, c);
    std::string shown;
    appendUtf8(shown, static_cast<char32_t>(c));
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    message += " \"" + shown + "\" (" + code + ") cannot be written as " + std::string(encodingName) + ".";
    return message;
}

// Converts UTF-8 with an ICU converter that stops at the first character it cannot hold, instead of
// writing a substitute the user never asked for.
std::string convert(std::string_view utf8, const char* converterName, std::string_view encodingName) {
    ConverterPtr source = openConverter("UTF-8");
    ConverterPtr target = openConverter(converterName);
    UErrorCode status = U_ZERO_ERROR;
    // By default ICU writes a substitution character for whatever the target lacks; the stop
    // callback makes it report an error instead.
    ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        throw ExportError(std::string("Cannot prepare the text encoding: ") + u_errorName(status));

    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    std::array<UChar, 4096> pivot;
    // These two pointers mark the UTF-16 text already decoded but not yet encoded. They must
    // survive from one pass to the next, or text left over when the output buffer fills would be
    // lost.
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    const char* src = utf8.data();
    const char* const srcLimit = utf8.data() + utf8.size();
    std::array<char, 1 << 16> buffer;
    bool reset = true;
    for (;;) {
        char* tgt = buffer.data();
        status = U_ZERO_ERROR;
        // The whole input is supplied from the start, so flush is always true. The reset flag is
        // true only on the first pass; resetting later would discard the pivot contents and, for
        // ISO-2022-JP, the current shift state.
        ucnv_convertEx(target.get(), source.get(), &tgt, buffer.data() + buffer.size(), &src, srcLimit,
                       pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(), reset, true,
                       &status);
        reset = false;
        out.append(buffer.data(), static_cast<size_t>(tgt - buffer.data()));
        // A full output buffer is expected for long text. What was produced is already appended,
        // so the loop continues from the advanced src.
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) {
            throw ExportError(invalidCharacterMessage(target.get(), encodingName));
        }
        if (U_FAILURE(status))
            throw ExportError(std::string("Cannot encode the text: ") + u_errorName(status));
        return out;
    }
}

std::string encodeUtf16Le(std::string_view utf8) {
    std::string out;
    // Two bytes per input byte is the upper limit, reached by ASCII, plus two for the byte order
    // mark.
    out.reserve(2 + utf8.size() * 2);
    // The byte order mark U+FEFF in little-endian order.
    out += "\xFF\xFE";
    size_t pos = 0;
    auto unit = [&out](char16_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    while (pos < utf8.size()) {
        const char32_t c = decodeUtf8(utf8, pos);
        if (c < 0x10000) {
            unit(static_cast<char16_t>(c));
        } else {
            // Characters beyond U+FFFF need two units: U+1F600 becomes D83D DE00, written as the
            // bytes 3D D8 00 DE.
            unit(static_cast<char16_t>(U16_LEAD(c)));
            unit(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

// Every UTF-16 code unit above U+007F as \u and four lower-case hex digits: plain ASCII that loses nothing.
std::string encodeNonLossyAscii(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    auto escape = [&out](unsigned unit) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
    };
    while (pos < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++pos;
            continue;
        }
        const char32_t c = decodeUtf8(utf8, pos);
        if (c < 0x10000) {
            escape(static_cast<unsigned>(c));
        } else {
            escape(U16_LEAD(c));
            escape(U16_TRAIL(c));
        }
    }
    return out;
}

}  // namespace

// ---- Settings -------------------------------------------------------------------------------------------

CsvOptions CsvOptions::from(const HomeLogic& logic) {
    // The values are matched to the members by position, so this order must follow the declaration
    // of CsvOptions.
    return {logic.csvDelimiter, logic.csvLineTerminator, logic.csvEncoding, logic.csvAlwaysQuote,
            logic.csvStripLinebreaks};
}

// ---- Export ---------------------------------------------------------------------------------------------

void CsvExporter::exportAsCsv(ExportContext& context, const DynamicEventDataSource& dataSource,
                              const HomeLogic& logic) {
    // The options are copied when the sequence is built, so later changes to the settings do not
    // affect this export. The data source is captured by reference and must stay alive until
    // writeFile has run.
    const ExportSequence sequence{
        .dialogTitle = "Save CSV File",
        .suggestedName = "exported_calendar.csv",
        .progressMessage = "Generating CSV...",
        .pauseMilliseconds = 0,
        .checksScreenAfterWriting = true,
        .writeFile = [&dataSource, options = CsvOptions::from(logic)](
                         const std::string& path) { writeFile(dataSource, options, path); },
    };
    sequence.run(context, dataSource, logic);
}

void CsvExporter::writeFile(const DynamicEventDataSource& dataSource, const HomeLogic& logic,
                            const std::string& path) {
    writeFile(dataSource, CsvOptions::from(logic), path);
}

void CsvExporter::writeFile(const DynamicEventDataSource& dataSource, const CsvOptions& options,
                            const std::string& path) {
    // Encoding comes first, so a text the encoding cannot hold leaves no file behind.
    const std::string bytes = _encodeCsvStringAsync(generate(dataSource, options), options.encoding);
    AtomicFileWriter::writeWhole(path, bytes);
}

// ---- Text -----------------------------------------------------------------------------------------------

std::string_view CsvExporter::_lineTerminator(std::string_view setting) {
    if (setting == "Windows (CRLF)") return "\r\n";
    if (setting == "Legacy Mac (CR)") return "\r";
    return "\n";
}

std::string CsvExporter::generate(const DynamicEventDataSource& dataSource, const CsvOptions& options) {
    const std::string_view terminator = _lineTerminator(options.lineTerminator);
    std::string out;
    _appendHeader(out, dataSource, options);
    const size_t rows = dataSource.rowCount();
    // Reserve from a sample of rows, so a large file is not copied on every growth.
    const size_t sample = std::min<size_t>(rows, 64);
    for (size_t row = 0; row < sample; ++row) {
        // The terminator goes before each row, not after it. The text therefore ends without a
        // line break, and a source without rows gives just the header.
        out += terminator;
        _appendRow(out, dataSource, row, options);
    }
    if (sample > 0 && rows > sample)
        out.reserve(out.size() + (out.size() / sample) * (rows - sample) * 11 / 10);
    for (size_t row = sample; row < rows; ++row) {
        out += terminator;
        _appendRow(out, dataSource, row, options);
    }
    return out;
}

// Gives the same lines as generate, but separately and without terminators: the header is at index
// 0 and row r at r + 1. An element can still contain line breaks inside a quoted cell.
std::vector<std::string> CsvExporter::_generateCsvFromDataGrid(const DynamicEventDataSource& dataSource,
                                                               const CsvOptions& options) {
    std::vector<std::string> lines;
    lines.reserve(dataSource.rowCount() + 1);
    _appendHeader(lines.emplace_back(), dataSource, options);
    for (size_t row = 0; row < dataSource.rowCount(); ++row)
        _appendRow(lines.emplace_back(), dataSource, row, options);
    return lines;
}

void CsvExporter::_appendHeader(std::string& out, const DynamicEventDataSource& dataSource,
                                const CsvOptions& options) {
    const auto& columns = dataSource.columns();
    for (size_t col = 0; col < columns.size(); ++col) {
        if (col > 0) out += options.delimiter;
        _appendCell(out, displayName(columns[col]), options);
    }
}

void CsvExporter::_appendRow(std::string& out, const DynamicEventDataSource& dataSource, size_t row,
                             const CsvOptions& options) {
    const size_t columns = dataSource.columns().size();
    for (size_t col = 0; col < columns; ++col) {
        if (col > 0) out += options.delimiter;
        // Stripping line breaks first and again in the field rule is the same as once.
        _appendCell(out, dataSource.cell(row, col), options);
    }
}

// Replaces each character on its own, so a CRLF becomes two spaces and the length does not change.
// _appendCell treats breaks the same way when stripping is on.
std::string CsvExporter::_maybeStripLinebreaks(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

std::string CsvExporter::_makeCsvCell(std::string_view text, const CsvOptions& options) {
    std::string out;
    _appendCell(out, text, options);
    return out;
}

// Appends one cell, quoting it when the options demand it or the content needs it. With a comma as
// delimiter, a,b becomes "a,b", and say "hi" becomes "say ""hi""". Ordinary cells take the first
// branch and are appended without an intermediate copy.
void CsvExporter::_appendCell(std::string& out, std::string_view text, const CsvOptions& options) {
    bool special = false;  // a quote or a line break: the text changes or needs quotes
    for (const char c : text) {
        if (c == '"' || c == '\r' || c == '\n') {
            special = true;
            break;
        }
    }
    if (!special) {
        const bool quote = options.alwaysQuote || contains(text, options.delimiter);
        if (quote) out += '"';
        out += text;
        if (quote) out += '"';
        return;
    }
    // Reused between cells so that its memory is kept, and separate for each thread. It must be
    // cleared first, as it still holds the previous cell.
    thread_local std::string field;
    field.clear();
    bool hasQuoteOrBreak = false;
    for (const char c : text) {
        if (c == '"') {
            field += "\"\"";
            hasQuoteOrBreak = true;
        } else if ((c == '\r' || c == '\n') && options.stripLinebreaks) {
            field += ' ';
        } else {
            // Only a break that stays in the text calls for quotes; a stripped one has already
            // become a space.
            if (c == '\r' || c == '\n') hasQuoteOrBreak = true;
            field += c;
        }
    }
    // The delimiter is looked for in the changed text, because a space put in place of a break may
    // itself be the delimiter.
    const bool quote = options.alwaysQuote || hasQuoteOrBreak || contains(field, options.delimiter);
    if (quote) out += '"';
    out += field;
    if (quote) out += '"';
}

// ---- Encoding -------------------------------------------------------------------------------------------

std::string CsvExporter::_encodeCsvStringAsync(std::string text, std::string_view encoding) {
    const Encoder encoder = encoderFor(encoding);
    switch (encoder.kind) {
        case EncoderKind::Utf8:
            return text;
        case EncoderKind::Utf16Le:
            return encodeUtf16Le(text);
        case EncoderKind::NonLossyAscii:
            return encodeNonLossyAscii(text);
        case EncoderKind::Converter:
            return convert(text, encoder.converter, encoding);
    }
    return text;
}

}  // namespace zentrova
