/*
 * Pins down CSV export byte by byte, from a single cell to a file on disk. A cell gets its formula
 * guard, line break replacement and quoting; cells are joined into lines, lines into one UTF-8
 * text, and that text is converted to the chosen encoding. The tests compare the in-memory path
 * with the file path, so both must apply the same rules. CsvOptions carries the settings through
 * every stage, and the tests start from its defaults and change what they need.
 */
#include "zentrova/csv_exporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "export_test_support.h"
#include "zentrova/export_error.h"
#include "zentrova/home_logic.h"

namespace zentrova {
namespace {

using testing::makeDataSource;

// ---- Whole files: every option that changes the bytes ----------------------------------------------------

struct CsvCase {
    std::string name;
    CsvOptions options;
    // Field keys, not titles: the header shows the display name where a key has one.
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    // Includes the terminators between lines but none at the end.
    std::string expected;
};

// Starts from the defaults, so a case shows just the settings it depends on. Changing a default in
// CsvOptions therefore changes the meaning of many cases here.
CsvOptions with(std::function<void(CsvOptions&)> change) {
    CsvOptions o;
    change(o);
    return o;
}

class CsvFile : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvFile, WritesExactBytes) {
    const CsvCase& c = GetParam();
    const auto source = makeDataSource(c.columns, c.rows);
    // These cases leave the encoding at its default, UTF-8, so the generated text and the bytes of
    // the file must be identical.
    EXPECT_EQ(CsvExporter::generate(*source, c.options), c.expected);

    testing::TempDir dir;
    CsvExporter::writeFile(*source, c.options, dir.file("out.csv"));
    EXPECT_EQ(testing::readBytes(dir.file("out.csv")), c.expected);
}

// In the formula case, a leading tab or carriage return triggers the guard like "=" does. The
// check looks at the original text: "\r=1" gets its "'" and the break turns into a space, giving
// "' =1". "-2+3*cmd..." starts like a number but is not one, so it is guarded, while "-0:30" is
// left alone. The last row is an empty cell, so the final "\n" there is the separator before it,
// not a closing terminator.
INSTANTIATE_TEST_SUITE_P(
    Options, CsvFile,
    ::testing::Values(
        // Header of display names (a key without catalogue entry as itself), every field quoted, quotes
        // doubled, line breaks as spaces (two for CR LF), no byte-order mark and no break after the last row.
        CsvCase{"Defaults",
                CsvOptions{},
                {"summary", "location", "x-custom-key"},
                {{"Say \"hi\"", "Room 1", ""}, {"two\nlines", "a,b", "cr\r\nlf"}},
                "\"Event Name\",\"Location\",\"x-custom-key\"\n"
                "\"Say \"\"hi\"\"\",\"Room 1\",\"\"\n"
                "\"two lines\",\"a,b\",\"cr  lf\""},
        CsvCase{"QuoteOnlyWhereNeeded",
                with([](CsvOptions& o) { o.alwaysQuote = false; }),
                {"summary", "location", "description"},
                {{"plain", "a,b", "say \"x\""}, {"", "two\nlines", "end"}},
                "Event Name,Location,Description\n"
                "plain,\"a,b\",\"say \"\"x\"\"\"\n"
                ",two lines,end"},
        // Kept line breaks stay as they are inside their quoted field, whatever the terminator.
        CsvCase{"LineBreaksKept",
                with([](CsvOptions& o) {
                    o.alwaysQuote = false;
                    // A kept break forces quotes even with alwaysQuote off, as a reader would
                    // otherwise take it for the end of the row. A lone CR counts as well as LF.
                    o.stripLinebreaks = false;
                    o.lineTerminator = "Windows (CRLF)";
                }),
                {"summary", "description"},
                {{"a", "one\ntwo"}, {"b", "cr\rhere"}},
                "Event Name,Description\r\na,\"one\ntwo\"\r\nb,\"cr\rhere\""},
        CsvCase{"TabDelimiter",
                with([](CsvOptions& o) {
                    o.alwaysQuote = false;
                    // What needs quoting depends on the delimiter in use: the tab now does, and
                    // the comma in "a,b" no longer does.
                    o.delimiter = "\t";
                }),
                {"summary", "location"},
                {{"has\ttab", "a,b"}},
                "Event Name\tLocation\n\"has\ttab\"\ta,b"},
        CsvCase{"SemicolonAndLegacyMac",
                with([](CsvOptions& o) {
                    o.delimiter = ";";
                    // The terminator goes between rows and after the header, so two rows give two
                    // CRs.
                    o.lineTerminator = "Legacy Mac (CR)";
                }),
                {"summary"},
                {{"x;y"}, {"z"}},
                "\"Event Name\"\r\"x;y\"\r\"z\""},
        // Cells a spreadsheet would run as formulas get a "'"; numbers and phone numbers stay as they are.
        CsvCase{
            "FormulasProtected",
            with([](CsvOptions& o) { o.alwaysQuote = false; }),
            {"summary"},
            {{"=HYPERLINK(\"http://x\")"},
             {"+SUM(A1)"},
             {"-2+3*cmd|' /C calc'!A0"},
             {"@foo"},
             {"\tx"},
             {"\r=1"},
             {"+49 (30) 1234-567"},
             {"-12.5"},
             {"-0:30"},
             {"a=b"},
             {""}},
            "Event Name\n\"'=HYPERLINK(\"\"http://x\"\")\"\n'+SUM(A1)\n'-2+3*cmd|' /C calc'!A0\n'@foo\n'\tx\n"
            "' =1\n+49 (30) 1234-567\n-12.5\n-0:30\na=b\n"},
        CsvCase{"FormulasAsWrittenWhenProtectionIsOff",
                with([](CsvOptions& o) { o.protectFormulas = false; }),
                {"summary"},
                {{"=1+2"}, {"@foo"}},
                "\"Event Name\"\n\"=1+2\"\n\"@foo\""},
        CsvCase{"UnknownTerminatorIsLf",
                with([](CsvOptions& o) { o.lineTerminator = "Amiga"; }),
                {"summary"},
                {{"a"}},
                "\"Event Name\"\n\"a\""}),
    [](const auto& info) { return info.param.name; });

// Rows come out in the order of the source, "b" before "a", and the lines carry no terminators
// yet.
TEST(CsvExporter, LinesFollowTheDataSourceAndTheFieldRule) {
    const auto source = makeDataSource({"summary", "location"}, {{"b", "2"}, {"a", "1"}});
    EXPECT_THAT(CsvExporter::_generateCsvFromDataGrid(*source, CsvOptions{}),
                ::testing::ElementsAre("\"Event Name\",\"Location\"", "\"b\",\"2\"", "\"a\",\"1\""));
    // Each break character becomes one space, so the length does not change and CR LF leaves two.
    EXPECT_EQ(CsvExporter::_maybeStripLinebreaks("a\r\nb\nc\rd"), "a  b c d");
    // The inner quote is doubled and the cell wrapped: q" becomes an opening quote, q, two quotes
    // and a closing quote.
    EXPECT_EQ(CsvExporter::_makeCsvCell("q\"", with([](CsvOptions& o) { o.alwaysQuote = false; })),
              "\"q\"\"\"");
}

// Long texts are searched many bytes at a time: a quote, a line break or the delimiter counts wherever it
// falls, at the start, across the boundaries of those blocks or in the last few bytes.
TEST(CsvExporter, FieldRuleHoldsAnywhereInALongText) {
    const CsvOptions quoted;
    const CsvOptions bare = with([](CsvOptions& o) { o.alwaysQuote = false; });
    const CsvOptions semicolon = with([](CsvOptions& o) {
        o.alwaysQuote = false;
        o.delimiter = ";";
    });
    const CsvOptions kept = with([](CsvOptions& o) {
        o.alwaysQuote = false;
        o.stripLinebreaks = false;
    });
    // The lengths put the special character at index 15, 16 or 17, on both sides of a 16-byte
    // edge. The 20 b's after it leave a tail that is not a whole block.
    const std::string a15(15, 'a'), a16(16, 'a'), a17(17, 'a'), b20(20, 'b');
    struct Case {
        // A reference, so the option sets above must outlive the table.
        const CsvOptions& options;
        std::string text;
        std::string expected;
    };
    // The same text appears with two delimiters: a semicolon needs quotes under one and not under
    // the other. When a cell is both guarded and quoted, the "'" goes inside the quotes, before
    // the "=".
    const Case cases[] = {
        {bare, a16 + b20, a16 + b20},
        {quoted, a16 + b20, "\"" + a16 + b20 + "\""},
        {bare, "\"" + a16 + b20, "\"\"\"" + a16 + b20 + "\""},
        {bare, a15 + "\"" + b20, "\"" + a15 + "\"\"" + b20 + "\""},
        {bare, a16 + "\"" + b20, "\"" + a16 + "\"\"" + b20 + "\""},
        {bare, a17 + b20 + "\"", "\"" + a17 + b20 + "\"\"\""},
        {quoted, a15 + "\n" + a16 + "\r\n" + b20, "\"" + a15 + " " + a16 + "  " + b20 + "\""},
        {bare, a17 + "\n" + b20, a17 + " " + b20},
        {kept, a17 + "\n" + b20, "\"" + a17 + "\n" + b20 + "\""},
        {kept, a16 + b20 + "\r", "\"" + a16 + b20 + "\r\""},
        {bare, a16 + "," + b20, "\"" + a16 + "," + b20 + "\""},
        {bare, a16 + b20 + ",", "\"" + a16 + b20 + ",\""},
        {bare, a15 + ";" + b20, a15 + ";" + b20},
        {semicolon, a15 + ";" + b20, "\"" + a15 + ";" + b20 + "\""},
        {semicolon, a15 + "," + b20, a15 + "," + b20},
        // The delimiter first, a quote or a line break after it: both rules apply.
        {bare, a15 + "," + a17 + "\"" + b20, "\"" + a15 + "," + a17 + "\"\"" + b20 + "\""},
        {bare, "," + a17 + "\n" + b20, "\"," + a17 + " " + b20 + "\""},
        {bare, "=" + a17 + "\"" + b20, "\"'=" + a17 + "\"\"" + b20 + "\""},
        {bare, "=" + a17 + b20, "'=" + a17 + b20},
    };
    for (const Case& c : cases) {
        // The text is printed on failure because the cases have no names.
        EXPECT_EQ(CsvExporter::_makeCsvCell(c.text, c.options), c.expected) << c.text;
    }
}

// Three settings are changed and the others must arrive with their defaults, which shows that no
// field is mixed up or left out.
TEST(CsvExporter, OptionsComeFromTheWorkspace) {
    HomeLogic logic;
    logic.csvDelimiter = ";";
    logic.csvAlwaysQuote = false;
    logic.csvEncoding = "Unicode UTF-16";
    const CsvOptions o = logic.csvOptions();
    EXPECT_EQ(o.delimiter, ";");
    EXPECT_FALSE(o.alwaysQuote);
    EXPECT_TRUE(o.stripLinebreaks);
    EXPECT_EQ(o.lineTerminator, "Unix (LF)");
    EXPECT_EQ(o.encoding, "Unicode UTF-16");
    EXPECT_TRUE(o.protectFormulas);
    // Read again on a new call; the options taken above are a separate object.
    logic.csvProtectFormulas = false;
    EXPECT_FALSE(logic.csvOptions().protectFormulas);
}

// Aliases are matched regardless of the spelling a user picks, such as "utf16" without its hyphen,
// and yield the exact setting text that the encoder expects.
TEST(CsvExporter, KnowsEncodingsByTheirCommonNames) {
    const std::pair<const char*, const char*> names[] = {{"UTF-8", "Unicode UTF-8"},
                                                         {"utf16", "Unicode UTF-16"},
                                                         {"Latin-1", "ISO-8859-1 (Latin-1)"},
                                                         {"CP1252", "Windows-1252 (Western)"},
                                                         {"Shift_JIS", "Shift JIS"},
                                                         {"EUC-JP", "Japanese EUC"},
                                                         {"us-ascii", "ASCII"},
                                                         {"mac", "MacOS Roman"}};
    for (const auto& [name, setting] : names) {
        EXPECT_EQ(CsvExporter::encodingSettingForName(name), std::optional<std::string_view>(setting))
            << name;
    }
    // Callers must check for this result: handed straight to the encoder, the same name falls back
    // to UTF-8 without an error, as the UnknownNameIsUtf8 case shows.
    EXPECT_EQ(CsvExporter::encodingSettingForName("KOI8-R"),
              std::nullopt);  // ICU knows it; we do not offer it
    EXPECT_EQ(CsvExporter::encodingSettingForName("no such thing"), std::nullopt);
}

// ---- Encodings --------------------------------------------------------------------------------------------

struct EncodingCase {
    std::string name;
    std::string encoding;
    std::string text;
    // The expected output in CsvEncoding; in CsvEncodingFailure, the code point that the message
    // must name.
    std::string bytes;
};

class CsvEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(CsvEncoding, WritesTheChosenEncoding) {
    const EncodingCase& c = GetParam();
    EXPECT_EQ(CsvExporter::_encodeCsvStringAsync(c.text, c.encoding), c.bytes);
}

// UTF-16 output starts with a byte-order mark and UTF-8 output does not. The UTF-16 bytes contain
// zeros, so the length is given: 2 for the mark, 2 each for A and €, and 4 for the emoji's
// surrogate pair make 10. The non-lossy form escapes both halves of that pair, and leaves a
// backslash in the text as it is. ISO-2022-JP must switch back to ASCII at the end.
INSTANTIATE_TEST_SUITE_P(
    Encodings, CsvEncoding,
    ::testing::Values(
        EncodingCase{"Utf8", "Unicode UTF-8", "é€", "\xC3\xA9\xE2\x82\xAC"},
        EncodingCase{"Utf16LittleEndianWithMark", "Unicode UTF-16", "A€😀",
                     std::string("\xFF\xFE\x41\x00\xAC\x20\x3D\xD8\x00\xDE", 10)},
        EncodingCase{"Latin1", "ISO-8859-1 (Latin-1)", "é", "\xE9"},
        EncodingCase{"Latin1ByLabel", "ISO-8859-1", "é", "\xE9"},
        EncodingCase{"Ascii", "ASCII", "a,b", "a,b"},
        EncodingCase{"NonLossyAscii", "ASCII (non-lossy)", "é€😀 a\\", "\\u00e9\\u20ac\\ud83d\\ude00 a\\"},
        EncodingCase{"MacRoman", "MacOS Roman", "é€", "\x8E\xDB"},
        EncodingCase{"Latin2", "ISO-8859-2 (Latin-2)", "Łź", "\xA3\xBC"},
        EncodingCase{"Windows1250", "Windows-1250 (East-European)", "Łódź", "\xA3\xF3\x64\x9F"},
        EncodingCase{"Windows1251", "Windows-1251 (Cyrillic)", "Жд", "\xC6\xE4"},
        EncodingCase{"Windows1252", "Windows-1252 (Western)", "€é", "\x80\xE9"},
        EncodingCase{"Windows1252ByLabel", "Windows-1252", "€", "\x80"},
        EncodingCase{"Windows1253", "Windows-1253 (Greek)", "Ω", "\xD9"},
        EncodingCase{"Windows1254", "Windows-1254 (Turkish)", "ğ", "\xF0"},
        EncodingCase{"JapaneseEuc", "Japanese EUC", "日本", "\xC6\xFC\xCB\xDC"},
        EncodingCase{"Iso2022Jp", "ISO-2022-JP", "a日本", "a\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42"},
        EncodingCase{"ShiftJis", "Shift JIS", "日本", "\x93\xFA\x96\x7B"},
        EncodingCase{"UnknownNameIsUtf8", "KOI8-R", "é", "\xC3\xA9"}),
    [](const auto& info) { return info.param.name; });

class CsvEncodingFailure : public ::testing::TestWithParam<EncodingCase> {};

// A character the encoding cannot hold stops the export; nothing is replaced by a stand-in.
TEST_P(CsvEncodingFailure, NamesTheCharacter) {
    const EncodingCase& c = GetParam();
    try {
        CsvExporter::_encodeCsvStringAsync(c.text, c.encoding);
        // Reached when nothing was thrown. FAIL() records the failure and returns, so the handler
        // below does not see it.
        FAIL() << "no failure";
    } catch (const ExportError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Contains invalid characters."));
        EXPECT_THAT(e.what(), ::testing::HasSubstr(c.bytes));  // the code point named
    }
}

// Support differs between close relatives: the euro sign fails in Latin-1, though Windows-1252 has
// a byte for it.
INSTANTIATE_TEST_SUITE_P(Encodings, CsvEncodingFailure,
                         ::testing::Values(EncodingCase{"Ascii", "ASCII", "caf\xC3\xA9", "U+00E9"},
                                           EncodingCase{"Latin1Euro", "ISO-8859-1 (Latin-1)", "x€", "U+20AC"},
                                           EncodingCase{"Windows1252Cyrillic", "Windows-1252 (Western)", "Ж",
                                                        "U+0416"},
                                           EncodingCase{"ShiftJisEmoji", "Shift JIS", "😀", "U+1F600"}),
                         [](const auto& info) { return info.param.name; });

TEST(CsvExporter, FailedEncodingWritesNoFile) {
    testing::TempDir dir;
    const auto source = makeDataSource({"summary"}, {{"5 €"}});
    CsvOptions latin1;
    latin1.encoding = "ISO-8859-1 (Latin-1)";
    EXPECT_THROW(CsvExporter::writeFile(*source, latin1, dir.file("out.csv")), ExportError);
    // Not even an empty or partial file may remain, so the directory itself is checked rather than
    // the one name.
    EXPECT_TRUE(dir.entries().empty());
}

// Large files are encoded piece by piece; a stateful encoding must come out as if encoded in one go.
TEST(CsvExporter, LargeFileEncodesLikeTheWholeText) {
    // About 26 bytes of UTF-8 per line, so 30000 rows come to some 780 KB. Mixing Japanese and
    // ASCII in every row keeps the encoder switching state, wherever a piece may end.
    const std::vector<std::vector<std::string>> rows(30000, {"会議 meeting", "日本"});
    const auto source = makeDataSource({"summary", "location"}, rows);
    testing::TempDir dir;
    // Three ways for pieces to go wrong: a lost shift state, a byte-order mark repeated within the
    // file, and escapes written differently at a seam.
    for (const char* encoding : {"ISO-2022-JP", "Unicode UTF-16", "ASCII (non-lossy)"}) {
        CsvOptions options;
        options.encoding = encoding;
        // The same path is used for each encoding, so this also needs writeFile to replace the
        // earlier contents.
        CsvExporter::writeFile(*source, options, dir.file("out.csv"));
        EXPECT_EQ(testing::readBytes(dir.file("out.csv")),
                  CsvExporter::_encodeCsvStringAsync(CsvExporter::generate(*source, options), encoding))
            << encoding;
    }
}

}  // namespace
}  // namespace zentrova
