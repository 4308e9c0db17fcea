// SDateTime against the system clock on POSIX: through localtime_r and mktime,
// so that the offset (and daylight saving) in force at that date applies.
#include <ctime>

#include "framework/date_time.h"

bool UnixTimeToDateTime(int64_t unixSeconds, SDateTime* date) {
  const time_t t = static_cast<time_t>(unixSeconds);
  if (static_cast<int64_t>(t) != unixSeconds) return false;
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return false;
  SDateFields f;
  f.year = local.tm_year + 1900;
  f.month = local.tm_mon + 1;
  f.day = local.tm_mday;
  f.hour = local.tm_hour;
  f.minute = local.tm_min;
  // A leap second reads as the last second of its minute.
  f.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return FieldsToDateTime(f, date);
}

bool DateTimeToUnixTime(SDateTime date, int64_t* unixSeconds) {
  const SDateFields f = DateTimeToFields(date);
  struct tm local {};
  local.tm_year = f.year - 1900;
  local.tm_mon = f.month - 1;
  local.tm_mday = f.day;
  local.tm_hour = f.hour;
  local.tm_min = f.minute;
  local.tm_sec = f.second;
  local.tm_isdst = -1;  // let the zone rules decide
  local.tm_wday = -1;   // mktime sets it only on success; -1 is a valid time
  const time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1) && local.tm_wday == -1) return false;
  *unixSeconds = static_cast<int64_t>(t);
  return true;
}

SDateTime CurrentDateTime() {
  SDateTime date = 0;
  if (!UnixTimeToDateTime(static_cast<int64_t>(time(nullptr)), &date)) return 0;
  return date;
}
