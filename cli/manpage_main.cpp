// Writes zentrova-export's manual page at build time, from the option list its --help is made of.
#include <fstream>
#include <iostream>

#include "export_command.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zentrova-export-manpage OUTPUT.1\n";
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << zentrova::ExportCommand::manPage();
    out.close();
    return out ? 0 : 1;
}
