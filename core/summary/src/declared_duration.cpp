#include "zentrova/declared_duration.h"

#include "zentrova/date_time.h"
#include "zentrova/text_util.h"

namespace zentrova {

std::optional<int64_t> parseIcsDuration(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || (text[0] != 'P' && text[0] != 'p')) return std::nullopt;
    text.remove_prefix(1);
    bool inTime = false;
    bool any = false;
    int64_t seconds = 0;
    while (!text.empty()) {
        if (text[0] == 'T' || text[0] == 't') {
            if (inTime) return std::nullopt;
            inTime = true;
            text.remove_prefix(1);
            continue;
        }
        int64_t n = 0;
        size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            if (n > 1'000'000'000) return std::nullopt;  // beyond any calendar
            n = n * 10 + (text[digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits == text.size()) return std::nullopt;
        const char unit = static_cast<char>(text[digits] & ~0x20);
        int64_t scale = 0;
        if (!inTime && unit == 'W') scale = 7 * 86'400;
        if (!inTime && unit == 'D') scale = 86'400;
        if (inTime && unit == 'H') scale = 3'600;
        if (inTime && unit == 'M') scale = 60;
        if (inTime && unit == 'S') scale = 1;
        if (scale == 0) return std::nullopt;
        seconds += n * scale;
        any = true;
        text.remove_prefix(digits + 1);
    }
    if (!any) return std::nullopt;
    const int64_t micros = seconds * kMicrosPerSecond;
    return negative ? -micros : micros;
}

std::optional<int64_t> declaredDuration(const EventRecord& record) {
    if (const RecordDetail* detail = record.detail()) {
        if (auto micros = detail->declaredDuration()) return micros;
    }
    const Value* value = record.find(keys::duration);
    if (!value || !value->isText()) return std::nullopt;
    return parseIcsDuration(value->asText());
}

}  // namespace zentrova
