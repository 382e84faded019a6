/*
 * Checks the conversions between microseconds since 1970, civil dates and text. It starts with
 * calendar arithmetic that knows no zones, then resolves wall-clock times through the rules of
 * named zones, and ends with the parsers for ISO 8601 timestamps and iCalendar durations. Most
 * cases sit at a limit: leap days, clock changes, the range of a 64-bit count, or input that must
 * be refused. Expected instants are built in UTC, so they do not depend on the machine's zone.
 */
#include "zentrova/date_time.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace zentrova {
namespace {

using testing::LocalZone;
using testing::utc;

TEST(CivilCalendar, RoundTripsAndValidates) {
    // Days count from 1 January 1970. The samples run from more than 2,000 years before that to 31
    // December 9999; 19797 is 15 March 2024.
    for (int64_t days : {int64_t{-800000}, int64_t{-1}, int64_t{0}, int64_t{19797}, int64_t{2932896}}) {
        int64_t y;
        int m, d;
        civilFromDays(days, y, m, d);
        EXPECT_EQ(daysFromCivil(y, m, d), days);
    }
    // Pins the origin: a round trip would also succeed if both directions were shifted by the same
    // number of days.
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    EXPECT_TRUE(isValidCivil(2024, 2, 29, 23, 59, 59));
    EXPECT_FALSE(isValidCivil(2023, 2, 29, 0, 0, 0));
    EXPECT_FALSE(isValidCivil(2024, 2, 30, 0, 0, 0));
    EXPECT_FALSE(isValidCivil(2024, 1, 1, 24, 0, 0));
    EXPECT_FALSE(isValidCivil(2024, 13, 1, 0, 0, 0));
    // Negative instants must round down: one microsecond before 1970 belongs to the previous day,
    // not to day 0.
    const CivilDateTime c = civilFromUtcMicros(-1);
    EXPECT_EQ(c, (CivilDateTime{1969, 12, 31, 23, 59, 59, 999999}));
}

struct WallCase {
    const char* name;
    const char* zone;
    CivilDateTime wall;
    int64_t expectedUtc;
};

class WallClockTest : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallClockTest, ResolvesGapsAndOverlapsWithTheOffsetBeforeTheChange) {
    const auto rules = TimeZoneRules::find(GetParam().zone);
    // Stops here for an unknown zone, since the next line dereferences the result.
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->fromCivil(GetParam().wall), GetParam().expectedUtc);
}

// UTC is the wall time minus the offset. In the New York gap the winter offset of -5 hours turns
// 02:30 into 07:30, and Kolkata's 5:30 turns 09:30 into 04:00. Berlin in 1800 is 53 minutes 28
// seconds ahead, so midnight falls on 23:06:32 of the day before. In 2300 summer time still
// applies.
INSTANTIATE_TEST_SUITE_P(
    Zones, WallClockTest,
    ::testing::Values(
        WallCase{"berlin_winter", "Europe/Berlin", {2024, 1, 15, 9, 30}, utc(2024, 1, 15, 8, 30)},
        WallCase{"berlin_summer", "Europe/Berlin", {2024, 7, 15, 9, 30}, utc(2024, 7, 15, 7, 30)},
        // 02:30 does not exist on 31 March 2024: the winter offset applies, so it lands at 03:30 CEST.
        WallCase{"berlin_gap", "Europe/Berlin", {2024, 3, 31, 2, 30}, utc(2024, 3, 31, 1, 30)},
        // 02:30 happens twice on 27 October 2024: the first one (CEST) counts.
        WallCase{"berlin_overlap", "Europe/Berlin", {2024, 10, 27, 2, 30}, utc(2024, 10, 27, 0, 30)},
        WallCase{"berlin_after_overlap", "Europe/Berlin", {2024, 10, 27, 3, 0}, utc(2024, 10, 27, 2, 0)},
        WallCase{"new_york", "America/New_York", {2024, 3, 15, 9, 30}, utc(2024, 3, 15, 13, 30)},
        WallCase{"new_york_gap", "America/New_York", {2024, 3, 10, 2, 30}, utc(2024, 3, 10, 7, 30)},
        WallCase{"kolkata", "Asia/Kolkata", {2024, 3, 15, 9, 30}, utc(2024, 3, 15, 4, 0)},
        WallCase{"far_future_uses_icu", "Europe/Berlin", {2300, 7, 1, 12, 0}, utc(2300, 7, 1, 10, 0)},
        WallCase{"before_1900", "Europe/Berlin", {1800, 1, 1, 0, 0}, utc(1799, 12, 31, 23, 6, 32)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeZoneRules, UnknownZonesAndLocalOverride) {
    EXPECT_FALSE(TimeZoneRules::find("Nowhere/Elsewhere"));
    // An empty name is refused and does not fall back to the local zone.
    EXPECT_FALSE(TimeZoneRules::find(""));
    LocalZone zone("America/New_York");
    EXPECT_EQ(TimeZoneRules::local()->id(), "America/New_York");
    // New York is four hours behind UTC on this day, as summer time began on 10 March.
    EXPECT_EQ(toLocalCivil(utc(2024, 3, 15, 13, 30)), (CivilDateTime{2024, 3, 15, 9, 30}));
}

struct IsoCase {
    const char* name;
    const char* text;
    // When false, the remaining fields are not looked at.
    bool reads;
    CivilDateTime civil;
    bool hasZone;
    int32_t offset;
};

class IsoTest : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoTest, ReadsTheExtendedGrammarAndRejectsOutOfRangeFields) {
    const auto& c = GetParam();
    const auto r = parseIso8601(c.text);
    ASSERT_EQ(r.has_value(), c.reads) << c.text;
    // Only expected refusals get here without a value, as the assertion above has already ended
    // the test on a mismatch.
    if (!r) return;
    // The civil time stays as written and the offset is reported beside it: 09:30+02:00 gives
    // 09:30 and 7200, not 07:30.
    EXPECT_EQ(r->civil, c.civil);
    EXPECT_EQ(r->hasZone, c.hasZone);
    EXPECT_EQ(r->offsetSeconds, c.offset);
}

// Fractions are cut to microseconds, not rounded: ,1234567 gives 123456. The offset -0530 is -(5 *
// 3600 + 30 * 60) = -19800 seconds. Year 999999 is well formed but refused, because 64-bit
// microseconds reach only about 292,000 years either way.
INSTANTIATE_TEST_SUITE_P(
    Grammar, IsoTest,
    ::testing::Values(
        IsoCase{"date_only", "2024-03-15", true, {2024, 3, 15}, false, 0},
        IsoCase{"basic_date", "20240315", true, {2024, 3, 15}, false, 0},
        IsoCase{"space_minutes", "2024-03-15 09:30", true, {2024, 3, 15, 9, 30}, false, 0},
        IsoCase{"basic_utc", "20240315T093000Z", true, {2024, 3, 15, 9, 30}, true, 0},
        IsoCase{"offset", "2024-03-15T09:30:00+02:00", true, {2024, 3, 15, 9, 30}, true, 7200},
        IsoCase{"offset_space_short", "2024-03-15T09:30 -0530", true, {2024, 3, 15, 9, 30}, true, -19800},
        IsoCase{"offset_hours_only", "2024-03-15T09+01", true, {2024, 3, 15, 9}, true, 3600},
        IsoCase{
            "fraction_comma", "2024-03-15 09:30:00,1234567", true, {2024, 3, 15, 9, 30, 0, 123456}, false, 0},
        IsoCase{"millis", "2024-03-15 09:30:00.250", true, {2024, 3, 15, 9, 30, 0, 250000}, false, 0},
        IsoCase{"six_digit_year", "+020240-01-01", true, {20240, 1, 1}, false, 0},
        IsoCase{"negative_year", "-0001-01-01", true, {-1, 1, 1}, false, 0},
        IsoCase{"year_beyond_microsecond_range", "+999999-01-01", false, {}, false, 0},
        IsoCase{"negative_year_beyond_range", "-999999-12-31T23:59Z", false, {}, false, 0},
        IsoCase{"month_13", "2024-13-01", false, {}, false, 0},
        IsoCase{"day_32", "2024-01-32", false, {}, false, 0},
        IsoCase{"feb_30", "2024-02-30", false, {}, false, 0},
        IsoCase{"hour_24", "2024-01-01T24:00", false, {}, false, 0},
        IsoCase{"second_60", "2024-01-01T10:00:60", false, {}, false, 0},
        IsoCase{"zone_without_time", "2024-01-01Z", false, {}, false, 0},
        IsoCase{"slashes", "2024/12/31", false, {}, false, 0},
        IsoCase{"trailing_garbage", "2024-01-01x", false, {}, false, 0},
        IsoCase{"empty", "", false, {}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Days and weeks stay nominal, the rest exact; what is not a duration, or too long to hold, is none.
TEST(IcsDuration, KeepsDaysApartFromTime) {
    constexpr int64_t kS = kMicrosPerSecond;
    // A leading minus applies to both parts. Hours need the T before them and days must not follow
    // it, so P1H and PT1D are refused. 9999999999 hours are about 3.6e19 microseconds, beyond the
    // 64-bit limit of about 9.2e18.
    const std::pair<const char*, std::optional<NominalDuration>> cases[] = {
        {"P1D", NominalDuration{1, 0}},
        {"P2W", NominalDuration{14, 0}},
        {"-P1DT2H", NominalDuration{-1, -7200 * kS}},
        {"PT90M", NominalDuration{0, 5400 * kS}},
        {" p1dt1h30m15s ", NominalDuration{1, 5415 * kS}},
        {"P1H", std::nullopt},
        {"PT1D", std::nullopt},
        {"P", std::nullopt},
        {"", std::nullopt},
        {"PT9999999999H", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseIcsNominalDuration(text), expected) << text;
    // The exact form counts a day as 24 hours, so one day and one hour make 25.
    EXPECT_EQ(parseIcsDuration("P1DT1H"), 25 * 3600 * kS);
    // The day count fits its field, but multiplied into microseconds it overflows, which must give
    // no value instead of a wrapped one.
    EXPECT_EQ(exactMicros({std::numeric_limits<int64_t>::max() / 2, 0}), std::nullopt);
}

}  // namespace
}  // namespace zentrova
