/*
 * Compares field values and turns them into text. Each function branches on the kind of value, and
 * calendarNameOf() builds on textForm() for values that are not text.
 */
#include "zentrova/value.h"

#include "zentrova/date_time.h"
#include "zentrova/text_util.h"

namespace zentrova {

bool Value::operator==(const Value& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::None:
            return true;
        case Kind::Text:
            return asText() == other.asText();
        case Kind::DateTime:
        case Kind::Flag:
            // Both kinds are fully described by the payload, whereas text and lists are compared
            // by content.
            return _payload == other._payload;
        case Kind::List:
            if (listSize() != other.listSize()) return false;
            for (size_t i = 0; i < listSize(); ++i) {
                if (listItem(i) != other.listItem(i)) return false;
            }
            return true;
    }
    return false;
}

// Appends without clearing out, so callers can build a line from several values. List items are
// joined unescaped: an item "a, b" reads like two items.
void appendTextForm(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None:
            return;
        case Value::Kind::Text:
            out.append(value.asText());
            return;
        case Value::Kind::Flag:
            out.append(value.flagValue() ? "true" : "false");
            return;
        case Value::Kind::List:
            out.push_back('[');
            for (size_t i = 0; i < value.listSize(); ++i) {
                if (i) out.append(", ");
                out.append(value.listItem(i));
            }
            out.push_back(']');
            return;
        case Value::Kind::DateTime: {
            // Local time, so the same instant reads differently under another time zone setting.
            const CivilDateTime c = toLocalCivil(value.micros());
            appendPadded(out, c.year, 4);
            out.push_back('-');
            appendPadded(out, c.month, 2);
            out.push_back('-');
            appendPadded(out, c.day, 2);
            out.push_back(' ');
            appendPadded(out, c.hour, 2);
            out.push_back(':');
            appendPadded(out, c.minute, 2);
            out.push_back(':');
            appendPadded(out, c.second, 2);
            out.push_back('.');
            appendPadded(out, c.microsecond / 1000, 3);
            // Microseconds appear only when they are not zero: 120000 gives ".120" and 120005
            // gives ".120005".
            if (c.microsecond % 1000 != 0) appendPadded(out, c.microsecond % 1000, 3);
            return;
        }
    }
}

std::string textForm(const Value& value) {
    std::string out;
    appendTextForm(out, value);
    return out;
}

// A missing value and one of only blanks both give an empty name.
std::string calendarNameOf(const Value* value) {
    if (!value) return {};
    if (value->isText()) return std::string(trim(value->asText()));
    return std::string(trim(textForm(*value)));
}

}  // namespace zentrova
