// SDateTime against the system clock on Windows: through FILETIME and the
// system's local-time conversions, as file dates are converted everywhere
// else in the program.
#include <windows.h>

#include "framework/date_time.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;
// A FILETIME counts 100-nanosecond ticks, so one second is 10^7 ticks.
constexpr int64_t kTicksPerSecond = 10000000LL;

}  // namespace

bool UnixTimeToDateTime(int64_t unixSeconds, SDateTime* date) {
  // The lower bound, -11644473600 seconds, is 1601-01-01, where FILETIME starts; the upper bound
  // keeps unixSeconds * 10^7 + epoch within int64_t, so the ticks below cannot overflow or go
  // negative.
  if (unixSeconds < -kUnixEpochInFileTime / kTicksPerSecond ||
      unixSeconds > (INT64_MAX - kUnixEpochInFileTime) / kTicksPerSecond) {
    return false;
  }
  // Example: unixSeconds 0 gives 116444736000000000 ticks, 1970-01-01 00:00 UTC.
  const uint64_t ticks = static_cast<uint64_t>(unixSeconds * kTicksPerSecond + kUnixEpochInFileTime);
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(ticks);
  utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  FILETIME local;
  SYSTEMTIME st;
  // The UTC instant is first shifted into local time, then split into calendar fields;
  // FieldsToDateTime then refuses fields outside the SDateTime range.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return false;
  SDateFields f;
  f.year = st.wYear;
  f.month = st.wMonth;
  f.day = st.wDay;
  f.hour = st.wHour;
  f.minute = st.wMinute;
  f.second = st.wSecond;
  return FieldsToDateTime(f, date);
}

bool DateTimeToUnixTime(SDateTime date, int64_t* unixSeconds) {
  const SDateFields f = DateTimeToFields(date);
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(f.year);
  st.wMonth = static_cast<WORD>(f.month);
  st.wDay = static_cast<WORD>(f.day);
  st.wHour = static_cast<WORD>(f.hour);
  st.wMinute = static_cast<WORD>(f.minute);
  st.wSecond = static_cast<WORD>(f.second);
  FILETIME local;
  FILETIME utc;
  // Local calendar fields become a local FILETIME, which the system then shifts to UTC.
  if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc)) return false;
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(utc.dwHighDateTime) << 32) |
                                             utc.dwLowDateTime);
  *unixSeconds = (ticks - kUnixEpochInFileTime) / kTicksPerSecond;
  return true;
}

SDateTime CurrentDateTime() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  SDateFields f;
  f.year = st.wYear;
  f.month = st.wMonth;
  f.day = st.wDay;
  f.hour = st.wHour;
  f.minute = st.wMinute;
  f.second = st.wSecond;
  SDateTime date = 0;
  // Fields outside the SDateTime range give 0.
  if (!FieldsToDateTime(f, &date)) return 0;
  return date;
}
