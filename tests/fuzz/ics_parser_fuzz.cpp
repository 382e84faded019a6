// libFuzzer entry for the iCalendar parser: any bytes must parse without a crash, a leak, undefined behaviour
// or an escaping exception (other than the deliberate refusal of records far larger than the text). Reading
// the same bytes in small pieces, decoded on the way, must give exactly the records of the whole text
// decoded at once, and so must reading them in two halves at once wherever the parser may.
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zentrova/date_time.h"
#include "zentrova/decoded_text_source.h"
#include "zentrova/ics_parser.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_arena.h"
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
    // Read again by position, as a regular file is: the decision on the encoding sees the whole text.
    std::unique_ptr<ByteSource> part(uint64_t offset, uint64_t size) const override {
        return TextViewSource(_text).part(offset, size);
    }

private:
    std::string_view _text;
    size_t _piece;
    size_t _pos = 0;
};

// Every value as text; reading each byte also shows a view into freed or foreign memory to the sanitizers.
std::string render(const std::vector<EventRecord>& records) {
    std::string out;
    for (const EventRecord& record : records) {
        for (const auto& entry : record) {
            out += entry.key().text();
            out += '=';
            appendTextForm(out, entry.value());
            out += '\n';
        }
        // What expanding a series starts from: its first occurrence in the zones of the whole file.
        if (RecurrenceExpander::isSeries(record)) {
            const auto series = RecurrenceExpander::expand(
                record, utcMicrosFromCivil({1990, 1, 1, 0, 0, 0, 0}),
                utcMicrosFromCivil({2040, 1, 1, 0, 0, 0, 0}), {}, std::make_shared<TextArena>());
            out += "occurrences=" + std::to_string(series.occurrences.size());
            if (!series.occurrences.empty())
                appendTextForm(out += ' ', *GridRow(&series.occurrences.front()).find(keys::dtstart));
            out += '\n';
        }
        out += "--\n";
    }
    return out;
}

std::optional<std::string> render(ByteSource* source, std::string text) {
    try {
        return render(source ? IcsParser().parse(*source) : IcsParser().parse(std::move(text)));
    } catch (const IcsTooLargeError&) {
        return std::nullopt;
    }
}

// Whether bytes without a mark that are not UTF-8 are read as Windows-1252, said another way than the
// reader says it: no control other than tab, CR and LF (the five bytes Windows-1252 leaves undefined are
// C1 controls), and no character of the bytes that UTF-8 repair keeps but U+FFFD, itself not in the bytes.
bool readsAsLegacy(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F || b == 0x81 || b == 0x8D ||
            b == 0x8F || b == 0x90 || b == 0x9D)
            return false;
    }
    if (bytes.find("\xEF\xBF\xBD") != std::string_view::npos) return false;
    const std::string repaired = sanitizeUtf8(bytes);
    for (size_t i = 0; i < repaired.size(); ++i) {
        if (static_cast<unsigned char>(repaired[i]) < 0x80) continue;
        if (repaired.compare(i, 3, "\xEF\xBF\xBD") != 0) return false;
        i += 2;
    }
    return true;
}

std::string fromWindows1252(std::string_view bytes) {
    std::string out(bytes.size() * 3 + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert("UTF-8", "windows-1252", out.data(), static_cast<int32_t>(out.size()),
                                        bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

// The raw bytes as a file is parsed, in halves (`splitBytes` 0) or front to back.
std::optional<std::string> renderFile(std::string_view bytes, uint64_t splitBytes, bool& repaired,
                                      SourceEncoding& encoding) {
    TextViewSource file(bytes);
    IcsParser::FileReport report;
    try {
        std::optional<std::string> out = render(IcsParser(splitBytes).parseFile(file, report));
        repaired = report.repaired;
        encoding = report.encoding;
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
    if (!decodeUnicodeWithByteOrderMark(decoded) && !isValidUtf8(decoded) && readsAsLegacy(decoded))
        decoded = fromWindows1252(decoded);
    if (!isValidUtf8(decoded)) decoded = sanitizeUtf8(decoded);
    const std::optional<std::string> whole = render(nullptr, decoded);

    PieceSource raw(bytes, 1 + (size == 0 ? 0 : data[size / 2] % 13));
    DecodedTextSource text(raw);
    const std::optional<std::string> pieces = render(&text, {});
    if (whole != pieces) std::abort();  // reading in pieces changed the records

    bool repairedFrontToBack = false;
    bool repairedInHalves = false;
    SourceEncoding frontToBack = SourceEncoding::Utf8;
    SourceEncoding inHalves = SourceEncoding::Utf8;
    if (renderFile(bytes, UINT64_MAX, repairedFrontToBack, frontToBack) !=
            renderFile(bytes, 0, repairedInHalves, inHalves) ||
        repairedFrontToBack != repairedInHalves || frontToBack != inHalves)
        std::abort();  // reading in halves changed the records or how they were decoded
    return 0;
}
