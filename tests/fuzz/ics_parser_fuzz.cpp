// libFuzzer entry for the iCalendar parser: any bytes must parse without a crash, a leak, undefined behaviour
// or an escaping exception (other than the deliberate refusal of records far larger than the text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zentrova/date_time.h"
#include "zentrova/ics_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zentrova;
    static const bool zonePinned = TimeZoneRules::setLocal("Europe/Berlin");
    (void)zonePinned;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto records = IcsParser().parse(text);
        // Read every value, so that a view into freed or foreign memory shows up under the sanitizers.
        size_t bytes = 0;
        for (const EventRecord& record : records) {
            for (const auto& entry : record) {
                bytes += entry.key().text().size();
                const Value& v = entry.value();
                for (char c : v.asText()) bytes += static_cast<unsigned char>(c);
                for (size_t i = 0; i < v.listSize(); ++i) bytes += v.listItem(i).size();
                if (v.isDateTime()) bytes += static_cast<size_t>(v.micros() & 1);
            }
        }
        if (bytes == SIZE_MAX) return 1;
    } catch (const IcsTooLargeError&) {
    }
    return 0;
}
