// Calendar arithmetic of SDateTime: seconds since 1904-01-01 00:00:00.
//
// Days are counted with the proleptic Gregorian rules (1904 is a leap year,
// 2000 too, 2100 would not be but lies outside the 32-bit range). The
// conversions against the system clock live in date_time_posix.cpp and
// date_time_win32.cpp, because only they know the local time zone.
#include "framework/date_time.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given civil date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = m;
  *day = d;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// 1904-01-01 counted from 1970-01-01.
const int64_t kEpochDays = DaysFromCivil(1904, 1, 1);

}  // namespace

SDateFields DateTimeToFields(SDateTime date) {
  SDateFields f;
  const int64_t days = date / kSecondsPerDay;
  int64_t rest = date % kSecondsPerDay;
  CivilFromDays(kEpochDays + days, &f.year, &f.month, &f.day);
  f.hour = static_cast<int>(rest / 3600);
  rest %= 3600;
  f.minute = static_cast<int>(rest / 60);
  f.second = static_cast<int>(rest % 60);
  return f;
}

bool FieldsToDateTime(const SDateFields& f, SDateTime* date) {
  if (f.year < 1904 || f.year > 2040 || f.month < 1 || f.month > 12 || f.day < 1 ||
      f.day > DaysInMonth(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
      f.minute > 59 || f.second < 0 || f.second > 59) {
    return false;
  }
  const int64_t days = DaysFromCivil(f.year, f.month, f.day) - kEpochDays;
  const int64_t seconds = days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
  if (seconds < 0 || seconds > static_cast<int64_t>(UINT32_MAX)) return false;
  *date = static_cast<SDateTime>(seconds);
  return true;
}
