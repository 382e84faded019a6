#pragma once

#include <stdexcept>
#include <string>

namespace zentrova {

// A failure of generating or writing an export file. what() is the reason as the user reads it after
// "Failed to save:".
class ExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace zentrova
