#include "zentrova/csv_exporter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "zentrova/atomic_file_writer.h"
#include "zentrova/computed_columns.h"
#include "zentrova/csv_cell.h"
#include "zentrova/export_error.h"
#include "zentrova/field_catalogue.h"
#include "zentrova/grid_rows.h"
#include "zentrova/text_encoder.h"
#include "zentrova/text_util.h"

namespace zentrova {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// ---- Encoders ------------------------------------------------------------------------------------------

enum class EncoderKind { Utf8, Utf16Le, NonLossyAscii, Converter };

EncoderKind encoderKind(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return EncoderKind::Utf8;
        case TextEncoding::Utf16:
            return EncoderKind::Utf16Le;
        case TextEncoding::NonLossyAscii:
            return EncoderKind::NonLossyAscii;
        default:
            return EncoderKind::Converter;
    }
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

std::string invalidCharacterMessage(UConverter* target, std::string_view encodingName) {
    UChar units[8];
    int8_t length = sizeof units / sizeof units[0];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getInvalidUChars(target, units, &length, &status);
    std::string message = "Contains invalid characters.";
    if (U_FAILURE(status) || length <= 0) return message;
    int32_t i = 0;
    UChar32 c;
    U16_NEXT(units, i, length, c);
    std::string shown;
    appendUtf8(shown, static_cast<char32_t>(c));
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    message += " \"" + shown + "\" (" + code + ") cannot be written as " + std::string(encodingName) + ".";
    return message;
}

void appendUtf16Le(std::string& out, char16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

void appendEscape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// Encodes the file text piece by piece, so a large file never exists twice in memory. Each piece ends on a
// character boundary; a stateful encoding (ISO-2022-JP) carries its state from piece to piece.
class CsvEncoder {
public:
    explicit CsvEncoder(TextEncoding encoding)
        : _choice(choiceFor(kEncodingChoices, encoding)), _kind(encoderKind(_choice.value)) {
        if (_kind != EncoderKind::Converter) return;
        _source = openConverter("UTF-8");
        _target = openConverter(_choice.converter);
        UErrorCode status = U_ZERO_ERROR;
        // Stop at the first character the encoding cannot hold instead of writing a stand-in for it.
        ucnv_setFromUCallBack(_target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status)) {
            throw ExportError(std::string("Cannot prepare the text encoding: ") + u_errorName(status));
        }
    }

    // UTF-8 text is already the file's bytes.
    bool passesThrough() const { return _kind == EncoderKind::Utf8; }

    void encode(std::string_view utf8, std::string& out, bool last) {
        switch (_kind) {
            case EncoderKind::Utf8:
                out += utf8;
                return;
            case EncoderKind::Utf16Le:
                _encodeUtf16Le(utf8, out);
                return;
            case EncoderKind::NonLossyAscii:
                _encodeNonLossyAscii(utf8, out);
                return;
            case EncoderKind::Converter:
                _convert(utf8, out, last);
                return;
        }
    }

private:
    const EncodingChoice& _choice;
    EncoderKind _kind;
    bool _started = false;
    ConverterPtr _source;
    ConverterPtr _target;
    std::array<UChar, 4096> _pivot{};
    UChar* _pivotSource = _pivot.data();
    UChar* _pivotTarget = _pivot.data();

    void _encodeUtf16Le(std::string_view utf8, std::string& out) {
        if (!_started) out += "\xFF\xFE";
        _started = true;
        out.reserve(out.size() + utf8.size() * 2);
        size_t pos = 0;
        while (pos < utf8.size()) {
            const char32_t c = decodeUtf8(utf8, pos);
            if (c < 0x10000) {
                appendUtf16Le(out, static_cast<char16_t>(c));
            } else {
                appendUtf16Le(out, static_cast<char16_t>(U16_LEAD(c)));
                appendUtf16Le(out, static_cast<char16_t>(U16_TRAIL(c)));
            }
        }
    }

    // Every UTF-16 code unit above U+007F as \u and four lower-case hex digits: plain ASCII that loses
    // nothing.
    static void _encodeNonLossyAscii(std::string_view utf8, std::string& out) {
        out.reserve(out.size() + utf8.size());
        size_t pos = 0;
        while (pos < utf8.size()) {
            const auto byte = static_cast<unsigned char>(utf8[pos]);
            if (byte < 0x80) {
                out.push_back(static_cast<char>(byte));
                ++pos;
                continue;
            }
            const char32_t c = decodeUtf8(utf8, pos);
            if (c < 0x10000) {
                appendEscape(out, static_cast<unsigned>(c));
            } else {
                appendEscape(out, U16_LEAD(c));
                appendEscape(out, U16_TRAIL(c));
            }
        }
    }

    void _convert(std::string_view utf8, std::string& out, bool last) {
        const char* src = utf8.data();
        const char* const srcLimit = utf8.data() + utf8.size();
        std::array<char, 1 << 16> buffer;
        for (;;) {
            char* tgt = buffer.data();
            UErrorCode status = U_ZERO_ERROR;
            ucnv_convertEx(_target.get(), _source.get(), &tgt, buffer.data() + buffer.size(), &src, srcLimit,
                           _pivot.data(), &_pivotSource, &_pivotTarget, _pivot.data() + _pivot.size(),
                           !_started, last, &status);
            _started = true;
            out.append(buffer.data(), static_cast<size_t>(tgt - buffer.data()));
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) {
                throw ExportError(invalidCharacterMessage(_target.get(), _choice.name));
            }
            if (U_FAILURE(status))
                throw ExportError(std::string("Cannot encode the text: ") + u_errorName(status));
            return;
        }
    }
};

// ---- Lines ----------------------------------------------------------------------------------------------

// Whether a spreadsheet would run the cell as a formula: it starts with a formula sign and is not a number, a
// phone number or a duration such as "-0:30" (digits, spaces and "+-.,()/:" only), which stay as they are:
// without letters such a cell can neither call a function nor reach another cell.
bool runsAsFormula(std::string_view text) {
    if (text.empty()) return false;
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            break;
        default:
            return false;
    }
    static constexpr std::string_view kNumberCharacters = "0123456789 +-.,()/:";
    return text.find_first_not_of(kNumberCharacters) != std::string_view::npos;
}

// The text of the file in the making. Unlike a std::string it grows without zero-filling the bytes that are
// about to be written over: at tens of megabytes of cells that fill is a pass of its own.
class TextBuffer {
public:
    size_t size() const { return _size; }
    std::string_view view() const { return {_data.get(), _size}; }
    void clear() { _size = 0; }
    void reserve(size_t capacity) {
        if (capacity > _capacity) _reallocate(capacity);
    }
    // Room for `n` more bytes at the end; the caller fills them and then calls advance().
    char* room(size_t n) {
        if (_capacity - _size < n) _reallocate(std::max(_capacity * 2, _size + n));
        return _data.get() + _size;
    }
    void advance(size_t n) { _size += n; }
    void append(std::string_view text) {
        if (text.empty()) return;
        std::memcpy(room(text.size()), text.data(), text.size());
        _size += text.size();
    }
    void push(char c) {
        *room(1) = c;
        ++_size;
    }

private:
    void _reallocate(size_t capacity) {
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (_size) std::memcpy(data.get(), _data.get(), _size);
        _data = std::move(data);
        _capacity = capacity;
    }
    std::unique_ptr<char[]> _data;
    size_t _size = 0;
    size_t _capacity = 0;
};

// Where the first byte of `text` that is `a`, `b`, `c` or `d` is; text.size() when there is none. Most cells
// have none of them, so the common case is one pass over the text, sixteen bytes at a time.
size_t findAnyOf(std::string_view text, char a, char b, char c, char d) {
    const char* const begin = text.data();
    const size_t size = text.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i vc = _mm_set1_epi8(c);
    const __m128i vd = _mm_set1_epi8(d);
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)),
                                          _mm_or_si128(_mm_cmpeq_epi8(chunk, vc), _mm_cmpeq_epi8(chunk, vd)));
        if (const int mask = _mm_movemask_epi8(hits)) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < size; ++i) {
        const char x = begin[i];
        if (x == a || x == b || x == c || x == d) return i;
    }
    return size;
}

// The field rule and the line layout for one set of options.
class CsvLineWriter {
public:
    explicit CsvLineWriter(const CsvOptions& options)
        : _options(options),
          _terminator(choiceFor(kLineTerminatorChoices, options.lineTerminator).bytes),
          _delimiter(choiceFor(kDelimiterChoices, options.delimiter).text),
          _oneByteDelimiter(_delimiter.size() == 1),
          _scanned(options.alwaysQuote || !_oneByteDelimiter || _changesText(_delimiter.front())
                       ? '"'
                       : _delimiter.front()) {}

    std::string_view terminator() const { return _terminator; }

    void header(TextBuffer& out, const GridRows& dataSource) const {
        const auto& columns = dataSource.columns();
        for (size_t col = 0; col < columns.size(); ++col) {
            if (col > 0) out.append(_delimiter);
            cell(out, displayName(columns[col]));
        }
    }

    // Which columns hold decimal numbers that are written with a comma.
    void numbersOf(const GridRows& dataSource) {
        _commaColumns.clear();
        if (!_options.decimalComma) return;
        for (FieldKey key : dataSource.columns()) _commaColumns.push_back(isNumberColumn(key));
    }

    void row(TextBuffer& out, const GridRows::Block& block, size_t columns, size_t row) const {
        for (size_t col = 0; col < columns; ++col) {
            if (col > 0) {
                if (_oneByteDelimiter) {
                    out.push(_delimiter.front());
                } else {
                    out.append(_delimiter);
                }
            }
            // Stripping line breaks before the field rule and again inside it is the same as once.
            std::string_view text = block.cell(row, col);
            if (col < _commaColumns.size() && _commaColumns[col] &&
                text.find('.') != std::string_view::npos) {
                _number.assign(text);
                std::replace(_number.begin(), _number.end(), '.', ',');
                text = _number;
            }
            cell(out, text);
        }
    }

    void cell(TextBuffer& out, std::string_view text) const {
        const bool protect = _options.protectFormulas && runsAsFormula(text);
        bool quote = _options.alwaysQuote;
        // A quote or a line break changes the text or needs quotes: the careful way below. The delimiter
        // alone only asks for quotes.
        size_t hit = findAnyOf(text, '"', '\r', '\n', _scanned);
        if (hit < text.size() && text[hit] == _scanned && _scanned != '"') {
            quote = true;
            hit += 1 + findAnyOf(text.substr(hit + 1), '"', '\r', '\n', '"');
        }
        if (hit >= text.size()) {
            if (!quote && !_oneByteDelimiter) quote = contains(text, _delimiter);
            // One growth and one copy per field: this is the innermost loop of a large export.
            const size_t size = text.size() + (quote ? 2 : 0) + (protect ? 1 : 0);
            char* p = out.room(size);
            if (quote) *p++ = '"';
            if (protect) *p++ = '\'';
            if (!text.empty()) std::memcpy(p, text.data(), text.size());
            if (quote) p[text.size()] = '"';
            out.advance(size);
            return;
        }
        _field.clear();
        if (protect) _field += '\'';
        bool quoteOrBreak = false;
        // Runs of ordinary bytes go over whole; only the bytes that change are handled one by one.
        for (size_t from = 0; from < text.size();) {
            _field.append(text.substr(from, hit - from));
            if (hit == text.size()) break;
            const char c = text[hit];
            if (c == '"') {
                _field += "\"\"";
                quoteOrBreak = true;
            } else if (_options.stripLinebreaks) {
                _field += ' ';
            } else {
                quoteOrBreak = true;
                _field += c;
            }
            from = hit + 1;
            hit = from + findAnyOf(text.substr(from), '"', '\r', '\n', '"');
        }
        quote = _options.alwaysQuote || quoteOrBreak || contains(_field, _delimiter);
        if (quote) out.push('"');
        out.append(_field);
        if (quote) out.push('"');
    }

private:
    static bool _changesText(char c) { return c == '"' || c == '\r' || c == '\n'; }

    const CsvOptions& _options;
    std::string_view _terminator;
    std::string_view _delimiter;
    bool _oneByteDelimiter;
    // The delimiter when a field that holds it needs quotes for that alone; else '"', searched for anyway.
    char _scanned;
    mutable std::string _field;
    std::vector<bool> _commaColumns;
    mutable std::string _number;
};

// The text a block's producer holds at most before it hands it on: rows of one event's attendees, each
// with a long cell, would otherwise make a block of rows gigabytes of text.
constexpr size_t kPieceBytes = size_t{1} << 20;

// What a producer made of its block: the text of its first rows and, when they did not all fit in
// kPieceBytes, the block itself, whose other rows the consumer writes as it goes.
struct CsvPiece {
    size_t rows = 0;
    TextBuffer text;
    std::unique_ptr<GridRows::Block> rest;
    size_t next = 0;  // the first row of `rest` not yet written
};

// Writes rows of `block` from `row` on into `out` until it holds kPieceBytes; returns the next row.
size_t writeRows(const CsvLineWriter& lines, TextBuffer& out, const GridRows::Block& block, size_t columns,
                 size_t row) {
    for (; row < block.end() && out.size() < kPieceBytes; ++row) {
        // The texts of a row lie all over the imported file: ask for the next row's while this one is
        // written, instead of waiting for each in turn.
        if (row + 1 < block.end()) {
            for (size_t col = 0; col < columns; ++col) __builtin_prefetch(block.cell(row + 1, col).data());
        }
        out.append(lines.terminator());
        lines.row(out, block, columns, row);
    }
    return row;
}

// Produces the file text in pieces of at most about kPieceBytes (a single longer row is one piece), the
// header first, then the blocks of rows, each piece ending after a complete line. The blocks' text is made
// beside the sink, on the other cores, in order.
template <class Sink>
void produceText(const GridRows& dataSource, const CsvOptions& options, size_t blockRows, Sink&& sink) {
    CsvLineWriter lines(options);
    TextBuffer header;
    lines.header(header, dataSource);
    const size_t rows = dataSource.rowCount();
    if (rows == 0) {
        sink(header.view(), true);
        return;
    }
    sink(header.view(), false);
    lines.numbersOf(dataSource);
    const size_t columns = dataSource.columns().size();
    size_t written = 0;
    TextBuffer more;
    dataSource.pipeline(
        blockRows,
        [&dataSource, &options, columns](size_t begin, size_t end) {
            CsvPiece piece;
            auto block = std::make_unique<GridRows::Block>(dataSource.block(begin, end));
            CsvLineWriter lines(options);  // one per block: a writer has scratch room of its own
            lines.numbersOf(dataSource);
            piece.next = writeRows(lines, piece.text, *block, columns, block->begin());
            piece.rows = piece.next - block->begin();
            if (piece.next < block->end()) piece.rest = std::move(block);
            return piece;
        },
        [&](CsvPiece& piece) {
            written += piece.rows;
            sink(piece.text.view(), written == rows);
            if (!piece.rest) return;
            // The rest of a block too large for one piece, on this thread, a piece at a time.
            const GridRows::Block& block = *piece.rest;
            for (size_t row = piece.next; row < block.end();) {
                more.clear();
                const size_t next = writeRows(lines, more, block, columns, row);
                written += next - row;
                row = next;
                sink(more.view(), written == rows);
            }
        });
}

}  // namespace

// ---- Export ---------------------------------------------------------------------------------------------

ExportResult CsvExporter::exportFile(const GridRows& dataSource, const CsvOptions& options,
                                     const std::string& path) {
    return captureExport([&] { writeFile(dataSource, options, path); });
}

void CsvExporter::writeFile(const GridRows& dataSource, const CsvOptions& options, const std::string& path) {
    // A character the encoding cannot hold fails the export before the target is touched; the temporary
    // file goes with the writer.
    AtomicFileWriter file(path);
    writeTo(dataSource, options, [&file](std::string_view bytes) { file.write(bytes); });
    file.commit();
}

void CsvExporter::writeTo(const GridRows& dataSource, const CsvOptions& options, const Sink& sink,
                          size_t blockRows) {
    CsvEncoder encoder(options.encoding);
    std::string encoded;
    // UTF-16's own mark comes with its first piece.
    if (options.byteOrderMark && options.encoding == TextEncoding::Utf8) sink("\xEF\xBB\xBF");
    produceText(dataSource, options, blockRows, [&](std::string_view text, bool last) {
        if (encoder.passesThrough()) {
            sink(text);
            return;
        }
        encoded.clear();
        encoder.encode(text, encoded, last);
        sink(encoded);
    });
}

// ---- Text -----------------------------------------------------------------------------------------------

std::string CsvExporter::generate(const GridRows& dataSource, const CsvOptions& options, size_t blockRows) {
    std::string out;
    produceText(dataSource, options, blockRows, [&out](std::string_view text, bool) { out += text; });
    return out;
}

std::string csvCell(std::string_view text, const CsvOptions& options) {
    TextBuffer out;
    CsvLineWriter(options).cell(out, text);
    return std::string(out.view());
}

// ---- Encoding -------------------------------------------------------------------------------------------

std::string encodeText(std::string_view text, TextEncoding encoding) {
    CsvEncoder encoder(encoding);
    if (encoder.passesThrough()) return std::string(text);
    std::string out;
    encoder.encode(text, out, true);
    return out;
}

}  // namespace zentrova
