#include "zentrova/posix_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    // The size is a hint: a file that grows or shrinks while it is read is read to its end all the same.
    std::string text;
    size_t capacity =
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 64 * 1024;
    text.reserve(capacity);
    adviseHugePages(text.data(), text.capacity());
    text.resize(capacity);
    size_t used = 0;
    while (true) {
        if (used == text.size()) text.resize(text.size() * 2);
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

}  // namespace zentrova
