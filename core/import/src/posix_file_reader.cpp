#include "zentrova/posix_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "zentrova/memory_advice.h"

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

private:
    int _fd;
};

}  // namespace

std::optional<std::string> PosixFileReader::readWholeFile(const std::string& path, std::string& error) {
    int fd;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errorText(errno);
        return std::nullopt;
    }
    const FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errorText(errno);
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        error = errorText(EISDIR);
        return std::nullopt;
    }
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > _maxBytes) {
        error = _tooLarge();
        return std::nullopt;
    }
    // Reads wait for data again, as they should for a pipe whose writer is still at work.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The size is a hint: a file that grows or shrinks while it is read is read to its end all the same.
    std::string text;
    // One byte past the cap tells a stream at the cap from one beyond it.
    const uint64_t limit = _maxBytes + 1;
    size_t capacity =
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 64 * 1024;
    capacity = static_cast<size_t>(std::min<uint64_t>(capacity, limit));
    text.reserve(capacity);
    adviseHugePages(text.data(), text.capacity());
    text.resize(capacity);
    size_t used = 0;
    while (true) {
        if (used == limit) {
            error = _tooLarge();
            return std::nullopt;
        }
        if (used == text.size()) text.resize(static_cast<size_t>(std::min<uint64_t>(text.size() * 2, limit)));
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errorText(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    text.resize(used);
    return text;
}

std::string PosixFileReader::_tooLarge() const {
    return "The file is larger than the " + std::to_string(_maxBytes) + " bytes that can be read";
}

}  // namespace zentrova
