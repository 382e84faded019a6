#include "zentrova/posix_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

namespace zentrova {

namespace {

std::string errorText(int code) {
    return std::generic_category().message(code);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return _fd; }
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd;
};

// A part of a regular file, read by position so that other parts may be read at the same time.
class PosixFilePart : public ByteSource {
public:
    PosixFilePart(std::shared_ptr<const FileDescriptor> file, uint64_t offset, uint64_t size)
        : _file(std::move(file)), _offset(offset), _size(size) {}

    size_t read(char* data, size_t size) override {
        size = static_cast<size_t>(std::min<uint64_t>(size, _size - _done));
        if (size == 0) return 0;
        while (true) {
            const ssize_t n = ::pread(_file->get(), data, size, static_cast<off_t>(_offset + _done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileReadError(errorText(errno));
            }
            _done += static_cast<uint64_t>(n);
            return static_cast<size_t>(n);
        }
    }
    uint64_t sizeHint() const override { return _size; }

private:
    std::shared_ptr<const FileDescriptor> _file;
    uint64_t _offset;
    uint64_t _size;
    uint64_t _done = 0;
};

// Reads an open file front to back; stops with the reader's "too large" text once more than the cap came.
class PosixFileSource : public ByteSource {
public:
    PosixFileSource(int fd, uint64_t size, uint64_t maxBytes, std::string tooLarge)
        : _file(std::make_shared<FileDescriptor>(fd)),
          _size(size),
          _maxBytes(maxBytes),
          _tooLarge(std::move(tooLarge)) {}

    size_t read(char* data, size_t size) override {
        while (true) {
            const ssize_t n = ::read(_file->get(), data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileReadError(errorText(errno));
            }
            _total += static_cast<uint64_t>(n);
            if (_total > _maxBytes) throw FileReadError(_tooLarge);
            return static_cast<size_t>(n);
        }
    }
    uint64_t sizeHint() const override { return _size; }
    // Only a regular file (one with a size) can be read by position; parts stay within the cap.
    std::unique_ptr<ByteSource> part(uint64_t offset, uint64_t size) const override {
        if (_size == 0 || offset >= _maxBytes) return nullptr;
        return std::make_unique<PosixFilePart>(_file, offset, std::min(size, _maxBytes - offset));
    }

private:
    std::shared_ptr<const FileDescriptor> _file;
    uint64_t _size;
    uint64_t _maxBytes;
    uint64_t _total = 0;
    std::string _tooLarge;
};

}  // namespace

std::unique_ptr<ByteSource> PosixFileReader::open(const std::string& path, std::string& error) {
    int fd;
    // Blocking, also for a FIFO: its writer may connect a moment later, and a reader that gave up on it would
    // leave that writer waiting forever.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errorText(errno);
        return nullptr;
    }
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errorText(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = errorText(EISDIR);
        return nullptr;
    }
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > _maxBytes) {
        error = inputTooLargeText(_maxBytes);
        return nullptr;
    }
    // A regular file's size at open: one that ends before it changed while it was read (see
    // DecodedTextSource); one that grows is read to its new end.
    const uint64_t size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
    return std::make_unique<PosixFileSource>(file.release(), size, _maxBytes, inputTooLargeText(_maxBytes));
}

}  // namespace zentrova
