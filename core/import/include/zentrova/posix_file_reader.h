#pragma once

#include <optional>
#include <string>

#include "zentrova/import_ports.h"

namespace zentrova {

// Reads whole files with the POSIX calls; failures are reported with the system's own text ("Permission
// denied", "No such file or directory", "Is a directory").
class PosixFileReader : public FileReader {
public:
    std::optional<std::string> readWholeFile(const std::string& path, std::string& error) override;
};

}  // namespace zentrova
