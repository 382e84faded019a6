#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "export_command.h"

namespace {

// glibc backs its heap with transparent huge pages only when asked through GLIBC_TUNABLES, which it reads
// at start-up. Big calendars fill hundreds of megabytes of small records, and with 4 KiB pages the page
// faults cost about as much as the parse itself; so start once more with the tunable set, unless the user
// set tunables of their own. If the new start fails, go on as we are.
void preferHugePages(char** argv) {
    if (std::getenv("GLIBC_TUNABLES") != nullptr) return;
    if (::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
}

}  // namespace

int main(int argc, char** argv) {
    preferHugePages(argv);
    std::string error;
    const auto options = zentrova::ExportCommand::parseArguments(argc, argv, error);
    if (!options) {
        std::cerr << "zentrova-export: " << error << "\n\n" << zentrova::ExportCommand::usage();
        return zentrova::kExitUsage;
    }
    try {
        return zentrova::ExportCommand::run(*options);
    } catch (const std::exception& e) {
        std::cerr << "zentrova-export: " << e.what() << "\n";
        return zentrova::kExitWriteFailed;
    }
}
