// The walk over a text's lines: reading it a window at a time, unfolding continued lines and handing each
// logical line to the part of the parser it belongs to.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ics_line_scan.h"
#include "ics_parse_context.h"
#include "zentrova/byte_source.h"
#include "zentrova/ics_parser.h"

namespace zentrova {

using namespace ics;

namespace {

// How much of a file is read at a time: small enough to stay in the processor's cache while its lines are
// handled, large enough that the reads cost little.
constexpr size_t kWindowSize = 256 * 1024;

}  // namespace

void IcsParser::_walk(ParseContext& context, std::string window, ByteSource* source, uint64_t sizeHint,
                      uint64_t maxBytes) const {
    // The window holds the text from the first byte a line still needs (the current line, the pending lines
    // of an open event) to the last byte read. Complete lines are handled in place; a line that the window
    // cuts is finished after the next read, for which the window moves its kept bytes to its front and grows
    // only when they fill it (one event larger than the window). A whole text is the window itself; a
    // source's bytes go into a block that grows with realloc, which (with glibc) remaps a large block instead
    // of copying it, so that growing does not hold the old block and the new one at once.
    bool ended = source == nullptr;
    std::unique_ptr<char, decltype(&std::free)> block(nullptr, &std::free);
    char* data = window.data();
    size_t capacity = window.size();
    size_t end = window.size();
    if (!ended) {
        capacity = kWindowSize;
        block.reset(static_cast<char*>(std::malloc(capacity)));
        if (!block) throw std::bad_alloc();
        data = block.get();
    }
    // A text of more bytes than the cap is refused, and one byte past it tells the two apart: the window
    // never holds more than that, however long a line runs.
    const uint64_t limit = std::min<uint64_t>(maxBytes, UINT64_MAX - 1) + 1;
    uint64_t discarded = 0;  // bytes of the text before the window's first
    const auto updateBounds = [&] {
        context.windowBegin = data;
        context.windowEnd = data + capacity;
    };
    updateBounds();
    size_t pos = 0;   // the next physical line
    size_t scan = 0;  // where the search for its end goes on: the bytes from `pos` to here hold no line break
    bool haveLine = false;
    size_t lineStart = 0;
    size_t lineEnd = 0;  // continuations are moved down to here, so a logical line stays contiguous
    // Line numbers, for the repairs a report names: the line breaks passed, those before the logical line
    // being read, and where the next repaired character is in the text.
    uint64_t lineBreaks = 0;
    uint64_t lineStartBreaks = 0;
    uint64_t repairAt = kNoOffset;
    // Reads more of the text; false at its end.
    const auto refill = [&]() -> bool {
        if (context.abandoned && context.abandoned->load(std::memory_order_relaxed)) throw HalvesAbandoned();
        size_t keepFrom = haveLine ? lineStart : pos;
        if (!context.pendingLines.empty()) {
            keepFrom =
                std::min(keepFrom, static_cast<size_t>(context.pendingLines.front().text.data() - data));
        }
        const auto oldKept = reinterpret_cast<uintptr_t>(data + keepFrom);
        if (keepFrom > 0) {
            std::memmove(data, data + keepFrom, end - keepFrom);
            end -= keepFrom;
            pos -= keepFrom;
            scan -= keepFrom;
            lineStart -= haveLine ? keepFrom : 0;
            lineEnd -= haveLine ? keepFrom : 0;
            discarded += keepFrom;
        }
        // Kept bytes that fill half the window would leave too little room for the reads.
        if (end > capacity / 2) {
            const auto grown = static_cast<size_t>(
                std::min<uint64_t>(uint64_t{capacity} * 2, std::max<uint64_t>(capacity, limit - discarded)));
            if (grown > capacity) {
                char* moved = static_cast<char*>(std::realloc(block.get(), grown));
                if (!moved) throw std::bad_alloc();
                static_cast<void>(block.release());
                block.reset(moved);
                data = moved;
                capacity = grown;
            }
        }
        for (auto& line : context.pendingLines) {
            const uintptr_t offset = reinterpret_cast<uintptr_t>(line.text.data()) - oldKept;
            line.text = std::string_view(data + offset, line.text.size());
        }
        updateBounds();
        const auto room = static_cast<size_t>(std::min<uint64_t>(capacity - end, limit - discarded - end));
        const size_t n = source->read(data + end, room);
        if (context.repairs && context.repairsSeen < context.repairs->offsets.size())
            repairAt = context.repairs->offsets[context.repairsSeen];
        if (sizeHint == 0) context.entriesLeft += kEntriesPerInputByte * n;
        end += n;
        if (discarded + end >= limit) throw FileReadError(inputTooLargeText(maxBytes));
        return n > 0;
    };

    bool inCalendar = false;
    bool inEvent = false;
    const auto calendarChanges = [&] {
        if (!context.keepsCalendar || context.firstEventAt == kNoOffset) return;
        context.abandoned->store(true, std::memory_order_relaxed);
        throw HalvesAbandoned();
    };
    const auto onLine = [&](std::string_view line) {
        const std::string_view t = trimmed(line);
        // Only BEGIN and END lines can be keywords; most lines are properties and skip these comparisons.
        bool begins = false;
        const char lead = t.empty() ? '\0' : static_cast<char>(t.front() | 0x20);
        if (lead == 'b' || lead == 'e') {
            if (isKeyword(t, "BEGIN:VCALENDAR")) {
                calendarChanges();
                inCalendar = true;
                return;
            }
            if (isKeyword(t, "END:VCALENDAR")) {
                calendarChanges();
                inCalendar = false;
                _closeComponents(context);  // tolerant: a component left open ends with its calendar
                return;
            }
            begins = startsWithKeyword(t, "BEGIN:");
            if (begins && startsWithKeyword(t, "BEGIN:VEVENT")) {
                if (context.firstEventAt == kNoOffset) {
                    context.firstEventAt = discarded + static_cast<uint64_t>(line.data() - data);
                    context.firstEventLine = lineStartBreaks + 1;
                    context.tallyAtFirstEvent = context.tally;
                }
                _closeComponents(context);
                context.pendingLines.clear();
                context.nested.clear();
                inEvent = true;
                return;
            }
            if (isKeyword(t, "END:VEVENT")) {
                if (!inEvent) {
                    ++context.tally.strayEndLines;
                    return;  // closes nothing: no record from the calendar's properties alone
                }
                context.consumed = discarded + static_cast<uint64_t>(t.data() + t.size() - data);
                _buildRecord(context);
                context.pendingLines.clear();
                context.nested.clear();
                inEvent = false;
                return;
            }
        }
        if (inEvent) {
            if (begins || !context.nested.empty()) {
                _nestedComponentLine(t, begins, context);
            } else {
                if (lead == 'e' && startsWithKeyword(t, "END:")) ++context.tally.strayEndLines;
                context.pendingLines.push_back({t, false});
            }
            return;
        }
        calendarChanges();
        if (begins || !context.components.empty()) {
            _calendarComponentLine(t, begins, inCalendar, context);
            return;
        }
        if (lead == 'e' && startsWithKeyword(t, "END:")) {
            ++context.tally.strayEndLines;
            return;
        }
        if (inCalendar) _parseTopLevelProperty(t, context);
    };

    // CR LF, LF and a lone CR each end a line, so a file may mix them. A CR LF that a read cuts in two ends
    // a line and then an empty one, which is skipped like any empty line, without ending a fold.
    while (true) {
        char* text = data;
        const char* lineBreak = findLineBreak(text + scan, text + end);
        if (!lineBreak && !ended) {
            scan = end;
            if (!refill()) ended = true;
            continue;
        }
        if (pos == end) break;
        const size_t pieceEnd = lineBreak ? static_cast<size_t>(lineBreak - text) : end;
        size_t next = lineBreak ? pieceEnd + 1 : end;
        if (lineBreak && *lineBreak == '\r' && next < end && text[next] == '\n') ++next;
        scan = next;
        while (repairAt < discarded + pieceEnd) {
            if (context.repairedLines.empty() || context.repairedLines.back() != lineBreaks + 1)
                context.repairedLines.push_back(lineBreaks + 1);
            ++context.repairsSeen;
            repairAt = context.repairsSeen < context.repairs->offsets.size()
                           ? context.repairs->offsets[context.repairsSeen]
                           : kNoOffset;
        }
        if (pieceEnd == pos) {
            // A blank line, or the LF of a CR LF that a read cut in two, which ends no line of its own (the
            // CR stays in the window with the line it ended).
            if (lineBreak && !(*lineBreak == '\n' && pos > 0 && text[pos - 1] == '\r')) ++lineBreaks;
            pos = next;
            continue;
        }
        const char first = text[pos];
        if ((first == ' ' || first == '\t') && haveLine) {
            // Only the one blank that marks the fold goes: producers fold wherever the text is, also right
            // before a space that belongs to it.
            const size_t restSize = pieceEnd - pos - 1;
            std::memmove(text + lineEnd, text + pos + 1, restSize);
            lineEnd += restSize;
        } else {
            if (haveLine) onLine(std::string_view(text + lineStart, lineEnd - lineStart));
            haveLine = true;
            lineStart = pos;
            lineEnd = pieceEnd;
            lineStartBreaks = lineBreaks;
        }
        if (lineBreak) ++lineBreaks;
        pos = next;
    }
    if (haveLine) onLine(std::string_view(data + lineStart, lineEnd - lineStart));
    context.lineBreaks = lineBreaks;
    context.endedInEvent = inEvent;
    context.endedInCalendar = inCalendar;
    _closeComponents(context);
}

}  // namespace zentrova
