/*
 * Sends log lines to an installed sink, or to standard output while none is set; one mutex covers
 * both functions, so a sink must call neither.
 */
#include "zentrova/log.h"

#include <cstdio>
#include <mutex>

namespace zentrova {

namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

void logLine(std::string_view line) {
    std::lock_guard lock(logMutex());
    if (sink()) {
        sink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setLogSink(LogSink s) {
    std::lock_guard lock(logMutex());
    sink() = std::move(s);
}

}  // namespace zentrova
