#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zentrova/byte_source.h"

namespace zentrova {

// A calendar file's bytes as UTF-8 text, piece by piece: a file that starts with a UTF-16 or UTF-32
// byte-order mark is converted (such files are small and read whole first), and ill-formed UTF-8 is
// repaired on the way, each maximal ill-formed subsequence becoming U+FFFD, exactly as if the whole file
// had been repaired at once.
//
// A source that ends before the size it announced (a regular file cut while it was read) fails with
// kChangedWhileReadText instead of ending: the part read is no state the file was ever in. A file in a wider
// encoding is refused once it gives more than `maxBytes`.
class DecodedTextSource : public ByteSource {
public:
    explicit DecodedTextSource(ByteSource& raw, uint64_t maxBytes = kMaxInputBytes)
        : _raw(raw), _maxBytes(maxBytes) {}
    size_t read(char* data, size_t size) override;
    uint64_t sizeHint() const override { return _raw.sizeHint(); }
    // Whether some bytes read so far were not UTF-8 and were replaced.
    bool repaired() const { return _repaired; }

private:
    // Reads the first bytes and, when they are a wider encoding's mark, the whole file, converted.
    void _start();
    size_t _readRaw(char* data, size_t size);
    size_t _servePending(char* data, size_t size);
    // The raw source's read, counted; at its end, checks the count against the announced size.
    size_t _next(char* data, size_t size);

    ByteSource& _raw;
    uint64_t _maxBytes;
    uint64_t _rawBytes = 0;
    bool _started = false;
    bool _ended = false;
    bool _repaired = false;
    std::string _pending;  // text to give out before reading on (a converted file, a repaired piece)
    size_t _pendingAt = 0;
    std::string _carry;  // the start of a character cut by the end of the last piece, unchecked yet
};

}  // namespace zentrova
