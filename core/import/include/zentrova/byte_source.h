#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zentrova {

// A file's bytes, read front to back in pieces, so that a large calendar never has to sit in memory whole.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes into `data`; 0 only at the end. Throws FileReadError when the bytes cannot be read.
    virtual size_t read(char* data, size_t size) = 0;
    // The number of bytes the source expects to give (a regular file's size), or 0 when unknown.
    virtual uint64_t sizeHint() const { return 0; }
    // `size` of the same bytes from `offset` on (fewer at the end), read independently of this source and of
    // other parts, so that several threads may read parts of one file at once; nullptr when the bytes can
    // only be read front to back (a pipe). A part must not outlive its source.
    virtual std::unique_ptr<ByteSource> part(uint64_t /*offset*/, uint64_t /*size*/) const { return nullptr; }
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

// The bytes of a text in memory that outlives the source.
class TextViewSource : public ByteSource {
public:
    explicit TextViewSource(std::string_view text) : _text(text) {}
    size_t read(char* data, size_t size) override {
        const size_t n = std::min(size, _text.size() - _pos);
        std::memcpy(data, _text.data() + _pos, n);
        _pos += n;
        return n;
    }
    uint64_t sizeHint() const override { return _text.size(); }
    std::unique_ptr<ByteSource> part(uint64_t offset, uint64_t size) const override {
        const size_t from = static_cast<size_t>(std::min<uint64_t>(offset, _text.size()));
        return std::make_unique<TextViewSource>(
            _text.substr(from, static_cast<size_t>(std::min<uint64_t>(size, _text.size() - from))));
    }

private:
    std::string_view _text;
    size_t _pos = 0;
};

// The bytes of a string already in memory.
class StringSource : public ByteSource {
public:
    explicit StringSource(std::string text) : _text(std::move(text)), _view(_text) {}
    StringSource(const StringSource&) = delete;  // the view points into this object's own string
    StringSource& operator=(const StringSource&) = delete;
    size_t read(char* data, size_t size) override { return _view.read(data, size); }
    uint64_t sizeHint() const override { return _text.size(); }
    std::unique_ptr<ByteSource> part(uint64_t offset, uint64_t size) const override {
        return _view.part(offset, size);
    }

private:
    std::string _text;
    TextViewSource _view;
};

}  // namespace zentrova
