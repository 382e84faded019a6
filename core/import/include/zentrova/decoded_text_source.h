#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zentrova/byte_source.h"

namespace zentrova {

// How a file's bytes were read.
enum class SourceEncoding { Utf8, Utf16, Utf32, Windows1252 };

// Where a decoded text was repaired: how many characters became U+FFFD, and the offsets (in the decoded
// text) of the first few, for the lines an import report names (a line often holds several).
struct RepairLog {
    static constexpr size_t kReportedLines = 3;
    static constexpr size_t kKeptOffsets = 32;
    uint64_t characters = 0;
    std::vector<uint64_t> offsets;  // ascending, at most kKeptOffsets
};

// The encoding as an import reports it ("UTF-8", "Windows-1252 (not valid UTF-8)", ...); `repaired` when
// some bytes became U+FFFD.
std::string encodingText(SourceEncoding encoding, bool repaired);

// Whether a whole file that is not valid UTF-8 is in the legacy desktop encoding (Windows-1252): no byte
// of it is a control character in that encoding other than tab, CR and LF, and no run of its bytes is a
// well-formed UTF-8 character of two or more bytes (a file with some real UTF-8 is UTF-8 with damage, and
// a reader that has passed UTF-8 on cannot take it back). Shared by the readers of a file's parts, so that
// they decide alike; the file is scanned once, by whichever reader asks first.
class LegacyEncodingCheck {
public:
    explicit LegacyEncodingCheck(const ByteSource& file, uint64_t maxBytes = kMaxInputBytes)
        : _file(file), _maxBytes(maxBytes) {}
    // nullopt when the file can only be read front to back (a pipe). Throws FileReadError.
    std::optional<bool> isLegacy();
    // Whether isLegacy() can read the whole file.
    bool canScan() const { return _file.part(0, 0) != nullptr; }

private:
    const ByteSource& _file;
    uint64_t _maxBytes;
    std::once_flag _once;
    std::optional<bool> _legacy;
};

// A calendar file's bytes as UTF-8 text, piece by piece: a file that starts with a UTF-16 or UTF-32
// byte-order mark is converted (such files are small and read whole first); a file that is not valid UTF-8
// is read as Windows-1252 when LegacyEncodingCheck says so, and otherwise repaired on the way, each maximal
// ill-formed subsequence becoming U+FFFD, exactly as if the whole file had been repaired at once.
//
// The decision is taken at the first byte that is not ASCII: a well-formed UTF-8 character means UTF-8;
// an ill-formed one asks the check, or, when the file cannot be read again (a pipe), looks at what has
// been read so far, this piece included, and holds to its answer for the rest.
//
// A source that ends before the size it announced (a regular file cut while it was read) fails with
// kChangedWhileReadText instead of ending: the part read is no state the file was ever in. A file in a wider
// encoding is refused once it gives more than `maxBytes`.
class DecodedTextSource : public ByteSource {
public:
    // `check` decides for the whole file when `raw` is a part of it; by default `raw` is the whole file.
    explicit DecodedTextSource(ByteSource& raw, uint64_t maxBytes = kMaxInputBytes,
                               LegacyEncodingCheck* check = nullptr)
        : _raw(raw), _maxBytes(maxBytes), _ownCheck(raw, maxBytes), _check(check ? *check : _ownCheck) {}
    size_t read(char* data, size_t size) override;
    uint64_t sizeHint() const override { return _raw.sizeHint(); }
    // Whether some bytes read so far were not UTF-8 and were replaced.
    bool repaired() const { return _repaired; }
    // How the bytes read so far were read.
    SourceEncoding encoding() const { return _encoding; }
    // The repairs made so far; the offsets count from `base` (where this text starts in a larger one).
    const RepairLog& repairs() const { return _repairs; }
    void setOffsetBase(uint64_t base) { _offsetBase = base; }
    uint64_t bytesGiven() const { return _given; }

private:
    enum class Decision { Undecided, Utf8, Legacy };

    // Reads the first bytes and, when they are a wider encoding's mark, the whole file, converted.
    void _start();
    size_t _read(char* data, size_t size);
    size_t _readRaw(char* data, size_t size);
    size_t _servePending(char* data, size_t size);
    // The raw source's read, counted; at its end, checks the count against the announced size.
    size_t _next(char* data, size_t size);
    // Decides on meeting the first byte that is not ASCII, at `text`'s byte `at`.
    void _decide(std::string_view text, size_t at);
    // `text`, valid UTF-8 or not, as the decision reads it.
    std::string _decode(std::string_view text);
    // Notes the replacement characters of a repaired piece, which goes out from the current position.
    void _noteRepairs(std::string_view original, std::string_view decoded);

    ByteSource& _raw;
    uint64_t _maxBytes;
    LegacyEncodingCheck _ownCheck;
    LegacyEncodingCheck& _check;
    uint64_t _rawBytes = 0;
    bool _started = false;
    bool _ended = false;
    bool _repaired = false;
    Decision _decision = Decision::Undecided;
    bool _scannable = false;     // the check can read the whole file: no need to note controls on the way
    bool _controlsSeen = false;  // undecided, an ASCII control other than tab, CR or LF was passed on
    SourceEncoding _encoding = SourceEncoding::Utf8;
    std::string _pending;  // text to give out before reading on (a converted file, a repaired piece)
    size_t _pendingAt = 0;
    std::string _carry;   // the start of a character cut by the end of the last piece, unchecked yet
    uint64_t _given = 0;  // bytes of decoded text handed out
    uint64_t _offsetBase = 0;
    RepairLog _repairs;
};

}  // namespace zentrova
