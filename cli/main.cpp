#include <iostream>

#include "export_command.h"

int main(int argc, char** argv) {
    std::string error;
    const auto options = zentrova::ExportCommand::parseArguments(argc, argv, error);
    if (!options) {
        std::cerr << "zentrova-export: " << error << "\nTry 'zentrova-export --help'.\n";
        return zentrova::kExitUsage;
    }
    try {
        return zentrova::ExportCommand::run(*options);
    } catch (const std::exception& e) {
        std::cerr << "zentrova-export: " << e.what() << "\n";
        return zentrova::kExitWriteFailed;
    }
}
