#include "framework/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

struct DateCase {
  SDateTime date;
  SDateFields fields;
};

// Known points of the 1904 calendar, including both ends of the 32-bit range
// and the days around leap days.
const DateCase kDateCases[] = {
    {0u, {1904, 1, 1, 0, 0, 0}},
    {59u, {1904, 1, 1, 0, 0, 59}},
    {86399u, {1904, 1, 1, 23, 59, 59}},
    {59u * 86400u, {1904, 2, 29, 0, 0, 0}},
    {60u * 86400u, {1904, 3, 1, 0, 0, 0}},
    {366u * 86400u, {1905, 1, 1, 0, 0, 0}},
    {2082844800u, {1970, 1, 1, 0, 0, 0}},
    {3029529600u, {2000, 1, 1, 0, 0, 0}},
    {3029529600u + 59u * 86400u, {2000, 2, 29, 0, 0, 0}},
    {3155760000u, {2004, 1, 1, 0, 0, 0}},  // the launch file's example
    {4294967295u, {2040, 2, 6, 6, 28, 15}},
};

TEST(DateTimeTest, FieldsOfKnownDates) {
  for (const DateCase& c : kDateCases) {
    SCOPED_TRACE(c.date);
    const SDateFields f = DateTimeToFields(c.date);
    EXPECT_EQ(f.year, c.fields.year);
    EXPECT_EQ(f.month, c.fields.month);
    EXPECT_EQ(f.day, c.fields.day);
    EXPECT_EQ(f.hour, c.fields.hour);
    EXPECT_EQ(f.minute, c.fields.minute);
    EXPECT_EQ(f.second, c.fields.second);
    SDateTime back = 1;
    ASSERT_TRUE(FieldsToDateTime(c.fields, &back));
    EXPECT_EQ(back, c.date);
  }
}

TEST(DateTimeTest, RejectsFieldsOutOfRange) {
  const SDateFields bad[] = {
      {1903, 12, 31, 23, 59, 59},  // before the epoch
      {2040, 2, 6, 6, 28, 16},     // one second past the 32-bit range
      {2041, 1, 1, 0, 0, 0},
      {1905, 2, 29, 0, 0, 0},  // not a leap year
      {2000, 13, 1, 0, 0, 0},
      {2000, 0, 1, 0, 0, 0},
      {2000, 4, 31, 0, 0, 0},
      {2000, 1, 0, 0, 0, 0},
      {2000, 1, 1, 24, 0, 0},
      {2000, 1, 1, 0, 60, 0},
      {2000, 1, 1, 0, 0, 60},
      {2000, 1, 1, -1, 0, 0},
  };
  for (const SDateFields& f : bad) {
    SCOPED_TRACE(testing::Message() << f.year << "-" << f.month << "-" << f.day << " " << f.hour
                                    << ":" << f.minute << ":" << f.second);
    SDateTime date = 7;
    EXPECT_FALSE(FieldsToDateTime(f, &date));
    EXPECT_EQ(date, 7u);
  }
}

TEST(DateTimeTest, EveryDayRoundTrips) {
  for (uint64_t d = 0; d <= UINT32_MAX; d += 86400 + 3607) {
    const SDateTime date = static_cast<SDateTime>(d);
    SDateTime back = 0;
    ASSERT_TRUE(FieldsToDateTime(DateTimeToFields(date), &back)) << date;
    ASSERT_EQ(back, date);
  }
}

// The clock conversions go through local time: a date made from local
// calendar fields comes back as the same fields, whatever the zone.
TEST(DateTimeTest, UnixTimeRoundTripsThroughLocalTime) {
  const SDateTime dates[] = {3155760000u, 3029529600u + 12345u, 3800000000u, 2082844800u + 86400u};
  for (SDateTime date : dates) {
    int64_t unixSeconds = 0;
    ASSERT_TRUE(DateTimeToUnixTime(date, &unixSeconds)) << date;
    SDateTime back = 0;
    ASSERT_TRUE(UnixTimeToDateTime(unixSeconds, &back)) << date;
    EXPECT_EQ(back, date);
  }
}

TEST(DateTimeTest, UnixTimeOutsideTheRangeFails) {
  SDateTime date = 5;
  // Far before 1904 and far after 2040 in any zone.
  EXPECT_FALSE(UnixTimeToDateTime(-3000000000LL, &date));
  EXPECT_FALSE(UnixTimeToDateTime(2300000000LL, &date));
  EXPECT_EQ(date, 5u);
}

TEST(DateTimeTest, CurrentDateTimeIsNow) {
  SDateTime now = CurrentDateTime();
  SDateTime expected = 0;
  ASSERT_TRUE(UnixTimeToDateTime(static_cast<int64_t>(time(nullptr)), &expected));
  EXPECT_LE(expected - now, 2u);
}

}  // namespace
