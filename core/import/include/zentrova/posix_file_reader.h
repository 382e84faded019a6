#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zentrova/import_ports.h"

namespace zentrova {

// Reads files with the POSIX calls; failures are reported with the system's own text ("Permission
// denied", "No such file or directory", "Is a directory"). Nothing is read beyond a cap: a regular file
// larger than it is refused before reading, and a stream (a pipe, a device such as /dev/zero) is read up to
// it and then refused. A FIFO or a device is opened like any file, so a reader waits for its writer as a
// shell's tools do.
class PosixFileReader : public FileReader {
public:
    static constexpr uint64_t kDefaultMaxBytes = kMaxInputBytes;

    explicit PosixFileReader(uint64_t maxBytes = kDefaultMaxBytes) : _maxBytes(maxBytes) {}
    // Reads the file as it is parsed: nothing but the parse's own window of it is held at a time.
    std::unique_ptr<ByteSource> open(const std::string& path, std::string& error) override;

private:
    uint64_t _maxBytes;
};

}  // namespace zentrova
