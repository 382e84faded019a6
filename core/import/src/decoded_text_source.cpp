#include "zentrova/decoded_text_source.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "zentrova/text_util.h"

namespace zentrova {

namespace {

// The bytes at the end of a piece that may be the start of a character whose other bytes come with the next
// piece: a lead byte within the last three with fewer bytes after it than its character needs.
size_t incompleteTail(const char* data, size_t size) {
    for (size_t back = 1; back <= std::min<size_t>(3, size); ++back) {
        const auto b = static_cast<unsigned char>(data[size - back]);
        if (b < 0x80) return 0;
        if (b < 0xC0) continue;  // a continuation byte: look further back
        const size_t need = b >= 0xC2 && b <= 0xDF   ? 1
                            : b >= 0xE0 && b <= 0xEF ? 2
                            : b >= 0xF0 && b <= 0xF4 ? 3
                                                     : 0;
        return back <= need ? back : 0;
    }
    return 0;
}

// The index of the first byte from 0x80 on, or `size`; eight bytes at a time, since most text is ASCII.
size_t firstHighByte(const unsigned char* data, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080u) break;
    }
    while (i < size && data[i] < 0x80) ++i;
    return i;
}

// Whether `data` (of `size` bytes) begins with a well-formed UTF-8 character of two or more bytes.
bool startsWithMultibyteCharacter(const unsigned char* data, size_t size) {
    const unsigned char b = data[0];
    const auto inRange = [&](size_t i, unsigned char low, unsigned char high) {
        return i < size && data[i] >= low && data[i] <= high;
    };
    if (b >= 0xC2 && b <= 0xDF) return inRange(1, 0x80, 0xBF);
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b == 0xED ? 0x9F : 0xBF;
        return inRange(1, low, high) && inRange(2, 0x80, 0xBF);
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
        return inRange(1, low, high) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF);
    }
    return false;
}

// A byte that Windows-1252 reads as a control character other than tab, CR and LF (the five bytes it leaves
// undefined are C1 controls).
bool isLegacyControl(unsigned char b) {
    if (b < 0x20) return b != '\t' && b != '\n' && b != '\r';
    return b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// Whether the bytes could be Windows-1252 text: false at a control or a well-formed UTF-8 character of
// several bytes (a character cut at the end of `data` is none).
bool couldBeLegacy(const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (isLegacyControl(data[i])) return false;
        if (data[i] >= 0x80 && startsWithMultibyteCharacter(data + i, size - i)) return false;
    }
    return true;
}

// Each byte from 0x80 on as UTF-8, as ICU's Windows-1252 converter reads it; U+FFFD for the bytes it leaves
// undefined or reads as C1 controls.
const std::array<std::string, 128>& legacyHighBytes() {
    static const std::array<std::string, 128> table = [] {
        std::array<std::string, 128> out;
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("windows-1252", &status),
                                                                           &ucnv_close);
        for (int i = 0; i < 128; ++i) {
            const char byte = static_cast<char>(0x80 + i);
            UChar unit[4] = {};
            UErrorCode error = status;
            int32_t length = 0;
            if (converter) {
                ucnv_reset(converter.get());
                length = ucnv_toUChars(converter.get(), unit, 4, &byte, 1, &error);
            }
            const bool readable =
                U_SUCCESS(error) && length == 1 && !(unit[0] >= 0x80 && unit[0] <= 0x9F) && unit[0] != 0x1A;
            appendUtf8(out[static_cast<size_t>(i)], readable ? static_cast<char32_t>(unit[0]) : U'\uFFFD');
        }
        return out;
    }();
    return table;
}

}  // namespace

std::string encodingText(SourceEncoding encoding, bool repaired) {
    switch (encoding) {
        case SourceEncoding::Utf8:
            return repaired ? "UTF-8 with invalid bytes replaced (not valid UTF-8)" : "UTF-8";
        case SourceEncoding::Utf16:
            return repaired ? "UTF-16 with invalid units replaced" : "UTF-16";
        case SourceEncoding::Utf32:
            return repaired ? "UTF-32 with invalid units replaced" : "UTF-32";
        case SourceEncoding::Windows1252:
            return repaired ? "Windows-1252 (not valid UTF-8), undefined bytes replaced"
                            : "Windows-1252 (not valid UTF-8)";
    }
    return "UTF-8";
}

std::optional<bool> LegacyEncodingCheck::isLegacy() {
    std::call_once(_once, [this] {
        const std::unique_ptr<ByteSource> whole = _file.part(0, _maxBytes);
        if (!whole) return;
        // Read in pieces that keep the last three bytes back, so a character is never judged cut short
        // unless the file ends.
        std::string buffer(64 * 1024 + 3, '\0');
        size_t kept = 0;
        bool ended = false;
        bool invalid = false;
        while (!ended) {
            size_t got = kept;
            while (got < buffer.size()) {
                const size_t n = whole->read(buffer.data() + got, buffer.size() - got);
                if (n == 0) {
                    ended = true;
                    break;
                }
                got += n;
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
            const size_t judged = ended ? got : got - std::min<size_t>(3, got);
            for (size_t i = 0; i < judged; ++i) {
                if (isLegacyControl(bytes[i])) {
                    _legacy = false;
                    return;
                }
                if (bytes[i] < 0x80) continue;
                if (startsWithMultibyteCharacter(bytes + i, got - i)) {
                    _legacy = false;
                    return;
                }
                invalid = true;
            }
            kept = got - judged;
            std::memmove(buffer.data(), buffer.data() + judged, kept);
        }
        _legacy = invalid;
    });
    return _legacy;
}

void DecodedTextSource::_decide(std::string_view text, size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (startsWithMultibyteCharacter(bytes + at, text.size() - at)) {
        _decision = Decision::Utf8;
        return;
    }
    // The first byte that is not ASCII is not UTF-8: the whole file tells whether it is Windows-1252, or
    // what has been read of it when it cannot be read again.
    std::optional<bool> legacy = _check.isLegacy();
    if (!legacy) legacy = !_controlsSeen && couldBeLegacy(bytes, text.size());
    _decision = *legacy ? Decision::Legacy : Decision::Utf8;
    if (*legacy) _encoding = SourceEncoding::Windows1252;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

uint64_t replacementCount(std::string_view text) {
    uint64_t n = 0;
    for (size_t at = text.find(kReplacement); at != std::string_view::npos;
         at = text.find(kReplacement, at + kReplacement.size()))
        ++n;
    return n;
}

}  // namespace

void DecodedTextSource::_noteRepairs(std::string_view original, std::string_view decoded) {
    // Replacement characters the file held itself are no repair; telling them apart by position would cost
    // a decoder of our own for a case no file shows.
    const uint64_t made =
        replacementCount(decoded) - std::min(replacementCount(decoded), replacementCount(original));
    _repairs.characters += made;
    for (size_t at = decoded.find(kReplacement);
         at != std::string_view::npos && _repairs.offsets.size() < RepairLog::kKeptOffsets &&
         _repairs.offsets.size() < _repairs.characters;
         at = decoded.find(kReplacement, at + kReplacement.size()))
        _repairs.offsets.push_back(_offsetBase + _given + at);
}

std::string DecodedTextSource::_decode(std::string_view text) {
    if (_decision != Decision::Legacy) {
        if (isValidUtf8(text)) return std::string(text);
        _repaired = true;
        std::string repaired = sanitizeUtf8(text);
        _noteRepairs(text, repaired);
        return repaired;
    }
    const std::array<std::string, 128>& high = legacyHighBytes();
    std::string out;
    bool replaced = false;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            const std::string& decoded = high[b - 0x80u];
            if (decoded == kReplacement) replaced = true;
            out += decoded;
        }
    }
    if (replaced) {
        _repaired = true;
        _noteRepairs({}, out);
    }
    return out;
}

size_t DecodedTextSource::_next(char* data, size_t size) {
    const size_t n = _raw.read(data, size);
    _rawBytes += n;
    if (n == 0 && size > 0 && _rawBytes < _raw.sizeHint()) throw FileReadError(kChangedWhileReadText);
    return n;
}

void DecodedTextSource::_start() {
    _started = true;
    _scannable = _check.canScan();
    std::string head(4, '\0');
    size_t got = 0;
    while (got < head.size()) {
        const size_t n = _next(head.data() + got, head.size() - got);
        if (n == 0) break;
        got += n;
    }
    head.resize(got);
    const auto marked = [&](std::string_view mark) { return std::string_view(head).starts_with(mark); };
    const bool wide = marked(std::string_view("\xFF\xFE", 2)) || marked(std::string_view("\xFE\xFF", 2)) ||
                      marked(std::string_view("\0\0\xFE\xFF", 4));
    if (wide) {
        // Read the rest whole: the conversion needs the units, and such files are written by hand-sized
        // tools.
        std::string text = std::move(head);
        char buffer[64 * 1024];
        while (const size_t n = _next(buffer, sizeof buffer)) {
            if (text.size() + n > _maxBytes) throw FileReadError(inputTooLargeText(_maxBytes));
            text.append(buffer, n);
        }
        _ended = true;
        _decision = Decision::Utf8;
        _encoding = marked(std::string_view("\xFF\xFE\0\0", 4)) || marked(std::string_view("\0\0\xFE\xFF", 4))
                        ? SourceEncoding::Utf32
                        : SourceEncoding::Utf16;
        decodeUnicodeWithByteOrderMark(text);
        if (!isValidUtf8(text)) {
            std::string repaired = sanitizeUtf8(text);
            _noteRepairs(text, repaired);
            text = std::move(repaired);
            _repaired = true;
        }
        _pending = std::move(text);
        return;
    }
    _carry = std::move(head);
}

size_t DecodedTextSource::_servePending(char* data, size_t size) {
    const size_t n = std::min(size, _pending.size() - _pendingAt);
    std::memcpy(data, _pending.data() + _pendingAt, n);
    _pendingAt += n;
    if (_pendingAt == _pending.size()) {
        _pending.clear();
        _pendingAt = 0;
    }
    return n;
}

size_t DecodedTextSource::read(char* data, size_t size) {
    const size_t n = _read(data, size);
    _given += n;
    return n;
}

size_t DecodedTextSource::_read(char* data, size_t size) {
    if (!_started) _start();
    if (size == 0) return 0;
    while (true) {
        if (!_pending.empty()) return _servePending(data, size);
        if (_ended) {
            if (_carry.empty()) return 0;
            // A character cut short by the end of the file.
            if (_decision == Decision::Undecided) _decide(_carry, 0);
            _pending = _decode(_carry);
            _carry.clear();
            continue;
        }
        if (size < 8) {
            // Too little room to pass a cut character on: go through the pending text.
            char piece[64];
            // What was converted or repaired is pending already.
            const size_t n = _readRaw(piece, sizeof piece);
            if (n > 0) _pending.assign(piece, n);
            continue;
        }
        const size_t n = _readRaw(data, size);
        if (n > 0) return n;
    }
}

// Reads into `data` (at least 8 bytes of room), checks the text and keeps back a cut character; returns the
// bytes placed, 0 when everything read went into the pending text or the carry.
size_t DecodedTextSource::_readRaw(char* data, size_t size) {
    const size_t carried = _carry.size();
    std::memcpy(data, _carry.data(), carried);
    _carry.clear();
    const size_t got = _next(data + carried, size - carried);
    if (got == 0) _ended = true;
    size_t n = carried + got;
    size_t tail = _ended || _decision == Decision::Legacy ? 0 : incompleteTail(data, n);
    if (_decision == Decision::Undecided) {
        // Passes ASCII on as it is, noting controls for a decision on what has been read; a character cut
        // at the end is judged with the next piece.
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        const size_t complete = n - tail;
        const size_t at = firstHighByte(bytes, complete);
        if (!_scannable) {
            for (size_t i = 0; i < at && !_controlsSeen; ++i) _controlsSeen = isLegacyControl(bytes[i]);
        }
        if (at < complete) _decide(std::string_view(data, complete), at);
    }
    if (_decision == Decision::Legacy) {
        // One byte a character: nothing is cut.
        _pending = _decode(std::string_view(data, n));
        return 0;
    }
    _carry.assign(data + n - tail, tail);
    n -= tail;
    const std::string_view text(data, n);
    if (isValidUtf8(text)) return n;
    _pending = _decode(text);
    return 0;
}

}  // namespace zentrova
