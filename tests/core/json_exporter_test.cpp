/*
 * Checks the exact text the exporter builds from small in-memory tables, and the bytes it leaves
 * on disk. The cases that call generate alone compare its string with a literal, so whitespace and
 * member order count as much as content. The last two write into a temporary directory and compare
 * the file's bytes with a literal or with what generate returns for the same table and options.
 */
#include "zentrova/json_exporter.h"

#include <gtest/gtest.h>

#include "export_test_support.h"
#include "zentrova/home_logic.h"

namespace zentrova {
namespace {

using testing::makeDataSource;

// With the default, an empty cell is still written as a member holding "", so cases that say
// nothing about empty cells keep every column.
JsonOptions style(std::string s, std::string empty = "Include") {
    return {std::move(s), std::move(empty)};
}

TEST(JsonExporter, IndentedDocumentHasTenLines) {
    const auto source = makeDataSource({"summary", "dtstart"},
                                       {{"Stand-up", "2024-03-15 09:30"}, {"Review", "2024-03-16 14:00"}});
    EXPECT_EQ(JsonExporter::generate(*source, style("Pretty-print")),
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

TEST(JsonExporter, CompactFormAndUnknownStyles) {
    const auto source = makeDataSource({"summary", "x-wr-calname"}, {{"a", "Work"}, {"b", ""}});
    EXPECT_EQ(JsonExporter::generate(*source, style("Minify")),
              R"([{"summary":"a","x-wr-calname":"Work"},{"summary":"b","x-wr-calname":""}])");
    // Only the exact text "Minify" is compact.
    EXPECT_EQ(JsonExporter::generate(*source, style("minify")).substr(0, 4), "[\n  ");
}

TEST(JsonExporter, OmitLeavesOutEmptyMembers) {
    const auto source = makeDataSource({"summary", "location"}, {{"a", ""}, {"", "Room"}, {"", ""}});
    // The third row has nothing left and becomes {}; it is not dropped, so the array keeps one
    // element for each row.
    EXPECT_EQ(JsonExporter::generate(*source, style("Minify", "Omit")),
              R"([{"summary":"a"},{"location":"Room"},{}])");
    // An object without members stays {} on one line even when indented.
    EXPECT_EQ(JsonExporter::generate(*source, style("Pretty-print", "Omit")),
              "[\n  {\n    \"summary\": \"a\"\n  },\n  {\n    \"location\": \"Room\"\n  },\n  {}\n]");
    EXPECT_EQ(
        JsonExporter::generate(*source, style("Minify", "Include")),
        R"([{"summary":"a","location":""},{"summary":"","location":"Room"},{"summary":"","location":""}])");
}

TEST(JsonExporter, EscapesOnlyWhatJsonRequires) {
    const auto source = makeDataSource({"description"}, {{"say \"hi\"\nback\\slash\ttab/é\x01"}});
    const std::string json = JsonExporter::generate(*source, style("Minify"));
    // Either hex case is valid JSON for \u escapes; the writer's own choice is upper case.
    EXPECT_EQ(json, R"([{"description":"say \"hi\"\nback\\slash\ttab/é\u0001"}])");
}

TEST(JsonExporter, FileIsTheDocumentAsUtf8WithoutMark) {
    // The options come from the workspace's settings here, which ties the jsonStyle field to the
    // exporter.
    HomeLogic logic;
    logic.jsonStyle = "Minify";
    const auto source = makeDataSource({"summary"}, {{"Café"}});
    testing::TempDir dir;
    ASSERT_TRUE(JsonExporter::exportFile(*source, logic.jsonOptions(), dir.file("out.json")).written());
    EXPECT_EQ(testing::readBytes(dir.file("out.json")), "[{\"summary\":\"Caf\xC3\xA9\"}]");
}

TEST(JsonExporter, LargeDocumentIsWrittenInChunksWithoutLoss) {
    // The cells alone hold 2,000,000 characters. A piece lost or written twice would change the
    // length of the file.
    std::vector<std::vector<std::string>> rows(20000, {std::string(100, 'x')});
    const auto source = makeDataSource({"summary"}, rows);
    testing::TempDir dir;
    JsonExporter::writeFile(*source, style("Pretty-print"), dir.file("big.json"));
    EXPECT_EQ(testing::readBytes(dir.file("big.json")),
              JsonExporter::generate(*source, style("Pretty-print")));
}

}  // namespace
}  // namespace zentrova
