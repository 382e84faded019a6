// libFuzzer entry for the iCalendar parser: any bytes must parse without a crash, a leak, undefined behaviour
// or an escaping exception (other than the deliberate refusal of records far larger than the text). Reading
// the same bytes in small pieces, decoded on the way, must give exactly the records of the whole text
// decoded at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/date_time.h"
#include "zentrova/decoded_text_source.h"
#include "zentrova/ics_parser.h"
#include "zentrova/text_util.h"

namespace {

using namespace zentrova;

class PieceSource : public ByteSource {
public:
    PieceSource(std::string_view text, size_t piece) : _text(text), _piece(piece) {}
    size_t read(char* data, size_t size) override {
        const size_t n = std::min({size, _piece, _text.size() - _pos});
        std::copy_n(_text.data() + _pos, n, data);
        _pos += n;
        return n;
    }

private:
    std::string_view _text;
    size_t _piece;
    size_t _pos = 0;
};

// Every value as text; reading each byte also shows a view into freed or foreign memory to the sanitizers.
std::optional<std::string> render(ByteSource* source, std::string text) {
    try {
        const auto records = source ? IcsParser().parse(*source) : IcsParser().parse(std::move(text));
        std::string out;
        for (const EventRecord& record : records) {
            for (const auto& entry : record) {
                out += entry.key().text();
                out += '=';
                appendTextForm(out, entry.value());
                out += '\n';
            }
            out += "--\n";
        }
        return out;
    } catch (const IcsTooLargeError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool zonePinned = TimeZoneRules::setLocal("Europe/Berlin");
    (void)zonePinned;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string decoded(bytes);
    decodeUnicodeWithByteOrderMark(decoded);
    if (!isValidUtf8(decoded)) decoded = sanitizeUtf8(decoded);
    const std::optional<std::string> whole = render(nullptr, decoded);

    PieceSource raw(bytes, 1 + (size == 0 ? 0 : data[size / 2] % 13));
    DecodedTextSource text(raw);
    const std::optional<std::string> pieces = render(&text, {});
    if (whole != pieces) std::abort();  // reading in pieces changed the records
    return 0;
}
