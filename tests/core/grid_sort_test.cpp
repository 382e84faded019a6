#include "zentrova/grid_sort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "test_support.h"
#include "zentrova/text_util.h"

namespace zentrova {
namespace {

using ::testing::ElementsAre;
using testing::RecordBuilder;

// A one-column source over the given summaries (unformatted, so the texts are the cells).
class SortFixture {
public:
    explicit SortFixture(const std::vector<std::string>& texts) {
        for (const auto& t : texts) _records.push_back(RecordBuilder().text("summary", t));
        std::vector<EventRecord*> pointers;
        for (auto& r : _records) pointers.push_back(&r);
        source = GridRows(pointers, {keys::summary}, false);
    }
    std::vector<std::string> sorted(bool ascending) const {
        std::vector<std::string> out;
        for (uint32_t row : sortedRowOrder(source, 0, ascending)) out.emplace_back(source.cellText(row, 0));
        return out;
    }
    GridRows source;

private:
    // The source is built from addresses inside this vector, so it must not grow after
    // construction.
    std::vector<EventRecord> _records;
};

TEST(GridSort, CharacterCodesDecideSoCapitalsComeFirst) {
    const SortFixture f({"apple", "Zebra", "banana", "", "Apple"});
    EXPECT_THAT(f.sorted(true), ElementsAre("", "Apple", "Zebra", "apple", "banana"));
    EXPECT_THAT(f.sorted(false), ElementsAre("banana", "apple", "Zebra", "Apple", ""));
    // The source keeps its construction order.
    EXPECT_EQ(f.source.cellText(0, 0), "apple");
}

TEST(GridSort, EqualTextsKeepTheirRowOrderInBothDirections) {
    // Long equal texts share more than the bytes compared up front.
    const std::string a = "Weekly planning meeting with the whole team";
    const SortFixture f({a, "B", a, "A", a, "B"});
    EXPECT_THAT(sortedRowOrder(f.source, 0, true), ElementsAre(3, 1, 5, 0, 2, 4));
    // Not the ascending list reversed, which would start 4, 2, 0: only the groups of equal texts
    // change places.
    EXPECT_THAT(sortedRowOrder(f.source, 0, false), ElementsAre(0, 2, 4, 1, 5, 3));
}

// A sort the user cancelled gives no order at all, rather than a part of one.
TEST(GridSort, ACancelledSortGivesNoOrder) {
    const SortFixture f({"b", "a", "c"});
    std::atomic<bool> cancelled{true};
    EXPECT_TRUE(sortedRowOrder(f.source, 0, true, &cancelled).empty());
    cancelled = false;
    EXPECT_THAT(sortedRowOrder(f.source, 0, true, &cancelled), ElementsAre(1, 0, 2));
}

TEST(GridSort, FormattedCellsSortByTheirDisplayText) {
    EventRecord busy = RecordBuilder().text("transp", "OPAQUE");
    EventRecord free = RecordBuilder().text("transp", "TRANSPARENT");
    EventRecord none = RecordBuilder().text("summary", "x");
    const GridRows source({&free, &busy, &none, &busy}, {keys::transp}, true);
    EXPECT_THAT(sortedRowOrder(source, 0, true), ElementsAre(2, 1, 3, 0));  // "", Busy, Busy, Free
    EXPECT_THAT(sortedRowOrder(source, 0, false), ElementsAre(0, 1, 3, 2));
}

TEST(GridSort, NoRowsOrNoSuchColumn) {
    EXPECT_TRUE(sortedRowOrder(GridRows(), 0, true).empty());
    const SortFixture f({"b", "a"});
    EXPECT_THAT(sortedRowOrder(f.source, 5, true), ElementsAre(0, 1));
}

// The order is the UTF-16 code-unit order of compareUtf16, also where it differs from code-point order
// (supplementary characters before U+E000-U+FFFF), for texts that agree on long prefixes.
TEST(GridSort, MatchesUtf16OrderOnMixedTexts) {
    // U+1F600 starts with the unit D83D, which is below E000, so it sorts before U+E000 and
    // U+FF21. A comparison of UTF-8 bytes would put it after them.
    const std::vector<std::string> pieces = {"a",      "B",          "\u00E9",          "\uE000",
                                             "\uFF21", "\U0001F600", "\U0010FFFF",      " ",
                                             "0",      "Zz",         "2024-03-15 09:30"};
    // The fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        // Zero to seven pieces: about one text in eight is empty, which guarantees many ties.
        const int n = static_cast<int>(rng() % 8);
        for (int k = 0; k < n; ++k) t += pieces[rng() % pieces.size()];
        texts.push_back(t);
    }
    const SortFixture f(texts);
    for (bool ascending : {true, false}) {
        std::vector<uint32_t> expected(texts.size());
        for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
            const int c = compareUtf16(texts[a], texts[b]);
            // Descending order swaps the comparison instead of reversing the result, so ties keep
            // their row order here as well.
            return ascending ? c < 0 : c > 0;
        });
        EXPECT_EQ(sortedRowOrder(f.source, 0, ascending), expected)
            << (ascending ? "ascending" : "descending");
    }
}

}  // namespace
}  // namespace zentrova
