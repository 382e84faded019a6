#include "zentrova/atomic_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <random>
#include <system_error>

#include "zentrova/export_error.h"
#include "zentrova/temporary_files.h"

namespace zentrova {

namespace {

// ".zentrova-", the process id (at most ten digits), "-" and six random characters after the name, a dot
// before it.
constexpr size_t kTemporaryNameOverhead = 28;
// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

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
    std::string s(6, ' ');
    for (char& c : s) c = kAlphabet[pick(engine)];
    return s;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The descriptor a name stands for when it names one of this process's own open descriptors rather than a
// file (a shell treats these names the same way), else -1.
int namedDescriptor(std::string_view path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!startsWith(path, prefix)) continue;
        const std::string_view digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 9) return -1;
        int fd = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return -1;
            fd = fd * 10 + (c - '0');
        }
        return fd;
    }
    return -1;
}

// The longest prefix of a name that fits `limit` bytes without cutting a UTF-8 sequence.
std::string_view fitName(std::string_view name, size_t limit) {
    if (name.size() <= limit) return name;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// Removes the temporary files `prefix` begins (".NAME.zentrova-" in `folder`) that a process of this user
// left behind when it was killed: its id is in the name, and no such process runs any more. A file of a
// process that still runs, of another user, or of another form is left alone.
void removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!startsWith(name, prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        const size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash > 10 || rest.size() != dash + 7) continue;
        long pid = 0;
        bool digits = true;
        for (char c : rest.substr(0, dash)) {
            digits = digits && c >= '0' && c <= '9';
            pid = pid * 10 + (c - '0');
        }
        if (!digits || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        const std::string path = folder + "/" + std::string(name);
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user) continue;
        ::unlink(path.c_str());
    }
    ::closedir(dir);
}

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : _target(std::move(targetPath)) {
    if (_target.empty()) _fail("Cannot create", ENOENT);
    _resolveTarget();
    if (_direct) return;

    struct stat st {};
    const bool exists = ::stat(_target.c_str(), &st) == 0;
    if (exists) {
        // Renaming over a file needs only the folder's permission; a file the user may not write is theirs
        // to protect, so it is refused as writing it would be.
        if (::faccessat(AT_FDCWD, _target.c_str(), W_OK, AT_EACCESS) != 0) _fail("Cannot write", errno);
    }
    _createTemporary(folderOf(_target), baseNameOf(_target));
    if (exists) {
        // Best effort: the new file keeps the old one's owner and permissions. The owner goes first: changing
        // it clears the set-group-ID bit.
        [[maybe_unused]] const int ownerKept = ::fchown(_fd, st.st_uid, st.st_gid);
        [[maybe_unused]] const int modeKept = ::fchmod(_fd, st.st_mode & 07777);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (_fd >= 0) ::close(_fd);
    if (_directFd >= 0) ::close(_directFd);
    if ((!_committed || _direct) && !_temporary.empty()) ::unlink(_temporary.c_str());
    TemporaryFiles::remove(_ticket);
}

void AtomicFileWriter::_resolveTarget() {
    std::string path = _target;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        if (const int fd = namedDescriptor(path); fd >= 0) return _openStraightThrough(fd);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) _fail("Cannot create", errno);
            _target = path;  // a new file, or the missing file a dangling link points to
            return;
        }
        if (!S_ISLNK(st.st_mode)) {
            _target = path;
            if (S_ISDIR(st.st_mode)) _fail("Cannot replace", EISDIR);
            if (S_ISREG(st.st_mode)) return;
            // A device, FIFO or socket: write it as a shell redirection would, without truncating it.
            int fd;
            do {
                fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0) _fail("Cannot write", errno);
            _direct = true;
            _fd = fd;
            return;
        }
        // Writing through a symbolic link keeps the link and replaces the file it points to.
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) _fail("Cannot create", errno);
        link.resize(static_cast<size_t>(n));
        path = link.front() == '/' ? link : folderOf(path) + "/" + link;
    }
    _fail("Cannot create", ELOOP);
}

void AtomicFileWriter::_openStraightThrough(int descriptor) {
    _direct = true;
    _fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (_fd < 0) _fail("Cannot write", errno);
}

void AtomicFileWriter::_createTemporary(const std::string& folder, std::string_view name) {
    long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    // A name at the file system's limit still gets a temporary name: its start is enough to recognise it.
    const size_t room = static_cast<size_t>(nameMax) > kTemporaryNameOverhead
                            ? static_cast<size_t>(nameMax) - kTemporaryNameOverhead
                            : 1;
    const std::string own = "." + std::string(fitName(name, room)) + ".zentrova-";
    // A kill -9 during an earlier export to this target left its temporary file: it goes now.
    removeStaleTemporaries(folder, own);
    const std::string prefix = folder + "/" + own + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix + randomSuffix();
        // 0666 lets the umask decide, as for any new file; an existing target passes on its own mode.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            _temporary = std::move(candidate);
            _ticket = TemporaryFiles::add(_temporary);
            if (_direct) {
                _directFd = _fd;
                _fd = -1;
                ::close(fd);
            } else {
                _fd = fd;
            }
            return;
        }
        if (errno != EEXIST) _fail("Cannot create", errno);
    }
    _fail("Cannot create", EEXIST);
}

std::string AtomicFileWriter::folder() const {
    return _direct ? temporaryFolder() : folderOf(_target);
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
    if (_direct) {
        // The library writes a scratch file by name; commit() passes its bytes on.
        if (_temporary.empty()) _createTemporary(folder(), baseNameOf(_target));
        return;
    }
    if (_fd < 0) return;
    const int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0 && errno != EINTR) _fail("Cannot write", errno);
}

void AtomicFileWriter::_copyScratchToTarget() {
    const int scratch = ::open(_temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (scratch < 0) _fail("Cannot write", errno);
    _fd = _directFd;
    _directFd = -1;
    std::string buffer(size_t{1} << 16, '\0');
    for (;;) {
        const ssize_t n = ::read(scratch, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(scratch);
            if (n < 0) _fail("Cannot write", error);
            break;
        }
        try {
            write(std::string_view(buffer.data(), static_cast<size_t>(n)));
        } catch (...) {
            ::close(scratch);
            throw;
        }
    }
}

void AtomicFileWriter::commit() {
    if (_committed) return;
    if (_direct) {
        if (!_temporary.empty()) _copyScratchToTarget();
        _committed = true;
        return;
    }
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
    const int dirFd = ::open(folderOf(_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
