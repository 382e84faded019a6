// A file read in two halves on two threads, cut where an event begins, when the second half needs nothing
// of the first but what precedes the first event; otherwise front to back.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ics_parse_context.h"
#include "zentrova/byte_source.h"
#include "zentrova/decoded_text_source.h"
#include "zentrova/ics_parser.h"
#include "zentrova/text_util.h"

namespace zentrova {

using namespace ics;

struct IcsParser::Halves {
    uint64_t size;        // the file's size at open
    uint64_t firstEvent;  // where the first event's line begins: what precedes it, both halves read
    uint64_t second;      // where the second half begins, on a line that begins an event
};

namespace {

// A part of the file that must give all the bytes asked for: one that ends early was cut while it was read.
class ExpectedPart : public ByteSource {
public:
    ExpectedPart(const ByteSource& file, uint64_t offset, uint64_t size)
        : _part(file.part(offset, size)), _size(size) {
        if (!_part) throw HalvesAbandoned();
    }
    size_t read(char* data, size_t size) override {
        const size_t n = _part->read(data, static_cast<size_t>(std::min<uint64_t>(size, _size - _done)));
        if (n == 0 && size > 0 && _done < _size) throw FileReadError(kChangedWhileReadText);
        _done += n;
        return n;
    }
    uint64_t sizeHint() const override { return _size; }

private:
    std::unique_ptr<ByteSource> _part;
    uint64_t _size;
    uint64_t _done = 0;
};

// One text after another (the part before a file's first event, then its second half).
// The second's repairs are placed after the first's text.
class JoinedSource : public ByteSource {
public:
    JoinedSource(DecodedTextSource& first, DecodedTextSource& second) : _first(first), _second(second) {}
    size_t read(char* data, size_t size) override {
        if (!_firstDone) {
            if (const size_t n = _first.read(data, size)) return n;
            _firstDone = true;
            _second.setOffsetBase(_first.bytesGiven());
        }
        return _second.read(data, size);
    }
    uint64_t sizeHint() const override { return _first.sizeHint() + _second.sizeHint(); }

private:
    DecodedTextSource& _first;
    DecodedTextSource& _second;
    bool _firstDone = false;
};

size_t readFully(ByteSource& source, char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        const size_t n = source.read(data + got, size - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

// The first line in [from, until) of the file's bytes that begins "BEGIN:VEVENT" (any case), or kNoOffset.
// Such a line begins an event wherever it is: the parser treats any line that starts so as an event's start.
uint64_t findEventLine(const ByteSource& file, uint64_t from, uint64_t until) {
    constexpr std::string_view kLine = "BEGIN:VEVENT";
    constexpr size_t kChunk = 64 * 1024;
    const auto matchesAt = [&](const char* p) {
        return asciiIEquals(std::string_view(p, kLine.size()), kLine);
    };
    // The byte before `from` tells whether a line begins there.
    uint64_t at = from == 0 ? 0 : from - 1;
    std::string chunk(kChunk, '\0');
    while (at < until) {
        const std::unique_ptr<ByteSource> part = file.part(at, kChunk);
        if (!part) return kNoOffset;
        const size_t n = readFully(*part, chunk.data(), kChunk);
        if (at == 0 && n >= kLine.size() && matchesAt(chunk.data())) return 0;
        if (n < kLine.size() + 1) return kNoOffset;
        for (size_t i = 0; i + kLine.size() < n; ++i) {
            const char c = chunk[i];
            if ((c == '\n' || c == '\r') && matchesAt(chunk.data() + i + 1)) {
                const uint64_t line = at + i + 1;
                return line < until ? line : kNoOffset;
            }
        }
        if (n < kChunk) return kNoOffset;
        at += n - kLine.size();
    }
    return kNoOffset;
}

bool startsWithByteOrderMark(const ByteSource& file) {
    const std::unique_ptr<ByteSource> part = file.part(0, 4);
    if (!part) return true;
    char head[4] = {};
    const std::string_view text(head, readFully(*part, head, sizeof head));
    for (const std::string_view mark : {std::string_view("\xEF\xBB\xBF"), std::string_view("\xFF\xFE"),
                                        std::string_view("\xFE\xFF"), std::string_view("\0\0\xFE\xFF", 4)}) {
        if (text.starts_with(mark)) return true;
    }
    return false;
}

}  // namespace

std::optional<IcsParser::Halves> IcsParser::_findHalves(const ByteSource& file) {
    // A file in a wider encoding is converted whole; a UTF-8 mark would be part of the first line only.
    if (startsWithByteOrderMark(file)) return std::nullopt;
    const uint64_t size = file.sizeHint();
    const uint64_t middle = size / 2;
    const uint64_t firstEvent = findEventLine(file, 0, middle);
    if (firstEvent == kNoOffset) return std::nullopt;
    const uint64_t second = findEventLine(file, middle, size);
    if (second == kNoOffset || second <= firstEvent) return std::nullopt;
    return Halves{size, firstEvent, second};
}

bool IcsParser::_parseHalves(ByteSource& file, const Halves& halves, std::vector<EventRecord>& records,
                             FileReport& report) const {
    // Both halves get the whole file's allowance; together they must stay within it.
    const uint64_t allowance = kEntryAllowance + kEntriesPerInputByte * halves.size;
    std::atomic<bool> abandoned{false};

    // The second half starts from what precedes the first event: the calendar's properties and zones, as the
    // first half leaves them when it changes nothing of them after its first event (checked as it goes).
    // The halves decide alike whether the file is in the legacy encoding.
    LegacyEncodingCheck legacyCheck(file, halves.size);
    ParseContext second;
    uint64_t secondRepairs = 0;
    bool secondRepaired = false;
    bool secondLegacy = false;
    bool secondFailed = false;
    const auto readSecond = [&] {
        try {
            ExpectedPart head(file, 0, halves.firstEvent);
            ExpectedPart rest(file, halves.second, halves.size - halves.second);
            DecodedTextSource headText(head, kMaxInputBytes, &legacyCheck);
            DecodedTextSource restText(rest, kMaxInputBytes, &legacyCheck);
            JoinedSource text(headText, restText);
            second.start(text.sizeHint(), allowance);
            second.abandoned = &abandoned;
            // The part before the first event is the first half's too, which counts its repairs.
            second.repairs = &restText.repairs();
            _walk(second, {}, &text, text.sizeHint(), UINT64_MAX);
            secondRepairs = restText.repairs().characters;
            secondRepaired = headText.repaired() || restText.repaired();
            secondLegacy = headText.encoding() == SourceEncoding::Windows1252 ||
                           restText.encoding() == SourceEncoding::Windows1252;
            // A file that grew after it was opened is read to its new end, front to back.
            const std::unique_ptr<ByteSource> after = file.part(halves.size, 1);
            char byte;
            if (!after || after->read(&byte, 1) != 0) throw HalvesAbandoned();
        } catch (...) {
            secondFailed = true;
            abandoned.store(true, std::memory_order_relaxed);
        }
    };
    std::thread worker;
    try {
        worker = std::thread(readSecond);
    } catch (const std::system_error&) {
        return false;
    }

    ParseContext first;
    uint64_t firstRepairs = 0;
    bool firstRepaired = false;
    bool firstLegacy = false;
    bool firstFailed = false;
    try {
        ExpectedPart part(file, 0, halves.second);
        DecodedTextSource text(part, kMaxInputBytes, &legacyCheck);
        // Room for the records of both halves, which end up in this one's list.
        first.start(halves.size, allowance);
        first.keepsCalendar = true;
        first.abandoned = &abandoned;
        first.repairs = &text.repairs();
        _walk(first, {}, &text, halves.second, UINT64_MAX);
        firstRepairs = text.repairs().characters;
        firstRepaired = text.repaired();
        firstLegacy = text.encoding() == SourceEncoding::Windows1252;
    } catch (...) {
        firstFailed = true;
        abandoned.store(true, std::memory_order_relaxed);
    }
    worker.join();
    // Read errors, records too large and the like are reported as the front-to-back read meets them.
    if (firstFailed || secondFailed) return false;
    if (first.firstEventAt != halves.firstEvent || second.firstEventAt != halves.firstEvent) return false;
    if ((allowance - first.entriesLeft) + (allowance - second.entriesLeft) > allowance) return false;
    size_t names = second.slotByKey.size();
    for (const auto& [key, slot] : first.slotByKey) names += second.slotByKey.count(key) == 0 ? 1 : 0;
    if (names > kMaxPropertyNames) return false;
    // Which names each half left out depends on where it began: read front to back instead.
    if (first.droppedProperties || second.droppedProperties) return false;

    // The second half's context knows every zone of the file; the first half's records go before its own.
    const size_t firstCount = first.records.size();
    for (auto& time : second.unresolved) time.record += firstCount;
    for (auto& series : second.series) series.record += firstCount;
    second.unresolved.insert(second.unresolved.begin(), first.unresolved.begin(), first.unresolved.end());
    second.series.insert(second.series.begin(), std::make_move_iterator(first.series.begin()),
                         std::make_move_iterator(first.series.end()));
    first.records.reserve(firstCount + second.records.size());
    std::move(second.records.begin(), second.records.end(), std::back_inserter(first.records));
    second.records = std::move(first.records);

    // The counts: both read the part before the first event, which the first counts. The second half's
    // lines are numbered from its first event on, which is the first half's last line plus one.
    for (uint64_t& line : second.repairedLines) line = line - second.firstEventLine + first.lineBreaks + 1;
    second.repairedLines.insert(second.repairedLines.begin(), first.repairedLines.begin(),
                                first.repairedLines.end());
    second.repairedLines.erase(std::unique(second.repairedLines.begin(), second.repairedLines.end()),
                               second.repairedLines.end());
    if (second.repairedLines.size() > RepairLog::kReportedLines)
        second.repairedLines.resize(RepairLog::kReportedLines);
    first.tally.strayEndLines += second.tally.strayEndLines - second.tallyAtFirstEvent.strayEndLines;
    first.tally.linesWithoutName += second.tally.linesWithoutName - second.tallyAtFirstEvent.linesWithoutName;
    for (const auto& [type, count] : second.tally.setAside) {
        uint64_t before = 0;
        for (const auto& [earlierType, earlier] : second.tallyAtFirstEvent.setAside)
            before += earlierType == type ? earlier : 0;
        if (count > before) first.countComponent(type, count - before);
    }
    second.tally = std::move(first.tally);
    std::vector<std::string> order = first.zoneUseOrder;
    for (const std::string& name : second.zoneUseOrder) {
        const auto known = first.zoneUses.find(name);
        if (known == first.zoneUses.end() || known->second.events == 0) order.push_back(name);
    }
    for (const auto& [name, use] : first.zoneUses) second.zoneUses[name].events += use.events;
    second.zoneUseOrder = std::move(order);

    _finish(second);
    records = std::move(second.records);
    _report(second, report);
    report.repairedCharacters = firstRepairs + secondRepairs;
    report.repaired = firstRepaired || secondRepaired;
    report.encoding = firstLegacy || secondLegacy ? SourceEncoding::Windows1252 : SourceEncoding::Utf8;
    return true;
}

std::vector<EventRecord> IcsParser::parseFile(ByteSource& file, FileReport& report, uint64_t maxBytes) const {
    report = {};
    const uint64_t size = file.sizeHint();
    if (size >= _splitBytes && size > 0 && size <= maxBytes) {
        std::optional<Halves> halves;
        try {
            halves = _findHalves(file);
        } catch (const FileReadError&) {
            // Read front to back, which reports it.
        }
        std::vector<EventRecord> records;
        if (halves && _parseHalves(file, *halves, records, report)) {
            report.inParts = true;
            return records;
        }
    }
    DecodedTextSource text(file, maxBytes);
    try {
        std::vector<EventRecord> records =
            _parse(std::string(), &text, text.sizeHint(), maxBytes, &report, &text.repairs());
        report.repaired = text.repaired();
        report.encoding = text.encoding();
        report.repairedCharacters = text.repairs().characters;
        return records;
    } catch (...) {
        report.repaired = text.repaired();
        report.encoding = text.encoding();
        throw;
    }
}

}  // namespace zentrova
