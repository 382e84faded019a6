#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::bench {

// Writes realistic calendars for the benchmarks: the same seed and size always give the same bytes. Three
// flavours mimic the exports people actually feed the program: a web calendar's export, a desktop mail
// client's (Windows zone names, vendor properties) and a desktop calendar's (vendor alarm and location
// properties). Every flavour uses CRLF line ends and folds lines at 75 octets.
class IcsGenerator {
public:
    enum class Style { Google, Outlook, Apple };

    struct Options {
        Style style = Style::Google;
        size_t events = 1000;
        uint64_t seed = 20240315;
    };

    explicit IcsGenerator(Options options) : _options(options) {}

    // Streams the calendar to a file; false (and `error`) when the file cannot be written.
    bool writeFile(const std::string& path, std::string& error) const;
    // The whole calendar as one text (for small sizes and tests).
    std::string generate() const;

    static std::optional<Style> styleFromName(std::string_view name);
    static std::string_view styleName(Style style);
    // "1k", "10k", "100k", "1M", "2500": the number of events, or nullopt.
    static std::optional<size_t> parseCount(std::string_view text);
    // "1k" for 1000, "1M" for 1000000, else the decimal number.
    static std::string countLabel(size_t count);

private:
    template <class Sink>
    void _write(Sink& sink) const;

    Options _options;
};

}  // namespace zentrova::bench
