#pragma once

#include <string>

namespace zentrova {

// The temporary files that exist right now, so that a signal handler can remove them before the process
// ends: an interrupted export leaves nothing behind. Adding and removing are thread-safe; removeAllNow() is
// async-signal-safe (it only reads flags and calls unlink).
class TemporaryFiles {
public:
    // Remembers a path; returns its ticket, or -1 when every slot is taken (the file is then only removed
    // on the ordinary paths).
    static int add(const std::string& path);
    static void remove(int ticket);
    // Unlinks every remembered file; for signal handlers.
    static void removeAllNow();
};

}  // namespace zentrova
