#include "zentrova/field_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zentrova {
namespace {

TEST(FieldCatalogue, HoldsAllEntriesInOrderWithDistinctKeys) {
    ASSERT_EQ(fieldCatalogue.size(), 205u);
    std::set<std::string_view> keys;
    for (const auto& e : fieldCatalogue) EXPECT_TRUE(keys.insert(e.key).second) << e.key;
    // Group boundaries: general (82), Apple (11), Google (18), Microsoft (87).
    const std::pair<size_t, std::string_view> anchors[] = {{0, "x-wr-calname"},
                                                           {2, "summary"},
                                                           {81, "x-lic-uid"},
                                                           {82, "x-apple-calendar-color"},
                                                           {92, "x-apple-creator-identity"},
                                                           {93, "x-google-htmlembed"},
                                                           {110, "x-google-rrule"},
                                                           {111, "x-microsoft-cdo-alldayevent"},
                                                           {197, "x-microsoft-skypeteamsproperties"}};
    for (const auto& [index, key] : anchors) EXPECT_EQ(fieldCatalogue[index].key, key) << index;
}

TEST(FieldCatalogue, ExactlyThreeDisplayNamesAreShared) {
    std::map<std::string_view, std::vector<std::string_view>> byName;
    for (const auto& e : fieldCatalogue) byName[e.displayName].push_back(e.key);
    std::map<std::string_view, std::vector<std::string_view>> shared;
    for (const auto& [name, ks] : byName) {
        if (ks.size() > 1) shared[name] = ks;
    }
    const std::map<std::string_view, std::vector<std::string_view>> expected = {
        {"Last Modified", {"last-modified", "lastmodified"}},
        {"Owner Critical Change (Microsoft)",
         {"x-microsoft-cdo-ownercriticalchange", "x-microsoft-ownercriticalchange"}},
        {"Scheduling Service Update URL (Microsoft)",
         {"x-microsoft-schedulingservuceupdateurl", "x-microsoft-schedulingserviceupdateurl"}}};
    EXPECT_EQ(shared, expected);
}

TEST(FieldCatalogue, KeyListsAndDisplayNames) {
    EXPECT_EQ(commonFields.size(), 16u);
    EXPECT_EQ(commonFields.front(), "x-wr-calname");
    EXPECT_EQ(commonFields.back(), "x-wr-timezone");
    EXPECT_EQ(leadingFields.size(), 37u);
    EXPECT_EQ(leadingFields[5], "dtstart_raw");
    EXPECT_EQ(leadingFields.back(), "x-wr-timezone-raw");
    EXPECT_EQ(displayName("dtstart"), "Start Date/Time");
    EXPECT_EQ(displayName("x-wr-timezone-raw"), "Timezone (Raw)");
    EXPECT_EQ(displayName("x-custom-thing"), "x-custom-thing");
    EXPECT_EQ(displayName("SUMMARY"), "SUMMARY");  // case-sensitive
}

TEST(ColumnOrder, LeadingFieldsFirstThenUtf16Order) {
    std::vector<FieldKey> keys;
    for (auto k : {"x-apple-travel-advisory-behavior", "uid", "action", "duration", "dtstart", "summary",
                   "x_9", "x-9", "x9", "x-wr-timezone-raw", "x-wr-calname"}) {
        keys.push_back(FieldKey::intern(k));
    }
    sortColumnOrder(keys);
    std::vector<std::string_view> texts;
    for (FieldKey k : keys) texts.push_back(k.text());
    EXPECT_EQ(texts, (std::vector<std::string_view>{"x-wr-calname", "summary", "dtstart", "duration",
                                                    "x-wr-timezone-raw", "action", "uid", "x-9",
                                                    "x-apple-travel-advisory-behavior", "x9", "x_9"}));
}

}  // namespace
}  // namespace zentrova
