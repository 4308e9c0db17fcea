// Local-time conversions under a zone with daylight saving: the offset that
// applies is the one in force at the date, not today's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "framework/date_time.h"

namespace {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

TEST(DateTimePosixTest, LocalTimeFollowsTheZone) {
  // A rule-based zone needs no zone files: UTC-5, UTC-4 in summer.
  ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  struct Case {
    SDateTime date;
    int64_t unixSeconds;
  } cases[] = {
      {3155760000u, 1072933200LL},            // 2004-01-01 00:00 EST = 05:00 UTC
      {3155760000u + 182u * 86400u, 1088654400LL},  // 2004-07-01 00:00 EDT = 04:00 UTC
  };
  for (const Case& c : cases) {
    int64_t unixSeconds = 0;
    ASSERT_TRUE(DateTimeToUnixTime(c.date, &unixSeconds));
    EXPECT_EQ(unixSeconds, c.unixSeconds);
    SDateTime date = 0;
    ASSERT_TRUE(UnixTimeToDateTime(c.unixSeconds, &date));
    EXPECT_EQ(date, c.date);
  }
}

TEST(DateTimePosixTest, TheSecondBeforeTheUnixEpochConverts) {
  ScopedTimeZone zone("UTC0");
  int64_t unixSeconds = 0;
  ASSERT_TRUE(DateTimeToUnixTime(2082844800u - 1u, &unixSeconds));
  EXPECT_EQ(unixSeconds, -1);
}

}  // namespace
