// zentrova-gen-ics: writes a deterministic, realistic calendar for benchmarks and comparisons.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ics_generator.h"

using zentrova::bench::IcsGenerator;

namespace {
// Returns the exit code 2 for a bad command line, so that callers can write "return usage()". The
// help option prints the same text but exits with 0.
int usage() {
    std::fprintf(stderr,
                 "usage: zentrova-gen-ics [--style google|outlook|apple] [--events N] [--seed N] OUTPUT.ics\n"
                 "  N may end in k or M: 1k, 10k, 100k, 1M (default 1k); the default seed is %llu.\n",
                 static_cast<unsigned long long>(IcsGenerator::Options{}.seed));
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    IcsGenerator::Options options;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option in last place has no value. It then matches none of the option branches and,
        // as it starts with a dash, ends in usage().
        const bool hasValue = i + 1 < argc;
        if (arg == "--style" && hasValue) {
            // The increment consumes the value, so the loop does not take it for the output path.
            auto style = IcsGenerator::styleFromName(argv[++i]);
            if (!style) return usage();
            options.style = *style;
        } else if (arg == "--events" && hasValue) {
            auto n = IcsGenerator::parseCount(argv[++i]);
            if (!n) return usage();
            options.events = *n;
        } else if (arg == "--seed" && hasValue) {
            // The seed goes through the same parser as the event count, so it is written by the
            // same rules.
            auto n = IcsGenerator::parseCount(argv[++i]);
            if (!n) return usage();
            options.seed = *n;
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            return usage();
        }
    }
    // Options alone are not enough: an output path is required. A second path is refused in the
    // loop above, because output is already set.
    if (output.empty()) return usage();
    std::string error;
    if (!IcsGenerator(options).writeFile(output, error)) {
        std::fprintf(stderr, "zentrova-gen-ics: %s\n", error.c_str());
        // Exit code 1 means that writing failed, which lets scripts tell it from a wrong command
        // line.
        return 1;
    }
    return 0;
}
