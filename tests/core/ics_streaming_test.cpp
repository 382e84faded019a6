// Reading a calendar piece by piece must give what reading it whole gives: every value copied out of the
// window before the window moves on, every line cut by a read finished after the next one, and invalid or
// wider-encoded text decoded as if the file had been decoded at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "test_support.h"
#include "zentrova/decoded_text_source.h"
#include "zentrova/ics_parser.h"
#include "zentrova/recurrence_expander.h"
#include "zentrova/text_util.h"

namespace zentrova {
namespace {

using testing::LocalZone;

// Gives its text `piece` bytes at a time, and fails after `failAfter` bytes when asked to; read again by
// position unless it stands for a pipe.
class PieceSource : public ByteSource {
public:
    PieceSource(std::string text, size_t piece, size_t failAfter = SIZE_MAX)
        : _text(std::move(text)), _piece(piece), _failAfter(failAfter) {}
    size_t read(char* data, size_t size) override {
        if (_pos >= _failAfter) throw FileReadError("Input/output error");
        const size_t n = std::min({size, _piece, _text.size() - _pos});
        std::copy_n(_text.data() + _pos, n, data);
        _pos += n;
        return n;
    }
    uint64_t sizeHint() const override { return _text.size(); }
    std::unique_ptr<ByteSource> part(uint64_t offset, uint64_t size) const override {
        return pipe ? nullptr : TextViewSource(_text).part(offset, size);
    }
    bool pipe = false;

private:
    std::string _text;
    size_t _piece;
    size_t _failAfter;
    size_t _pos = 0;
};

// Every entry as text, and for a series the starts of its first occurrences (its recurrence definition is
// built from lines read long before the end of the file).
std::string render(const std::vector<EventRecord>& records) {
    std::string out;
    const auto arena = std::make_shared<TextArena>();
    for (const EventRecord& record : records) {
        for (const auto& entry : record)
            out += std::string(entry.key().text()) + "=" + textForm(entry.value()) + "\n";
        if (RecurrenceExpander::isSeries(record)) {
            const auto series = RecurrenceExpander::expand(record, testing::utc(1990, 1, 1),
                                                           testing::utc(2040, 1, 1), {}, arena);
            for (size_t i = 0; i < std::min<size_t>(series.occurrences.size(), 5); ++i)
                out += "  occurs " + textForm(*GridRow(&series.occurrences[i]).find(keys::dtstart)) + "\n";
        }
        out += "--\n";
    }
    return out;
}

// Exercises what crosses reads: a VTIMEZONE defined only after the events that use it, calendar properties
// between events, folds, an alarm, a series with exceptions in that late zone, a line without a line break at
// the very end.
const std::string kTricky =
    "BEGIN:VCALENDAR\r\nX-WR-CALNAME:First\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART;TZID=Late/"
    "Zone:20240105T090000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE;TZID=Late/Zone:20240112T090000\r\nSUMMARY:A summary folded \r\n"
    " over\r\n\tthree lines\r\nATTENDEE;CN=\"A, B\":mailto:a@example.com\r\nATTENDEE:mailto:b@example.com\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:The alarm's "
    "own\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
    "X-WR-CALNAME:Second\r\nX-CUSTOM-ÜBER:Wert\r\nBEGIN:VEVENT\r\nUID:2\r\nDTSTART:20240301\r\n"
    "DESCRIPTION:Bach\\, Brahms\\; Fauré\r\nEND:VEVENT\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Late/Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\n"
    "TZOFFSETTO:+0300\r\nTZNAME:LZT\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nUID:3\r\nDTSTART;TZID=Late/"
    "Zone:20240601T120000\r\nSUMMARY:Last\r\nEND:VEVENT\r\nEND:VCALENDAR";

TEST(IcsStreaming, ReadingInPiecesGivesTheRecordsOfTheWholeText) {
    const LocalZone zone("Europe/Berlin");
    const std::filesystem::path fixtures(ZENTROVA_FIXTURES);
    std::vector<std::pair<std::string, std::string>> texts = {{"tricky", kTricky}};
    std::string crOnly = kTricky;
    for (size_t at = 0; (at = crOnly.find("\r\n", at)) != std::string::npos;) crOnly.erase(at + 1, 1);
    texts.emplace_back("lines ended by CR alone", crOnly);
    for (const auto& dir : {fixtures / ".." / "golden", fixtures / "cli"}) {
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            if (file.path().extension() == ".ics")
                texts.emplace_back(file.path().filename(), testing::readBytes(file.path().string()));
        }
    }
    ASSERT_GT(texts.size(), 8u);
    for (const auto& [name, text] : texts) {
        const std::string whole = render(IcsParser().parse(text));
        ASSERT_NE(whole.find("--"), std::string::npos) << name;
        for (const size_t piece : {1, 2, 3, 7, 64, 4096}) {
            PieceSource source(text, piece);
            EXPECT_EQ(render(IcsParser().parse(source)), whole)
                << name << ", read " << piece << " bytes at a time";
        }
    }
}

TEST(IcsStreaming, AnEventLargerThanTheWindowIsReadWhole) {
    std::string description;
    for (int i = 0; i < 80'000; ++i) description += "word" + std::to_string(i) + " ";
    std::string folded;  // lines of 75 bytes, as producers write them
    for (size_t at = 0; at < description.size(); at += 74)
        folded += (at ? "\r\n " : "") + description.substr(at, 74);
    const std::string text =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Big\r\nDESCRIPTION:" + folded +
        "\r\nUID:big\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:after\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_GT(text.size(), 512u * 1024);
    PieceSource source(text, 100'000);
    const std::vector<EventRecord> records = IcsParser().parse(source);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].find(FieldKey::intern("description"))->asText(), trim(description));
    EXPECT_EQ(records[0].find(FieldKey::intern("uid"))->asText(), "big");
    EXPECT_EQ(records[1].find(FieldKey::intern("uid"))->asText(), "after");
}

TEST(IcsStreaming, AReadThatFailsPartWayStopsTheParseWithItsReason) {
    PieceSource source(kTricky, 64, 300);
    EXPECT_THROW(
        {
            try {
                IcsParser().parse(source);
            } catch (const FileReadError& e) {
                EXPECT_STREQ(e.what(), "Input/output error");
                throw;
            }
        },
        FileReadError);
}

// CR LF, LF and a lone CR each end a line, whether a file keeps to one of them or mixes them by calendar or
// by line, and wherever a read cuts them (a CR at the end of one read and its LF at the start of the next).
TEST(IcsStreaming, EveryLineEndEndsALineWhereverItIs) {
    const LocalZone zone("Europe/Berlin");
    std::vector<std::vector<std::string>> calendars;
    for (int c = 0; c < 3; ++c) {
        std::vector<std::string>& lines = calendars.emplace_back();
        lines = {"BEGIN:VCALENDAR", "X-WR-CALNAME:Calendar " + std::to_string(c)};
        for (int e = 0; e < 2; ++e) {
            const std::string id = std::to_string(c) + "-" + std::to_string(e);
            const std::string start = "DTSTART:2024031" + id.substr(0, 1) + "T09000" + id.substr(2);
            lines.insert(lines.end(), {"BEGIN:VEVENT", "UID:" + id, start, "SUMMARY:" + id + " folded",
                                       "  over", "\t three lines", "END:VEVENT"});
        }
        lines.push_back("END:VCALENDAR");
    }
    using LineEnd = std::function<std::string(size_t calendar, size_t line, bool last)>;
    struct Ends {
        const char* name;
        LineEnd end;
    };
    const std::vector<Ends> cases = {
        {"LF", [](size_t, size_t, bool) { return "\n"; }},
        {"CR", [](size_t, size_t, bool) { return "\r"; }},
        {"CR LF, LF and CR by calendar",
         [](size_t c, size_t, bool) {
             return std::vector{"\r\n", "\n", "\r"}[c];
         }},
        {"CR, LF and CR LF by line",
         [](size_t, size_t l, bool) {
             return std::vector{"\r", "\n", "\r\n"}[l % 3];
         }},
        {"LF CR, an empty line between", [](size_t, size_t, bool) { return "\n\r"; }},
        {"CR, the last line LF", [](size_t, size_t, bool last) { return last ? "\n" : "\r"; }},
        {"CR, the last line CR LF", [](size_t, size_t, bool last) { return last ? "\r\n" : "\r"; }},
        {"LF, the last line CR", [](size_t, size_t, bool last) { return last ? "\r" : "\n"; }},
        {"CR LF, the last line none", [](size_t, size_t, bool last) { return last ? "" : "\r\n"; }},
        {"CR, the last line none", [](size_t, size_t, bool last) { return last ? "" : "\r"; }},
    };
    const auto written = [&calendars](const LineEnd& end) {
        std::string text;
        size_t line = 0;
        for (size_t c = 0; c < calendars.size(); ++c) {
            for (size_t i = 0; i < calendars[c].size(); ++i, ++line) {
                const bool last = c + 1 == calendars.size() && i + 1 == calendars[c].size();
                text += calendars[c][i] + end(c, line, last);
            }
        }
        return text;
    };
    const std::vector<EventRecord> expected =
        IcsParser().parse(written([](size_t, size_t, bool) { return "\r\n"; }));
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected[5].find(FieldKey::intern("summary"))->asText(), "2-1 folded over three lines");
    EXPECT_EQ(expected[5].calendarName(), "Calendar 2");
    for (const Ends& c : cases) {
        const std::string text = written(c.end);
        EXPECT_EQ(render(IcsParser().parse(text)), render(expected)) << c.name;
        for (const size_t piece : {1, 2, 3, 7, 64}) {
            PieceSource source(text, piece);
            EXPECT_EQ(render(IcsParser().parse(source)), render(expected))
                << c.name << ", read " << piece << " bytes at a time";
        }
    }
}

// Bytes are counted as they come: a text longer than the cap is refused with the reader's text however its
// lines run (a single line longer than the cap, no line break at all, nothing but line breaks), and one
// exactly at the cap is read. (The memory this takes is checked in a child process, with an endless source.)
TEST(IcsStreaming, ATextBeyondTheCapIsRefused) {
    constexpr size_t kCap = 600'000;  // more than the first window, so that the window grows towards it
    const std::string event = "BEGIN:VEVENT\r\nUID:1\r\nEND:VEVENT\r\n";
    const auto sized = [&event](size_t size) {
        std::string text = event + "X-PAD:";
        text.resize(size - event.size() - 2, 'x');
        return text + "\r\n" + event;
    };
    ASSERT_EQ(sized(kCap).size(), kCap);
    for (const size_t piece : {size_t{4096}, size_t{100'000}, kCap + 1}) {
        SCOPED_TRACE("read " + std::to_string(piece) + " bytes at a time");
        PieceSource atTheCap(sized(kCap), piece);
        EXPECT_EQ(IcsParser().parse(atTheCap, kCap).size(), 2u);
        PieceSource beyond(sized(kCap + 1), piece);
        PieceSource longLine(event + "DESCRIPTION:" + std::string(kCap, 'x') + "\r\n" + event, piece);
        PieceSource manyLines(std::string(kCap + 1, '\n'), piece);
        PieceSource zeros(std::string(4 * kCap, '\0'), piece);
        // A file in a wider encoding is read whole before it is converted; only up to the cap, too.
        PieceSource wideRaw(std::string("\xFF\xFE", 2) + std::string(4 * kCap, 'x'), piece);
        DecodedTextSource wide(wideRaw, kCap);
        for (ByteSource* source :
             std::initializer_list<ByteSource*>{&beyond, &longLine, &manyLines, &zeros, &wide}) {
            try {
                IcsParser().parse(*source, kCap);
                ADD_FAILURE() << "not refused";
            } catch (const FileReadError& e) {
                EXPECT_STREQ(e.what(), "The file is larger than the 600000 bytes that can be read");
            }
        }
    }
}

std::string decodeAll(DecodedTextSource& decoded, size_t room = 16) {
    std::string out;
    char buffer[16];
    while (const size_t n = decoded.read(buffer, std::min(room, sizeof buffer))) out.append(buffer, n);
    return out;
}

// Pieces of every size give the text that decoding the whole file gives, and say how it was read.
TEST(DecodedTextSource, DecodesAsIfTheFileWereDecodedWhole) {
    using enum SourceEncoding;
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        bool repaired;
        SourceEncoding encoding;
    };
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("A\0\xE9\0\x3D\xD8\x00\xDE\n\0", 10);
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"valid, characters of 2 to 4 bytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", false, Utf8},
        {"Windows-1252", "Caf\xE9 R\xE9union\t\r\n", "Caf\xC3\xA9 R\xC3\xA9union\t\r\n", false, Windows1252},
        {"Windows-1252 letters and signs from 0x80 on", "\x80\x8A\x9F\xA0\xFF",
         "\xE2\x82\xAC\xC5\xA0\xC5\xB8\xC2\xA0\xC3\xBF", false, Windows1252},
        // Bytes that Windows-1252 leaves undefined (C1 controls) or reads as C0 controls keep today's repair.
        {"a stray continuation byte and an undefined byte",
         "ab\x80"
         "cd\x81",
         "ab" + fffd + "cd" + fffd, true, Utf8},
        {"a character cut by the end, after an undefined byte", "\x9D ab\xE2\x82", fffd + " ab" + fffd, true,
         Utf8},
        {"a C0 control", "Caf\xE9\x0C", "Caf" + fffd + "\x0C", true, Utf8},
        {"a NUL", std::string("\xE9\0", 2), fffd + std::string("\0", 1), true, Utf8},
        // UTF-8 in the file makes it UTF-8 with damage, before or after the first invalid byte.
        {"UTF-8 before a lead byte", "\xC3\xA9\xE2(x", "\xC3\xA9" + fffd + "(x", true, Utf8},
        {"UTF-8 after a Windows-1252 byte", "Caf\xE9 \xC3\xA9", "Caf" + fffd + " \xC3\xA9", true, Utf8},
        {"surrogate and beyond U+10FFFF", "\xED\xA0\x80|\xF4\x90\x80\x80",
         fffd + fffd + fffd + "|" + fffd + fffd + fffd + fffd, true, Utf8},
        {"U+FFFD written in the file", fffd, fffd, false, Utf8},
        {"UTF-16 with its mark", utf16, "A\xC3\xA9\xF0\x9F\x98\x80\n", false, Utf16},
        {"empty", "", "", false, Utf8},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sanitizeUtf8(c.text), c.text) << c.name;
        for (size_t piece = 1; piece <= 9; ++piece) {
            // Reads into room for a few bytes too, which passes the text on through a piece of its own.
            for (const size_t room : {3, 16}) {
                PieceSource raw(c.bytes, piece);
                DecodedTextSource decoded(raw);
                const std::string where = std::string(c.name) + ", pieces of " + std::to_string(piece) +
                                          ", room for " + std::to_string(room);
                EXPECT_EQ(decodeAll(decoded, room), c.text) << where;
                EXPECT_EQ(decoded.repaired(), c.repaired) << where;
                EXPECT_EQ(decoded.encoding(), c.encoding) << where;
            }
        }
    }
}

// A pipe cannot be read twice: it is decided on what has been read when the first invalid byte comes, and
// the rest is read alike, bytes that Windows-1252 leaves undefined becoming U+FFFD.
TEST(DecodedTextSource, APipeIsDecidedOnWhatHasBeenRead) {
    const std::string bytes = "Caf\xE9 and later \x81";
    PieceSource small(bytes, 4);
    small.pipe = true;
    DecodedTextSource legacy(small);
    EXPECT_EQ(decodeAll(legacy), "Caf\xC3\xA9 and later \xEF\xBF\xBD");
    EXPECT_EQ(legacy.encoding(), SourceEncoding::Windows1252);
    EXPECT_TRUE(legacy.repaired());

    PieceSource whole(bytes, bytes.size());
    whole.pipe = true;
    DecodedTextSource repaired(whole);
    EXPECT_EQ(decodeAll(repaired), "Caf\xEF\xBF\xBD and later \xEF\xBF\xBD");
    EXPECT_EQ(repaired.encoding(), SourceEncoding::Utf8);

    // A control passed on in an earlier piece counts too.
    PieceSource controlFirst(
        "\x0C"
        "Cafe, caf\xE9",
        1);
    controlFirst.pipe = true;
    DecodedTextSource earlier(controlFirst);
    EXPECT_EQ(decodeAll(earlier),
              "\x0C"
              "Cafe, caf\xEF\xBF\xBD");
    EXPECT_EQ(earlier.encoding(), SourceEncoding::Utf8);
}

}  // namespace
}  // namespace zentrova
