/*
 * Compares the output of the CSV export byte by byte, from a single cell up to a file on disk.
 * Tables of cases turn column keys and rows of text into a data source and run it through the
 * exporter with one set of options. The exporter first forms the text, quoting and protecting each
 * cell, and then encodes it; generate shows the text before encoding, while writeFile and writeTo
 * deliver the final bytes. Encoding is therefore tested alone first, and then together with the
 * exporter for large files, failures and byte-order marks. The last tests derive options from a
 * locale.
 */
#include "zentrova/csv_exporter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "export_test_support.h"
#include "zentrova/csv_cell.h"
#include "zentrova/export_error.h"
#include "zentrova/text_encoder.h"
#include "zentrova/workspace.h"

namespace zentrova {
namespace {

using testing::makeDataSource;

// ---- Whole files: every option that changes the bytes ----------------------------------------------------

struct CsvCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    CsvOptions options;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    // Checked against both the generated text and the file, so a case fits here only if encoding
    // leaves its text unchanged.
    std::string expected;
};

// Lets a table entry state just the options it changes, as one expression; the others keep their
// defaults.
CsvOptions with(std::function<void(CsvOptions&)> change) {
    CsvOptions o;
    change(o);
    return o;
}

class CsvFile : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvFile, WritesExactBytes) {
    const CsvCase& c = GetParam();
    const auto source = makeDataSource(c.columns, c.rows);
    EXPECT_EQ(CsvExporter::generate(*source, c.options), c.expected);

    testing::TempDir dir;
    // Repeats the export through the file path, which has to give the same bytes as the text built
    // in memory.
    CsvExporter::writeFile(*source, c.options, dir.file("out.csv"));
    EXPECT_EQ(testing::readBytes(dir.file("out.csv")), c.expected);
}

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
                    // With optional quotes the output shows which cells need them: b stays bare,
                    // while a cell with a kept LF or CR is wrapped.
                    o.alwaysQuote = false;
                    o.stripLinebreaks = false;
                    o.lineTerminator = LineTerminator::CrLf;
                }),
                {"summary", "description"},
                {{"a", "one\ntwo"}, {"b", "cr\rhere"}},
                "Event Name,Description\r\na,\"one\ntwo\"\r\nb,\"cr\rhere\""},
        CsvCase{"TabDelimiter",
                with([](CsvOptions& o) {
                    o.alwaysQuote = false;
                    // The delimiter decides what needs quoting: the cell with a tab is wrapped,
                    // and a,b is now plain text.
                    o.delimiter = CsvDelimiter::Tab;
                }),
                {"summary", "location"},
                {{"has\ttab", "a,b"}},
                "Event Name\tLocation\n\"has\ttab\"\ta,b"},
        CsvCase{"SemicolonAndLegacyMac",
                with([](CsvOptions& o) {
                    // The quotes in this case come from the default of wrapping every field. That
                    // a semicolon itself forces quotes is checked with the long texts below.
                    o.delimiter = CsvDelimiter::Semicolon;
                    o.lineTerminator = LineTerminator::Cr;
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
                "\"Event Name\"\n\"=1+2\"\n\"@foo\""}),
    [](const auto& info) { return info.param.name; });

TEST(CsvExporter, LinesFollowTheDataSourceAndTheFieldRule) {
    // The rows are deliberately out of alphabetical order: the exporter must keep the order of the
    // source and not sort.
    const auto source = makeDataSource({"summary", "location"}, {{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(CsvExporter::generate(*source, CsvOptions{}),
              "\"Event Name\",\"Location\"\n\"b\",\"2\"\n\"a\",\"1\"");
    const CsvOptions bare = with([](CsvOptions& o) { o.alwaysQuote = false; });
    // Every CR and every LF becomes a space; what is left needs no quotes.
    EXPECT_EQ(csvCell("a\r\nb\nc\rd", bare), "a  b c d");
    // The inner quote is doubled and the closing one follows, which gives three in a row at the
    // end.
    EXPECT_EQ(csvCell("q\"", bare), "\"q\"\"\"");
}

// Long texts are searched many bytes at a time: a quote, a line break or the delimiter counts wherever it
// falls, at the start, across the boundaries of those blocks or in the last few bytes.
TEST(CsvExporter, FieldRuleHoldsAnywhereInALongText) {
    const CsvOptions quoted;
    const CsvOptions bare = with([](CsvOptions& o) { o.alwaysQuote = false; });
    const CsvOptions semicolon = with([](CsvOptions& o) {
        o.alwaysQuote = false;
        o.delimiter = CsvDelimiter::Semicolon;
    });
    // With stripping off, a line break survives and so becomes a reason to quote, which it never
    // is for the two sets above.
    const CsvOptions kept = with([](CsvOptions& o) {
        o.alwaysQuote = false;
        o.stripLinebreaks = false;
    });
    // The lengths place the special character around a multiple of 16. After 15 letters it is the
    // last byte of the first 16, after 16 letters the first byte of the next group, after 17 the
    // second. The 20 letters behind it make a total that is no multiple of 16, so some bytes are
    // left over at the end.
    const std::string a15(15, 'a'), a16(16, 'a'), a17(17, 'a'), b20(20, 'b');
    struct Case {
        // A reference, so the option sets above must outlive the table.
        const CsvOptions& options;
        std::string text;
        std::string expected;
    };
    // Each row pairs a text with the one rule it should trigger, or with none: a semicolon is
    // plain text while the delimiter is a comma, and the other way round. The rows starting with
    // an equals sign show the order of the steps. The apostrophe goes in front of the text and
    // inside the quotes, and it does not call for quotes by itself.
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
        // The text is printed on failure, since the rows have no names to tell them apart.
        EXPECT_EQ(csvCell(c.text, c.options), c.expected) << c.text;
    }
}

// Every setting travels from the workspace through the export to the bytes.
TEST(CsvExporter, WorkspaceSettingsReachTheFile) {
    Workspace logic;
    // Each setting leaves its own mark in the expected bytes: semicolons between cells, CR LF
    // between lines, é as the single byte E9, no quotes around plain cells, a kept LF inside
    // quotes, and =a;b without an apostrophe. A setting lost on the way therefore shows up in the
    // comparison.
    ExportSettings settings;
    settings.csv.delimiter = CsvDelimiter::Semicolon;
    settings.csv.lineTerminator = LineTerminator::CrLf;
    settings.csv.encoding = TextEncoding::Windows1252;
    settings.csv.alwaysQuote = false;
    settings.csv.stripLinebreaks = false;
    settings.csv.protectFormulas = false;
    // Has to come before the export, which is handed no options of its own and takes them from the
    // workspace.
    logic.setExportSettings(settings);
    testing::FakeExportContext context;
    testing::TempDir dir;
    // Where the export is to write; the test reads the same path back.
    context.savePath = dir.file("out.csv");
    logic.exportToFile(context, context, context,
                       makeDataSource({"summary", "location"}, {{"Caf\xC3\xA9", "=a;b"}, {"x\ny", ""}}));
    // The last cell is empty and unquoted, so the file ends with the semicolon before it.
    EXPECT_EQ(testing::readBytes(dir.file("out.csv")),
              "Event Name;Location\r\nCaf\xE9;\"=a;b\"\r\n\"x\ny\";");
}

// The names a user may give an encoding: the label, the full name, any case, or a name ICU knows.
TEST(CsvExporter, KnowsEncodingsByTheirNames) {
    const std::pair<const char*, TextEncoding> names[] = {{"UTF-8", TextEncoding::Utf8},
                                                          {"utf16", TextEncoding::Utf16},
                                                          {"UTF-16LE", TextEncoding::Utf16},
                                                          {"Latin-1", TextEncoding::Latin1},
                                                          {"iso-8859-1 (latin-1)", TextEncoding::Latin1},
                                                          {"ISO-8859-1", TextEncoding::Latin1},
                                                          {"CP1252", TextEncoding::Windows1252},
                                                          {"Windows-1252", TextEncoding::Windows1252},
                                                          {"Shift_JIS", TextEncoding::ShiftJis},
                                                          {"EUC-JP", TextEncoding::EucJp},
                                                          {"us-ascii", TextEncoding::Ascii},
                                                          {"ascii (NON-LOSSY)", TextEncoding::NonLossyAscii},
                                                          {"mac", TextEncoding::MacRoman}};
    for (const auto& [name, encoding] : names) EXPECT_EQ(encodingNamed(name), encoding) << name;
    EXPECT_EQ(encodingNamed("KOI8-R"), std::nullopt);  // ICU knows it; we do not offer it
    EXPECT_EQ(encodingNamed("no such thing"), std::nullopt);
    // Each row is found by each of its own names, not by another row's.
    for (const EncodingChoice& choice : kEncodingChoices) {
        EXPECT_EQ(encodingNamed(choice.label), choice.value) << choice.label;
        EXPECT_EQ(encodingNamed(choice.name), choice.value) << choice.name;
        // A row may come without a converter name, and then it has only the two names above.
        if (choice.converter) {
            EXPECT_EQ(encodingNamed(choice.converter), choice.value) << choice.converter;
        }
    }
}

// ---- Encodings --------------------------------------------------------------------------------------------

struct EncodingCase {
    std::string name;
    TextEncoding encoding;
    std::string text;
    // Holds the expected bytes in the first suite that uses this struct, but a part of the
    // expected error message in the second.
    std::string bytes;
};

class CsvEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(CsvEncoding, WritesTheChosenEncoding) {
    const EncodingCase& c = GetParam();
    // Calls the encoder directly, so a wrong byte here cannot come from quoting or line breaks.
    EXPECT_EQ(encodeText(c.text, c.encoding), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, CsvEncoding,
    ::testing::Values(EncodingCase{"Utf8", TextEncoding::Utf8, "é€", "\xC3\xA9\xE2\x82\xAC"},
                      EncodingCase{"Utf16LittleEndianWithMark", TextEncoding::Utf16, "A€😀",
                                   std::string("\xFF\xFE\x41\x00\xAC\x20\x3D\xD8\x00\xDE", 10)},
                      EncodingCase{"Latin1", TextEncoding::Latin1, "é", "\xE9"},
                      EncodingCase{"Ascii", TextEncoding::Ascii, "a,b", "a,b"},
                      EncodingCase{"NonLossyAscii", TextEncoding::NonLossyAscii, "é€😀 a\\",
                                   "\\u00e9\\u20ac\\ud83d\\ude00 a\\"},
                      EncodingCase{"MacRoman", TextEncoding::MacRoman, "é€", "\x8E\xDB"},
                      EncodingCase{"Latin2", TextEncoding::Latin2, "Łź", "\xA3\xBC"},
                      EncodingCase{"Windows1250", TextEncoding::Windows1250, "Łódź", "\xA3\xF3\x64\x9F"},
                      EncodingCase{"Windows1251", TextEncoding::Windows1251, "Жд", "\xC6\xE4"},
                      EncodingCase{"Windows1252", TextEncoding::Windows1252, "€é", "\x80\xE9"},
                      EncodingCase{"Windows1253", TextEncoding::Windows1253, "Ω", "\xD9"},
                      EncodingCase{"Windows1254", TextEncoding::Windows1254, "ğ", "\xF0"},
                      EncodingCase{"JapaneseEuc", TextEncoding::EucJp, "日本", "\xC6\xFC\xCB\xDC"},
                      EncodingCase{"Iso2022Jp", TextEncoding::Iso2022Jp, "a日本",
                                   "a\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42"},
                      EncodingCase{"ShiftJis", TextEncoding::ShiftJis, "日本", "\x93\xFA\x96\x7B"}),
    [](const auto& info) { return info.param.name; });

// A type of its own, because an instantiation feeds its cases to every TEST_P of the fixture, and
// these cases must not reach the success test.
class CsvEncodingFailure : public ::testing::TestWithParam<EncodingCase> {};

// A character the encoding cannot hold stops the export; nothing is replaced by a stand-in.
TEST_P(CsvEncodingFailure, NamesTheCharacter) {
    const EncodingCase& c = GetParam();
    try {
        encodeText(c.text, c.encoding);
        // Reached only if the encoder returned normally. An exception of another type is not
        // caught below and fails the test too.
        FAIL() << "no failure";
    } catch (const ExportError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Contains invalid characters."));
        // Here the field holds message text: the character, its code point and the full name of
        // the encoding.
        EXPECT_THAT(e.what(), ::testing::HasSubstr(c.bytes));
    }
}

// The message names the character and the encoding by its full name.
INSTANTIATE_TEST_SUITE_P(
    Encodings, CsvEncodingFailure,
    ::testing::Values(EncodingCase{"Ascii", TextEncoding::Ascii, "caf\xC3\xA9",
                                   "\"\xC3\xA9\" (U+00E9) cannot be written as ASCII."},
                      EncodingCase{"Latin1Euro", TextEncoding::Latin1, "x€",
                                   "\"€\" (U+20AC) cannot be written as ISO-8859-1 (Latin-1)."},
                      EncodingCase{"Windows1252Cyrillic", TextEncoding::Windows1252, "Ж",
                                   "(U+0416) cannot be written as Windows-1252 (Western)."},
                      EncodingCase{"ShiftJisEmoji", TextEncoding::ShiftJis, "😀",
                                   "(U+1F600) cannot be written as Shift JIS."}),
    [](const auto& info) { return info.param.name; });

TEST(CsvExporter, FailedEncodingWritesNoFile) {
    testing::TempDir dir;
    // Only the last character is outside Latin-1, so the failure comes after text that could have
    // been written.
    const auto source = makeDataSource({"summary"}, {{"5 €"}});
    CsvOptions latin1;
    latin1.encoding = TextEncoding::Latin1;
    EXPECT_THROW(CsvExporter::writeFile(*source, latin1, dir.file("out.csv")), ExportError);
    // The whole directory is checked, so a half-written file under another name would be noticed
    // as well.
    EXPECT_TRUE(dir.entries().empty());
}

// Large files are encoded piece by piece; a stateful encoding must come out as if encoded in one go.
TEST(CsvExporter, LargeFileEncodesLikeTheWholeText) {
    // A row takes 26 bytes of UTF-8 with its quotes and separators, so the text is about 780,000
    // bytes long. Japanese and ASCII alternate within each row, so a border between pieces can
    // fall while either character set is active.
    const std::vector<std::vector<std::string>> rows(30000, {"会議 meeting", "日本"});
    const auto source = makeDataSource({"summary", "location"}, rows);
    testing::TempDir dir;
    // Each of these can go wrong at a border: ISO-2022-JP carries its current character set across
    // it, the UTF-16 mark may appear only at the very start, and non-lossy ASCII turns one
    // character into six or twelve.
    for (const TextEncoding encoding :
         {TextEncoding::Iso2022Jp, TextEncoding::Utf16, TextEncoding::NonLossyAscii}) {
        CsvOptions options;
        options.encoding = encoding;
        // Uses the same path on each turn, so a later export must fully replace the earlier file.
        CsvExporter::writeFile(*source, options, dir.file("out.csv"));
        EXPECT_EQ(testing::readBytes(dir.file("out.csv")),
                  encodeText(CsvExporter::generate(*source, options), encoding))
            << choiceFor(kEncodingChoices, encoding).label;
    }
}

// ---- Spreadsheet-ready files
// -------------------------------------------------------------------------------

std::string writtenBytes(const GridRows& rows, const CsvOptions& options) {
    std::string out;
    // Appends instead of assigning, because the output may arrive in several pieces.
    CsvExporter::writeTo(rows, options, [&out](std::string_view bytes) { out += bytes; });
    return out;
}

struct BomCase {
    const char* name;
    TextEncoding encoding;
    bool mark;
    // A std::string and not a char pointer, so that the zero bytes of UTF-16 count towards its
    // length.
    std::string start;  // the first bytes of the file
};

class CsvByteOrderMark : public ::testing::TestWithParam<BomCase> {};

TEST_P(CsvByteOrderMark, OnlyUtfCarriesIt) {
    const BomCase& c = GetParam();
    CsvOptions options;
    options.encoding = c.encoding;
    options.byteOrderMark = c.mark;
    const std::string bytes = writtenBytes(*makeDataSource({"summary"}, {{"a"}}), options);
    // Compares just as many bytes as the case lists. A start with the quote of the header proves
    // that no mark comes before it.
    EXPECT_EQ(bytes.substr(0, c.start.size()), c.start);
}

// For UTF-16 the five bytes are the mark, the quote as 22 00 and the first half of the E. With the
// option on they are the same, so the mark is not written twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvByteOrderMark,
    ::testing::Values(BomCase{"utf8_off_by_default", TextEncoding::Utf8, false, "\"Event"},
                      BomCase{"utf8_on", TextEncoding::Utf8, true, "\xEF\xBB\xBF\"Event"},
                      BomCase{"utf16_always", TextEncoding::Utf16, false, std::string("\xFF\xFE\"\0E", 5)},
                      BomCase{"utf16_once", TextEncoding::Utf16, true, std::string("\xFF\xFE\"\0E", 5)},
                      BomCase{"latin1_never", TextEncoding::Latin1, true, "\"Event"},
                      BomCase{"shift_jis_never", TextEncoding::ShiftJis, true, "\"Event"},
                      BomCase{"non_lossy_ascii_never", TextEncoding::NonLossyAscii, true, "\"Event"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LocaleCase {
    const char* locale;
    CsvDelimiter delimiter;
    bool decimalComma;
};

class SpreadsheetPreset : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(SpreadsheetPreset, TakesTheDelimiterFromTheLocalesNumbers) {
    const LocaleCase& c = GetParam();
    // The base differs from the preset on purpose: Latin-1 must be replaced, while optional
    // quoting must survive.
    CsvOptions base;
    base.encoding = TextEncoding::Latin1;
    base.alwaysQuote = false;
    const CsvOptions preset = spreadsheetCsvOptions(c.locale, base);
    // Where the comma is the decimal sign, the semicolon has to separate the cells; otherwise 1,5
    // without quotes would read as two.
    EXPECT_EQ(preset.delimiter, c.delimiter);
    EXPECT_EQ(preset.decimalComma, c.decimalComma);
    EXPECT_EQ(preset.encoding, TextEncoding::Utf8);
    EXPECT_TRUE(preset.byteOrderMark);
    EXPECT_EQ(preset.lineTerminator, LineTerminator::CrLf);
    EXPECT_FALSE(preset.alwaysQuote);  // what the preset does not set stays
}

// The number format decides, not the language: de_CH writes a decimal point and gets the comma as
// delimiter, unlike de_DE. An unset locale behaves like C.
INSTANTIATE_TEST_SUITE_P(Cases, SpreadsheetPreset,
                         ::testing::Values(LocaleCase{"de_DE.UTF-8", CsvDelimiter::Semicolon, true},
                                           LocaleCase{"en_US.UTF-8", CsvDelimiter::Comma, false},
                                           LocaleCase{"fr_FR", CsvDelimiter::Semicolon, true},
                                           LocaleCase{"de_CH.UTF-8", CsvDelimiter::Comma, false},
                                           LocaleCase{"C", CsvDelimiter::Comma, false},
                                           LocaleCase{"", CsvDelimiter::Comma, false}),
                         [](const auto& info) {
                             // Test names allow only letters, digits and underscores, so
                             // de_DE.UTF-8 becomes de_DE_UTF_8.
                             std::string name = info.param.locale;
                             for (char& ch : name) {
                                 // The cast matters because std::isalnum is undefined for negative
                                 // char values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             // The empty locale would give an empty test name, which GoogleTest
                             // does not accept.
                             return name.empty() ? std::string("unset") : name;
                         });

TEST(SpreadsheetPreset, WritesAGermanSpreadsheetsFile) {
    auto records = std::make_shared<std::vector<EventRecord>>();
    // From 0 to 5,400,000,000 microseconds is 5,400 seconds or 1.5 hours, the value expected in
    // the computed duration column.
    records->push_back(testing::RecordBuilder()
                           .text("summary", "Caf\xC3\xA9; Team")
                           .dateTime("dtstart", 0)
                           .dateTime("dtend", 5'400'000'000)
                           .build());
    // The row points into the record vector, so nothing may be added to that vector from here on:
    // growing it would move the record.
    auto shown = std::make_shared<std::vector<GridRow>>(1, GridRow(&records->front()));
    const GridRows rows(shown, {FieldKey::intern("summary"), FieldKey::intern("duration_hours")}, true,
                        {records});
    // The base is left at its defaults, so every field is quoted. The semicolon inside the summary
    // therefore needs no special treatment.
    EXPECT_EQ(writtenBytes(rows, spreadsheetCsvOptions("de_DE.UTF-8")),
              "\xEF\xBB\xBF\"Event Name\";\"Duration (hours)\"\r\n\"Caf\xC3\xA9; Team\";\"1,5\"");
    // The same rows under another locale: only the delimiter and the decimal sign change, while
    // mark, quotes and line ends stay.
    EXPECT_EQ(writtenBytes(rows, spreadsheetCsvOptions("en_US.UTF-8")),
              "\xEF\xBB\xBF\"Event Name\",\"Duration (hours)\"\r\n\"Caf\xC3\xA9; Team\",\"1.5\"");
}

}  // namespace
}  // namespace zentrova
