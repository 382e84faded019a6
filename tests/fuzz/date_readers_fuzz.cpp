// libFuzzer entry for the date readers: a DTSTART with a TZID read by the parser (IANA, Windows and
// file-defined zones, wall-clock arithmetic), and the workbook's date recognition. Input: the zone name, a
// line feed, then the value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zentrova/cell_dates.h"
#include "zentrova/date_time.h"
#include "zentrova/ics_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zentrova;
    static const bool zonePinned = TimeZoneRules::setLocal("Europe/Berlin");
    (void)zonePinned;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    const std::string_view zone =
        split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    const std::string_view value = split == std::string_view::npos ? input : input.substr(split + 1);
    if (zone.find_first_of("\r\n") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos)
        return 0;  // one property line each, or the parser would read other lines

    const std::string text = "BEGIN:VEVENT\nDTSTART;TZID=" + std::string(zone) + ":" + std::string(value) +
                             "\nDTEND:" + std::string(value) + "\nEND:VEVENT\n";
    const auto records = IcsParser().parse(text);
    if (records.size() != 1) __builtin_trap();

    if (const auto date = readCellDate(value)) {
        if (date->month < 1 || date->month > 12 || date->day < 1 || date->day > 31) __builtin_trap();
        (void)iso8601Minutes(*date);
    }
    (void)workbookCell(value);
    return 0;
}
