/*
 * Pins the tables that give calendar fields their keys, display names and column order, together
 * with the columns the program computes itself. The tests look at exact positions, shared names
 * and lookups by key, so a change to a table shows up here before it changes headers or column
 * order elsewhere. Computed columns are checked against the catalogue, since both kinds pass
 * through the same displayName, isCatalogued and leadingIndex calls. The last test runs
 * sortColumnOrder on a mixture of both.
 */
#include "zentrova/field_catalogue.h"

#include "zentrova/computed_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace zentrova {
namespace {

TEST(FieldCatalogue, HoldsAllEntriesInOrderWithDistinctKeys) {
    // This has to stop the test on failure, because the anchors below index up to 191. The groups
    // add up to the total: 76 + 11 + 18 + 87 = 192.
    ASSERT_EQ(fieldCatalogue.size(), 192u);
    std::set<std::string_view> keys;
    for (const auto& e : fieldCatalogue) EXPECT_TRUE(keys.insert(e.key).second) << e.key;
    // Group boundaries: general (76), Apple (11), Google (18), Microsoft (87).
    const std::pair<size_t, std::string_view> anchors[] = {{0, "x-wr-calname"},
                                                           {2, "summary"},
                                                           {75, "x-lic-uid"},
                                                           {76, "x-apple-calendar-color"},
                                                           {86, "x-apple-creator-identity"},
                                                           {87, "x-google-htmlembed"},
                                                           {104, "x-google-rrule"},
                                                           {105, "x-microsoft-cdo-alldayevent"},
                                                           {191, "x-microsoft-skypeteamsproperties"}};
    for (const auto& [index, key] : anchors) EXPECT_EQ(fieldCatalogue[index].key, key) << index;
}

TEST(FieldCatalogue, ExactlyThreeDisplayNamesAreShared) {
    std::map<std::string_view, std::vector<std::string_view>> byName;
    // Keys are collected in catalogue order, so the order inside each expected list matters as
    // well. The near-identical spellings among them are separate keys that share one header.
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
    EXPECT_EQ(leadingFields.size(), 24u);
    EXPECT_EQ(leadingFields[5], "dtstart_raw");
    EXPECT_EQ(leadingFields.back(), "x-wr-timezone-raw");
    EXPECT_EQ(displayName("dtstart"), "Start Date/Time");
    EXPECT_EQ(displayName("x-wr-timezone-raw"), "Timezone (Raw)");
    // A key without an entry is its own display name, so unknown fields still get a usable header.
    EXPECT_EQ(displayName("x-custom-thing"), "x-custom-thing");
    EXPECT_EQ(displayName("SUMMARY"), "SUMMARY");  // case-sensitive
}

// The program's own columns are found, named and placed like read fields, and no read field is one of them.
TEST(ComputedColumns, AreKnownNamedAndPlacedLikeReadFields) {
    // The set starts with the catalogue's names, so the insert below fails if a computed column
    // repeats a read field's header or that of another computed column.
    std::set<std::string_view> names;
    for (const auto& e : fieldCatalogue) names.insert(e.displayName);
    std::set<std::string_view> keys;
    for (size_t i = 0; i < computedColumns.size(); ++i) {
        const ComputedColumn& c = computedColumns[i];
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(keys.insert(c.key).second);
        EXPECT_TRUE(names.insert(c.displayName).second);  // a header that says which column it is
        EXPECT_TRUE(std::none_of(fieldCatalogue.begin(), fieldCatalogue.end(),
                                 [&](const CatalogueEntry& e) { return e.key == c.key; }));
        EXPECT_TRUE(isCatalogued(c.key));  // named in --fields without a warning
        EXPECT_EQ(displayName(c.key), c.displayName);
        // computedColumnKeys() must run parallel to computedColumns: the same index has to mean
        // the same column in both.
        EXPECT_EQ(computedColumnKeys()[i].text(), c.key);
        // Comparing addresses shows that the lookup returns the table's own entry, by interned key
        // as well as by text.
        EXPECT_EQ(computedColumn(computedColumnKeys()[i]), &c);
        EXPECT_EQ(computedColumn(c.key), &c);
        EXPECT_GE(leadingIndex(computedColumnKeys()[i]), 0);  // next to the fields it is made from
    }
    EXPECT_EQ(computedColumn(keys::duration), nullptr);
    EXPECT_EQ(computedColumn(FieldKey()), nullptr);
    EXPECT_EQ(computedColumn("DURATION_HOURS"), nullptr);  // keys are exact, as in the catalogue
    // The "duration" field holds text such as "1:30:00.000000", while duration_hours is a number
    // column.
    EXPECT_FALSE(isNumberColumn(keys::duration));
    EXPECT_TRUE(isNumberColumn(FieldKey::intern("duration_hours")));
}

TEST(ColumnOrder, LeadingFieldsFirstThenUtf16Order) {
    // The input is deliberately shuffled. Keys outside the leading list sort by code unit, where
    // "-" comes before digits, digits before "_", and "_" before lower-case letters. That gives
    // "x-9", "x-apple-travel-advisory-behavior", "x9", "x_9".
    std::vector<FieldKey> keys;
    for (auto k : {"x-apple-travel-advisory-behavior", "uid", "attendee_name", "action", "duration",
                   "dtstart", "utc_offset", "summary", "x_9", "x-9", "x9", "attendee", "x-wr-timezone-raw",
                   "duration_hours", "dtstart_utc", "x-wr-calname"}) {
        keys.push_back(FieldKey::intern(k));
    }
    sortColumnOrder(keys);
    std::vector<std::string_view> texts;
    for (FieldKey k : keys) texts.push_back(k.text());
    // The computed columns follow the field they are made from, in their table's order.
    EXPECT_EQ(texts, (std::vector<std::string_view>{"x-wr-calname", "summary", "dtstart", "duration",
                                                    "duration_hours", "dtstart_utc", "utc_offset", "attendee",
                                                    "attendee_name", "x-wr-timezone-raw", "action", "uid",
                                                    "x-9", "x-apple-travel-advisory-behavior", "x9", "x_9"}));
}

}  // namespace
}  // namespace zentrova
