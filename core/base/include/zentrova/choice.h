#pragma once

#include <string_view>

namespace zentrova {

// One choice of a setting, as its tables list them: the text the user reads (choosers, column headers, a
// chart's axes), the word the command line takes (in any case), and what follows that word in --help.
template <class Value>
struct Choice {
    Value value;
    std::string_view label;
    std::string_view cliName;
    std::string_view cliNote = {};
};

}  // namespace zentrova
