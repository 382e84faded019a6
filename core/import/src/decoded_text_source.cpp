#include "zentrova/decoded_text_source.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

size_t DecodedTextSource::_next(char* data, size_t size) {
    const size_t n = _raw.read(data, size);
    _rawBytes += n;
    if (n == 0 && size > 0 && _rawBytes < _raw.sizeHint()) throw FileReadError(kChangedWhileReadText);
    return n;
}

void DecodedTextSource::_start() {
    _started = true;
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
        decodeUnicodeWithByteOrderMark(text);
        if (!isValidUtf8(text)) {
            text = sanitizeUtf8(text);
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
    if (!_started) _start();
    if (size == 0) return 0;
    while (true) {
        if (!_pending.empty()) return _servePending(data, size);
        if (_ended) {
            if (_carry.empty()) return 0;
            // A character cut short by the end of the file.
            _pending = sanitizeUtf8(_carry);
            _repaired = true;
            _carry.clear();
            continue;
        }
        if (size < 8) {
            // Too little room to pass a cut character on: go through the pending text.
            char piece[64];
            const size_t n = _readRaw(piece, sizeof piece);
            _pending.assign(piece, n);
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
    if (!_ended) {
        const size_t tail = incompleteTail(data, n);
        _carry.assign(data + n - tail, tail);
        n -= tail;
    }
    const std::string_view text(data, n);
    if (isValidUtf8(text)) return n;
    _pending = sanitizeUtf8(text);
    _repaired = true;
    return 0;
}

}  // namespace zentrova
