/*
 * Checks the JSON made from small tables of named columns and text rows: layout, escaping and the
 * handling of empty values. makeDataSource builds the table, `style` the options, and the expected
 * text is compared whole, so a change in spacing or member order fails. The last two tests write
 * to a temporary directory and read the bytes back, which ties the file to the generated text.
 */
#include "zentrova/json_exporter.h"

#include <gtest/gtest.h>

#include "export_test_support.h"

namespace zentrova {
namespace {

using testing::makeDataSource;

JsonOptions style(JsonStyle s, JsonEmptyValues empty = JsonEmptyValues::Include) {
    return {s, empty};
}

TEST(JsonExporter, IndentedDocumentHasTenLines) {
    const auto source = makeDataSource({"summary", "dtstart"},
                                       {{"Stand-up", "2024-03-15 09:30"}, {"Review", "2024-03-16 14:00"}});
    EXPECT_EQ(JsonExporter::generate(*source, style(JsonStyle::PrettyPrint)),
              "[\n"
              "  {\n"
              "    \"summary\": \"Stand-up\",\n"
              "    \"dtstart\": \"2024-03-15 09:30\"\n"
              "  },\n"
              "  {\n"
              "    \"summary\": \"Review\",\n"
              "    \"dtstart\": \"2024-03-16 14:00\"\n"
              "  }\n"
              "]");
}

TEST(JsonExporter, CompactForm) {
    const auto source = makeDataSource({"summary", "x-wr-calname"}, {{"a", "Work"}, {"b", ""}});
    EXPECT_EQ(JsonExporter::generate(*source, style(JsonStyle::Minify)),
              R"([{"summary":"a","x-wr-calname":"Work"},{"summary":"b","x-wr-calname":""}])");
}

// A row whose values are all empty stays as {}, so the array keeps one element per row: three
// rows, three elements. Indented output writes that object without a line break inside.
TEST(JsonExporter, OmitLeavesOutEmptyMembers) {
    const auto source = makeDataSource({"summary", "location"}, {{"a", ""}, {"", "Room"}, {"", ""}});
    EXPECT_EQ(JsonExporter::generate(*source, style(JsonStyle::Minify, JsonEmptyValues::Omit)),
              R"([{"summary":"a"},{"location":"Room"},{}])");
    EXPECT_EQ(JsonExporter::generate(*source, style(JsonStyle::PrettyPrint, JsonEmptyValues::Omit)),
              "[\n  {\n    \"summary\": \"a\"\n  },\n  {\n    \"location\": \"Room\"\n  },\n  {}\n]");
    EXPECT_EQ(
        JsonExporter::generate(*source, style(JsonStyle::Minify, JsonEmptyValues::Include)),
        R"([{"summary":"a","location":""},{"summary":"","location":"Room"},{"summary":"","location":""}])");
}

// The slash and the é have to pass through unchanged; the quote, backslash, line break, tab and
// control byte 01 are escaped.
TEST(JsonExporter, EscapesOnlyWhatJsonRequires) {
    const auto source = makeDataSource({"description"}, {{"say \"hi\"\nback\\slash\ttab/é\x01"}});
    const std::string json = JsonExporter::generate(*source, style(JsonStyle::Minify));
    // Either hex case is valid JSON for \u escapes; the writer's own choice is upper case.
    EXPECT_EQ(json, R"([{"description":"say \"hi\"\nback\\slash\ttab/é\u0001"}])");
}

// Compares raw bytes, so a mark at the start or a line break at the end would fail.
TEST(JsonExporter, FileIsTheDocumentAsUtf8WithoutMark) {
    const auto source = makeDataSource({"summary"}, {{"Café"}});
    testing::TempDir dir;
    ASSERT_TRUE(JsonExporter::exportFile(*source, style(JsonStyle::Minify), dir.file("out.json")).written());
    EXPECT_EQ(testing::readBytes(dir.file("out.json")), "[{\"summary\":\"Caf\xC3\xA9\"}]");
}

TEST(JsonExporter, LargeDocumentIsWrittenInChunksWithoutLoss) {
    // The values alone come to 2,000,000 bytes (20,000 rows of 100).
    std::vector<std::vector<std::string>> rows(20000, {std::string(100, 'x')});
    const auto source = makeDataSource({"summary"}, rows);
    testing::TempDir dir;
    JsonExporter::writeFile(*source, style(JsonStyle::PrettyPrint), dir.file("big.json"));
    // Comparing with the text generated in memory reveals a byte lost or doubled where two chunks
    // meet.
    EXPECT_EQ(testing::readBytes(dir.file("big.json")),
              JsonExporter::generate(*source, style(JsonStyle::PrettyPrint)));
}

}  // namespace
}  // namespace zentrova
