#pragma once

#include <string>
#include <string_view>

namespace zentrova {

// Writes an export's target. A regular file (or a name that does not exist yet) is replaced so that it
// holds either its old content or the complete new one, never a mixture: the bytes go to a hidden temporary
// file in the target's folder (".NAME.zentrova-PID-XXXXXX"), which is flushed to disk and then renamed over
// the target. Anything else that exists (a terminal, /dev/null, a FIFO, an open descriptor named as
// /dev/stdout or /proc/self/fd/N) is not a file to replace: it is opened and written straight through, never
// truncated. Until commit() succeeds a replaced target is untouched, and the temporary file is removed when
// the writer goes away uncommitted; one that a killed process left behind (its id names no running process)
// is removed by the next write to the same target. Every failure throws ExportError with a reason naming the
// target.
class AtomicFileWriter {
public:
    // Creates the temporary file, or opens a target that is written straight through.
    explicit AtomicFileWriter(std::string targetPath);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // The path the file will have (a symbolic link's destination, so the link survives).
    const std::string& targetPath() const { return _target; }
    // The file a library may write by name after releaseHandle().
    const std::string& temporaryPath() const { return _temporary; }
    // A folder for a library's scratch files: the target's, or the temporary folder for a target written
    // straight through.
    std::string folder() const;
    // Whether the target is written straight through instead of being replaced.
    bool writesStraightThrough() const { return _direct; }

    // Appends bytes to the temporary file (or the target written straight through).
    void write(std::string_view bytes);
    // Closes the writer's own handle, for a library that writes temporaryPath() by name instead. For a target
    // written straight through, the temporary file is a scratch file whose bytes commit() copies to it.
    void releaseHandle();
    // Flushes the temporary file to disk and renames it over the target.
    void commit();

    // One call for a whole content held in memory.
    static void writeWhole(const std::string& targetPath, std::string_view bytes);

private:
    std::string _target;
    std::string _temporary;
    int _fd = -1;
    int _directFd = -1;  // the target written straight through
    int _ticket = -1;    // the temporary file's place among TemporaryFiles
    bool _direct = false;
    bool _committed = false;

    void _resolveTarget();
    void _openStraightThrough(int descriptor);
    void _createTemporary(const std::string& folder, std::string_view name);
    void _copyScratchToTarget();
    [[noreturn]] void _fail(std::string_view action, int error) const;
};

}  // namespace zentrova
