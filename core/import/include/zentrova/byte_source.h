#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zentrova {

// A file's bytes, read front to back in pieces, so that a large calendar never has to sit in memory whole.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes into `data`; 0 only at the end. Throws FileReadError when the bytes cannot be read.
    virtual size_t read(char* data, size_t size) = 0;
    // The number of bytes the source expects to give (a regular file's size), or 0 when unknown.
    virtual uint64_t sizeHint() const { return 0; }
};

// A read that failed part way through; the text is the system's own ("Input/output error") or one of the
// texts below.
class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most bytes a file may give: a larger one (or an endless stream) is refused rather than held in memory.
inline constexpr uint64_t kMaxInputBytes = uint64_t{2} << 30;

inline std::string inputTooLargeText(uint64_t maxBytes) {
    return "The file is larger than the " + std::to_string(maxBytes) + " bytes that can be read";
}

// A regular file that gave fewer bytes than its size at open: it was cut or rewritten while it was read, so
// what was read is no consistent state of it.
inline const char* const kChangedWhileReadText =
    "The file changed while it was being read; nothing was imported from it";

// The bytes of a string already in memory.
class StringSource : public ByteSource {
public:
    explicit StringSource(std::string text) : _text(std::move(text)) {}
    size_t read(char* data, size_t size) override {
        const size_t n = std::min(size, _text.size() - _pos);
        std::memcpy(data, _text.data() + _pos, n);
        _pos += n;
        return n;
    }
    uint64_t sizeHint() const override { return _text.size(); }

private:
    std::string _text;
    size_t _pos = 0;
};

}  // namespace zentrova
