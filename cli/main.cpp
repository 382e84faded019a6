/*
 * Parses the arguments, runs the export and returns its exit status; a usage error ends with
 * kExitUsage before the run starts.
 */
#include <iostream>
#include <new>

#include "export_command.h"

int main(int argc, char** argv) {
    std::string error;
    const auto options = zentrova::ExportCommand::parseArguments(argc, argv, error);
    if (!options) {
        std::cerr << "zentrova-export: " << error << "\nTry 'zentrova-export --help'.\n";
        return zentrova::kExitUsage;
    }
    // The bad_alloc handler stands first because that type derives from std::exception: the
    // general handler would otherwise take it.
    try {
        return zentrova::ExportCommand::run(*options);
    } catch (const std::bad_alloc&) {
        // "std::bad_alloc" says nothing to whoever runs the tool.
        std::cerr
            << "zentrova-export: not enough memory to finish; choose fewer calendars, a shorter time frame "
               "or, for a summary, a longer period\n";
        return zentrova::kExitWriteFailed;
    } catch (const std::exception& e) {
        std::cerr << "zentrova-export: " << e.what() << "\n";
        return zentrova::kExitWriteFailed;
    }
}
