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

// A read that failed part way through; the text is the system's own ("Input/output error").
class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
