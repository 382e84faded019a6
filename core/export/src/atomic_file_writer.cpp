#include "zentrova/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <system_error>

#include "zentrova/export_error.h"

namespace zentrova {

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomSuffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string s(8, ' ');
    for (char& c : s) c = kAlphabet[pick(engine)];
    return s;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : _target(std::move(targetPath)) {
    if (_target.empty()) _fail("Cannot create", ENOENT);
    struct stat st {};
    // Writing through a symbolic link keeps the link and replaces the file it points to.
    if (::lstat(_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(_target.c_str(), nullptr)) {
            _target = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(_target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) _fail("Cannot replace", EISDIR);

    const std::string prefix = folderOf(_target) + "/." + baseNameOf(_target) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix + randomSuffix() + ".tmp";
        // 0666 lets the umask decide, as for any new file; an existing target passes on its own mode below.
        _fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (_fd >= 0) {
            _temporary = std::move(candidate);
            break;
        }
        if (errno != EEXIST) _fail("Cannot create", errno);
    }
    if (_fd < 0) _fail("Cannot create", EEXIST);
    if (exists && S_ISREG(st.st_mode)) {
        // Best effort: the new file keeps the old one's permissions (and owner, where allowed).
        if (::fchmod(_fd, st.st_mode & 07777) != 0 || ::fchown(_fd, st.st_uid, st.st_gid) != 0) {
        }
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (_fd >= 0) ::close(_fd);
    if (!_committed && !_temporary.empty()) ::unlink(_temporary.c_str());
}

std::string AtomicFileWriter::folder() const {
    return folderOf(_target);
}

void AtomicFileWriter::_fail(std::string_view action, int error) const {
    throw ExportError(std::string(action) + " \"" + _target + "\": " + std::system_category().message(error));
}

void AtomicFileWriter::write(std::string_view bytes) {
    if (_fd < 0) _fail("Cannot write", EBADF);
    while (!bytes.empty()) {
        const size_t chunk = std::min<size_t>(bytes.size(), size_t{1} << 30);
        const ssize_t n = ::write(_fd, bytes.data(), chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            _fail("Cannot write", errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void AtomicFileWriter::releaseHandle() {
    if (_fd < 0) return;
    const int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0 && errno != EINTR) _fail("Cannot write", errno);
}

void AtomicFileWriter::commit() {
    if (_committed) return;
    int fd = _fd;
    _fd = -1;
    if (fd < 0) {
        fd = ::open(_temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) _fail("Cannot write", errno);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        _fail("Cannot write", error);
    }
    if (::close(fd) != 0 && errno != EINTR) _fail("Cannot write", errno);
    if (::rename(_temporary.c_str(), _target.c_str()) != 0) _fail("Cannot replace", errno);
    _committed = true;
    // The rename itself reaches the disk with the folder's own flush; a folder that cannot be flushed
    // (some network file systems) still holds the complete file, so this is best effort.
    const int dirFd = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

void AtomicFileWriter::writeWhole(const std::string& targetPath, std::string_view bytes) {
    AtomicFileWriter writer(targetPath);
    writer.write(bytes);
    writer.commit();
}

}  // namespace zentrova
