#pragma once

#include <functional>
#include <string_view>

namespace zentrova {

// The application's log: one plain line per call, on standard output, flushed. The command-line tool and the
// tests redirect it with setLogSink (nullptr restores standard output).
void logLine(std::string_view line);
using LogSink = std::function<void(std::string_view)>;
void setLogSink(LogSink sink);

}  // namespace zentrova
