#pragma once

#include <string>
#include <string_view>

namespace zentrova {

// Replaces a file so that it holds either its old content or the complete new one, never a mixture: the
// bytes go to a temporary file in the target's folder, which is flushed to disk and then renamed over the
// target. Until commit() succeeds the target is untouched, and the temporary file is removed when the writer
// goes away uncommitted. Every failure throws ExportError with a reason naming the target.
class AtomicFileWriter {
public:
    // Creates the temporary file.
    explicit AtomicFileWriter(std::string targetPath);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // The path the file will have (a symbolic link's destination, so the link survives).
    const std::string& targetPath() const { return _target; }
    const std::string& temporaryPath() const { return _temporary; }
    // The folder of the target, for libraries that want scratch files next to it.
    std::string folder() const;

    // Appends bytes to the temporary file.
    void write(std::string_view bytes);
    // Closes the writer's own handle, for a library that writes the temporary path by name instead.
    void releaseHandle();
    // Flushes the temporary file to disk and renames it over the target.
    void commit();

    // One call for a whole content held in memory.
    static void writeWhole(const std::string& targetPath, std::string_view bytes);

private:
    std::string _target;
    std::string _temporary;
    int _fd = -1;
    bool _committed = false;
    [[noreturn]] void _fail(std::string_view action, int error) const;
};

}  // namespace zentrova
