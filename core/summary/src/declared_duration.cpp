/*
 * Gets an event's stated length from the record's detail, falling back to parsing its duration
 * field.
 */
#include "zentrova/declared_duration.h"

#include "zentrova/date_time.h"
#include "zentrova/text_util.h"

namespace zentrova {

std::optional<int64_t> declaredDuration(const EventRecord& record) {
    if (const RecordDetail* detail = record.detail()) {
        if (auto micros = detail->declaredDuration()) return micros;
    }
    const Value* value = record.find(keys::duration);
    // A missing or non-text field means no declared length, not zero.
    if (!value || !value->isText()) return std::nullopt;
    return parseIcsDuration(value->asText());
}

}  // namespace zentrova
