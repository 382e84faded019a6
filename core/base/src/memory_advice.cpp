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
    if (!(in >> text) || text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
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
    // A container's limit can be far below the machine's memory: cgroup v2 ("0::/path"), or v1's memory
    // controller ("N:memory:/path"); a group not mounted where its path says is looked for at the mount.
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    while (std::getline(cgroups, line)) {
        std::string base;
        std::string limitFile;
        std::string usageFile;
        if (line.rfind("0::", 0) == 0) {
            base = "/sys/fs/cgroup";
            limitFile = "/memory.max";
            usageFile = "/memory.current";
        } else if (const size_t at = line.find(":memory:"); at != std::string::npos) {
            base = "/sys/fs/cgroup/memory";
            limitFile = "/memory.limit_in_bytes";
            usageFile = "/memory.usage_in_bytes";
        } else {
            continue;
        }
        const std::string path = line.substr(line.find(':', line.find(':') + 1) + 1);
        for (const std::string& dir : {base + path, base}) {
            const auto limit = cgroupValue(dir + limitFile);
            const auto used = cgroupValue(dir + usageFile);
            if (!limit || !used) continue;
            // v1 writes "no limit" as a number near 2^63.
            if (*limit < (uint64_t{1} << 62)) {
                const uint64_t left = *limit > *used ? *limit - *used : 0;
                available = available ? std::min(*available, left) : left;
            }
            break;
        }
    }
    return available;
}

}  // namespace zentrova
