#include "zentrova/memory_advice.h"

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace zentrova {

void returnFreeMemory() {
    ::malloc_trim(0);
}

namespace {

// A number of bytes from a control-group file ("max" is none).
std::optional<uint64_t> cgroupValue(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

}  // namespace

std::optional<uint64_t> availableMemory() {
    std::optional<uint64_t> available;
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> name >> kilobytes) {
        std::getline(meminfo, unit);
        if (name == "MemAvailable:") {
            available = kilobytes * 1024;
            break;
        }
    }
    // A container's limit (cgroup v2) can be far below the machine's memory.
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroups, line)) {
        if (line.rfind("0::", 0) != 0) continue;
        const std::string dir = "/sys/fs/cgroup" + line.substr(3);
        const auto limit = cgroupValue(dir + "/memory.max");
        const auto used = cgroupValue(dir + "/memory.current");
        if (limit && used) {
            const uint64_t left = *limit > *used ? *limit - *used : 0;
            available = available ? std::min(*available, left) : left;
        }
    }
    return available;
}

}  // namespace zentrova
